// fuzz_common.h -- shared pieces of the fuzz targets: quiet contexts, memory I/O, options
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumo.h"

namespace lumo_fuzz {

// Targets, callable from libFuzzer entry points and from the replay program.
int fuzz_read(const uint8_t *data, size_t size);
int fuzz_push(const uint8_t *data, size_t size);
int fuzz_write(const uint8_t *data, size_t size);
int fuzz_simple(const uint8_t *data, size_t size);
int fuzz_inflate(const uint8_t *data, size_t size);
int fuzz_apng(const uint8_t *data, size_t size);

// Options come from the input's last bytes, so one corpus serves every
// option set and a PNG seed stays a valid PNG (trailing bytes are ignored).
inline uint32_t options(const uint8_t *data, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) v |= uint32_t(data[size - 1 - i]) << (8 * i);
    return v;
}

// Images whose decoded rows exceed this are read only as far as the header:
// the point is the decoder, not the fuzzer's own row memory.
constexpr uint64_t kMaxImageBytes = 16u << 20;

struct MemIn {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// A read context whose errors and warnings are silent; errors jump back to
// the context's jmpbuf.
lumo_structp quiet_read_context();
lumo_structp quiet_write_context();
void use_mem_input(lumo_structp ctx, MemIn *in);
void use_mem_output(lumo_structp ctx, std::vector<uint8_t> *out);

// Applies the transformation requests selected by `opts` after the header
// has been read (sequential) or in the header callback (push).
void request_transforms(lumo_structp ctx, lumo_infop info, uint32_t opts);

// Runs fn(arg) with ctx->jmpbuf set; false when the library raised an error.
bool guarded(lumo_structp ctx, void (*fn)(void *), void *arg);

}  // namespace lumo_fuzz
