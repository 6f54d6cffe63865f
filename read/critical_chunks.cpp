// critical_chunks.cpp -- decoders of IHDR, PLTE and IEND
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

struct header_fields {
    lumo_uint_32 width, height;
    lumo_byte bit_depth, color_type, compression, filter, interlace;
};

}  // namespace

void lumo_handle_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (ctx->mode & LUMO_MODE_IHDR_DONE) lumo_error(ctx, msg::out_of_place_ihdr);
    if (length != 13) lumo_error(ctx, msg::invalid_ihdr_chunk);
    ctx->mode |= LUMO_MODE_IHDR_DONE;

    lumo_byte buf[13];
    lumo_crc_read(ctx, buf, 13);
    lumo_crc_finish(ctx, 0);  // a bad CRC that only warns: the header is used as read

    const header_fields h{lumo_get_uint_32(buf),
                          lumo_get_uint_32(buf + 4),
                          buf[8],
                          buf[9],
                          buf[10],
                          buf[11],
                          buf[12]};
    // The caller's limits come before anything is sized from the header.
    // Sizes PNG itself forbids are left to the setter's own message.
    if (h.width <= lumo_max_chunk_length && h.width > ctx->state->read->user_width_max)
        lumo_error(ctx, msg::image_width_exceeds_user_limit_in_ihdr);
    if (h.height <= lumo_max_chunk_length && h.height > ctx->state->read->user_height_max)
        lumo_error(ctx, msg::image_height_exceeds_user_limit_in_ihdr);
    // The setter validates every field and raises the header errors, so the
    // context only ever holds a header that passed.
    lumo_set_IHDR(ctx, info, h.width, h.height, h.bit_depth, h.color_type, h.interlace,
                  h.compression, h.filter);

    ctx->width = h.width;
    ctx->height = h.height;
    ctx->bit_depth = h.bit_depth;
    ctx->interlaced = h.interlace;
    ctx->color_type = h.color_type;
    ctx->channels = static_cast<lumo_byte>(lumo_channels_of(h.color_type));
    ctx->pixel_depth = static_cast<lumo_byte>(ctx->bit_depth * ctx->channels);
    // Up to 64 bits times 2^31 - 1 pixels does not fit 32 bits.  A row that
    // would pass the PNG chunk limit is recorded as 0 bytes (the setter has
    // warned), which the row set-up refuses.
    const unsigned long long bytes =
        (static_cast<unsigned long long>(ctx->pixel_depth) * h.width + 7) / 8;
    ctx->rowbytes = bytes > lumo_max_chunk_length ? 0 : static_cast<lumo_uint_32>(bytes);
}

void lumo_handle_PLTE(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::missing_ihdr_before_plte);
    if (lumo_skip_chunk_if(ctx, (ctx->mode & LUMO_MODE_IDAT_BEGUN) != 0, length,
                           msg::invalid_plte_after_idat))
        return;
    if (ctx->mode & LUMO_MODE_PLTE_DONE) lumo_error(ctx, msg::duplicate_plte_chunk);
    // Set even when the chunk is then ignored: a second PLTE is a duplicate.
    ctx->mode |= LUMO_MODE_PLTE_DONE;

    if (lumo_skip_chunk_if(ctx, !(ctx->color_type & 2), length,
                           msg::ignoring_plte_chunk_in_grayscale_png))
        return;
    if (length > 768 || length % 3 != 0) {
        if (ctx->color_type == 3) lumo_error(ctx, msg::invalid_palette_chunk);
        lumo_skip_chunk_if(ctx, true, length, msg::invalid_palette_chunk);
        return;
    }

    lumo_byte buf[768];
    lumo_crc_read(ctx, buf, length);
    lumo_crc_finish(ctx, 0);  // critical: a CRC that only warns leaves the palette in use

    const int count = static_cast<int>(length / 3);
    lumo_color palette[256];
    for (int i = 0; i < count; i++) palette[i] = {buf[3 * i], buf[3 * i + 1], buf[3 * i + 2]};
    lumo_set_PLTE(ctx, info, palette, count);

    // A tRNS read before this palette may hold more entries than it has.
    if (ctx->color_type == 3 && lumo_info_holds(info, LUMO_INFO_tRNS)) {
        if (ctx->trans_count > count) {
            lumo_warning(ctx, msg::truncating_incorrect_trns_chunk_length);
            ctx->trans_count = static_cast<lumo_uint_16>(count);
        }
        if (info->trans_count > count) {
            lumo_warning(ctx, msg::truncating_incorrect_info_trns_chunk_length);
            info->trans_count = static_cast<lumo_uint_16>(count);
        }
    }
}

void lumo_handle_IEND(lumo_structp ctx, lumo_infop, lumo_uint_32 length) {
    const lumo_uint_32 needed = LUMO_MODE_IHDR_DONE | LUMO_MODE_IDAT_BEGUN;
    if ((ctx->mode & needed) != needed) lumo_error(ctx, msg::no_image_in_file);
    ctx->mode |= LUMO_MODE_IDAT_OVER | LUMO_MODE_IEND_DONE;
    if (length != 0) lumo_warning(ctx, msg::incorrect_iend_chunk_length);
    lumo_crc_finish(ctx, length);
}

}  // namespace lumo::detail
