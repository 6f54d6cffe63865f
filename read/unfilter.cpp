// unfilter.cpp -- undoing the PNG row filters, the hottest loop of decoding
//
// Each filter predicts a byte from its left neighbour a (the same byte of the
// previous pixel), the byte above b and the byte above-left c, and the file
// stores the difference.  The left neighbour is the byte that lies bpp bytes
// back, so the loops are instantiated once per bytes-per-pixel (1, 2, 3, 4,
// 6 or 8 in PNG; every value up to 8 is instantiated): with bpp a constant the
// compiler keeps a pixel's a and c in registers instead of reloading the byte
// it has just stored, and unrolls the work over one pixel.
//
// Row lengths: for pixels of 8 bits or more a row is a whole number of
// pixels; below 8 bits bpp is 1.  So every loop below steps over whole pixels
// and needs no tail.
//
// On the first row of a pass the previous row is all zeros: Up adds nothing,
// Average adds half the left neighbour, and Paeth's predictor is always the
// left neighbour, which is Sub.  The reader knows when prev_row has just been
// cleared, and picks those reduced loops once for the row.
#include "core/core.h"
#include "read/read.h"

#include <cstddef>

namespace lumo::detail {

namespace {

using RowFn = void (*)(lumo_bytep row, const lumo_byte *prev, size_t n);

template <unsigned BPP>
void unfilter_sub(lumo_bytep row, const lumo_byte *, size_t n) {
    lumo_byte a[BPP];
    for (unsigned k = 0; k < BPP; ++k) a[k] = row[k];
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k) row[i + k] = a[k] = lumo_byte(row[i + k] + a[k]);
}

void unfilter_up(lumo_bytep row, const lumo_byte *prev, size_t n) {
    for (size_t i = 0; i < n; ++i) row[i] = lumo_byte(row[i] + prev[i]);
}

void unfilter_none(lumo_bytep, const lumo_byte *, size_t) {}

template <unsigned BPP>
void unfilter_avg(lumo_bytep row, const lumo_byte *prev, size_t n) {
    unsigned a[BPP];
    for (unsigned k = 0; k < BPP; ++k) row[k] = lumo_byte(a[k] = lumo_byte(row[k] + (prev[k] >> 1)));
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k)
            row[i + k] = lumo_byte(a[k] = lumo_byte(row[i + k] + ((prev[i + k] + a[k]) >> 1)));
}

template <unsigned BPP>
void unfilter_avg_first(lumo_bytep row, const lumo_byte *, size_t n) {
    unsigned a[BPP];
    for (unsigned k = 0; k < BPP; ++k) a[k] = row[k];
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k)
            row[i + k] = lumo_byte(a[k] = lumo_byte(row[i + k] + (a[k] >> 1)));
}

// Paeth's choice written as selections rather than branches: the outcome
// depends on the data and would mispredict about half the time.
inline unsigned paeth_predictor(int a, int b, int c) {
    int pa = b - c;
    int pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    const int bc = pb <= pc ? b : c;
    return unsigned((pa <= pb && pa <= pc) ? a : bc);
}

template <unsigned BPP>
void unfilter_paeth(lumo_bytep row, const lumo_byte *prev, size_t n) {
    int a[BPP], c[BPP];
    for (unsigned k = 0; k < BPP; ++k) {
        c[k] = prev[k];
        row[k] = lumo_byte(a[k] = lumo_byte(row[k] + c[k]));
    }
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k) {
            const int b = prev[i + k];
            row[i + k] = lumo_byte(a[k] = lumo_byte(row[i + k] + paeth_predictor(a[k], b, c[k])));
            c[k] = b;
        }
}

// Routines for one bytes-per-pixel, by filter type, for a row with a previous
// row and for the first row of a pass.
struct Unfilters {
    RowFn with_prev[5];
    RowFn first[5];
};

template <unsigned BPP>
constexpr Unfilters unfilters_for() {
    return {{unfilter_none, unfilter_sub<BPP>, unfilter_up, unfilter_avg<BPP>,
             unfilter_paeth<BPP>},
            {unfilter_none, unfilter_sub<BPP>, unfilter_none, unfilter_avg_first<BPP>,
             unfilter_sub<BPP>}};
}

constexpr Unfilters unfilter_table[9] = {
    unfilters_for<1>(), unfilters_for<1>(), unfilters_for<2>(),
    unfilters_for<3>(), unfilters_for<4>(), unfilters_for<5>(),
    unfilters_for<6>(), unfilters_for<7>(), unfilters_for<8>(),
};

}  // namespace

void lumo_read_filter_row(lumo_structp ctx, lumo_row_info *row_info, lumo_bytep row,
                          const lumo_byte *prev_row, int filter) {
    const bool own_prev = ctx->prev_row != nullptr && prev_row == ctx->prev_row + 1;
    const bool first = own_prev && ctx->prev_row_is_zero;
    // The caller copies this row into prev_row next, so it is no longer zero.
    if (own_prev) ctx->prev_row_is_zero = 0;

    if (filter < 0 || filter > 4) {
        lumo_warning(ctx, "Ignoring bad adaptive filter type");
        if (row_info->rowbytes != 0) row[0] = 0;
        return;
    }
    const size_t n = row_info->rowbytes;
    if (n == 0) return;
    unsigned bpp = (row_info->pixel_depth + 7u) / 8u;
    // The file's pixels are at most 64 bits; anything wider is not a PNG row.
    if (bpp > 8) lumo_error(ctx, "Invalid pixel depth for unfiltering");
    const Unfilters &u = unfilter_table[bpp];
    (first ? u.first : u.with_prev)[filter](row, prev_row, n);
}

}  // namespace lumo::detail
