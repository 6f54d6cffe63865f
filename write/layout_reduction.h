// layout_reduction.h -- the smallest exact PNG layout of an image, chosen from its pixels
//
// Used by the simple encoder (context/simple_encode.cpp) and, through
// lumo_choose_layout and lumo_layout_rows, by the lumo tool's encode and
// recompress: one copy of the rule.
#pragma once

#include <cstddef>

#include "lumo.h"

namespace lumo::detail {

// Pixels in the caller's memory, described once.
struct lumo_pixel_source {
    const lumo_byte *pixels;
    size_t stride;
    lumo_uint_32 width, height;
    lumo_byte channels;  // 1 to 4
    lumo_byte depth;     // 1, 2, 4 (packed, first pixel in the high bits), 8 or 16
    bool bgr;            // colour stored blue first
    bool host16;         // 16-bit samples in host order, not big-endian
};

// The pixel at column x of `row` on the 16-bit scale, as red, green, blue,
// alpha (gray copied to all three; no alpha: 65535).
void lumo_source_pixel(const lumo_pixel_source &src, const lumo_byte *row, lumo_uint_32 x,
                       lumo_uint_16 out[4]);

// The chosen layout (lumo.h) and what a row's pixels are looked up in: the
// palette's colours (RGBA, 8 bits each) by open addressing, with their
// entry numbers.
struct lumo_layout_table {
    lumo_layout choice;
    lumo_uint_32 slot_colour[512];
    lumo_int_32 slot_entry[512];  // -1: free
};

// The rule of lumo_choose_layout (lumo.h), over src.
void lumo_reduce_layout(const lumo_pixel_source &src, lumo_layout_table *table);
// The table's lookup rebuilt from a layout's palette.
void lumo_index_palette(const lumo_layout &layout, lumo_layout_table *table);
// Row y in the layout: one sample (or index) per byte below 8 bits,
// 16-bit samples big-endian; `out` holds width * channels * 2 bytes.
void lumo_layout_row(const lumo_pixel_source &src, const lumo_layout_table &table, lumo_uint_32 y,
                     lumo_byte *out);

}  // namespace lumo::detail
