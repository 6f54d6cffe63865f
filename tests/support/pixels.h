// pixels.h -- plain reference versions of row filtering and Adam7 geometry, for tests
//
// Written for clarity, one pixel or byte at a time, so the library's fast
// routines can be compared against them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/png_builder.h"

namespace lumo_test {

// Pixel x of a packed row of `depth`-bit pixels (depth 1, 2, 4 or a multiple
// of 8, in which case the pixel's bytes are returned big-endian in a uint64).
// With `swap` the first pixel of a byte is in its low-order bits.
uint64_t get_pixel(const uint8_t *row, size_t x, unsigned depth, bool swap = false);
void set_pixel(uint8_t *row, size_t x, unsigned depth, uint64_t value, bool swap = false);
size_t row_bytes(size_t width, unsigned depth);
// Samples per pixel of a PNG colour type, restated apart from the library's.
constexpr unsigned channels_of(int color_type) {
    return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
}

// The PNG filters done the textbook way.  `prev` is the unfiltered previous
// row (all zeros for the first row), bpp the bytes per pixel rounded up.
void filter_row_ref(int type, const uint8_t *row, const uint8_t *prev, uint8_t *out, size_t n,
                    unsigned bpp);
void unfilter_row_ref(int type, uint8_t *row, const uint8_t *prev, size_t n, unsigned bpp);

// Adam7 pass sizes of an image.
size_t pass_cols(size_t width, int pass);
size_t pass_rows(size_t height, int pass);

// The filtered image data (filter bytes included) of an image given as
// full rows of `depth`-bit pixels, each row `row_bytes(width, depth)` long.
// Non-interlaced rows use filter types cycling through `filters`; interlaced
// images are split into the seven passes first.
Bytes filtered_image(const Bytes &pixels, size_t width, size_t height, unsigned depth,
                     bool interlaced, const Bytes &filters = {0});

// A deterministic byte pattern (xorshift) for test rows.
Bytes pattern_bytes(size_t n, uint32_t seed);

}  // namespace lumo_test
