// gamma.cpp -- gamma lookup tables, built once per image, and the gamma correction of a row
//
// Tables for images of up to 8 bits have 256 one-byte entries.  A 16-bit
// table would need 65536 entries, so it is two-level: the high byte picks
// the entry and the top (8 - gamma_shift) bits of the low byte pick one of
// N = 2^(8 - gamma_shift) sub-tables.  gamma_shift follows the image's
// significant bits, so the bits that carry no information take no room.
//
// Every table value is clamped into its entry's range before it is stored:
// a caller's negative or absurd gamma then gives a useless table, never an
// undefined float-to-integer conversion or a value that wraps.
#include <cmath>
#include <cstdint>

#include "core/core.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {
namespace {

// x rounded to the nearest integer and held within 0..max.
inline unsigned round_entry(double x, unsigned max) {
    x += 0.5;
    if (!(x >= 0.0)) return 0;  // negative and NaN
    if (x >= double(max)) return max;
    return static_cast<unsigned>(static_cast<int64_t>(x));
}

// The factors (times 16) that spread a sub-table number of 8 - shift bits
// over a whole low byte.
constexpr unsigned gamma_shift_scale[8] = {16, 33, 66, 132, 272, 584, 1360, 4080};

// 256 entries of round(pow(i / 255, exponent) * 255).
void fill_8(lumo_byte *table, double exponent) {
    for (unsigned i = 0; i < 256; ++i)
        table[i] = static_cast<lumo_byte>(round_entry(std::pow(i / 255.0, exponent) * 255.0, 255));
}

lumo_byte *build_8(lumo_structp ctx, lumo_byte *&slot, double exponent, lumo_uint_32 size) {
    slot = static_cast<lumo_byte *>(lumo_malloc(ctx, size));
    fill_8(slot, exponent);
    return slot;
}

// A zeroed array of N sub-table pointers, stored in the context before any
// sub-table is allocated, so that a failing allocation leaves only blocks
// the context can release.
lumo_uint_16 **new_16_table(lumo_structp ctx, lumo_uint_16 **&slot, unsigned count) {
    slot = static_cast<lumo_uint_16 **>(
        lumo_calloc(ctx, static_cast<lumo_uint_32>(count * sizeof(lumo_uint_16 *))));
    return slot;
}

// Sub-table k, entry h: the sample h * 256 + (k spread over the low byte).
// For gamma_shift 1 and 2 the spread factors overshoot (127 * 33 / 16 is
// 261), which would push the sample past 65535 and the power past 1; the
// low part is therefore held at 255 so each entry stays within its own
// high-byte bin.
void fill_16_sub(lumo_uint_16 *sub, unsigned k, int shift, double exponent) {
    // With gamma_shift 8 there is a single sub-table and no low part.
    unsigned low = shift < 8 ? (k * gamma_shift_scale[shift]) >> 4 : 0;
    if (low > 255) low = 255;
    for (unsigned h = 0; h < 256; ++h) {
        const double v = double(h * 256 + low);
        sub[h] = static_cast<lumo_uint_16>(
            round_entry(std::pow(v / 65535.0, exponent) * 65535.0, 65535));
    }
}

// Direct form: every sub-table computed from its own samples.  `entries` is
// 256, or 512 when a second table of the same shape follows in each block.
void build_16_direct(lumo_structp ctx, lumo_uint_16 **&slot, unsigned count, int shift,
                     double exponent, unsigned entries) {
    lumo_uint_16 **table = new_16_table(ctx, slot, count);
    for (unsigned k = 0; k < count; ++k) {
        table[k] = static_cast<lumo_uint_16 *>(
            lumo_malloc(ctx, static_cast<lumo_uint_32>(entries * sizeof(lumo_uint_16))));
        fill_16_sub(table[k], k, shift, exponent);
    }
}

// Inverted form for images that end up at 8 bits: each position holds the
// 8-bit display value i (repeated in both bytes) whose interval of file
// samples contains it.  Position j is a sample shifted right by gamma_shift;
// its sub-table is j's low (8 - shift) bits and its entry the rest.
void build_16_inverted(lumo_structp ctx, lumo_uint_16 **&slot, unsigned count, int shift,
                       double e) {
    lumo_uint_16 **table = new_16_table(ctx, slot, count);
    for (unsigned k = 0; k < count; ++k)
        table[k] = static_cast<lumo_uint_16 *>(lumo_malloc(ctx, 256 * sizeof(lumo_uint_16)));
    const double g = 1.0 / e;
    const lumo_uint_32 positions = count * 256;
    const unsigned low_bits = 8 - unsigned(shift);
    lumo_uint_32 j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        const double bound = std::pow((i + 0.5) / 256.0, g) * double(positions);
        // A bound beyond the table (possible only with a nonsensical gamma)
        // stops at its end.
        const lumo_uint_32 b = bound >= double(positions) ? positions
                               : bound >= 0.0             ? static_cast<lumo_uint_32>(bound)
                                                          : 0;
        for (; j <= b && j < positions; ++j)
            table[j & (count - 1)][j >> low_bits] = static_cast<lumo_uint_16>(i * 257);
    }
    for (; j < positions; ++j) table[j & (count - 1)][j >> low_bits] = 65535;
}

void free_8(lumo_structp ctx, lumo_byte *&t) {
    lumo_free(ctx, t);
    t = nullptr;
}

void free_16(lumo_structp ctx, lumo_uint_16 **&t, unsigned count) {
    if (t == nullptr) return;
    for (unsigned k = 0; k < count; ++k) lumo_free(ctx, t[k]);
    lumo_free(ctx, t);
    t = nullptr;
}

// Tables of an earlier build (the builder is meant to run once, but a second
// call must not leak).
void free_tables(lumo_structp ctx) {
    free_8(ctx, ctx->gamma_table);
    free_8(ctx, ctx->gamma_to_linear);
    free_8(ctx, ctx->gamma_from_linear);
    const int s = ctx->gamma_shift < 0 ? 0 : (ctx->gamma_shift > 8 ? 8 : ctx->gamma_shift);
    const unsigned count = 1u << (8 - s);
    free_16(ctx, ctx->gamma_16_table, count);
    free_16(ctx, ctx->gamma_16_to_linear, count);
    free_16(ctx, ctx->gamma_16_from_linear, count);
}

// Corrects `count` samples starting at `row`, one in every `stride`.
inline void gamma_8(lumo_bytep row, lumo_uint_32 count, unsigned stride, const lumo_byte *t) {
    for (lumo_uint_32 i = 0; i < count; ++i, row += stride) *row = t[*row];
}

inline void gamma_16(lumo_bytep row, lumo_uint_32 count, unsigned stride, lumo_uint_16 *const *t,
                     int shift) {
    for (lumo_uint_32 i = 0; i < count; ++i, row += stride) {
        const unsigned v = lumo_gamma16_lookup(t, shift, (unsigned(row[0]) << 8) | row[1]);
        row[0] = static_cast<lumo_byte>(v >> 8);
        row[1] = static_cast<lumo_byte>(v);
    }
}

// Packed gray samples of Bits bits: each x becomes the top Bits bits of
// table[x * Scale] (Scale spreads x over 0..255).
template <unsigned Bits>
void gamma_packed(lumo_bytep row, lumo_uint_32 width, const lumo_byte *t) {
    constexpr unsigned max = (1u << Bits) - 1;
    lumo_byte fields[max + 1];
    for (unsigned x = 0; x <= max; ++x)
        fields[x] = static_cast<lumo_byte>(t[x * (255 / max)] >> (8 - Bits));
    lumo_map_packed_samples<Bits>(row, width, fields);
}

}  // namespace

void lumo_build_gamma_tables(lumo_structp ctx) {
    free_tables(ctx);
    const double file_gamma = ctx->gamma;
    const double screen_gamma = ctx->screen_gamma;
    if (file_gamma == 0.0) return;

    const lumo_uint_32 tr = ctx->transformations;
    const bool linear = (tr & (LUMO_TR_BACKGROUND | LUMO_TR_RGB_TO_GRAY)) != 0;
    const bool screen_known = screen_gamma > 0.000001;
    const double e = screen_known ? 1.0 / (file_gamma * screen_gamma) : 1.0;
    // Without a display gamma linear light goes back to the file's encoding.
    const double from_linear = screen_known ? 1.0 / screen_gamma : file_gamma;

    if (ctx->bit_depth <= 8) {
        build_8(ctx, ctx->gamma_table, e, 256);
        if (linear) {
            lumo_byte *to = build_8(ctx, ctx->gamma_to_linear, 1.0 / file_gamma, 512);
            fill_8(to + lumo_linear_to_file_offset, file_gamma);
            build_8(ctx, ctx->gamma_from_linear, from_linear, 256);
        }
        return;
    }

    const lumo_color_8 &sb = ctx->sig_bit;
    int sig = sb.gray;
    if (ctx->color_type & 2) {
        sig = sb.red > sb.green ? sb.red : sb.green;
        if (sb.blue > sig) sig = sb.blue;
    }
    int shift = sig > 0 ? 16 - sig : 0;
    if ((tr & LUMO_TR_STRIP_16) && shift < 5) shift = 5;
    if (shift < 0) shift = 0;
    if (shift > 8) shift = 8;
    ctx->gamma_shift = shift;  // before any table exists: destroy counts sub-tables by it
    const unsigned count = 1u << (8 - shift);

    // Only an image that is reduced to 8 bits may have 8-bit display values
    // in its 16-bit table; compositing alone keeps the full precision.
    if (tr & LUMO_TR_STRIP_16)
        build_16_inverted(ctx, ctx->gamma_16_table, count, shift, e);
    else
        build_16_direct(ctx, ctx->gamma_16_table, count, shift, e, 256);

    if (linear) {
        build_16_direct(ctx, ctx->gamma_16_to_linear, count, shift, 1.0 / file_gamma, 512);
        for (unsigned k = 0; k < count; ++k)
            fill_16_sub(ctx->gamma_16_to_linear[k] + lumo_linear_to_file_offset, k, shift,
                        file_gamma);
        build_16_direct(ctx, ctx->gamma_16_from_linear, count, shift, from_linear, 256);
    }
}

void lumo_do_gamma(lumo_row_info *ri, lumo_bytep row, const lumo_byte *gamma_table,
                   lumo_uint_16 *const *gamma_16_table, int gamma_shift) {
    const lumo_uint_32 width = ri->width;
    if (ri->bit_depth <= 8 && gamma_table != nullptr) {
        switch (ri->color_type) {
            case 2:
                gamma_8(row, width * 3, 1, gamma_table);
                break;
            case 6:
                for (lumo_uint_32 i = 0; i < width; ++i, row += 4) {
                    row[0] = gamma_table[row[0]];
                    row[1] = gamma_table[row[1]];
                    row[2] = gamma_table[row[2]];
                }
                break;
            case 4:
                gamma_8(row, width, 2, gamma_table);
                break;
            case 0:
                if (ri->bit_depth == 8)
                    gamma_8(row, width, 1, gamma_table);
                else if (ri->bit_depth == 4)
                    gamma_packed<4>(row, width, gamma_table);
                else if (ri->bit_depth == 2)
                    gamma_packed<2>(row, width, gamma_table);
                break;
            default:
                break;
        }
    } else if (ri->bit_depth == 16 && gamma_16_table != nullptr) {
        lumo_uint_16 *const *t = gamma_16_table;
        switch (ri->color_type) {
            case 2:
                gamma_16(row, width * 3, 2, t, gamma_shift);
                break;
            case 6:
                for (lumo_uint_32 i = 0; i < width; ++i, row += 8)
                    gamma_16(row, 3, 2, t, gamma_shift);
                break;
            case 4:
                gamma_16(row, width, 4, t, gamma_shift);
                break;
            case 0:
                gamma_16(row, width, 2, t, gamma_shift);
                break;
            default:
                break;
        }
    }
}

}  // namespace lumo::detail
