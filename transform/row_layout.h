// row_layout.h -- small inline helpers shared by the row operations of both directions
#pragma once

#include <cstdint>

#include "lumo.h"

namespace lumo::detail {

// Colour-type bits of PNG: 2 marks red/green/blue samples, 4 an alpha sample.
inline constexpr lumo_byte lumo_color_bit = 2;
inline constexpr lumo_byte lumo_alpha_bit = 4;

// Bytes of a row of `width` pixels at `pixel_depth` bits, rounded up.  Row
// set-up has already proven that the widest row of the image fits 32 bits,
// so the 64-bit intermediate only guards the multiplication itself.
inline lumo_uint_32 lumo_row_bytes(lumo_uint_32 width, unsigned pixel_depth) {
    return static_cast<lumo_uint_32>((uint64_t(width) * pixel_depth + 7) >> 3);
}

// Describes the row with a new layout; width never changes.
inline void lumo_set_row_layout(lumo_row_info *ri, unsigned color_type, unsigned bit_depth,
                                unsigned channels) {
    ri->color_type = static_cast<lumo_byte>(color_type);
    ri->bit_depth = static_cast<lumo_byte>(bit_depth);
    ri->channels = static_cast<lumo_byte>(channels);
    ri->pixel_depth = static_cast<lumo_byte>(bit_depth * channels);
    ri->rowbytes = lumo_row_bytes(ri->width, ri->pixel_depth);
}

// Copies N bytes; with N a constant the compiler emits plain moves.
template <unsigned N>
inline void lumo_copy_bytes(lumo_bytep dst, const lumo_byte *src) {
    for (unsigned i = 0; i < N; ++i) dst[i] = src[i];
}

// Sample i of a row packed at Bits (1, 2 or 4) bits, first sample in the
// most significant bits of the first byte.
template <unsigned Bits>
inline unsigned lumo_packed_sample(const lumo_byte *row, lumo_uint_32 i) {
    constexpr unsigned per_byte = 8 / Bits;
    const unsigned shift = 8 - Bits - (i % per_byte) * Bits;
    return (row[i / per_byte] >> shift) & ((1u << Bits) - 1);
}

// Replaces each of the first `count` samples of a row packed at Bits (1, 2
// or 4) bits by fields[sample]; the bits after the last sample are kept.
// Long rows go a byte at a time through a 256-entry map made from `fields`;
// rows shorter than that map go a field at a time.
template <unsigned Bits>
inline void lumo_map_packed_samples(lumo_bytep row, lumo_uint_32 count, const lumo_byte *fields) {
    static_assert(Bits == 1 || Bits == 2 || Bits == 4);
    constexpr unsigned per_byte = 8 / Bits;
    constexpr unsigned max = (1u << Bits) - 1;
    const lumo_uint_32 whole = count / per_byte;
    const unsigned rest = count % per_byte;
    auto map_byte = [fields](unsigned v) {
        unsigned out = 0;
        for (unsigned s = 0; s < 8; s += Bits) out |= unsigned(fields[(v >> s) & max]) << s;
        return static_cast<lumo_byte>(out);
    };
    if (whole >= 256) {
        lumo_byte map[256];
        for (unsigned v = 0; v < 256; ++v) map[v] = map_byte(v);
        for (lumo_uint_32 i = 0; i < whole; ++i) row[i] = map[row[i]];
    } else {
        for (lumo_uint_32 i = 0; i < whole; ++i) row[i] = map_byte(row[i]);
    }
    if (rest != 0) {
        // The leading `rest` fields of the last byte are samples.
        const unsigned keep = (1u << (8 - rest * Bits)) - 1;
        const lumo_byte v = row[whole];
        row[whole] = static_cast<lumo_byte>((map_byte(v) & ~keep) | (v & keep));
    }
}

// Widens `count` packed samples of Bits bits to one byte each, multiplied by
// Scale (1 keeps the value, 255 / 85 / 17 replicate it to 8 bits).  Walks
// from the last sample: sample i's byte is at i and its source at
// i * Bits / 8 <= i, so no unread source byte is overwritten.
template <unsigned Bits, unsigned Scale>
inline void lumo_unpack_samples(lumo_bytep row, lumo_uint_32 count) {
    static_assert(Bits == 1 || Bits == 2 || Bits == 4);
    static_assert(((1u << Bits) - 1) * Scale <= 255);
    for (lumo_uint_32 i = count; i-- > 0;)
        row[i] = static_cast<lumo_byte>(lumo_packed_sample<Bits>(row, i) * Scale);
}

}  // namespace lumo::detail
