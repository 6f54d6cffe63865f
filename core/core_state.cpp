// core_state.cpp -- the core's share of a context: compression buffer, zlib stream, owned palette
#include "core/core.h"
#include "core/messages.h"

#include <cstdint>

namespace lumo::detail {

namespace {

// The zlib version the library was written against; zlib only compares the
// major digit, so any 1.x zlib accepts it.
constexpr const char kZlibVersion[] = "1.1.3";

}  // namespace

void lumo_init_inflate(lumo_structp ctx, const char *mem_msg, const char *ver_msg) {
    ctx->zstream.zalloc = lumo_zlib_alloc;
    ctx->zstream.zfree = lumo_zlib_free;
    ctx->zstream.opaque = ctx;
    switch (inflateInit_(&ctx->zstream, kZlibVersion, static_cast<int>(sizeof(z_stream)))) {
        case Z_OK:
            ctx->state->zstream_active = 1;
            break;
        case Z_MEM_ERROR:
        case Z_STREAM_ERROR:
            lumo_error(ctx, mem_msg);
        case Z_VERSION_ERROR:
            lumo_error(ctx, ver_msg);
        default:
            lumo_error(ctx, msg::unknown_zlib_error);
    }
}

void lumo_point_stream_at_zbuf(lumo_structp ctx) {
    ctx->zstream.next_out = ctx->zbuf;
    ctx->zstream.avail_out = ctx->zbuf_size;
}

void lumo_setup_core_state(lumo_structp ctx) {
    ctx->zbuf_size = LUMO_ZBUF_SIZE;
    ctx->zbuf = static_cast<lumo_bytep>(lumo_malloc(ctx, ctx->zbuf_size));
}

void lumo_release_core_state(lumo_structp ctx) {
    if (ctx->state->zstream_active) {
        if (ctx->state->handle_kind == lumo_handle_read)
            inflateEnd(&ctx->zstream);
        else
            deflateEnd(&ctx->zstream);
        ctx->state->zstream_active = 0;
    }
    if (ctx->state->engine_release != nullptr) ctx->state->engine_release(ctx);
    lumo_release(ctx, ctx->zbuf);
    lumo_release(ctx, ctx->time_buffer);
    if (ctx->state->free_me & LUMO_FREE_PLTE) lumo_release(ctx, ctx->palette);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

int lumo_reset_zstream(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx, Z_STREAM_ERROR);
    return lumo_reset_inflate(ctx);
}

void lumo_set_compression_buffer_size(lumo_structp ctx, lumo_uint_32 size) {
    LUMO_CHECK_LIVE(ctx);
    // Mid-image the buffer holds compressed bytes that zlib still reads
    // (reading) or that are not yet written out (writing): releasing it would
    // leave zlib reading freed memory, or silently drop image data.
    const auto at = [ctx](const lumo_byte *p) {
        const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(ctx->zbuf);
        return ctx->zbuf != nullptr && a >= b && a <= b + ctx->zbuf_size;
    };
    const z_stream &z = ctx->zstream;
    if ((z.avail_in != 0 && at(z.next_in)) || (at(z.next_out) && z.next_out != ctx->zbuf)) {
        lumo_warning(ctx, msg::compression_buffer_not_replaced_it_holds_image);
        return;
    }
    lumo_release(ctx, ctx->zbuf);
    ctx->zbuf_size = size;
    ctx->zbuf = static_cast<lumo_bytep>(lumo_malloc(ctx, size));
    lumo_point_stream_at_zbuf(ctx);
}

lumo_uint_32 lumo_get_compression_buffer_size(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->zbuf_size;
}

}  // extern "C"
