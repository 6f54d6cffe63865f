// pixels.cpp -- reference row filters, packed pixel access and Adam7 splitting for tests
#include "support/pixels.h"

#include <cstdlib>

namespace lumo_test {

// Packs and unpacks pixels, applies and undoes row filters, and splits images into Adam7 passes.
// filtered_image filters the full rows directly, or first copies each pass into a smaller image
// with get_pixel and set_pixel and filters that. These four tables give each pass its first column
// and row and the steps between them; the pass sizes and the copying both depend on them.
static const int start_col[7] = {0, 4, 0, 2, 0, 1, 0};
static const int inc_col[7] = {8, 8, 4, 4, 2, 2, 1};
static const int start_row[7] = {0, 0, 4, 0, 2, 0, 1};
static const int inc_row[7] = {8, 8, 8, 4, 4, 2, 2};

// Rounds up to whole bytes: 5 pixels of 2 bits make 10 bits, and (10 + 7) / 8 gives 2.
size_t row_bytes(size_t width, unsigned depth) { return (width * depth + 7) / 8; }

uint64_t get_pixel(const uint8_t *row, size_t x, unsigned depth, bool swap) {
    if (depth >= 8) {
        uint64_t v = 0;
        for (unsigned k = 0; k < depth / 8; ++k) v = (v << 8) | row[x * (depth / 8) + k];
        return v;
    }
    const size_t per = 8 / depth;
    const unsigned j = unsigned(x % per);
    // At depth 2, pixel 5 is j = 1 of byte 1; its shift is 8 - 2 - 2 = 4, or 2 with swap.
    const unsigned shift = swap ? j * depth : 8 - depth - j * depth;
    return (row[x / per] >> shift) & ((1u << depth) - 1);
}

void set_pixel(uint8_t *row, size_t x, unsigned depth, uint64_t value, bool swap) {
    if (depth >= 8) {
        const unsigned n = depth / 8;
        for (unsigned k = 0; k < n; ++k) row[x * n + k] = uint8_t(value >> (8 * (n - 1 - k)));
        return;
    }
    const size_t per = 8 / depth;
    const unsigned j = unsigned(x % per);
    const unsigned shift = swap ? j * depth : 8 - depth - j * depth;
    const unsigned mask = ((1u << depth) - 1) << shift;
    // The mask also cuts off value bits above depth, so neighbouring pixels in the byte keep their
    // bits.
    row[x / per] = uint8_t((row[x / per] & ~mask) | ((unsigned(value) << shift) & mask));
}

static int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // The order of the tests settles ties: a = 7, b = 4, c = 5 give p = 6 and distances 1, 2, 1,
    // so a wins over c.
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

static int predict(int type, const uint8_t *row, const uint8_t *prev, size_t i, unsigned bpp) {
    // The first bpp bytes have no pixel to their left, so a and c count as 0 there.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    switch (type) {
        case 1:
            return a;
        case 2:
            return b;
        case 3:
            return (a + b) / 2;
        case 4:
            return paeth(a, b, c);
        default:
            return 0;
    }
}

void filter_row_ref(int type, const uint8_t *row, const uint8_t *prev, uint8_t *out, size_t n,
                    unsigned bpp) {
    // Prediction reads the unfiltered row, so out must be a separate buffer.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - predict(type, row, prev, i, bpp));
}

void unfilter_row_ref(int type, uint8_t *row, const uint8_t *prev, size_t n, unsigned bpp) {
    // Going left to right in place matters: row[i - bpp] is already restored when byte i needs it.
    for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + predict(type, row, prev, i, bpp));
}

size_t pass_cols(size_t width, int pass) {
    // Rounds up: in pass 1 a width of 5 gives (5 + 8 - 4 - 1) / 8 = 1 column and a width of 4
    // gives 0.
    return (width + inc_col[pass] - start_col[pass] - 1) / inc_col[pass];
}
size_t pass_rows(size_t height, int pass) {
    return (height + inc_row[pass] - start_row[pass] - 1) / inc_row[pass];
}

// Filters `rows` rows of `n` bytes each, filter types cycling through `filters`.
static void append_filtered(Bytes &out, const Bytes &rows, size_t count, size_t n, unsigned bpp,
                            const Bytes &filters, size_t &filter_index) {
    Bytes prev(n, 0), line(n);
    for (size_t y = 0; y < count; ++y) {
        // The caller's index carries on from pass to pass, so the cycle does not restart. filters
        // must not be empty.
        const uint8_t type = filters[filter_index++ % filters.size()];
        filter_row_ref(type, rows.data() + y * n, prev.data(), line.data(), n, bpp);
        out.push_back(type);
        out.insert(out.end(), line.begin(), line.end());
        prev.assign(rows.begin() + long(y * n), rows.begin() + long((y + 1) * n));
    }
}

Bytes filtered_image(const Bytes &pixels, size_t width, size_t height, unsigned depth,
                     bool interlaced, const Bytes &filters) {
    const unsigned bpp = (depth + 7) / 8;
    const size_t full = row_bytes(width, depth);
    Bytes out;
    size_t filter_index = 0;
    if (!interlaced) {
        append_filtered(out, pixels, height, full, bpp, filters, filter_index);
        return out;
    }
    for (int p = 0; p < 7; ++p) {
        const size_t w = pass_cols(width, p), h = pass_rows(height, p);
        // An empty pass adds nothing, not even filter bytes; a 1x1 image has pass 0 alone.
        if (w == 0 || h == 0) continue;
        const size_t n = row_bytes(w, depth);
        Bytes sub(n * h, 0);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const size_t iy = start_row[p] + y * inc_row[p];
                const size_t ix = start_col[p] + x * inc_col[p];
                set_pixel(sub.data() + y * n, x, depth,
                          get_pixel(pixels.data() + iy * full, ix, depth));
            }
        append_filtered(out, sub, h, n, bpp, filters, filter_index);
    }
    return out;
}

Bytes pattern_bytes(size_t n, uint32_t seed) {
    Bytes b(n);
    // Seed 0 starts at 1, since xorshift would stay at 0 forever.
    uint32_t x = seed * 2654435761u + 1;
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = uint8_t(x >> 24);
    }
    return b;
}

}  // namespace lumo_test
