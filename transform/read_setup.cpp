// read_setup.cpp -- once per image before the first row: tables, background, palette rewrite
//
// lumo_init_read_transformations prepares what the row operations need:
// the gamma tables, the background colour in display space and in linear
// light at the scale of the rows it is composited with, and, for palette
// images, a palette that already holds the gamma-corrected, composited and
// shifted colours (the rows of such images are not corrected again).
// lumo_read_transform_info tells the caller the layout of the rows it will
// receive.
//
// The background a caller gives may not fit the image: a palette index
// beyond the palette, or samples wider than the rows.  Samples are reduced
// to the rows' width the way the rows themselves would hold them (low
// bits), and a bad index leaves the colour the caller gave, with a warning.
#include "core/core.h"
#include "core/messages.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

#include <cmath>
#include <cstdint>

namespace lumo::detail {
namespace {

// Bits per sample of the rows that reach compositing: gray below 8 bits
// is composited at 8 bits once expanded, palette colours are 8-bit.
unsigned composite_depth(const lumo_struct *ctx) {
    if (ctx->color_type == 3) return 8;
    if (ctx->bit_depth < 8 && (ctx->transformations & LUMO_TR_EXPAND)) return 8;
    return ctx->bit_depth;
}

inline lumo_uint_16 low_bits(unsigned v, unsigned depth) {
    return static_cast<lumo_uint_16>(depth >= 16 ? v & 0xFFFFu : v & ((1u << depth) - 1));
}

// Step 1 of the set-up: the background in the form of the rows it meets.
void fit_background(lumo_structp ctx) {
    lumo_color_16 &bg = ctx->background;
    const lumo_uint_32 tr = ctx->transformations;
    const unsigned depth = ctx->bit_depth;
    if (ctx->color_type == 3) {
        // The palette is composited whether or not its rows are expanded, so
        // an index given for the file must be resolved in both cases.
        if (tr & LUMO_TR_BACKGROUND_EXPAND) {
            if (ctx->palette != nullptr && bg.index < ctx->palette_count) {
                const lumo_color &p = ctx->palette[bg.index];
                bg.red = p.red;
                bg.green = p.green;
                bg.blue = p.blue;
            } else {
                lumo_warning(ctx, msg::background_palette_index_out_of_range_using);
            }
        }
    } else if (!(ctx->color_type & lumo_color_bit) && (tr & LUMO_TR_BACKGROUND_EXPAND)) {
        unsigned gray = low_bits(bg.gray, depth);
        if (tr & LUMO_TR_EXPAND) gray *= depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
        bg.gray = bg.red = bg.green = bg.blue = static_cast<lumo_uint_16>(gray);
    }
    const unsigned d = composite_depth(ctx);
    bg.red = low_bits(bg.red, d);
    bg.green = low_bits(bg.green, d);
    bg.blue = low_bits(bg.blue, d);
    bg.gray = low_bits(bg.gray, d);
}

// Exponents that take the background into linear light (g) and into
// display space (gs).  An unknown screen gamma means the display shows the
// file's own encoding, as the tables assume (their exponent is then 1), so
// it stands for 1 / file gamma here instead of dividing by zero.
struct BackgroundExponents {
    double g, gs;
};
BackgroundExponents background_exponents(const lumo_struct *ctx) {
    const double file = ctx->gamma;
    const double screen = ctx->screen_gamma > 0.000001 ? double(ctx->screen_gamma) : 1.0 / file;
    const double own = ctx->background_gamma;
    switch (ctx->background_gamma_type) {
    case LUMO_BG_GAMMA_SCREEN: return {screen, 1.0};
    case LUMO_BG_GAMMA_FILE: return {1.0 / file, 1.0 / (file * screen)};
    case LUMO_BG_GAMMA_UNIQUE: return {1.0 / own, 1.0 / (own * screen)};
    default: return {1.0, 1.0};
    }
}

// round(pow(c / max, exponent) * max), held within 0..max.
lumo_uint_16 convert(unsigned c, unsigned max, double exponent) {
    const double x = std::pow(double(c) / max, exponent) * max + 0.5;
    if (!(x >= 0.0)) return 0;
    if (x >= double(max)) return static_cast<lumo_uint_16>(max);
    return static_cast<lumo_uint_16>(static_cast<int64_t>(x));
}

lumo_color palette_colour(lumo_byte r, lumo_byte g, lumo_byte b) {
    lumo_color c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// Entries [0, count) of a palette image that are partly transparent.
unsigned trans_entries(const lumo_struct *ctx) {
    if (ctx->trans == nullptr) return 0;
    return ctx->trans_count < ctx->palette_count ? ctx->trans_count : ctx->palette_count;
}

// Palette image, background, gamma tables: opaque entries are corrected,
// transparent ones composited in linear light and brought to display space.
void composite_palette_gamma(lumo_structp ctx) {
    const lumo_color_16 &bg = ctx->background;
    const lumo_byte *gt = ctx->gamma_table, *to = ctx->gamma_to_linear, *from = ctx->gamma_from_linear;
    const unsigned comps[3] = {lumo_byte(bg.red), lumo_byte(bg.green), lumo_byte(bg.blue)};
    unsigned display[3], linear[3];
    const BackgroundExponents ex = background_exponents(ctx);
    for (int c = 0; c < 3; ++c) {
        if (ctx->background_gamma_type == LUMO_BG_GAMMA_FILE) {
            display[c] = gt[comps[c]];
            linear[c] = to[comps[c]];
        } else {
            linear[c] = convert(comps[c], 255, ex.g);
            display[c] = std::fabs(ex.gs - 1.0) < 0.05 ? comps[c] : convert(comps[c], 255, ex.gs);
        }
    }
    const unsigned ntrans = trans_entries(ctx);
    for (unsigned i = 0; i < ctx->palette_count; ++i) {
        lumo_color &p = ctx->palette[i];
        const unsigned a = i < ntrans ? ctx->trans[i] : 255;
        if (a == 255) {
            p = palette_colour(gt[p.red], gt[p.green], gt[p.blue]);
        } else if (a == 0) {
            p = palette_colour(lumo_byte(display[0]), lumo_byte(display[1]), lumo_byte(display[2]));
        } else {
            p = palette_colour(from[lumo_blend8(to[p.red], linear[0], a)],
                               from[lumo_blend8(to[p.green], linear[1], a)],
                               from[lumo_blend8(to[p.blue], linear[2], a)]);
        }
    }
}

// Palette image, background, no gamma: the same compositing on the values.
void composite_palette_plain(lumo_structp ctx) {
    const lumo_color_16 &bg = ctx->background;
    const unsigned b[3] = {lumo_byte(bg.red), lumo_byte(bg.green), lumo_byte(bg.blue)};
    const unsigned ntrans = trans_entries(ctx);
    for (unsigned i = 0; i < ntrans; ++i) {
        lumo_color &p = ctx->palette[i];
        const unsigned a = ctx->trans[i];
        if (a == 255) continue;
        if (a == 0)
            p = palette_colour(lumo_byte(b[0]), lumo_byte(b[1]), lumo_byte(b[2]));
        else
            p = palette_colour(lumo_byte(lumo_blend8(p.red, b[0], a)),
                               lumo_byte(lumo_blend8(p.green, b[1], a)),
                               lumo_byte(lumo_blend8(p.blue, b[2], a)));
    }
}

// Any other image with background and gamma tables: the background in
// linear light and in display space at the rows' sample scale.  Every field
// is converted, since a gray image may be turned into colour before it is
// composited and then meets the background's red, green and blue.
void convert_background(lumo_structp ctx) {
    const unsigned max = (1u << composite_depth(ctx)) - 1;
    const BackgroundExponents ex = background_exponents(ctx);
    lumo_color_16 &bg = ctx->background, &lin = ctx->background_linear;
    lin.red = convert(bg.red, max, ex.g);
    lin.green = convert(bg.green, max, ex.g);
    lin.blue = convert(bg.blue, max, ex.g);
    lin.gray = convert(bg.gray, max, ex.g);
    bg.red = convert(bg.red, max, ex.gs);
    bg.green = convert(bg.green, max, ex.gs);
    bg.blue = convert(bg.blue, max, ex.gs);
    bg.gray = convert(bg.gray, max, ex.gs);
}

void correct_palette(lumo_structp ctx) {
    const lumo_byte *gt = ctx->gamma_table;
    for (unsigned i = 0; i < ctx->palette_count; ++i) {
        lumo_color &p = ctx->palette[i];
        p = palette_colour(gt[p.red], gt[p.green], gt[p.blue]);
    }
}

// Significant bits of a palette image: an sBIT of 0 (none given) or above 8
// shifts nothing.
void shift_palette(lumo_structp ctx) {
    const lumo_color_8 &sb = ctx->sig_bit;
    auto amount = [](unsigned bits) { return bits == 0 || bits > 8 ? 0u : 8u - bits; };
    const unsigned sr = amount(sb.red), sg = amount(sb.green), sbl = amount(sb.blue);
    for (unsigned i = 0; i < ctx->palette_count; ++i) {
        lumo_color &p = ctx->palette[i];
        p = palette_colour(lumo_byte(p.red >> sr), lumo_byte(p.green >> sg), lumo_byte(p.blue >> sbl));
    }
}

}  // namespace

void lumo_init_read_transformations(lumo_structp ctx) {
    const lumo_uint_32 tr = ctx->transformations;
    const bool palette = ctx->color_type == 3 && ctx->palette != nullptr;
    const bool background = (tr & LUMO_TR_BACKGROUND) != 0;

    if (background) fit_background(ctx);
    ctx->background_linear = ctx->background;

    if (tr & (LUMO_TR_GAMMA | LUMO_TR_RGB_TO_GRAY)) lumo_build_gamma_tables(ctx);
    const bool tables = ctx->bit_depth == 16 ? ctx->gamma_16_table != nullptr
                                             : ctx->gamma_table != nullptr;

    if (tables && background && palette && ctx->gamma_to_linear && ctx->gamma_from_linear)
        composite_palette_gamma(ctx);
    else if (tables && background && !palette && ctx->color_type != 3)
        convert_background(ctx);
    else if (tables && palette && !background)
        correct_palette(ctx);
    else if (!tables && background && palette)
        composite_palette_plain(ctx);

    if ((tr & LUMO_TR_SHIFT) && palette) shift_palette(ctx);
}

void lumo_read_transform_info(lumo_structp ctx, lumo_infop info) {
    const lumo_uint_32 tr = ctx->transformations;
    lumo_row_info ri;
    lumo_describe_read_output(ctx, &ri);
    if (tr & LUMO_TR_EXPAND) info->trans_count = 0;
    if (tr & LUMO_TR_BACKGROUND) {
        info->trans_count = 0;
        info->background = ctx->background;
    }
    if (tr & LUMO_TR_GAMMA) {
        info->gamma = ctx->gamma;
        info->gamma_fixed = ctx->gamma_fixed;
    }
    info->color_type = ri.color_type;
    info->bit_depth = ri.bit_depth;
    info->channels = ri.channels;
    info->pixel_depth = ri.pixel_depth;
    // A row too long for 32 bits is announced as 0 (row set-up refuses it).
    const uint64_t bytes = (uint64_t(info->width) * ri.pixel_depth + 7) >> 3;
    info->rowbytes = bytes > 0xFFFFFFFFu ? 0 : static_cast<lumo_uint_32>(bytes);
}

}  // namespace lumo::detail
