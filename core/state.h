// state.h -- the context's private state: the core's record, and the slots of the floors above
//
// The public context record (include/lumo.h) holds only its documented
// members and one opaque pointer, `state`, to this record.  Each folder owns
// the record of what only it uses, with its own set-up and release:
//
//   ctx->state->...             core: handle, failure, allocator, inflate check, kernel tier
//   ctx->state->read->...       read/read.h: rows, inflate-ahead, chunk blocks, limits
//   ctx->state->write->...      write/write.h: compressed-text block, filter history, row buffer
//   ctx->state->transform->...  transform/transform.h: the read pipeline's tables
//
// The core knows the upper records by name only, as slots it never looks
// into: the context's creation, above every floor (context/), lays them all
// out in one block with the public record and fills the slots.  Hot loops
// copy what they use into locals, so the extra load is paid once per call.
#pragma once

#include "lumo.h"

namespace lumo::detail {
struct lumo_read_state;
struct lumo_write_state;
struct lumo_transform_state;
}  // namespace lumo::detail

namespace lumo::detail {
inline constexpr lumo_byte lumo_located_chunk = 1;
inline constexpr lumo_byte lumo_located_image = 2;
}  // namespace lumo::detail

// Declared (incomplete) in the public header, so it stays in the global
// namespace; this is its one definition.
struct lumo_state_def {
    lumo_uint_32 handle_kind;  // read or write while the context lives, 0 once destroyed
    lumo_byte failed;          // an error was raised: only destroy and the getters work now
    lumo_byte zstream_active;  // a zlib stream is open and must be ended
    lumo_byte state_apart;     // these records have a block of their own (the initialisers')
    lumo_uint_32 free_me;      // the context's own ownership word (LUMO_FREE_LIST, LUMO_FREE_PLTE)
    void *mem_ptr;             // the caller's value for its allocator
    lumo_malloc_fn malloc_fn;  // the caller's allocator, or null for the heap
    lumo_free_fn free_fn;
    // The image data's Adler-32, kept by the library (inflate.cpp).
    lumo_uint_32 image_check;     // Adler-32 of the image data inflated so far
    lumo_uint_32 image_tail;      // the last four image-data bytes zlib took in
    lumo_byte image_check_state;  // 0 zlib checks the stream, 1 the library does, 2 it failed
    // The image-data engine's own state, when it has one (core/inflate_engine.h):
    // one block from the first image data on, released with the context.
    void *engine_state;
    void (*engine_release)(lumo_structp ctx);
    lumo_byte
        kernel_tier_limit;  // tests: 1 + the highest tier of vector kernels allowed, 0 for none
    lumo_byte kernel_tier;  // the tier of vector kernels chosen for this image (core/cpu.h)
    // Where the sequential reader stands, so a failure can say where it
    // happened (io.cpp, frame.cpp): bytes taken through the read callback,
    // the first byte of the current chunk (once `located` has
    // lumo_located_chunk) and of the latest IDAT or fdAT (lumo_located_image),
    // whose name image_chunk_name keeps.
    unsigned long long bytes_read;
    unsigned long long chunk_offset;
    unsigned long long image_chunk_offset;
    lumo_byte image_chunk_name[5];
    lumo_byte located;
    // The floors above; each points into the same block as this record.
    lumo::detail::lumo_read_state *read;
    lumo::detail::lumo_write_state *write;
    lumo::detail::lumo_transform_state *transform;
};
