// layout_reduction.h -- the smallest exact PNG layout of an image, chosen from its pixels
//
// Used by the simple encoder (simple_encode.cpp) and, through
// lumo_choose_layout, by the lumo tool's encode and recompress: one copy of
// the rule.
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

struct lumo_layout {
    lumo_byte color_type, bit_depth;
    lumo_color palette[256];  // colour type 3
    lumo_uint_16 palette_count;
    lumo_byte trans[256];  // colour type 3: alpha of the first palette entries
    lumo_uint_16 trans_count;
    bool has_key;       // gray or RGB: the one fully transparent colour
    lumo_color_16 key;  // at the layout's depth
    // The palette's colours (RGBA, 8 bits each) by open addressing, with
    // their entry numbers: what a row's pixels are looked up in.
    lumo_uint_32 slot_colour[512];
    lumo_int_32 slot_entry[512];  // -1: free
};

// Palette when at most 256 colours and the indices are fewer bits than the
// samples, gray when red = green = blue everywhere, no alpha when every
// pixel is opaque, a tRNS colour when exactly one colour is fully
// transparent and no other alpha occurs, and the lowest bit depth that
// holds every sample exactly.  Palette entries with alpha come first (a
// short tRNS), then by colour.
void lumo_choose_layout(const lumo_pixel_source &src, lumo_layout *layout);
// Row y in the layout: one sample (or index) per byte below 8 bits,
// 16-bit samples big-endian; `out` holds width * channels * 2 bytes.
void lumo_layout_row(const lumo_pixel_source &src, const lumo_layout &layout, lumo_uint_32 y,
                     lumo_byte *out);
// Channels of a PNG colour type.
int lumo_layout_channels(int color_type);

}  // namespace lumo::detail
