// background.cpp -- composite transparent pixels of a row over the background colour
//
// Two kinds of transparency reach here: an alpha channel (gray-alpha and
// RGBA rows, which lose the channel) and the single transparent colour of
// tRNS (gray and RGB rows, which keep their layout).  With gamma tables the
// opaque pixels are corrected here as well and partial alpha is blended in
// linear light, which is why the read pipeline skips its own gamma step for
// images that come through this operation.
//
// Each case is a loop specialised at compile time on whether gamma applies,
// chosen once per row.  A null transparent colour means there is none (a
// row whose alpha was stripped, or whose layout no longer matches tRNS):
// the comparison value is then 0x10000, which no sample can equal.
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

constexpr unsigned no_match = 0x10000u;

inline unsigned get16(const lumo_byte *p) { return (unsigned(p[0]) << 8) | p[1]; }
inline void put16(lumo_bytep p, unsigned v) {
    p[0] = static_cast<lumo_byte>(v >> 8);
    p[1] = static_cast<lumo_byte>(v);
}

// Gray rows of 1, 2 or 4 bits.  The background is held to the bit depth so
// that it cannot spill into the neighbouring pixels of the byte.  Gamma is
// looked up through the 8-bit table with the sample spread over 0..255.
template <unsigned Bits>
void gray_packed(lumo_bytep row, lumo_uint_32 width, unsigned trans, unsigned bg,
                 const lumo_byte *gamma_table) {
    constexpr unsigned max = (1u << Bits) - 1;
    lumo_byte map[max + 1];
    for (unsigned x = 0; x <= max; ++x) {
        unsigned out = x;
        if (x == trans)
            out = bg & max;
        else if (gamma_table != nullptr && Bits > 1)
            out = gamma_table[x * (255 / max)] >> (8 - Bits);
        map[x] = static_cast<lumo_byte>(out);
    }
    lumo_map_packed_samples<Bits>(row, width, map);
}

// Gray (Channels 1) and RGB (Channels 3) rows of 8 bits with a transparent
// colour: a pixel matching all of `trans` takes `bg`.
template <unsigned Channels, bool Gamma>
void colour_key_8(lumo_bytep row, lumo_uint_32 width, const unsigned *trans, const unsigned *bg,
                  const lumo_byte *gt) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += Channels) {
        bool match = true;
        for (unsigned c = 0; c < Channels; ++c) match = match && row[c] == trans[c];
        if (match) {
            for (unsigned c = 0; c < Channels; ++c) row[c] = static_cast<lumo_byte>(bg[c]);
        } else if (Gamma) {
            for (unsigned c = 0; c < Channels; ++c) row[c] = gt[row[c]];
        }
    }
}

template <unsigned Channels, bool Gamma>
void colour_key_16(lumo_bytep row, lumo_uint_32 width, const unsigned *trans, const unsigned *bg,
                   lumo_uint_16 *const *gt, int shift) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += 2 * Channels) {
        bool match = true;
        for (unsigned c = 0; c < Channels; ++c) match = match && get16(row + 2 * c) == trans[c];
        if (match) {
            for (unsigned c = 0; c < Channels; ++c) put16(row + 2 * c, bg[c]);
        } else if (Gamma) {
            for (unsigned c = 0; c < Channels; ++c)
                put16(row + 2 * c, lumo_gamma16_lookup(gt, shift, get16(row + 2 * c)));
        }
    }
}

struct Tables8 {
    const lumo_byte *display, *from_linear, *to_linear;
};
struct Tables16 {
    lumo_uint_16 *const *display, *const *from_linear, *const *to_linear;
    int shift;
};

// Gray-alpha (Colours 1) and RGBA (Colours 3) rows of 8 bits: every pixel
// loses its alpha.  The pixel is read whole before its output is written,
// since the output of pixel i may overlap the input of pixel i itself.
template <unsigned Colours, bool Gamma>
void alpha_8(lumo_bytep row, lumo_uint_32 width, const unsigned *bg, const unsigned *bg_linear,
             const Tables8 &t) {
    const lumo_byte *in = row;
    lumo_bytep out = row;
    for (lumo_uint_32 i = 0; i < width; ++i, in += Colours + 1, out += Colours) {
        lumo_byte px[Colours + 1];
        lumo_copy_bytes<Colours + 1>(px, in);
        const unsigned a = px[Colours];
        for (unsigned c = 0; c < Colours; ++c) {
            unsigned v;
            if (a == 255)
                v = Gamma ? t.display[px[c]] : px[c];
            else if (a == 0)
                v = bg[c];
            else if (Gamma)
                v = t.from_linear[lumo_blend8(t.to_linear[px[c]], bg_linear[c], a)];
            else
                v = lumo_blend8(px[c], bg[c], a);
            out[c] = static_cast<lumo_byte>(v);
        }
    }
}

template <unsigned Colours, bool Gamma>
void alpha_16(lumo_bytep row, lumo_uint_32 width, const unsigned *bg, const unsigned *bg_linear,
              const Tables16 &t) {
    const lumo_byte *in = row;
    lumo_bytep out = row;
    for (lumo_uint_32 i = 0; i < width; ++i, in += 2 * (Colours + 1), out += 2 * Colours) {
        unsigned px[Colours + 1];
        for (unsigned c = 0; c <= Colours; ++c) px[c] = get16(in + 2 * c);
        const unsigned a = px[Colours];
        for (unsigned c = 0; c < Colours; ++c) {
            unsigned v;
            if (a == 65535)
                v = Gamma ? lumo_gamma16_lookup(t.display, t.shift, px[c]) : px[c];
            else if (a == 0)
                v = bg[c];
            else if (Gamma)
                v = lumo_gamma16_lookup(
                    t.from_linear, t.shift,
                    lumo_blend16(lumo_gamma16_lookup(t.to_linear, t.shift, px[c]), bg_linear[c],
                                 a));
            else
                v = lumo_blend16(px[c], bg[c], a);
            put16(out + 2 * c, v);
        }
    }
}

template <unsigned Colours>
void alpha_8_choose(lumo_bytep row, lumo_uint_32 w, const unsigned *bg, const unsigned *bgl,
                    const Tables8 &t) {
    if (t.display && t.from_linear && t.to_linear)
        alpha_8<Colours, true>(row, w, bg, bgl, t);
    else
        alpha_8<Colours, false>(row, w, bg, bgl, t);
}

template <unsigned Colours>
void alpha_16_choose(lumo_bytep row, lumo_uint_32 w, const unsigned *bg, const unsigned *bgl,
                     const Tables16 &t) {
    if (t.display && t.from_linear && t.to_linear)
        alpha_16<Colours, true>(row, w, bg, bgl, t);
    else
        alpha_16<Colours, false>(row, w, bg, bgl, t);
}

template <unsigned Channels>
void key_8_choose(lumo_bytep row, lumo_uint_32 w, const unsigned *trans, const unsigned *bg,
                  const lumo_byte *gt) {
    if (gt)
        colour_key_8<Channels, true>(row, w, trans, bg, gt);
    else
        colour_key_8<Channels, false>(row, w, trans, bg, gt);
}

template <unsigned Channels>
void key_16_choose(lumo_bytep row, lumo_uint_32 w, const unsigned *trans, const unsigned *bg,
                   lumo_uint_16 *const *gt, int shift) {
    if (gt)
        colour_key_16<Channels, true>(row, w, trans, bg, gt, shift);
    else
        colour_key_16<Channels, false>(row, w, trans, bg, gt, shift);
}

}  // namespace

void lumo_do_background(lumo_row_info *ri, lumo_bytep row, const lumo_color_16 *trans_color,
                        const lumo_color_16 *background, const lumo_color_16 *background_linear,
                        const lumo_byte *gamma_table, const lumo_byte *gamma_from_linear,
                        const lumo_byte *gamma_to_linear, lumo_uint_16 *const *gamma_16,
                        lumo_uint_16 *const *gamma_16_from_linear,
                        lumo_uint_16 *const *gamma_16_to_linear, int gamma_shift) {
    if (ri->color_type == 3 || background == nullptr) return;
    const lumo_color_16 &b = *background;
    const lumo_color_16 &bl = background_linear ? *background_linear : b;
    const lumo_uint_32 w = ri->width;
    const bool sixteen = ri->bit_depth == 16;
    // 8-bit rows use the low byte of each background field.
    const unsigned keep = sixteen ? 0xFFFFu : 0xFFu;
    const unsigned bg_gray[1] = {b.gray & keep};
    const unsigned bgl_gray[1] = {bl.gray & keep};
    const unsigned bg_rgb[3] = {b.red & keep, b.green & keep, b.blue & keep};
    const unsigned bgl_rgb[3] = {bl.red & keep, bl.green & keep, bl.blue & keep};
    const Tables8 t8{gamma_table, gamma_from_linear, gamma_to_linear};
    const Tables16 t16{gamma_16, gamma_16_from_linear, gamma_16_to_linear, gamma_shift};

    switch (ri->color_type) {
        case 0: {
            const unsigned trans[1] = {trans_color ? unsigned(trans_color->gray) : no_match};
            switch (ri->bit_depth) {
                case 1:
                    gray_packed<1>(row, w, trans[0], b.gray, nullptr);
                    break;
                case 2:
                    gray_packed<2>(row, w, trans[0], b.gray, gamma_table);
                    break;
                case 4:
                    gray_packed<4>(row, w, trans[0], b.gray, gamma_table);
                    break;
                case 8:
                    key_8_choose<1>(row, w, trans, bg_gray, gamma_table);
                    break;
                case 16:
                    key_16_choose<1>(row, w, trans, bg_gray, gamma_16, gamma_shift);
                    break;
                default:
                    break;
            }
            return;
        }
        case 2: {
            const unsigned trans[3] = {trans_color ? unsigned(trans_color->red) : no_match,
                                       trans_color ? unsigned(trans_color->green) : no_match,
                                       trans_color ? unsigned(trans_color->blue) : no_match};
            if (ri->bit_depth == 8)
                key_8_choose<3>(row, w, trans, bg_rgb, gamma_table);
            else if (sixteen)
                key_16_choose<3>(row, w, trans, bg_rgb, gamma_16, gamma_shift);
            return;
        }
        case 4:
            if (ri->bit_depth == 8)
                alpha_8_choose<1>(row, w, bg_gray, bgl_gray, t8);
            else if (sixteen)
                alpha_16_choose<1>(row, w, bg_gray, bgl_gray, t16);
            else
                return;
            break;
        case 6:
            if (ri->bit_depth == 8)
                alpha_8_choose<3>(row, w, bg_rgb, bgl_rgb, t8);
            else if (sixteen)
                alpha_16_choose<3>(row, w, bg_rgb, bgl_rgb, t16);
            else
                return;
            break;
        default:
            return;
    }
    lumo_set_row_layout(ri, ri->color_type & ~lumo_alpha_bit, ri->bit_depth, ri->channels - 1u);
}

}  // namespace lumo::detail
