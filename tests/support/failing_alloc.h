// failing_alloc.h -- an allocator whose Nth request fails, for the allocation-failure tests
#pragma once

#include <functional>
#include <string>

#include "lumo.h"

namespace lumo_test {

// The allocator's state, the context's mem_ptr: the requests so far, the
// one that fails (0: none), the blocks still held, and the error raised.
struct FailingAllocator {
    long requests = 0;
    long fail_at = 0;
    long live = 0;
    std::string error;
};

// For lumo_create_read_struct_2 / lumo_create_write_struct_2.
void *failing_malloc(lumo_structp ctx, lumo_uint_32 size);
void failing_free(lumo_structp ctx, void *block);
// The error callback: records the message in the allocator's state and
// jumps back to the context's jmpbuf.  Warnings are ignored.
void failing_alloc_error(lumo_structp ctx, const char *message);
void ignore_warning(lumo_structp ctx, const char *message);

// Runs `attempt` on a fresh context and record whose allocator refuses its
// Nth request, for N = 1, 2, ... below `limit`, until a run completes.
// `attempt` holds its own setjmp guard and says whether the operation
// completed.  Every refused run must end in the error path with a message,
// and destroying the context must return every block.  Returns the N of the
// completing run, or -1 after a test failure.
long every_allocation_failure(bool write, long limit,
                              const std::function<bool(lumo_structp, lumo_infop)> &attempt);

}  // namespace lumo_test
