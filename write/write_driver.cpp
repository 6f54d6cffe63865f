// write_driver.cpp -- the order of a write: header chunks, rows, trailing chunks
//
// The chunks come out in a fixed order: signature, IHDR, the colour-space
// chunks and unknown chunks that must precede PLTE; PLTE and the chunks
// between it and the image data; the image data; and after it the chunks
// the record gained during the write, then IEND.
#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"
#include "read/read.h"
#include "write/write.h"

using namespace lumo::detail;

namespace {

// Bits of an unknown chunk's `location`: where the reader met it.
constexpr lumo_byte loc_plte = LUMO_MODE_PLTE_DONE;
constexpr lumo_byte loc_idat = LUMO_MODE_IDAT_BEGUN;
constexpr lumo_byte loc_after_idat = LUMO_MODE_IDAT_OVER;

enum class Place { before_plte, after_plte, after_idat };

bool placed_at(lumo_byte location, Place place) {
    switch (place) {
        case Place::before_plte: return location != 0 && (location & (loc_plte | loc_idat)) == 0;
        case Place::after_plte: return (location & (loc_plte | loc_idat)) == loc_plte;
        case Place::after_idat: return (location & loc_after_idat) != 0;
    }
    return false;
}

void write_unknown_chunks(lumo_structp ctx, lumo_infop info, Place place) {
    if (info->unknown_chunks == nullptr) return;
    for (lumo_int_32 i = 0; i < info->unknown_chunk_count; ++i) {
        const lumo_unknown_chunk &u = info->unknown_chunks[i];
        const int keep = lumo_chunk_keep_value(ctx, u.name);
        if (keep == LUMO_KEEP_NEVER) continue;
        // A chunk that is not safe to copy may depend on image data this
        // writer has changed; it is passed on only when the caller insists.
        const bool eligible = lumo_chunk_is_safe_to_copy(u.name) || keep == LUMO_KEEP_ALWAYS ||
                              (ctx->flags & LUMO_FLAG_KEEP_UNKNOWN_ALWAYS);
        if (eligible && placed_at(u.location, place)) lumo_write_chunk(ctx, u.name, u.data, u.size);
    }
}

void write_text_entry(lumo_structp ctx, lumo_text &t) {
    if (t.compression == LUMO_TEXT_PLAIN) {
        lumo_write_tEXt(ctx, t.key, t.text, 0);
        t.compression = LUMO_TEXT_PLAIN_DONE;
    } else if (t.compression == LUMO_TEXT_DEFLATED) {
        lumo_write_zTXt(ctx, t.key, t.text, 0, 0);
        t.compression = LUMO_TEXT_DEFLATED_DONE;
    } else if (t.compression > 0) {
        // International text has its own entries (lumo_set_itxt); a text
        // entry edited to claim it has no language to write.
        lumo_warning(ctx, msg::unable_to_write_international_text_n);
        t.compression = LUMO_TEXT_PLAIN_DONE;
    }
}

// Writes each text entry not yet written and marks it, in the caller's
// record, so that lumo_write_end does not write it again.  iTXt entries go
// between the text entries where text_before places them; the record
// context counts how many of the record's are out.
void write_text_entries(lumo_structp ctx, lumo_infop info) {
    const lumo_info_modern &m = lumo_modern(info);
    lumo_write_state &ws = *ctx->state->write;
    if (ws.itxt_record != info) {
        ws.itxt_record = info;
        ws.itxt_written = 0;
    }
    const lumo_int_32 texts = info->text ? info->text_count : 0;
    lumo_int_32 t = 0;
    // Counted before the chunk goes out: an entry whose writing raised is
    // not tried again.
    while (ws.itxt_written < m.itxt_count) {
        const lumo_itxt &entry = m.itxt[ws.itxt_written++];
        for (; t < texts && static_cast<lumo_uint_32>(t) < entry.text_before; ++t)
            write_text_entry(ctx, info->text[t]);
        if (entry.key) lumo_write_iTXt(ctx, entry);
    }
    for (; t < texts; ++t) write_text_entry(ctx, info->text[t]);
}

}  // namespace

void lumo::detail::lumo_require_header(lumo_structp ctx, lumo_infop info, const char *message) {
    if (info->width == 0) lumo_error(ctx, message);
}

extern "C" void lumo_write_info_before_PLTE(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_WRITE(ctx);
    if (ctx->mode & LUMO_MODE_PRE_PLTE_WRITTEN) return;
    lumo_require_header(ctx, info, msg::lumo_write_info_before_plte_called_before);
    lumo_write_sig(ctx);
    lumo_write_IHDR(ctx, info->width, info->height, info->bit_depth, info->color_type,
                    info->compression_type, info->filter_type, info->interlace_type);
    lumo_write_acTL(ctx);
    const lumo_uint_32 valid = info->valid;
    if (valid & LUMO_INFO_gAMA) lumo_write_gAMA(ctx, info->gamma);
    if (valid & LUMO_INFO_sRGB) lumo_write_sRGB(ctx, info->srgb_intent);
    if (valid & LUMO_INFO_iCCP)
        lumo_write_iCCP(ctx, info->iccp_name, 0, info->iccp_profile, info->iccp_profile_length);
    if (valid & LUMO_INFO_sBIT) lumo_write_sBIT(ctx, &info->sig_bit, info->color_type);
    if (valid & LUMO_INFO_cHRM)
        lumo_write_cHRM(ctx, info->white_x, info->white_y, info->red_x, info->red_y,
                        info->green_x, info->green_y, info->blue_x, info->blue_y);
    // The colour-volume chunks precede PLTE (and so the image data).
    const lumo_info_modern &m = lumo_modern(info);
    if (valid & LUMO_INFO_cICP) lumo_write_cICP(ctx, m.cicp);
    if (valid & LUMO_INFO_mDCv) lumo_write_mDCv(ctx, &m.mdcv);
    if (valid & LUMO_INFO_cLLi) lumo_write_cLLi(ctx, m.max_cll, m.max_fall);
    write_unknown_chunks(ctx, info, Place::before_plte);
    ctx->mode |= LUMO_MODE_PRE_PLTE_WRITTEN;
}

extern "C" void lumo_write_info(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_WRITE(ctx);
    lumo_require_header(ctx, info, msg::lumo_write_info_called_before_lumo_set);
    lumo_write_info_before_PLTE(ctx, info);
    const lumo_uint_32 valid = info->valid;

    if (valid & LUMO_INFO_PLTE)
        lumo_write_PLTE(ctx, info->palette, info->palette_count);
    else if (info->color_type == 3)
        lumo_error(ctx, msg::valid_palette_required_for_paletted_images_n);

    if (valid & LUMO_INFO_tRNS) {
        // The caller's alpha is inverted on write; a palette's alpha values
        // sit in tRNS, so they are inverted there, in the caller's record.
        if ((ctx->transformations & LUMO_TR_INVERT_ALPHA) && info->color_type == 3 && info->trans)
            for (lumo_uint_32 i = 0; i < info->trans_count; ++i)
                info->trans[i] = static_cast<lumo_byte>(255 - info->trans[i]);
        lumo_write_tRNS(ctx, info->trans, &info->trans_color, info->trans_count,
                        info->color_type);
    }
    if (valid & LUMO_INFO_bKGD) lumo_write_bKGD(ctx, &info->background, info->color_type);
    if (valid & LUMO_INFO_hIST) lumo_write_hIST(ctx, info->hist, info->palette_count);
    if (valid & LUMO_INFO_oFFs)
        lumo_write_oFFs(ctx, info->x_offset, info->y_offset, info->offset_unit);
    if (valid & LUMO_INFO_pCAL)
        lumo_write_pCAL(ctx, info->pcal_purpose, info->pcal_x0, info->pcal_x1, info->pcal_type,
                        info->pcal_param_count, info->pcal_units, info->pcal_params);
    if (valid & LUMO_INFO_sCAL)
        lumo_write_sCAL(ctx, info->scal_unit, info->scal_width, info->scal_height);
    if (valid & LUMO_INFO_pHYs)
        lumo_write_pHYs(ctx, info->x_pixels_per_unit, info->y_pixels_per_unit, info->phys_unit);
    if (valid & LUMO_INFO_tIME) {
        lumo_write_tIME(ctx, &info->mod_time);
        ctx->mode |= LUMO_MODE_tIME_WRITTEN;
    }
    if ((valid & LUMO_INFO_sPLT) && info->splt_palettes)
        for (lumo_int_32 i = 0; i < info->splt_palette_count; ++i)
            lumo_write_sPLT(ctx, info->splt_palettes + i);
    if (valid & LUMO_INFO_eXIf) {
        const lumo_info_modern &m = lumo_modern(info);
        lumo_write_eXIf(ctx, m.exif, m.exif_length);
    }
    write_text_entries(ctx, info);
    write_unknown_chunks(ctx, info, Place::after_plte);
}

extern "C" void lumo_write_rows(lumo_structp ctx, lumo_bytepp rows, lumo_uint_32 num_rows) {
    LUMO_CHECK_WRITE(ctx);
    for (lumo_uint_32 i = 0; i < num_rows; ++i) lumo_write_row(ctx, rows[i]);
}

extern "C" void lumo_write_image(lumo_structp ctx, lumo_bytepp image) {
    LUMO_CHECK_WRITE(ctx);
    int passes = lumo_set_interlace_handling(ctx);
    // Every row is handed over now: the whole-buffer engines and strips
    // may collect them.
    lumo::detail::lumo_write_state &wr = *ctx->state->write;
    wr.whole_image = 1;
    if (lumo::detail::lumo_write_rows_in_place(ctx, image)) passes = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (lumo_uint_32 y = 0; y < ctx->height; ++y) lumo_write_row(ctx, image[y]);
    wr.whole_image = 0;
}

extern "C" void lumo_write_end(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_WRITE(ctx);
    if (!(ctx->mode & LUMO_MODE_IDAT_BEGUN)) lumo_error(ctx, msg::no_idats_written_into_file);
    lumo_check_animation_written(ctx);
    if (info) {
        if ((info->valid & LUMO_INFO_tIME) && !(ctx->mode & LUMO_MODE_tIME_WRITTEN))
            lumo_write_tIME(ctx, &info->mod_time);
        write_text_entries(ctx, info);
        write_unknown_chunks(ctx, info, Place::after_idat);
    }
    ctx->mode |= LUMO_MODE_IDAT_OVER;
    lumo_write_IEND(ctx);
}
