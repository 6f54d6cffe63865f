// rgb_to_gray.cpp -- colour rows to gray by a weighted sum of red, green and blue
//
// With linear-light tables the sum is taken in linear light.  The result
// must leave in the same space as the pixels that were already gray, which
// keep their own file sample: when a later step (gamma correction or
// compositing with gamma) still corrects the row, the sum returns to the
// file's encoding through the linear-to-file half of gamma_to_linear, so
// every pixel is corrected exactly once; otherwise it goes to display space
// through gamma_from_linear, the only correction the pixel receives.
//
// A palette image whose palette the read set-up has already corrected or
// composited arrives here in display space; no file-to-linear table applies
// to such samples, so its sum is taken on the samples as they are.
#include "core/core.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

struct Weights {
    lumo_uint_32 r, g, b;
    unsigned sum(unsigned red, unsigned green, unsigned blue) const {
        return (r * red + g * green + b * blue) >> 15;
    }
};

inline unsigned get16(const lumo_byte *p) { return (unsigned(p[0]) << 8) | p[1]; }
inline void put16(lumo_bytep p, unsigned v) {
    p[0] = static_cast<lumo_byte>(v >> 8);
    p[1] = static_cast<lumo_byte>(v);
}

// The curves of one conversion: file to linear, and linear back out
// (`out_offset` selects the entries within each block of `out`).
struct Curves8 {
    const lumo_byte *to, *out;
};
struct Curves16 {
    lumo_uint_16 *const *to, *const *out;
    int out_offset, shift;
    unsigned lin(unsigned v) const { return lumo_gamma16_lookup(to, shift, v); }
    unsigned back(unsigned v) const { return out[(v & 0xFFu) >> shift][out_offset + (v >> 8)]; }
};

// 8-bit rows; Alpha selects RGBA.  Returns whether a pixel was not gray.
template <bool Alpha, bool Linear>
bool convert_8(lumo_bytep row, lumo_uint_32 width, const Weights &w, const Curves8 &c) {
    constexpr unsigned in_size = Alpha ? 4 : 3, out_size = Alpha ? 2 : 1;
    bool reported = false;
    const lumo_byte *in = row;
    lumo_bytep out = row;
    for (lumo_uint_32 i = 0; i < width; ++i, in += in_size, out += out_size) {
        unsigned r = in[0], g = in[1], b = in[2];
        const lumo_byte a = Alpha ? in[3] : 0;
        if (Linear) {
            r = c.to[r];
            g = c.to[g];
            b = c.to[b];
        }
        unsigned gray;
        if (r == g && g == b) {
            // An RGB pixel that is gray keeps its own sample; with alpha the
            // linear value still makes the round trip.
            gray = !Linear ? r : Alpha ? c.out[r] : in[2];
        } else {
            reported = true;
            gray = Linear ? c.out[w.sum(r, g, b)] : w.sum(r, g, b);
        }
        out[0] = static_cast<lumo_byte>(gray);
        if (Alpha) out[1] = a;
    }
    return reported;
}

template <bool Alpha, bool Linear>
bool convert_16(lumo_bytep row, lumo_uint_32 width, const Weights &w, const Curves16 &c) {
    constexpr unsigned in_size = Alpha ? 8 : 6, out_size = Alpha ? 4 : 2;
    bool reported = false;
    const lumo_byte *in = row;
    lumo_bytep out = row;
    for (lumo_uint_32 i = 0; i < width; ++i, in += in_size, out += out_size) {
        const unsigned r = get16(in), g = get16(in + 2), b = get16(in + 4);
        const unsigned a = Alpha ? get16(in + 6) : 0;
        unsigned gray = r;
        if (r != g || g != b) {
            reported = true;
            gray = Linear ? c.back(w.sum(c.lin(r), c.lin(g), c.lin(b))) : w.sum(r, g, b);
        }
        put16(out, gray);
        if (Alpha) put16(out + 2, a);
    }
    return reported;
}

template <bool Alpha>
bool convert_8_choose(lumo_bytep row, lumo_uint_32 width, const Weights &w, const Curves8 &c) {
    return c.to && c.out ? convert_8<Alpha, true>(row, width, w, c)
                         : convert_8<Alpha, false>(row, width, w, c);
}

template <bool Alpha>
bool convert_16_choose(lumo_bytep row, lumo_uint_32 width, const Weights &w,
                       const Curves16 &c) {
    return c.to && c.out ? convert_16<Alpha, true>(row, width, w, c)
                         : convert_16<Alpha, false>(row, width, w, c);
}

// Whether the rows are corrected after the conversion: by the gamma step,
// or by compositing with gamma tables.
bool corrected_later(const lumo_struct *ctx) {
    const lumo_uint_32 tr = ctx->transformations;
    if (tr & LUMO_TR_GAMMA) return true;
    return (tr & LUMO_TR_BACKGROUND) && (ctx->trans_count != 0 || (ctx->color_type & 4));
}

}  // namespace

int lumo_do_rgb_to_gray(lumo_structp ctx, lumo_row_info *ri, lumo_bytep row) {
    if ((ri->color_type != 2 && ri->color_type != 6) ||
        (ri->bit_depth != 8 && ri->bit_depth != 16))
        return 0;
    const Weights w{ctx->rgb_to_gray_red_coeff, ctx->rgb_to_gray_green_coeff,
                    ctx->rgb_to_gray_blue_coeff};
    const bool alpha = ri->color_type == 6;
    const bool later = corrected_later(ctx);
    // Palette samples were rewritten in set-up when gamma or compositing was
    // asked for; the file-to-linear tables do not describe them any more.
    const bool linear_ok =
        ctx->color_type != 3 || !(ctx->transformations & (LUMO_TR_GAMMA | LUMO_TR_BACKGROUND));
    bool reported;
    if (ri->bit_depth == 8) {
        Curves8 c{nullptr, nullptr};
        if (linear_ok && ctx->gamma_to_linear && ctx->gamma_from_linear)
            c = {ctx->gamma_to_linear,
                 later ? ctx->gamma_to_linear + lumo_linear_to_file_offset : ctx->gamma_from_linear};
        reported = alpha ? convert_8_choose<true>(row, ri->width, w, c)
                         : convert_8_choose<false>(row, ri->width, w, c);
    } else {
        Curves16 c{nullptr, nullptr, 0, ctx->gamma_shift};
        if (linear_ok && ctx->gamma_16_to_linear && ctx->gamma_16_from_linear) {
            c.to = ctx->gamma_16_to_linear;
            c.out = later ? ctx->gamma_16_to_linear : ctx->gamma_16_from_linear;
            c.out_offset = later ? lumo_linear_to_file_offset : 0;
        }
        reported = alpha ? convert_16_choose<true>(row, ri->width, w, c)
                         : convert_16_choose<false>(row, ri->width, w, c);
    }
    lumo_set_row_layout(ri, ri->color_type & ~lumo_color_bit, ri->bit_depth, ri->channels - 2u);
    return reported ? 1 : 0;
}

}  // namespace lumo::detail

extern "C" lumo_byte lumo_get_rgb_to_gray_status(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->rgb_to_gray_status;
}
