// adam7.h -- the Adam7 pass table and the pass geometry every reader and the writer take from it
//
// Pass p holds the pixels at columns x0 + k * dx of the rows y0 + j * dy.
// Every count below is formed in 64 bits, so an image of 2^32 - 1 pixels
// each way cannot wrap it.  The exported lumo_pass_* arrays (data.cpp) are
// read from this table too.
#pragma once

#include <cstdint>

#include "lumo.h"

namespace lumo::detail {

struct lumo_adam7_pass {
    lumo_byte x0, dx, y0, dy;
    // Columns of a group of 8 this pass sets (bit 0x80 >> (x % 8) for
    // column x), and those it fills in when each pixel is shown as the
    // block it stands for.
    lumo_byte mask, display_mask;
};

inline constexpr int lumo_adam7_pass_count = 7;

inline constexpr lumo_adam7_pass lumo_adam7[lumo_adam7_pass_count] = {
    {0, 8, 0, 8, 0x80, 0xff}, {4, 8, 0, 8, 0x08, 0x0f}, {0, 4, 4, 8, 0x88, 0xff},
    {2, 4, 0, 4, 0x22, 0x33}, {0, 2, 2, 4, 0xaa, 0xff}, {1, 2, 0, 2, 0x55, 0x55},
    {0, 1, 1, 2, 0xff, 0xff},
};

// Pixels of pass p in a line of `size` pixels starting at `start`, every `step`.
constexpr lumo_uint_32 lumo_adam7_extent(lumo_uint_32 size, unsigned start, unsigned step) {
    return size > start ? static_cast<lumo_uint_32>((uint64_t(size) - start + step - 1) / step) : 0;
}

// Columns of pass p in an image `width` pixels wide.
constexpr lumo_uint_32 lumo_pass_columns(lumo_uint_32 width, int p) {
    return lumo_adam7_extent(width, lumo_adam7[p].x0, lumo_adam7[p].dx);
}

// Rows of pass p in an image `height` rows high.
constexpr lumo_uint_32 lumo_pass_row_count(lumo_uint_32 height, int p) {
    return lumo_adam7_extent(height, lumo_adam7[p].y0, lumo_adam7[p].dy);
}

// Whether image row y holds pixels of pass p (given the pass has columns).
constexpr bool lumo_row_in_pass(lumo_uint_32 y, int p) {
    return y % lumo_adam7[p].dy == lumo_adam7[p].y0;
}

// Whether image column x holds pixels of pass p.
constexpr bool lumo_column_in_pass(lumo_uint_32 x, int p) {
    return x % lumo_adam7[p].dx == lumo_adam7[p].x0;
}

// Whether image row y carries pixels of pass p in an image `width` wide:
// passes 1, 3 and 5 have no columns in images of width up to 4, 2, 1.
constexpr bool lumo_image_row_in_pass(lumo_uint_32 y, int p, lumo_uint_32 width) {
    return lumo_row_in_pass(y, p) && lumo_pass_columns(width, p) != 0;
}

// For an image row, whether the block a pass pixel stands for (when shown
// filled in) reaches it: the rows from its own down to the next pass row.
constexpr bool lumo_pass_display_covers(lumo_uint_32 y, int p) {
    return y % lumo_adam7[p].dy >= lumo_adam7[p].y0;
}

// Which passes come up when moving on from a pass.
enum class lumo_pass_walk {
    every,         // all seven: the caller hands over (or asks for) every image row in each
    with_columns,  // those with columns: each reports every image row
    with_pixels,   // those with columns and rows: each as an image of its own
};

// The pass after p under `walk`; 7 when the image is complete.
constexpr int lumo_next_pass(int p, lumo_uint_32 width, lumo_uint_32 height, lumo_pass_walk walk) {
    while (++p < lumo_adam7_pass_count) {
        if (walk == lumo_pass_walk::every) break;
        if (lumo_pass_columns(width, p) == 0) continue;
        if (walk == lumo_pass_walk::with_columns || lumo_pass_row_count(height, p) != 0) break;
    }
    return p;
}

}  // namespace lumo::detail
