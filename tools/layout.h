// layout.h -- the smallest exact PNG layout for an image, for encode and recompress
#pragma once

#include <cstdint>
#include <vector>

#include "codec.h"

namespace lumo_tool {

// Every pixel as 16-bit red, green, blue, alpha, samples scaled to 0..65535
// the way PNG scales them (an 8-bit v is v * 257, a 1-bit 1 is 65535).
struct Rgba16 {
    lumo_uint_32 width = 0, height = 0;
    std::vector<uint16_t> px;  // 4 per pixel, row after row
};

// A raster of gray, gray+alpha, RGB or RGBA samples (low depths one sample
// per byte) in canonical form.
Rgba16 to_rgba16(const Raster &raster);
// Decodes any PNG to canonical form.
bool decode_rgba16(Source &png, Rgba16 *out, Report *report, bool lenient_end = false);

// The chosen layout: rows ready for encode(), with what the colour type needs.
struct Layout {
    Raster raster;                    // low depths one sample per byte
    std::vector<lumo_color> palette;  // colour type 3
    std::vector<lumo_byte> trans;     // colour type 3: alpha of the first entries
    bool has_key = false;             // gray/RGB: one fully transparent colour
    lumo_color_16 key{};              // in the raster's own sample scale
};

// Palette when at most 256 colours, gray when red = green = blue everywhere,
// no alpha when every pixel is opaque, a tRNS colour when exactly one colour
// is transparent, and the lowest bit depth that holds every sample exactly.
// Ties go to the layout without a palette.
Layout smallest_layout(const Rgba16 &image);

// Significant bits `sbit` of an image of colour type `source_type` as the
// layout's channels carry them: gray takes the most of red, green and blue,
// and none exceeds what the layout's depth holds.  All zeros stay all zeros.
lumo_color_8 layout_sbit(const lumo_color_8 &sbit, int source_type, const Layout &layout);

// The layout's own terms for a canonical colour (for bKGD): a palette index
// (false when the colour is not in the palette) or samples at its depth.
bool layout_colour(const Layout &layout, uint16_t r, uint16_t g, uint16_t b, lumo_color_16 *out);

}  // namespace lumo_tool
