// write_pipeline.cpp -- turn the caller's row layout into the file's before filtering: the write-side sequence, packing, significant-bit scaling
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

// Packs one-sample-per-byte pixels into Bits-bit fields, first pixel in the
// high bits.  Output byte j is written only after input bytes up to
// j * (8 / Bits) have been read, and j never exceeds that, so the forward
// pass is safe in place.  A 1-bit pixel is set by any non-zero byte.
template <unsigned Bits>
void pack_samples(lumo_bytep row, lumo_uint_32 width) {
    constexpr unsigned per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    auto field = [](lumo_byte v) { return Bits == 1 ? unsigned(v != 0) : unsigned(v & mask); };
    const lumo_byte *src = row;
    lumo_bytep dst = row;
    lumo_uint_32 left = width;
    for (; left >= per_byte; left -= per_byte, src += per_byte) {
        unsigned acc = 0;
        for (unsigned k = 0; k < per_byte; ++k) acc = (acc << Bits) | field(src[k]);
        *dst++ = static_cast<lumo_byte>(acc);
    }
    if (left) {
        unsigned acc = 0;
        for (unsigned k = 0; k < left; ++k) acc = (acc << Bits) | field(src[k]);
        *dst = static_cast<lumo_byte>(acc << (Bits * (per_byte - left)));
    }
}

// One channel's scaling from `bits` significant bits up to `depth`: the
// significant bits go to the top and are repeated below until the sample is
// full.  `mask` keeps right-shifted copies inside their own pixel when
// several sub-byte pixels share one value.
struct ChannelScale {
    int depth;
    int bits;
    unsigned mask;

    unsigned apply(unsigned v) const {
        unsigned out = 0;
        for (int s = depth - bits; s > -bits; s -= bits) out |= s > 0 ? v << s : (v >> -s) & mask;
        return out;
    }
};

template <unsigned Channels>
void shift_up_8(lumo_bytep row, lumo_uint_32 width, const ChannelScale *scale) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += Channels) {
        for (unsigned c = 0; c < Channels; ++c)
            row[c] = static_cast<lumo_byte>(scale[c].apply(row[c]));
    }
}

template <unsigned Channels>
void shift_up_16(lumo_bytep row, lumo_uint_32 width, const ChannelScale *scale) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += 2 * Channels) {
        for (unsigned c = 0; c < Channels; ++c) {
            const unsigned v = scale[c].apply((unsigned(row[2 * c]) << 8) | row[2 * c + 1]);
            row[2 * c] = static_cast<lumo_byte>(v >> 8);
            row[2 * c + 1] = static_cast<lumo_byte>(v);
        }
    }
}

template <unsigned Channels>
void shift_up(int depth, lumo_bytep row, lumo_uint_32 width, const ChannelScale *scale) {
    if (depth == 8)
        shift_up_8<Channels>(row, width, scale);
    else
        shift_up_16<Channels>(row, width, scale);
}

}  // namespace

void lumo_do_pack(lumo_row_info *row_info, lumo_bytep row, lumo_uint_32 bit_depth) {
    if (row_info->bit_depth != 8 || row_info->channels != 1) return;
    switch (bit_depth) {
        case 1:
            pack_samples<1>(row, row_info->width);
            break;
        case 2:
            pack_samples<2>(row, row_info->width);
            break;
        case 4:
            pack_samples<4>(row, row_info->width);
            break;
        default:
            // Only sub-byte targets are packing.  Relabelling an 8-bit row as
            // 16 bits would announce twice the bytes the row holds.
            return;
    }
    lumo_set_row_layout(row_info, row_info->color_type, bit_depth, 1);
}

void lumo_do_shift(lumo_row_info *row_info, lumo_bytep row, const lumo_color_8 *bit_depth) {
    const unsigned ct = row_info->color_type;
    if (ct == 3) return;
    const int depth = row_info->bit_depth;
    int bits[4];
    unsigned channels = 0;
    if (ct & lumo_color_bit) {
        bits[channels++] = bit_depth->red;
        bits[channels++] = bit_depth->green;
        bits[channels++] = bit_depth->blue;
    } else {
        bits[channels++] = bit_depth->gray;
    }
    if (ct & lumo_alpha_bit) bits[channels++] = bit_depth->alpha;

    // A count of 0 would never finish the repetition and one above the
    // depth means nothing: both leave the channel at its full depth.
    ChannelScale scale[4];
    bool any = false;
    for (unsigned c = 0; c < channels; ++c) {
        const int b = (bits[c] == 0 || bits[c] > depth) ? depth : bits[c];
        scale[c] = {depth, b, 0xffffu};
        any |= b != depth;
    }
    if (!any) return;

    if (depth < 8) {
        // Each byte is scaled as one value holding several gray pixels.
        ChannelScale s = scale[0];
        if (depth == 2 && s.bits == 1)
            s.mask = 0x55;
        else if (depth == 4 && s.bits == 3)
            s.mask = 0x11;
        else
            s.mask = 0xff;
        for (lumo_uint_32 i = 0; i < row_info->rowbytes; ++i)
            row[i] = static_cast<lumo_byte>(s.apply(row[i]));
        return;
    }
    if (depth != 8 && depth != 16) return;
    switch (channels) {
        case 1:
            shift_up<1>(depth, row, row_info->width, scale);
            break;
        case 2:
            shift_up<2>(depth, row, row_info->width, scale);
            break;
        case 3:
            shift_up<3>(depth, row, row_info->width, scale);
            break;
        default:
            shift_up<4>(depth, row, row_info->width, scale);
            break;
    }
}

void lumo_do_write_transformations(lumo_structp ctx) {
    if (!ctx || !ctx->row_buf) return;
    lumo_row_info *ri = &ctx->row_info;
    lumo_bytep row = ctx->row_buf + 1;  // past the filter-type byte
    const lumo_uint_32 t = ctx->transformations;

    // The order matters: the caller's callback sees its own layout; the
    // pixel-order reversal runs while a packing request still holds one
    // sample per byte (so it changes nothing then); bytes are big-endian
    // before shifting; alpha is moved last before it is inverted and before
    // blue-green-red is undone; the mono inversion sees the packed row.
    if ((t & LUMO_TR_USER_TRANSFORM) && ctx->write_user_transform_fn)
        ctx->write_user_transform_fn(ctx, ri, row);
    if (t & LUMO_TR_FILLER) lumo_do_strip_filler(ri, row, ctx->flags);
    if (t & LUMO_TR_PACKSWAP) lumo_do_packswap(ri, row);
    if (t & LUMO_TR_PACKING) lumo_do_pack(ri, row, ctx->bit_depth);
    if (t & LUMO_TR_SWAP) lumo_do_swap_bytes(ri, row);
    if (t & LUMO_TR_SHIFT) lumo_do_shift(ri, row, &ctx->shift);
    if (t & LUMO_TR_SWAP_ALPHA) lumo_do_write_swap_alpha(ri, row);
    if (t & LUMO_TR_INVERT_ALPHA) lumo_do_write_invert_alpha(ri, row);
    if (t & LUMO_TR_BGR) lumo_do_bgr(ri, row);
    if (t & LUMO_TR_INVERT_MONO) lumo_do_invert_mono(ri, row);
}

}  // namespace lumo::detail
