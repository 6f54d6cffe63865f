// counted.h -- a caller allocator that counts every block a read context holds, and a zero bomb
#pragma once

#include <cstddef>

#include "support/guard.h"
#include "support/png_builder.h"

namespace lumo_test {

struct Counter {
    size_t live = 0;
    size_t peak = 0;
    size_t total = 0;  // every byte ever allocated
};

// The allocator pair for lumo_create_read_struct_2, its mem_ptr a Counter.
void *counted_malloc(lumo_structp ctx, lumo_uint_32 size);
void counted_free(lumo_structp ctx, void *block);

// A read context with message capture whose every block is counted (zlib's
// state included); its destruction must return them all.
struct CountedReader {
    Counter mem;
    Messages msg;
    lumo_structp ctx = nullptr;
    lumo_infop info = nullptr;
    lumo_infop end_info = nullptr;
    CountedReader();
    ~CountedReader();
    CountedReader(const CountedReader &) = delete;
    CountedReader &operator=(const CountedReader &) = delete;
};

// The zlib stream of `mebibytes` MiB of zeros, built without ever holding
// them (about 1 KiB of stream per MiB).
Bytes zero_bomb(size_t mebibytes);

}  // namespace lumo_test
