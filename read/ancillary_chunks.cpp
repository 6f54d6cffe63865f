// ancillary_chunks.cpp -- decoders of tRNS, bKGD, hIST, pHYs, oFFs and tIME
//
// tRNS, bKGD, hIST, pHYs and oFFs are placed by the chunk table before they run.
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

// Turns six small ancillary chunks into values on the info record, with tRNS and bKGD also keeping
// theirs in the context. Each handler tests placement and length first and drops a misfit through
// lumo_skip_chunk_if, then reads the payload into a fixed local buffer. Values are stored only
// after lumo_crc_finish returns false, so a chunk rejected there leaves the earlier values alone.
// The colour type decides the layout of tRNS and bKGD, and the palette count bounds tRNS and hIST.
void lumo_handle_tRNS(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    // One alpha byte per palette entry, or one 16-bit colour.
    lumo_byte buf[256] = {};
    lumo_color_16 color = ctx->trans_color;
    // Stays 1 for gray and RGB, whose single entry is the colour; a palette image replaces it with
    // the number of alpha bytes.
    lumo_uint_16 count = 1;
    switch (ctx->color_type) {
        case 3: {
            // The limit never exceeds the size of buf, even when PLTE is missing or the palette
            // count is larger. With 16 palette entries, 10 alpha bytes are accepted and 17
            // refused.
            lumo_uint_32 limit = 256;
            if (!(ctx->mode & LUMO_MODE_PLTE_DONE))
                lumo_warning(ctx, msg::missing_plte_before_trns);
            else if (ctx->palette_count < limit)
                limit = ctx->palette_count;
            if (lumo_skip_chunk_if(ctx, length > limit, length, msg::incorrect_trns_chunk_length))
                return;
            // A zero length passes the limit test above, so it needs its own refusal.
            if (lumo_skip_chunk_if(ctx, length == 0, length, msg::zero_length_trns_chunk)) return;
            lumo_crc_read(ctx, buf, length);
            count = static_cast<lumo_uint_16>(length);
            break;
        }
        case 2: {
            if (lumo_skip_chunk_if(ctx, length != 6, length, msg::incorrect_trns_chunk_length)) return;
            lumo_byte rgb[6];
            lumo_crc_read(ctx, rgb, 6);
            color.red = lumo_get_uint_16(rgb);
            color.green = lumo_get_uint_16(rgb + 2);
            color.blue = lumo_get_uint_16(rgb + 4);
            break;
        }
        case 0: {
            if (lumo_skip_chunk_if(ctx, length != 2, length, msg::incorrect_trns_chunk_length)) return;
            lumo_byte gray[2];
            lumo_crc_read(ctx, gray, 2);
            color.gray = lumo_get_uint_16(gray);
            break;
        }
        default:
            lumo_skip_chunk_if(ctx, true, length, msg::trns_chunk_not_allowed_with_alpha_channel);
            return;
    }
    if (lumo_crc_finish(ctx, 0)) return;

    ctx->trans_color = color;
    ctx->trans_count = count;
    lumo_set_tRNS(ctx, info, buf, count, &ctx->trans_color);
}

void lumo_handle_bKGD(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (lumo_skip_chunk_if(ctx, ctx->color_type == 3 && !(ctx->mode & LUMO_MODE_PLTE_DONE), length,
                           msg::missing_plte_before_bkgd))
        return;
    // Type 3 must be tested first because it also has bit 2 set. Type 6 then gives three 16-bit
    // samples (6 bytes), and type 4 gives one (2 bytes).
    const lumo_uint_32 expected = ctx->color_type == 3 ? 1 : (ctx->color_type & 2) ? 6 : 2;
    if (lumo_skip_chunk_if(ctx, length != expected, length, msg::incorrect_bkgd_chunk_length)) return;

    lumo_byte buf[6];
    lumo_crc_read(ctx, buf, expected);
    if (lumo_crc_finish(ctx, 0)) return;

    // Working on a copy keeps the fields this colour type does not set.
    lumo_color_16 background = ctx->background;
    if (ctx->color_type == 3) {
        background.index = buf[0];
        // Without a palette in the info record only the index is new; red, green and blue keep
        // their earlier values.
        if (info && info->palette_count != 0) {
            if (buf[0] >= info->palette_count) {
                // The context keeps the index; the record is left as it was.
                ctx->background.index = buf[0];
                lumo_warning(ctx, msg::incorrect_bkgd_chunk_index_value);
                return;
            }
            const lumo_color entry = info->palette[buf[0]];
            background.red = entry.red;
            background.green = entry.green;
            background.blue = entry.blue;
        }
    } else if (ctx->color_type & 2) {
        background.red = lumo_get_uint_16(buf);
        background.green = lumo_get_uint_16(buf + 2);
        background.blue = lumo_get_uint_16(buf + 4);
    } else {
        background.gray = background.red = background.green = background.blue =
            lumo_get_uint_16(buf);
    }
    ctx->background = background;
    lumo_set_bKGD(ctx, info, &ctx->background);
}

void lumo_handle_hIST(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (lumo_skip_chunk_if(ctx, !(ctx->mode & LUMO_MODE_PLTE_DONE), length,
                           msg::missing_plte_before_hist))
        return;
    // A palette holds at most 256 entries; a larger count (set by a caller)
    // could not be read into the fixed buffer.
    const lumo_uint_32 entries = ctx->palette_count;
    // Two bytes per palette entry, no more and no fewer: 16 entries need exactly 32 bytes.
    if (lumo_skip_chunk_if(ctx, entries > 256 || length != 2 * entries, length,
                           msg::incorrect_hist_chunk_length))
        return;

    lumo_uint_16 hist[256] = {};
    for (lumo_uint_32 i = 0; i < entries; i++) {
        lumo_byte pair[2];
        lumo_crc_read(ctx, pair, 2);
        hist[i] = lumo_get_uint_16(pair);
    }
    if (lumo_crc_finish(ctx, 0)) return;
    lumo_set_hIST(ctx, info, hist);
}

void lumo_handle_pHYs(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (lumo_skip_chunk_if(ctx, length != 9, length, msg::incorrect_phys_chunk_length)) return;

    lumo_byte buf[9];
    lumo_crc_read(ctx, buf, 9);
    if (lumo_crc_finish(ctx, 0)) return;
    lumo_set_pHYs(ctx, info, lumo_get_uint_32(buf), lumo_get_uint_32(buf + 4), buf[8]);
}

void lumo_handle_oFFs(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (lumo_skip_chunk_if(ctx, length != 9, length, msg::incorrect_offs_chunk_length)) return;

    lumo_byte buf[9];
    lumo_crc_read(ctx, buf, 9);
    if (lumo_crc_finish(ctx, 0)) return;
    // Unlike the pHYs values, both offsets are read as signed, so they may be negative.
    lumo_set_oFFs(ctx, info, lumo_get_int_32(buf), lumo_get_int_32(buf + 4), buf[8]);
}

void lumo_handle_tIME(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    // The handler checks for the header itself, and a misplaced tIME is raised as an error instead
    // of being skipped.
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::out_of_place_time_chunk);
    if (lumo_skip_chunk_if(ctx, lumo_info_holds(info, LUMO_INFO_tIME), length,
                           msg::duplicate_time_chunk))
        return;
    // tIME may follow the image data; it then closes it.
    if (ctx->mode & LUMO_MODE_IDAT_BEGUN) ctx->mode |= LUMO_MODE_IDAT_OVER;
    // Tested after the mode change, so a tIME of the wrong length still closes the image data.
    if (lumo_skip_chunk_if(ctx, length != 7, length, msg::incorrect_time_chunk_length)) return;

    lumo_byte buf[7];
    lumo_crc_read(ctx, buf, 7);
    if (lumo_crc_finish(ctx, 0)) return;
    // The first two bytes form one 16-bit value and the other five are taken singly, which uses up
    // all 7.
    const lumo_time stamp{lumo_get_uint_16(buf), buf[2], buf[3], buf[4], buf[5], buf[6]};
    lumo_set_tIME(ctx, info, &stamp);
}

}  // namespace lumo::detail
