// shared_ops.cpp -- row operations both directions use: inversions, byte and pixel order, filler, alpha
//
// Every operation here works in place on one row and checks the row's own
// layout first; a layout it does not handle passes through untouched.  The
// loops are templates over the pixel size so that each is a fixed-stride
// pass the compiler can unroll; the dispatch on the layout happens once per
// row, never per pixel.
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

// Drops `Drop` bytes of every `Pixel`-byte pixel, either its leading bytes
// (the filler came first) or its trailing ones.  Pixels move only toward the
// front, and pixel i's destination ends before pixel i+1's source starts, so
// a forward pass is safe in place.
template <unsigned Pixel, unsigned Drop, bool Leading>
void strip_channel(lumo_bytep row, lumo_uint_32 width) {
    constexpr unsigned keep = Pixel - Drop;
    const lumo_byte *src = row + (Leading ? Drop : 0);
    lumo_bytep dst = row;
    for (lumo_uint_32 i = 0; i < width; ++i, src += Pixel, dst += keep) {
        for (unsigned b = 0; b < keep; ++b) dst[b] = src[b];
    }
}

template <unsigned Pixel, unsigned Drop>
void strip_channel(lumo_bytep row, lumo_uint_32 width, bool leading) {
    if (leading)
        strip_channel<Pixel, Drop, true>(row, width);
    else
        strip_channel<Pixel, Drop, false>(row, width);
}

// Exchanges the first and third sample (red and blue) of every pixel.
template <unsigned Pixel, unsigned Sample>
void swap_red_blue(lumo_bytep row, lumo_uint_32 width) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += Pixel) {
        for (unsigned b = 0; b < Sample; ++b) {
            const lumo_byte t = row[b];
            row[b] = row[2 * Sample + b];
            row[2 * Sample + b] = t;
        }
    }
}

// Complements the last sample of every pixel.
template <unsigned Pixel, unsigned Sample>
void invert_last_sample(lumo_bytep row, lumo_uint_32 width) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += Pixel) {
        for (unsigned b = Pixel - Sample; b < Pixel; ++b) row[b] = static_cast<lumo_byte>(~row[b]);
    }
}

// Moves the last sample of every pixel to the front (colour+alpha becomes
// alpha+colour), or, with ToFront false, the first sample to the back.
template <unsigned Pixel, unsigned Sample, bool ToFront>
void rotate_alpha(lumo_bytep row, lumo_uint_32 width) {
    constexpr unsigned rest = Pixel - Sample;
    for (lumo_uint_32 i = 0; i < width; ++i, row += Pixel) {
        lumo_byte moved[Sample];
        if (ToFront) {
            lumo_copy_bytes<Sample>(moved, row + rest);
            for (unsigned b = rest; b-- > 0;) row[b + Sample] = row[b];
            lumo_copy_bytes<Sample>(row, moved);
        } else {
            lumo_copy_bytes<Sample>(moved, row);
            for (unsigned b = 0; b < rest; ++b) row[b] = row[b + Sample];
            lumo_copy_bytes<Sample>(row + rest, moved);
        }
    }
}

// Calls op.operator()<Pixel, Sample>(row, width) for a row of `channels`
// samples of 8 or 16 bits, so each operation is chosen once per row and
// its loop has constant strides.  Rows of other depths are left alone.
template <class Op>
void by_pixel_size(unsigned channels, unsigned depth, lumo_bytep row, lumo_uint_32 w, Op op) {
    if (depth != 8 && depth != 16) return;
    const bool wide = depth == 16;
    switch (channels) {
        case 2:
            wide ? op.template operator()<4, 2>(row, w) : op.template operator()<2, 1>(row, w);
            break;
        case 3:
            wide ? op.template operator()<6, 2>(row, w) : op.template operator()<3, 1>(row, w);
            break;
        case 4:
            wide ? op.template operator()<8, 2>(row, w) : op.template operator()<4, 1>(row, w);
            break;
        default:
            break;
    }
}

// Channels of a row with an alpha sample (colour types 4 and 6), else 0.
unsigned alpha_row_channels(const lumo_row_info *ri) {
    return ri->color_type == 6 ? 4 : ri->color_type == 4 ? 2 : 0;
}

template <bool ToFront>
void rotate_alpha_row(lumo_row_info *ri, lumo_bytep row) {
    by_pixel_size(alpha_row_channels(ri), ri->bit_depth, row, ri->width,
                  []<unsigned P, unsigned S>(lumo_bytep r, lumo_uint_32 w) {
                      rotate_alpha<P, S, ToFront>(r, w);
                  });
}

// Alpha is the last sample on both sides when inversion runs (the read side
// inverts before moving alpha to the front, the write side after moving it
// back), so one routine serves both.
void invert_alpha_row(lumo_row_info *ri, lumo_bytep row) {
    by_pixel_size(alpha_row_channels(ri), ri->bit_depth, row, ri->width,
                  []<unsigned P, unsigned S>(lumo_bytep r, lumo_uint_32 w) {
                      invert_last_sample<P, S>(r, w);
                  });
}

}  // namespace

void lumo_do_invert_mono(lumo_row_info *row_info, lumo_bytep row) {
    if (row_info->color_type != 0 || row_info->bit_depth != 1) return;
    // Whole bytes: the padding bits after the last pixel are inverted too,
    // which is harmless as they carry nothing.
    for (lumo_uint_32 i = 0; i < row_info->rowbytes; ++i) row[i] = static_cast<lumo_byte>(~row[i]);
}

void lumo_do_swap_bytes(lumo_row_info *row_info, lumo_bytep row) {
    if (row_info->bit_depth != 16) return;
    const uint64_t samples = uint64_t(row_info->width) * row_info->channels;
    for (uint64_t i = 0; i < samples; ++i, row += 2) {
        const lumo_byte t = row[0];
        row[0] = row[1];
        row[1] = t;
    }
}

void lumo_do_packswap(lumo_row_info *row_info, lumo_bytep row) {
    const lumo_byte *table;
    switch (row_info->bit_depth) {
        case 1:
            table = lumo_packswap_table_1.data();
            break;
        case 2:
            table = lumo_packswap_table_2.data();
            break;
        case 4:
            table = lumo_packswap_table_4.data();
            break;
        default:
            return;
    }
    for (lumo_uint_32 i = 0; i < row_info->rowbytes; ++i) row[i] = table[row[i]];
}

void lumo_do_strip_filler(lumo_row_info *row_info, lumo_bytep row, lumo_uint_32 flags) {
    const bool leading = !(flags & LUMO_FLAG_FILLER_AFTER);
    const bool eight = row_info->bit_depth == 8;
    const lumo_uint_32 w = row_info->width;
    if (row_info->channels == 4) {
        if (eight)
            strip_channel<4, 1>(row, w, leading);
        else
            strip_channel<8, 2>(row, w, leading);
        row_info->channels = 3;
    } else if (row_info->channels == 2) {
        if (eight)
            strip_channel<2, 1>(row, w, leading);
        else
            strip_channel<4, 2>(row, w, leading);
        row_info->channels = 1;
    } else {
        return;
    }
    // Any depth but 8 is handled as 16 bits, whatever the record says.
    const unsigned sample_bits = eight ? 8 : 16;
    row_info->pixel_depth = static_cast<lumo_byte>(sample_bits * row_info->channels);
    row_info->rowbytes = lumo_row_bytes(w, row_info->pixel_depth);
    row_info->color_type = static_cast<lumo_byte>(row_info->color_type & ~lumo_alpha_bit);
}

void lumo_do_bgr(lumo_row_info *row_info, lumo_bytep row) {
    const unsigned ct = row_info->color_type;
    if (ct != 2 && ct != 6) return;
    by_pixel_size(ct == 6 ? 4 : 3, row_info->bit_depth, row, row_info->width,
                  []<unsigned P, unsigned S>(lumo_bytep r, lumo_uint_32 w) {
                      swap_red_blue<P, S>(r, w);
                  });
}

void lumo_do_read_invert_alpha(lumo_row_info *row_info, lumo_bytep row) {
    invert_alpha_row(row_info, row);
}

void lumo_do_write_invert_alpha(lumo_row_info *row_info, lumo_bytep row) {
    invert_alpha_row(row_info, row);
}

void lumo_do_read_swap_alpha(lumo_row_info *row_info, lumo_bytep row) {
    rotate_alpha_row<true>(row_info, row);
}

void lumo_do_write_swap_alpha(lumo_row_info *row_info, lumo_bytep row) {
    rotate_alpha_row<false>(row_info, row);
}

}  // namespace lumo::detail
