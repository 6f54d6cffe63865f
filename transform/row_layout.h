// row_layout.h -- small inline helpers shared by the row operations of both directions
#pragma once

#include "lumo.h"

#include <cstdint>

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

}  // namespace lumo::detail
