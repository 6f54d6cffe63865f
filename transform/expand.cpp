// expand.cpp -- read-side widening: palette to colour, gray to 8 bits, tRNS to alpha, gray to RGB, filler
//
// Every operation here makes the row longer, so each walks from the last
// pixel to the first: pixel i's output starts at or after its input, and
// the inputs of the pixels before it lie below both.  Each pixel is read in
// full before any of its output is written, which keeps the overlap of a
// pixel with its own output harmless.
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

using PaletteTable = lumo_byte[256][4];

// Index to output pixel, for every index the row's depth can hold.  Indices
// at or beyond the palette get black, so a corrupt row reads nothing past
// the palette and the loop needs no range test.
void build_palette_table(PaletteTable table, unsigned entries, const lumo_color *palette,
                         unsigned num_palette, const lumo_byte *trans, unsigned num_trans) {
    for (unsigned i = 0; i < entries; ++i) {
        if (i < num_palette) {
            table[i][0] = palette[i].red;
            table[i][1] = palette[i].green;
            table[i][2] = palette[i].blue;
        } else {
            table[i][0] = table[i][1] = table[i][2] = 0;
        }
        table[i][3] = (trans && i < num_trans) ? trans[i] : 255;
    }
}

template <unsigned Bits, unsigned Out>
void expand_indices(lumo_bytep row, lumo_uint_32 width, const PaletteTable table) {
    for (lumo_uint_32 i = width; i-- > 0;) {
        const unsigned index = Bits == 8 ? row[i] : lumo_packed_sample<Bits>(row, i);
        lumo_copy_bytes<Out>(row + uint64_t(i) * Out, table[index]);
    }
}

template <unsigned Out>
void expand_indices(unsigned depth, lumo_bytep row, lumo_uint_32 width, const PaletteTable table) {
    switch (depth) {
        case 1:
            expand_indices<1, Out>(row, width, table);
            break;
        case 2:
            expand_indices<2, Out>(row, width, table);
            break;
        case 4:
            expand_indices<4, Out>(row, width, table);
            break;
        default:
            expand_indices<8, Out>(row, width, table);
            break;
    }
}

// Appends an alpha sample to every pixel of Channels samples of Sample
// bytes: 0 (all bytes) where every sample equals its key, else all ones.
template <unsigned Channels, unsigned Sample>
void add_key_alpha(lumo_bytep row, lumo_uint_32 width, const unsigned *key) {
    constexpr unsigned in = Channels * Sample;
    constexpr unsigned out = in + Sample;
    for (lumo_uint_32 i = width; i-- > 0;) {
        const lumo_byte *src = row + uint64_t(i) * in;
        lumo_byte px[out];
        lumo_copy_bytes<in>(px, src);
        bool keyed = true;
        for (unsigned c = 0; c < Channels; ++c) {
            const unsigned v = Sample == 1 ? px[c] : (unsigned(px[2 * c]) << 8) | px[2 * c + 1];
            keyed &= v == key[c];
        }
        const lumo_byte a = keyed ? 0 : 255;
        for (unsigned b = in; b < out; ++b) px[b] = a;
        lumo_copy_bytes<out>(row + uint64_t(i) * out, px);
    }
}

// Gray (and alpha) to red, green, blue (and alpha).
template <unsigned Sample, bool Alpha>
void replicate_gray(lumo_bytep row, lumo_uint_32 width) {
    constexpr unsigned in = Sample * (Alpha ? 2 : 1);
    constexpr unsigned out = Sample * (Alpha ? 4 : 3);
    for (lumo_uint_32 i = width; i-- > 0;) {
        lumo_byte px[in];
        lumo_copy_bytes<in>(px, row + uint64_t(i) * in);
        lumo_bytep dst = row + uint64_t(i) * out;
        for (unsigned c = 0; c < 3; ++c) lumo_copy_bytes<Sample>(dst + c * Sample, px);
        if (Alpha) lumo_copy_bytes<Sample>(dst + 3 * Sample, px + Sample);
    }
}

template <unsigned Channels, unsigned Sample, bool After>
void add_filler(lumo_bytep row, lumo_uint_32 width, const lumo_byte *filler) {
    constexpr unsigned in = Channels * Sample;
    constexpr unsigned out = in + Sample;
    for (lumo_uint_32 i = width; i-- > 0;) {
        lumo_byte px[out];
        lumo_copy_bytes<in>(px + (After ? 0 : Sample), row + uint64_t(i) * in);
        lumo_copy_bytes<Sample>(px + (After ? in : 0), filler);
        lumo_copy_bytes<out>(row + uint64_t(i) * out, px);
    }
}

template <unsigned Channels, unsigned Sample>
void add_filler(bool after, lumo_bytep row, lumo_uint_32 width, const lumo_byte *filler) {
    if (after)
        add_filler<Channels, Sample, true>(row, width, filler);
    else
        add_filler<Channels, Sample, false>(row, width, filler);
}

}  // namespace

void lumo_do_expand_palette(lumo_row_info *row_info, lumo_bytep row, const lumo_color *palette,
                            int num_palette, const lumo_byte *trans, int num_trans) {
    if (row_info->color_type != 3) return;
    const unsigned depth = row_info->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;

    auto clamp = [](int n) { return n < 0 ? 0u : n > 256 ? 256u : unsigned(n); };
    PaletteTable table;
    build_palette_table(table, 1u << depth, palette, palette ? clamp(num_palette) : 0, trans,
                        clamp(num_trans));
    // Alpha comes with the trans array, whatever its count: entries beyond
    // the count are opaque.
    if (trans) {
        expand_indices<4>(depth, row, row_info->width, table);
        lumo_set_row_layout(row_info, 6, 8, 4);
    } else {
        expand_indices<3>(depth, row, row_info->width, table);
        lumo_set_row_layout(row_info, 2, 8, 3);
    }
}

void lumo_do_expand_palette(lumo_row_info *row_info, lumo_bytep row, const lumo_color *palette,
                            const lumo_byte *trans, int num_trans) {
    lumo_do_expand_palette(row_info, row, palette, 256, trans, num_trans);
}

void lumo_do_expand(lumo_row_info *row_info, lumo_bytep row, const lumo_color_16 *trans_value) {
    const lumo_uint_32 w = row_info->width;
    if (row_info->color_type == 0) {
        unsigned key = trans_value ? trans_value->gray : 0;
        if (row_info->bit_depth < 8) {
            // Replication: the sample's bits repeated fill the byte exactly.
            switch (row_info->bit_depth) {
                case 1:
                    lumo_unpack_samples<1, 255>(row, w);
                    key = (key * 255) & 0xffff;
                    break;
                case 2:
                    lumo_unpack_samples<2, 85>(row, w);
                    key = (key * 85) & 0xffff;
                    break;
                case 4:
                    lumo_unpack_samples<4, 17>(row, w);
                    key = (key * 17) & 0xffff;
                    break;
                default:
                    return;
            }
            lumo_set_row_layout(row_info, 0, 8, 1);
        }
        if (!trans_value) return;
        // A key above 255 cannot match an 8-bit sample, so nothing is keyed out.
        if (row_info->bit_depth == 8)
            add_key_alpha<1, 1>(row, w, &key);
        else if (row_info->bit_depth == 16)
            add_key_alpha<1, 2>(row, w, &key);
        else
            return;
        lumo_set_row_layout(row_info, 4, row_info->bit_depth, 2);
    } else if (row_info->color_type == 2 && trans_value) {
        const unsigned key[3] = {trans_value->red, trans_value->green, trans_value->blue};
        if (row_info->bit_depth == 8)
            add_key_alpha<3, 1>(row, w, key);
        else if (row_info->bit_depth == 16)
            add_key_alpha<3, 2>(row, w, key);
        else
            return;
        lumo_set_row_layout(row_info, 6, row_info->bit_depth, 4);
    }
}

void lumo_do_gray_to_rgb(lumo_row_info *row_info, lumo_bytep row) {
    const unsigned ct = row_info->color_type;
    if (ct != 0 && ct != 4) return;
    const bool alpha = ct == 4;
    const lumo_uint_32 w = row_info->width;
    if (row_info->bit_depth == 8) {
        if (alpha)
            replicate_gray<1, true>(row, w);
        else
            replicate_gray<1, false>(row, w);
    } else if (row_info->bit_depth == 16) {
        if (alpha)
            replicate_gray<2, true>(row, w);
        else
            replicate_gray<2, false>(row, w);
    } else {
        return;
    }
    lumo_set_row_layout(row_info, ct | lumo_color_bit, row_info->bit_depth, alpha ? 4 : 3);
}

void lumo_do_read_filler(lumo_row_info *row_info, lumo_bytep row, lumo_uint_32 filler,
                         lumo_uint_32 flags) {
    const unsigned ct = row_info->color_type;
    if (ct != 0 && ct != 2) return;
    const bool after = (flags & LUMO_FLAG_FILLER_AFTER) != 0;
    // A 16-bit filler sample is the value's low byte, then its high byte.
    const lumo_byte bytes[2] = {static_cast<lumo_byte>(filler), static_cast<lumo_byte>(filler >> 8)};
    const lumo_uint_32 w = row_info->width;
    const bool rgb = ct == 2;
    if (row_info->bit_depth == 8) {
        if (rgb)
            add_filler<3, 1>(after, row, w, bytes);
        else
            add_filler<1, 1>(after, row, w, bytes);
    } else if (row_info->bit_depth == 16) {
        if (rgb)
            add_filler<3, 2>(after, row, w, bytes);
        else
            add_filler<1, 2>(after, row, w, bytes);
    } else {
        return;
    }
    lumo_set_row_layout(row_info, ct, row_info->bit_depth, rgb ? 4 : 2);
}

}  // namespace lumo::detail
