// read_pipeline.cpp -- the fixed order of the row operations on read, and the layout it produces
//
// lumo_do_read_transformations runs once per decoded row.  Each operation
// looks at the row's current layout, so the order is what gives meaning to
// the requests: expansion first (everything later sees 8 or 16 bits and a
// real alpha channel), colour changes and compositing while full precision
// remains, then reduction, dithering and the purely cosmetic byte orders,
// and the caller's own callback last.
//
// lumo_describe_read_output walks the same steps over a layout alone.  The
// information record announces the layout it computes, so the two must make
// the same decisions: both use the deciding helpers below, and the tests
// compare announced and delivered layouts over many request sets.
//
// Requests whose work the read set-up has already done for palette images
// are not repeated on their rows: the palette carries the compositing, the
// gamma correction and the significant-bit shift, so an expanded palette row
// is composited, corrected and shifted exactly once, by its palette.
#include <cstdio>

#include "core/core.h"
#include "core/messages.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

bool is_palette(const lumo_struct *ctx) { return ctx->color_type == 3; }

// The context's palette index table, made on the first palette row.
lumo_palette_cache *palette_cache(lumo_structp ctx) {
    if (ctx->state->transform->read_pipeline == nullptr) {
        auto *cache =
            static_cast<lumo_palette_cache *>(lumo_malloc(ctx, sizeof(lumo_palette_cache)));
        cache->kind = lumo_palette_unbuilt;
        ctx->state->transform->read_pipeline = cache;
    }
    return static_cast<lumo_palette_cache *>(ctx->state->transform->read_pipeline);
}

// The palette expands with its tRNS alpha unless compositing already
// resolved that alpha inside the palette entries.
bool palette_keeps_alpha(const lumo_struct *ctx) {
    return ctx->trans_count != 0 && ctx->trans != nullptr &&
           !(ctx->transformations & LUMO_TR_BACKGROUND);
}

// An expanded palette row without alpha is 8-bit RGB; of the steps between
// expansion and the filler only these change such a row.  Without them the
// filler can be written by the expansion itself.
constexpr lumo_uint_32 rgb8_row_changers =
    LUMO_TR_STRIP_ALPHA | LUMO_TR_RGB_TO_GRAY | LUMO_TR_DITHER | LUMO_TR_BGR;

bool palette_takes_filler(const lumo_struct *ctx) {
    return (ctx->transformations & LUMO_TR_FILLER) && !(ctx->transformations & rgb8_row_changers) &&
           !palette_keeps_alpha(ctx);
}

// Compositing runs on the rows of images with transparency, except palette
// images (composited through their palette).
bool rows_composited(const lumo_struct *ctx) {
    return (ctx->transformations & LUMO_TR_BACKGROUND) && !is_palette(ctx) &&
           (ctx->trans_count != 0 || (ctx->color_type & lumo_alpha_bit));
}

// The separate gamma step, for rows that compositing did not already correct.
bool rows_gamma_corrected(const lumo_struct *ctx) {
    return (ctx->transformations & LUMO_TR_GAMMA) && !is_palette(ctx) && !rows_composited(ctx);
}

// The transparent colour as the row now holds it, or null when the row does
// not carry the layout tRNS describes: an alpha channel (real or expanded,
// or stripped away), or an RGB image converted to gray, whose key colour
// can no longer be recognised.  A gray key of an image turned into RGB is
// the gray value in all three fields.
const lumo_color_16 *row_key(const lumo_struct *ctx, const lumo_row_info *ri,
                             lumo_color_16 *scratch) {
    if (ctx->trans_count == 0 || (ri->color_type & lumo_alpha_bit) ||
        (ctx->color_type & lumo_alpha_bit))
        return nullptr;
    if (ctx->color_type == 0) {
        if (ri->color_type == 0) return &ctx->trans_color;
        *scratch = ctx->trans_color;
        scratch->red = scratch->green = scratch->blue = ctx->trans_color.gray;
        return scratch;
    }
    if (ctx->color_type == 2 && ri->color_type == 2) return &ctx->trans_color;
    return nullptr;
}

void report_nongray(lumo_structp ctx) {
    ctx->rgb_to_gray_status = 1;
    const lumo_uint_32 action = ctx->transformations & LUMO_TR_RGB_TO_GRAY;
    if (action == LUMO_TR_RGB_TO_GRAY_WARN)
        lumo_warning(ctx, msg::lumo_do_rgb_to_gray_found_nongray);
    else if (action == LUMO_TR_RGB_TO_GRAY_ERROR)
        lumo_error(ctx, msg::lumo_do_rgb_to_gray_found_nongray);
}

void apply_user_layout(const lumo_struct *ctx, lumo_row_info *ri) {
    if (ctx->user_transform_depth) ri->bit_depth = ctx->user_transform_depth;
    if (ctx->user_transform_channels) ri->channels = ctx->user_transform_channels;
    ri->pixel_depth = static_cast<lumo_byte>(ri->bit_depth * ri->channels);
    ri->rowbytes = lumo_row_bytes(ri->width, ri->pixel_depth);
}

// Layout effects of the row operations, for the description.
void set_layout(lumo_row_info *ri, unsigned type, unsigned depth, unsigned channels) {
    lumo_set_row_layout(ri, type, depth, channels);
}
bool gray_8_or_16(const lumo_row_info *ri) {
    return (ri->color_type == 0 || ri->color_type == 4) &&
           (ri->bit_depth == 8 || ri->bit_depth == 16);
}
void describe_gray_to_rgb(lumo_row_info *ri) {
    if (gray_8_or_16(ri))
        set_layout(ri, ri->color_type | lumo_color_bit, ri->bit_depth, ri->channels + 2u);
}

}  // namespace

void lumo_describe_read_output(const lumo_struct *ctx, lumo_row_info *ri) {
    const lumo_uint_32 tr = ctx->transformations;
    const unsigned type = ctx->color_type;
    const unsigned channels = unsigned(lumo_channels_of(int(type)));
    ri->width = ctx->width;
    set_layout(ri, type, ctx->bit_depth, channels);

    if (tr & LUMO_TR_EXPAND) {
        if (ri->color_type == 3) {
            if (palette_keeps_alpha(ctx))
                set_layout(ri, 6, 8, 4);
            else
                set_layout(ri, 2, 8, 3);
        } else if (ri->color_type == 0) {
            const unsigned depth = ri->bit_depth < 8 ? 8u : ri->bit_depth;
            if (ctx->trans_count != 0 && (depth == 8 || depth == 16))
                set_layout(ri, 4, depth, 2);
            else
                set_layout(ri, 0, depth, 1);
        } else if (ri->color_type == 2 && ctx->trans_count != 0) {
            set_layout(ri, 6, ri->bit_depth, 4);
        }
    }
    if ((tr & LUMO_TR_STRIP_ALPHA) && (ri->channels == 2 || ri->channels == 4))
        set_layout(ri, ri->color_type & ~lumo_alpha_bit, ri->bit_depth == 8 ? 8 : 16,
                   ri->channels - 1u);
    if ((tr & LUMO_TR_RGB_TO_GRAY) && (ri->color_type == 2 || ri->color_type == 6) &&
        (ri->bit_depth == 8 || ri->bit_depth == 16))
        set_layout(ri, ri->color_type & ~lumo_color_bit, ri->bit_depth, ri->channels - 2u);
    if ((tr & LUMO_TR_GRAY_TO_RGB) && !(ctx->mode & LUMO_MODE_BG_IS_GRAY)) describe_gray_to_rgb(ri);
    if (rows_composited(ctx) && (ri->color_type & lumo_alpha_bit) && ri->color_type != 3 &&
        (ri->bit_depth == 8 || ri->bit_depth == 16))
        set_layout(ri, ri->color_type & ~lumo_alpha_bit, ri->bit_depth, ri->channels - 1u);
    if ((tr & LUMO_TR_STRIP_16) && ri->bit_depth == 16)
        set_layout(ri, ri->color_type, 8, ri->channels);
    if ((tr & LUMO_TR_DITHER) && ctx->dither_lookup && ri->bit_depth == 8 &&
        (ri->color_type == 2 || ri->color_type == 6))
        set_layout(ri, 3, 8, 1);
    if ((tr & LUMO_TR_PACKING) && ri->bit_depth < 8)
        set_layout(ri, ri->color_type, 8, ri->channels);
    if (tr & LUMO_TR_GRAY_TO_RGB) describe_gray_to_rgb(ri);
    if ((tr & LUMO_TR_FILLER) && (ri->color_type == 0 || ri->color_type == 2) &&
        (ri->bit_depth == 8 || ri->bit_depth == 16))
        set_layout(ri,
                   (ctx->flags & LUMO_FLAG_FILLER_ALPHA) ? ri->color_type | lumo_alpha_bit
                                                         : ri->color_type,
                   ri->bit_depth, ri->channels + 1u);
    if (tr & LUMO_TR_USER_TRANSFORM) apply_user_layout(ctx, ri);
}

bool lumo_read_rows_only_widen(const lumo_struct *ctx) {
    constexpr lumo_uint_32 widening_or_in_place =
        LUMO_TR_EXPAND | LUMO_TR_GRAY_TO_RGB | LUMO_TR_FILLER | LUMO_TR_PACKING | LUMO_TR_BGR |
        LUMO_TR_SWAP_ALPHA | LUMO_TR_INVERT_ALPHA | LUMO_TR_INVERT_MONO | LUMO_TR_SWAP |
        LUMO_TR_PACKSWAP | LUMO_TR_SHIFT | LUMO_TR_GAMMA | LUMO_TR_INTERLACE;
    // No step makes 16-bit samples of 8-bit ones, so stripping them to 8
    // bits touches only images of 16 bits.
    const lumo_uint_32 idle = ctx->bit_depth == 16 ? 0 : LUMO_TR_STRIP_16;
    return (ctx->transformations & ~(widening_or_in_place | idle)) == 0;
}

void lumo_do_read_transformations(lumo_structp ctx, lumo_bytep row) {
    if (ctx->row_buf == nullptr) {
        char msg[64];
        std::snprintf(msg, sizeof msg, msg::null_row_buffer_for_row_ld_pass,
                      long(ctx->row_number), int(ctx->pass));
        lumo_error(ctx, msg);
    }
    const lumo_uint_32 tr = ctx->transformations;
    lumo_row_info *ri = &ctx->row_info;

    bool filler_done = false;
    if (tr & LUMO_TR_EXPAND) {
        if (ri->color_type == 3 && palette_takes_filler(ctx)) {
            lumo_do_expand_palette_filler(ri, row, ctx->palette, ctx->palette_count, ctx->filler,
                                          ctx->flags, palette_cache(ctx));
            filler_done = true;
        } else if (ri->color_type == 3)
            lumo_do_expand_palette(ri, row, ctx->palette, ctx->palette_count,
                                   palette_keeps_alpha(ctx) ? ctx->trans : nullptr,
                                   ctx->trans_count, palette_cache(ctx));
        else
            lumo_do_expand(ri, row, ctx->trans_count != 0 ? &ctx->trans_color : nullptr);
    }
    if (tr & LUMO_TR_STRIP_ALPHA) lumo_do_strip_filler(ri, row, LUMO_FLAG_FILLER_AFTER);
    if ((tr & LUMO_TR_RGB_TO_GRAY) && lumo_do_rgb_to_gray(ctx, ri, row)) report_nongray(ctx);
    // A coloured background needs colour rows before compositing; a gray one
    // composites the gray rows and converts them afterwards (below).
    if ((tr & LUMO_TR_GRAY_TO_RGB) && !(ctx->mode & LUMO_MODE_BG_IS_GRAY))
        lumo_do_gray_to_rgb(ctx, ri, row);
    if (rows_composited(ctx)) {
        lumo_color_16 scratch;
        lumo_do_background(ri, row, row_key(ctx, ri, &scratch), &ctx->background,
                           &ctx->background_linear, ctx->gamma_table, ctx->gamma_from_linear,
                           ctx->gamma_to_linear, ctx->gamma_16_table, ctx->gamma_16_from_linear,
                           ctx->gamma_16_to_linear, ctx->gamma_shift);
    } else if (rows_gamma_corrected(ctx)) {
        lumo_do_gamma(ri, row, ctx->gamma_table, ctx->gamma_16_table, ctx->gamma_shift);
    }
    if (tr & LUMO_TR_STRIP_16) lumo_do_strip_16(ri, row);
    if (tr & LUMO_TR_DITHER) {
        lumo_do_dither(ri, row, ctx->dither_lookup, ctx->dither_index);
        if (ri->rowbytes == 0) lumo_error(ctx, msg::lumo_do_dither_returned_rowbytes_0);
    }
    if (tr & LUMO_TR_INVERT_MONO) lumo_do_invert_mono(ri, row);
    if ((tr & LUMO_TR_SHIFT) && !is_palette(ctx)) lumo_do_unshift(ri, row, &ctx->shift);
    if (tr & LUMO_TR_PACKING) lumo_do_unpack(ri, row);
    if (tr & LUMO_TR_BGR) lumo_do_bgr(ri, row);
    if (tr & LUMO_TR_PACKSWAP) lumo_do_packswap(ri, row);
    // Also catches gray rows that were below 8 bits at the first chance and
    // have been unpacked since; rows already in colour pass unchanged.
    if (tr & LUMO_TR_GRAY_TO_RGB) lumo_do_gray_to_rgb(ctx, ri, row);
    if ((tr & LUMO_TR_FILLER) && !filler_done)
        lumo_do_read_filler(ctx, ri, row, ctx->filler, ctx->flags);
    if (tr & LUMO_TR_INVERT_ALPHA) lumo_do_read_invert_alpha(ri, row);
    if (tr & LUMO_TR_SWAP_ALPHA) lumo_do_read_swap_alpha(ri, row);
    if (tr & LUMO_TR_SWAP) lumo_do_swap_bytes(ri, row);
    if (tr & LUMO_TR_USER_TRANSFORM) {
        if (ctx->read_user_transform_fn) ctx->read_user_transform_fn(ctx, ri, row);
        apply_user_layout(ctx, ri);
    }
}

}  // namespace lumo::detail
