// unpack.cpp -- read-side changes of sample width: unpacking, undoing significant-bit scaling, 16 to 8
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

// Right-shifts sample k of every pixel by shift[k].  Channels is a template
// argument so the per-channel shifts sit in registers and the inner loop
// unrolls.
template <unsigned Channels>
void unshift_8(lumo_bytep row, lumo_uint_32 width, const unsigned *shift) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += Channels) {
        for (unsigned c = 0; c < Channels; ++c) row[c] = static_cast<lumo_byte>(row[c] >> shift[c]);
    }
}

template <unsigned Channels>
void unshift_16(lumo_bytep row, lumo_uint_32 width, const unsigned *shift) {
    for (lumo_uint_32 i = 0; i < width; ++i, row += 2 * Channels) {
        for (unsigned c = 0; c < Channels; ++c) {
            const unsigned v = ((unsigned(row[2 * c]) << 8) | row[2 * c + 1]) >> shift[c];
            row[2 * c] = static_cast<lumo_byte>(v >> 8);
            row[2 * c + 1] = static_cast<lumo_byte>(v);
        }
    }
}

template <void (*Op1)(lumo_bytep, lumo_uint_32, const unsigned *),
          void (*Op2)(lumo_bytep, lumo_uint_32, const unsigned *),
          void (*Op3)(lumo_bytep, lumo_uint_32, const unsigned *),
          void (*Op4)(lumo_bytep, lumo_uint_32, const unsigned *)>
void by_channels(unsigned channels, lumo_bytep row, lumo_uint_32 width, const unsigned *shift) {
    switch (channels) {
        case 1:
            Op1(row, width, shift);
            break;
        case 2:
            Op2(row, width, shift);
            break;
        case 3:
            Op3(row, width, shift);
            break;
        default:
            Op4(row, width, shift);
            break;
    }
}

}  // namespace

void lumo_do_unpack(lumo_row_info *row_info, lumo_bytep row) {
    const unsigned depth = row_info->bit_depth;
    if (depth >= 8) return;
    const lumo_uint_32 count = static_cast<lumo_uint_32>(uint64_t(row_info->width) * row_info->channels);
    switch (depth) {
        case 1:
            lumo_unpack_samples<1, 1>(row, count);
            break;
        case 2:
            lumo_unpack_samples<2, 1>(row, count);
            break;
        case 4:
            lumo_unpack_samples<4, 1>(row, count);
            break;
        default:
            return;  // no other depth exists below 8
    }
    lumo_set_row_layout(row_info, row_info->color_type, 8, row_info->channels);
}

void lumo_do_unshift(lumo_row_info *row_info, lumo_bytep row, const lumo_color_8 *sig_bits) {
    const unsigned ct = row_info->color_type;
    if (ct == 3) return;  // palette images are shifted through their palette
    const int depth = row_info->bit_depth;
    // No sample has 0 significant bits: a 0 is a channel the record does not
    // describe (sBIT of a colour image leaves gray unset, and a row turned
    // to gray or colour meets such a field).  Shifting by the whole depth
    // would blank the channel, so it is left as it is.
    auto amount = [depth](unsigned bits) { return bits == 0 ? 0 : depth - int(bits); };
    int want[4];
    unsigned channels = 0;
    if (ct & lumo_color_bit) {
        want[channels++] = amount(sig_bits->red);
        want[channels++] = amount(sig_bits->green);
        want[channels++] = amount(sig_bits->blue);
    } else {
        want[channels++] = amount(sig_bits->gray);
    }
    if (ct & lumo_alpha_bit) want[channels++] = amount(sig_bits->alpha);

    unsigned shift[4];
    bool any = false;
    for (unsigned c = 0; c < channels; ++c) {
        shift[c] = want[c] > 0 ? unsigned(want[c]) : 0;
        any |= shift[c] != 0;
    }
    if (!any) return;

    switch (depth) {
        case 2:
            // Two significant bits of a 2-bit sample can only mean one: keep
            // each sample's high bit, moved down.
            for (lumo_uint_32 i = 0; i < row_info->rowbytes; ++i)
                row[i] = static_cast<lumo_byte>((row[i] >> 1) & 0x55);
            break;
        case 4: {
            // Both nibbles shift at once; the mask stops the high nibble's
            // bits from entering the low one.
            const unsigned s = shift[0];
            const unsigned mask = ((0xF0u >> s) & 0xF0u) | (0x0Fu >> s);
            for (lumo_uint_32 i = 0; i < row_info->rowbytes; ++i)
                row[i] = static_cast<lumo_byte>((row[i] >> s) & mask);
            break;
        }
        case 8:
            by_channels<unshift_8<1>, unshift_8<2>, unshift_8<3>, unshift_8<4>>(
                channels, row, row_info->width, shift);
            break;
        case 16:
            by_channels<unshift_16<1>, unshift_16<2>, unshift_16<3>, unshift_16<4>>(
                channels, row, row_info->width, shift);
            break;
        default:
            break;  // depth 1: a single significant bit is the whole sample
    }
}

void lumo_do_strip_16(lumo_row_info *row_info, lumo_bytep row) {
    if (row_info->bit_depth != 16) return;
    // Keep the high byte: truncation, the exact inverse of writing an 8-bit
    // image as 16 bits by replication.
    const uint64_t samples = uint64_t(row_info->width) * row_info->channels;
    for (uint64_t i = 0; i < samples; ++i) row[i] = row[2 * i];
    lumo_set_row_layout(row_info, row_info->color_type, 8, row_info->channels);
}

}  // namespace lumo::detail
