// core.h -- private declarations of the library frame: errors, memory, I/O, CRC, framing
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/entry.h"
#include "lumo.h"

namespace lumo::detail {

// ---- errors (errors.cpp) -------------------------------------------------
// lumo_error without its handle check or the failed mark: for the
// deprecated initialisers, whose record is the caller's memory and may be
// too small to hold either.
[[noreturn]] void lumo_raise(lumo_structp ctx, const char *message);
// Builds "<chunk name>: <message>" into an 84-byte buffer; non-letters in the
// chunk name appear as [XX]; the message is cut to 63 characters.
void lumo_format_chunk_message(lumo_structp ctx, char *buffer, const char *message);
[[noreturn]] void lumo_default_error(lumo_structp ctx, const char *message);
void lumo_default_warning(lumo_structp ctx, const char *message);

// ---- memory (memory.cpp) -------------------------------------------------
// Records come from the heap, or from the allocator of `owner` when it has
// one (the context a record is created for).
// A context's block holds the public record and, after it, the private
// records of every floor, and an information record's block the items
// kept beside its public members: their creators (context/, info/) give
// the size.
void *lumo_alloc_record(int type, lumo_structp owner = nullptr, size_t size = sizeof(lumo_struct));
// A zero-filled block of `size` bytes, as a record is made: no error raised.
void *lumo_alloc_block(size_t size, lumo_structp owner = nullptr);
void lumo_free_record(void *record, lumo_structp owner = nullptr);
// A block from the context's allocator, or null when it has none to give:
// for what the library can do without, so no error is raised.
void *lumo_try_malloc(lumo_structp ctx, size_t size);
void *lumo_zlib_alloc(void *opaque, unsigned items, unsigned size);
void lumo_zlib_free(void *opaque, void *block);
// lumo_malloc followed by zero fill.
void *lumo_calloc(lumo_structp ctx, lumo_uint_32 size);
// lumo_free, and the owner's pointer cleared, so a second release is harmless.
template <class T>
void lumo_release(lumo_structp ctx, T *&block) {
    lumo_free(ctx, const_cast<void *>(static_cast<const void *>(block)));
    block = nullptr;
}

// Sizes computed from file data: a product or sum that does not fit in 32
// bits is refused like an allocation the heap cannot satisfy ("Out of Memory").
lumo_uint_32 lumo_checked_mul(lumo_structp ctx, lumo_uint_32 a, lumo_uint_32 b);
lumo_uint_32 lumo_checked_add(lumo_structp ctx, lumo_uint_32 a, lumo_uint_32 b);

// ---- Adler-32 (adler.cpp) -----------------------------------------------
// The check value of a zlib stream, continued over `length` more bytes, by
// the kernel of the context's tier (core/cpu.h).
lumo_uint_32 lumo_adler32(const lumo_struct *ctx, lumo_uint_32 adler, const lumo_byte *data,
                          size_t length);

// ---- the core's share of a context (core_state.cpp) -------------------------
// The inflate stream of a read context: open it with the library's hooks.
void lumo_init_inflate(lumo_structp ctx, const char *mem_msg, const char *ver_msg);
// The compression buffer, LUMO_ZBUF_SIZE bytes; the zlib stream's output
// points at it.
void lumo_setup_core_state(lumo_structp ctx);
// Points the zlib stream's output at the whole compression buffer.
void lumo_point_stream_at_zbuf(lumo_structp ctx);
// Ends the zlib stream (inflate or deflate, by the context's kind) and
// releases the compression buffers, the time string and a palette the
// context owns.  The record's handle, allocator and slots stay.
void lumo_release_core_state(lumo_structp ctx);

// ---- the inflate stream (inflate.cpp) -------------------------------------
// One inflate call over image data by the build's engine
// (inflate_engine.h); returns zlib's code, and zlib's message on failure.
int lumo_inflate_image(lumo_structp ctx);
// Resets the stream, and the image-data engine, for their next use; zlib
// checks that one unless it is image data.  Returns inflateReset's code.
int lumo_reset_inflate(lumo_structp ctx);

// ---- I/O (io.cpp) --------------------------------------------------------
// Raises "Call to NULL read function" (io.cpp).
[[noreturn]] void lumo_no_read_function(lumo_structp ctx);
// Inline, as are the CRC steps below: a file of tiny chunks makes several
// of these calls per chunk, and little else.
inline void lumo_read_data(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    if (ctx->read_data_fn == nullptr) lumo_no_read_function(ctx);
    ctx->read_data_fn(ctx, data, length);
    ctx->state->bytes_read += length;
}
void lumo_write_data(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length);
void lumo_flush(lumo_structp ctx);
void lumo_default_read_data(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length);
void lumo_default_write_data(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length);
void lumo_default_flush(lumo_structp ctx);

// ---- CRC and chunk framing (frame.cpp) ------------------------------------
inline lumo_uint_32 lumo_get_uint_32(const lumo_byte *b) {
    return (lumo_uint_32(b[0]) << 24) | (lumo_uint_32(b[1]) << 16) | (lumo_uint_32(b[2]) << 8) |
           lumo_uint_32(b[3]);
}
inline lumo_int_32 lumo_get_int_32(const lumo_byte *b) {
    return static_cast<lumo_int_32>(lumo_get_uint_32(b));
}
inline lumo_uint_16 lumo_get_uint_16(const lumo_byte *b) {
    return static_cast<lumo_uint_16>((b[0] << 8) | b[1]);
}
inline void lumo_put_uint_32(lumo_bytep b, lumo_uint_32 v) {
    b[0] = lumo_byte(v >> 24);
    b[1] = lumo_byte(v >> 16);
    b[2] = lumo_byte(v >> 8);
    b[3] = lumo_byte(v);
}
inline void lumo_put_int_32(lumo_bytep b, lumo_int_32 v) {
    lumo_put_uint_32(b, static_cast<lumo_uint_32>(v));
}
inline void lumo_put_uint_16(lumo_bytep b, unsigned v) {
    b[0] = lumo_byte(v >> 8);
    b[1] = lumo_byte(v);
}

// The eight bytes of the PNG signature.
inline constexpr lumo_byte lumo_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// The largest chunk length PNG allows (2^31 - 1).
inline constexpr lumo_uint_32 lumo_max_chunk_length = 0x7fffffffu;

// Samples per pixel of a PNG colour type: the colour bit gives three
// samples except for palette images, the alpha bit one more.
inline constexpr int lumo_channels_of(int color_type) {
    return (((color_type & 2) && color_type != 3) ? 3 : 1) + ((color_type & 4) ? 1 : 0);
}

inline bool lumo_chunk_is_ancillary(const lumo_byte *name) { return (name[0] & 0x20) != 0; }
inline bool lumo_chunk_is_safe_to_copy(const lumo_byte *name) { return (name[3] & 0x20) != 0; }
inline bool lumo_chunk_name_is(const lumo_byte *name, const lumo_byte *type) {
    return name[0] == type[0] && name[1] == type[1] && name[2] == type[2] && name[3] == type[3];
}

// CRC-32 as zlib's crc32 computes it (start from 0), by the fastest means
// this build has for runs of this length.
lumo_uint_32 lumo_crc32(lumo_uint_32 crc, const lumo_byte *data, size_t length);
// Whether the current chunk's CRC is computed and compared at all: an
// ancillary chunk unless both ancillary policy bits are set ("no check"), a
// critical one unless the skip bit is set.
inline bool lumo_crc_is_checked(const lumo_struct *ctx) {
    if (lumo_chunk_is_ancillary(ctx->chunk_name)) {
        const lumo_uint_32 both = LUMO_FLAG_ANCIL_CRC_KEEP | LUMO_FLAG_ANCIL_CRC_FATAL;
        return (ctx->flags & both) != both;
    }
    return (ctx->flags & LUMO_FLAG_CRIT_CRC_SKIP) == 0;
}
inline void lumo_crc_reset(lumo_structp ctx) { ctx->crc = 0; }
inline void lumo_crc_update(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length) {
    if (lumo_crc_is_checked(ctx)) ctx->crc = lumo_crc32(ctx->crc, data, length);
}
inline void lumo_crc_read(lumo_structp ctx, lumo_bytep buffer, lumo_uint_32 length) {
    lumo_read_data(ctx, buffer, length);
    lumo_crc_update(ctx, buffer, length);
}
int lumo_crc_finish(lumo_structp ctx, lumo_uint_32 skip);
int lumo_crc_mismatch(lumo_structp ctx);
void lumo_check_chunk_name(lumo_structp ctx, const lumo_byte *type);
// Reads a chunk's length and type, starts its CRC and stores the type in
// chunk_name.  A length above 2^31 - 1 is refused here, so no decoder ever
// sizes a buffer from one.
lumo_uint_32 lumo_read_chunk_header(lumo_structp ctx);

}  // namespace lumo::detail
