// critical_chunks.cpp -- IHDR (with the write set-up it implies) and PLTE
#include "core/core.h"
#include "core/messages.h"
#include "write/engine.h"
#include "write/write.h"

#include <cstdint>

using namespace lumo::detail;

namespace {

// Samples per pixel for a colour type whose bit depth is allowed; 0 after
// raising the error for a bad combination.
lumo_byte checked_channels(lumo_structp ctx, int bit_depth, int color_type) {
    const bool low = bit_depth == 1 || bit_depth == 2 || bit_depth == 4;
    const bool high = bit_depth == 8 || bit_depth == 16;
    switch (color_type) {
        case 0:
            if (!low && !high) lumo_error(ctx, msg::invalid_bit_depth_for_grayscale_image);
            return 1;
        case 2:
            if (!high) lumo_error(ctx, msg::invalid_bit_depth_for_rgb_image);
            return 3;
        case 3:
            if (!low && bit_depth != 8) lumo_error(ctx, msg::invalid_bit_depth_for_paletted_image);
            return 1;
        case 4:
            if (!high) lumo_error(ctx, msg::invalid_bit_depth_for_grayscale_alpha_image);
            return 2;
        case 6:
            if (!high) lumo_error(ctx, msg::invalid_bit_depth_for_rgba_image);
            return 4;
        default:
            lumo_error(ctx, msg::invalid_image_color_type_specified);
    }
}

}  // namespace

namespace lumo::detail {

void lumo_write_IHDR(lumo_structp ctx, lumo_uint_32 width, lumo_uint_32 height, int bit_depth,
                     int color_type, int compression_type, int filter_type,
                     int interlace_type) {
    const lumo_byte channels = checked_channels(ctx, bit_depth, color_type);

    if (compression_type != 0) {
        lumo_warning(ctx, msg::invalid_compression_type_specified);
        compression_type = 0;
    }
    if (filter_type != 0) {
        lumo_warning(ctx, msg::invalid_filter_type_specified);
        filter_type = 0;
    }
    if (static_cast<unsigned>(interlace_type) > 1u) {
        lumo_warning(ctx, msg::invalid_interlace_type_specified);
        interlace_type = 1;
    }

    // Every row buffer is sized from this product (plus the filter byte), so
    // a width whose rows cannot be counted in 32 bits is refused before any
    // buffer exists.
    const lumo_byte pixel_depth = static_cast<lumo_byte>(bit_depth * channels);
    if (uint64_t(width) * pixel_depth + 7 > UINT32_MAX)
        lumo_error(ctx, msg::image_width_is_too_large_its_rows);

    ctx->bit_depth = static_cast<lumo_byte>(bit_depth);
    ctx->color_type = static_cast<lumo_byte>(color_type);
    ctx->interlaced = static_cast<lumo_byte>(interlace_type);
    ctx->width = width;
    ctx->height = height;
    ctx->channels = channels;
    ctx->pixel_depth = pixel_depth;
    ctx->rowbytes = (width * pixel_depth + 7) / 8;
    ctx->pass_width = width;
    ctx->user_bit_depth = static_cast<lumo_byte>(bit_depth);
    ctx->user_channels = channels;

    lumo_byte data[13];
    lumo_put_uint_32(data, width);
    lumo_put_uint_32(data + 4, height);
    data[8] = static_cast<lumo_byte>(bit_depth);
    data[9] = static_cast<lumo_byte>(color_type);
    data[10] = static_cast<lumo_byte>(compression_type);
    data[11] = static_cast<lumo_byte>(filter_type);
    data[12] = static_cast<lumo_byte>(interlace_type);
    lumo_write_chunk(ctx, lumo_IHDR, data, 13);

    z_stream &z = ctx->zstream;
    z.zalloc = lumo_zlib_alloc;
    z.zfree = lumo_zlib_free;
    z.opaque = ctx;

    // Filtering rarely pays for palette images and packed pixels, whose
    // neighbouring bytes do not hold neighbouring samples.
    lumo_choose_engine(ctx);
    lumo_preset_defaults(ctx, color_type, bit_depth);
    if (ctx->filter_mask == 0)
        ctx->filter_mask = (color_type == 3 || bit_depth < 8) ? LUMO_FILTER_NONE : LUMO_FILTER_ALL;

    const lumo_uint_32 f = ctx->flags;
    if (!(f & LUMO_FLAG_ZLIB_CUSTOM_STRATEGY))
        ctx->zlib_strategy = ctx->filter_mask == LUMO_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    if (!(f & LUMO_FLAG_ZLIB_CUSTOM_LEVEL)) ctx->zlib_level = Z_DEFAULT_COMPRESSION;
    if (!(f & LUMO_FLAG_ZLIB_CUSTOM_MEM_LEVEL)) ctx->zlib_mem_level = 8;
    if (!(f & LUMO_FLAG_ZLIB_CUSTOM_WINDOW_BITS)) ctx->zlib_window_bits = 15;
    if (!(f & LUMO_FLAG_ZLIB_CUSTOM_METHOD)) ctx->zlib_method = Z_DEFLATED;

    if (ctx->state->zstream_active) {
        deflateEnd(&z);
        ctx->state->zstream_active = 0;
    }
    // Settings zlib refuses leave the stream closed; the first deflate call
    // then fails and reports through the zlib-error path of the row writer.
    if (deflateInit2(&z, ctx->zlib_level, ctx->zlib_method, ctx->zlib_window_bits,
                     ctx->zlib_mem_level, ctx->zlib_strategy) == Z_OK)
        ctx->state->zstream_active = 1;
    z.next_out = ctx->zbuf;
    z.avail_out = ctx->zbuf_size;

    ctx->mode = LUMO_MODE_IHDR_DONE;
}

void lumo_write_PLTE(lumo_structp ctx, const lumo_color *palette, lumo_uint_32 count) {
    if ((count == 0 && !(ctx->empty_plte_permitted & 1)) || count > 256) {
        if (ctx->color_type == 3) lumo_error(ctx, msg::invalid_number_of_colors_in_palette);
        lumo_warning(ctx, msg::invalid_number_of_colors_in_palette);
        return;
    }
    if (!(ctx->color_type & 2)) {
        lumo_warning(ctx, msg::ignoring_request_to_write_a_plte_chunk);
        return;
    }
    ctx->palette_count = static_cast<lumo_uint_16>(count);
    lumo_write_chunk_start(ctx, lumo_PLTE, 3 * count);
    for (lumo_uint_32 i = 0; i < count; ++i) {
        const lumo_byte rgb[3] = {palette[i].red, palette[i].green, palette[i].blue};
        lumo_write_chunk_data(ctx, rgb, 3);
    }
    lumo_write_chunk_end(ctx);
    ctx->mode |= LUMO_MODE_PLTE_DONE;
}

}  // namespace lumo::detail
