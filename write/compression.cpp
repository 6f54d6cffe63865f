// compression.cpp -- the deflate settings, and the image data's way from zlib into IDAT chunks
//
// The compression buffer zbuf is deflate's output window.  It is written out
// as one IDAT chunk each time it fills, so every IDAT of an image but the
// last (and those cut short by a flush) is exactly zbuf_size bytes.
#include "core/core.h"
#include "core/messages.h"
#include "core/state.h"
#include "write/engine.h"
#include "write/write.h"

using namespace lumo::detail;

namespace {

void reset_output(lumo_structp ctx) {
    ctx->zstream.next_out = ctx->zbuf;
    ctx->zstream.avail_out = ctx->zbuf_size;
}

// Writes the whole buffer when deflate has filled it; true when it did.
bool drain_full_buffer(lumo_structp ctx) {
    if (ctx->zstream.avail_out != 0) return false;
    lumo_write_IDAT(ctx, ctx->zbuf, ctx->zbuf_size);
    reset_output(ctx);
    return true;
}

// Writes whatever part of the buffer holds compressed bytes.
void drain_partial_buffer(lumo_structp ctx) {
    if (ctx->zstream.avail_out < ctx->zbuf_size) {
        lumo_write_IDAT(ctx, ctx->zbuf, ctx->zbuf_size - ctx->zstream.avail_out);
        reset_output(ctx);
    }
}

}  // namespace

namespace lumo::detail {

bool lumo_write_image_complete(lumo_structp ctx) {
    if (ctx->row_buf == nullptr) return false;
    return ctx->interlaced ? ctx->pass > 6 : ctx->row_number >= ctx->pass_rows;
}

void lumo_deflate_input(lumo_structp ctx) {
    z_stream &z = ctx->zstream;
    while (z.avail_in != 0) {
        lumo_engine_deflate(ctx, Z_NO_FLUSH);
        drain_full_buffer(ctx);
    }
}

void lumo_deflate_finish_image(lumo_structp ctx) {
    if (ctx->state->write->buffering) {
        lumo_compress_collected(ctx);
    } else {
        while (!lumo_engine_deflate(ctx, Z_FINISH)) drain_full_buffer(ctx);
        drain_partial_buffer(ctx);
    }
    lumo_engine_reset(ctx);
}

}  // namespace lumo::detail

extern "C" void lumo_set_compression_level(lumo_structp ctx, int level) {
    LUMO_CHECK_WRITE(ctx);
    ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_LEVEL;
    ctx->zlib_level = level;
}

extern "C" void lumo_set_compression_mem_level(lumo_structp ctx, int mem_level) {
    LUMO_CHECK_WRITE(ctx);
    ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_MEM_LEVEL;
    ctx->zlib_mem_level = mem_level;
}

extern "C" void lumo_set_compression_strategy(lumo_structp ctx, int strategy) {
    LUMO_CHECK_WRITE(ctx);
    ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_STRATEGY;
    ctx->zlib_strategy = strategy;
}

extern "C" void lumo_set_compression_window_bits(lumo_structp ctx, int window_bits) {
    LUMO_CHECK_WRITE(ctx);
    if (window_bits > 15)
        lumo_warning(ctx, msg::only_compression_windows_32k_supported_by_png);
    else if (window_bits < 8)
        lumo_warning(ctx, msg::only_compression_windows_256_supported_by_png);
    // zlib's deflate cannot use a 256-byte window.
    if (window_bits == 8) {
        lumo_warning(ctx, msg::compression_window_is_being_reset_to_512);
        window_bits = 9;
    }
    ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_WINDOW_BITS;
    ctx->zlib_window_bits = window_bits;
}

extern "C" void lumo_set_compression_method(lumo_structp ctx, int method) {
    LUMO_CHECK_WRITE(ctx);
    if (method != 8) lumo_warning(ctx, msg::only_compression_method_8_is_supported_by);
    ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_METHOD;
    ctx->zlib_method = method;
}

extern "C" void lumo_set_flush(lumo_structp ctx, int nrows) {
    LUMO_CHECK_WRITE(ctx);
    ctx->flush_interval = nrows < 0 ? 0 : static_cast<lumo_uint_32>(nrows);
}

extern "C" void lumo_write_flush(lumo_structp ctx) {
    LUMO_CHECK_WRITE(ctx);
    // Only while rows are being written: before the first row the stream
    // holds nothing of the image, and after the last one it has been
    // finished and reset, so a flush would start a second zlib stream.
    // Rows collected for a whole-buffer engine or for strips have nothing
    // in a stream to flush.
    if (ctx->row_buf == nullptr || ctx->row_number >= ctx->pass_rows ||
        lumo_write_image_complete(ctx) || ctx->state->write->buffering)
        return;
    do {
        lumo_engine_deflate(ctx, Z_SYNC_FLUSH);
    } while (drain_full_buffer(ctx));
    drain_partial_buffer(ctx);
    ctx->rows_since_flush = 0;
    lumo_flush(ctx);
}
