// dither.cpp -- reduce a palette to a number of colours and map rows onto it
//
// lumo_set_dither works on the caller's palette in place.  It keeps either
// the most used colours (with a histogram) or merges the closest pairs of
// colours until few enough are left (without one), records in
// dither_index where each old index's colour went, and with full mapping
// builds a table from 5-bit-per-channel colours to the nearest kept entry.
//
// Pairwise merging.  A pass files every pair of colours in use whose
// distance (sum of absolute differences) is within a limit into lists by
// distance, then merges pairs from the closest up: the colour dropped is
// overwritten by the last colour in use, so the colours in use are always
// positions 0..c-1.  Since entries move while a pass runs, a pair is filed
// by the original indices of its two colours, and the two maps
// index-to-position and position-to-index say where each colour is now; a
// pair is still valid only while both its colours are in use.  Each pass
// widens the limit by 96, so after eight passes every pair is filed and
// every pass merges at least once: the reduction always ends.
//
// Ownership.  The tables that stay are stored in the context before the
// one block of working storage is allocated; after that nothing can raise
// an error until the block is released again.
#include "core/core.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

#include <cstdint>

namespace lumo::detail {
namespace {

constexpr int max_entries = 256;          // indices are bytes
constexpr int max_distance = 3 * 255;     // farthest pair of colours
constexpr int limit_step = 96;
constexpr lumo_uint_32 lookup_size = 32768;  // 5 bits per channel

inline int absdiff(int a, int b) { return a > b ? a - b : b - a; }
inline int distance(const lumo_color &a, const lumo_color &b) {
    return absdiff(a.red, b.red) + absdiff(a.green, b.green) + absdiff(a.blue, b.blue);
}

// Histogram case: s[0..m-1] become the indices of the m most used colours,
// by a bubble sort that stops as soon as the last n - m places are settled
// (equal counts keep their order).
void sort_by_use(lumo_byte *s, int n, int m, const lumo_uint_16 *histogram) {
    for (int i = 0; i < n; ++i) s[i] = static_cast<lumo_byte>(i);
    for (int k = n - 1; k >= m; --k) {
        bool done = true;
        for (int j = 0; j < k; ++j) {
            if (histogram[s[j]] < histogram[s[j + 1]]) {
                const lumo_byte t = s[j];
                s[j] = s[j + 1];
                s[j + 1] = t;
                done = false;
            }
        }
        if (done) break;
    }
}

// Moves the kept colours into positions 0..m-1: a kept colour at position m
// or beyond trades places with a dropped colour below m, so that every
// dropped colour stays in the palette (at m or beyond) until it has been
// mapped to its nearest kept colour.
void keep_most_used(lumo_color *palette, int n, int m, const lumo_byte *s, lumo_byte *index) {
    bool kept[max_entries] = {};
    for (int i = 0; i < m; ++i) kept[s[i]] = true;
    int low = 0;
    for (int x = m; x < n; ++x) {
        if (!kept[x]) continue;
        while (kept[low]) ++low;  // a dropped position below m exists for every kept x >= m
        if (index) {
            const lumo_color t = palette[low];
            palette[low] = palette[x];
            palette[x] = t;
            index[x] = static_cast<lumo_byte>(low);
            index[low] = static_cast<lumo_byte>(x);
        } else {
            palette[low] = palette[x];
        }
        ++low;
    }
    if (!index) return;
    for (int i = 0; i < n; ++i) {
        if (index[i] < m) continue;
        const lumo_color &c = palette[index[i]];
        int best = 0, best_d = max_distance + 1;
        for (int k = 0; k < m; ++k) {
            const int d = distance(c, palette[k]);
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        index[i] = static_cast<lumo_byte>(best);
    }
}

struct PairLists {
    int32_t head[max_distance + 1];
    int32_t *next;        // per node
    lumo_byte (*pair)[2];  // per node: the two colours' original indices
};

void merge_closest(lumo_color *palette, int n, int m, lumo_byte *index, PairLists &lists) {
    lumo_byte to_pos[max_entries], to_index[max_entries];
    for (int i = 0; i < n; ++i) to_pos[i] = to_index[i] = static_cast<lumo_byte>(i);
    int c = n;
    for (int limit = limit_step; c > m; limit += limit_step) {
        for (int32_t &h : lists.head) h = -1;
        int32_t nodes = 0;
        for (int i = 0; i < c; ++i) {
            for (int j = i + 1; j < c; ++j) {
                const int d = distance(palette[i], palette[j]);
                if (d > limit) continue;
                lists.pair[nodes][0] = to_index[i];
                lists.pair[nodes][1] = to_index[j];
                lists.next[nodes] = lists.head[d];
                lists.head[d] = nodes++;
            }
        }
        const int top = limit < max_distance ? limit : max_distance;
        for (int d = 0; d <= top && c > m; ++d) {
            for (int32_t node = lists.head[d]; node >= 0 && c > m; node = lists.next[node]) {
                const int a = lists.pair[node][0], b = lists.pair[node][1];
                if (to_pos[a] >= c || to_pos[b] >= c) continue;
                const int drop = (c & 1) ? a : b, keep = (c & 1) ? b : a;
                --c;
                const int hole = to_pos[drop];
                palette[hole] = palette[c];
                if (index) {
                    for (int x = 0; x < n; ++x) {
                        if (index[x] == hole) index[x] = to_pos[keep];
                        if (index[x] == c) index[x] = static_cast<lumo_byte>(hole);
                    }
                }
                const int moved = to_index[c];
                to_pos[moved] = static_cast<lumo_byte>(hole);
                to_index[hole] = static_cast<lumo_byte>(moved);
                to_pos[drop] = static_cast<lumo_byte>(c);
                to_index[c] = static_cast<lumo_byte>(drop);
            }
        }
    }
}

// Nearest entry for every 5-bit colour; the distance weighs the largest
// channel difference twice.  Earlier entries win ties.
void build_lookup(lumo_byte *lookup, lumo_byte *best, const lumo_color *palette, int n) {
    for (lumo_uint_32 i = 0; i < lookup_size; ++i) best[i] = 255;
    for (int p = 0; p < n; ++p) {
        const int r5 = palette[p].red >> 3, g5 = palette[p].green >> 3, b5 = palette[p].blue >> 3;
        for (int ir = 0; ir < 32; ++ir) {
            const int dr = absdiff(ir, r5);
            for (int ig = 0; ig < 32; ++ig) {
                const int dg = absdiff(ig, g5);
                const int drg = dr > dg ? dr : dg;
                lumo_byte *cell = best + ((ir << 10) | (ig << 5));
                lumo_byte *out = lookup + ((ir << 10) | (ig << 5));
                for (int ib = 0; ib < 32; ++ib) {
                    const int db = absdiff(ib, b5);
                    const int d = dr + dg + db + (drg > db ? drg : db);
                    if (d < cell[ib]) {
                        cell[ib] = static_cast<lumo_byte>(d);
                        out[ib] = static_cast<lumo_byte>(p);
                    }
                }
            }
        }
    }
}

}  // namespace

void lumo_do_dither(lumo_row_info *ri, lumo_bytep row, const lumo_byte *dither_lookup,
                    const lumo_byte *dither_index) {
    if (ri->bit_depth != 8) return;
    const lumo_uint_32 width = ri->width;
    if ((ri->color_type == 2 || ri->color_type == 6) && dither_lookup != nullptr) {
        const unsigned step = ri->color_type == 6 ? 4 : 3;
        const lumo_byte *in = row;
        for (lumo_uint_32 i = 0; i < width; ++i, in += step)
            row[i] = dither_lookup[((in[0] >> 3) << 10) | ((in[1] >> 3) << 5) | (in[2] >> 3)];
        lumo_set_row_layout(ri, 3, 8, 1);
    } else if (ri->color_type == 3 && width != 0 && dither_index != nullptr) {
        // dither_index has an entry for every byte value, so any index is safe.
        for (lumo_uint_32 i = 0; i < width; ++i) row[i] = dither_index[row[i]];
    }
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" void lumo_set_dither(lumo_structp ctx, lumo_color *palette, int num_palette,
                                int maximum_colors, const lumo_uint_16 *histogram,
                                int full_dither) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_DITHER;
    // Indices are bytes: at most 256 entries can be told apart, and at least
    // one colour must stay for anything to map to.
    int n = palette == nullptr || num_palette < 0 ? 0
            : num_palette > max_entries           ? max_entries
                                                  : num_palette;
    const int m = maximum_colors < 1 ? 1 : maximum_colors > max_entries ? max_entries : maximum_colors;

    lumo_free(ctx, ctx->dither_index);
    ctx->dither_index = nullptr;
    lumo_free(ctx, ctx->dither_lookup);
    ctx->dither_lookup = nullptr;
    lumo_byte *index = nullptr;
    if (!full_dither) {
        // One entry per byte value, so that a row index beyond the palette
        // still reads inside the table (it maps to itself).
        index = static_cast<lumo_byte *>(lumo_malloc(ctx, max_entries));
        ctx->dither_index = index;
        for (int i = 0; i < max_entries; ++i) index[i] = static_cast<lumo_byte>(i);
    } else {
        ctx->dither_lookup = static_cast<lumo_byte *>(lumo_calloc(ctx, lookup_size));
    }

    const bool reduce = n > m;
    const bool merge = reduce && histogram == nullptr;
    const lumo_uint_32 pairs = merge ? lumo_uint_32(n) * lumo_uint_32(n - 1) / 2 : 0;
    const lumo_uint_32 lists_size = merge ? lumo_uint_32(sizeof(PairLists)) : 0;
    const lumo_uint_32 nodes_size = pairs * lumo_uint_32(sizeof(int32_t) + 2);
    const lumo_uint_32 best_size = full_dither ? lookup_size : 0;
    // The last allocation of the call: from here on nothing raises an error.
    lumo_byte *work =
        static_cast<lumo_byte *>(lumo_malloc(ctx, lists_size + nodes_size + best_size));

    if (reduce && histogram != nullptr) {
        lumo_byte order[max_entries];
        sort_by_use(order, n, m, histogram);
        keep_most_used(palette, n, m, order, index);
    } else if (merge) {
        PairLists *lists = reinterpret_cast<PairLists *>(work);
        lists->next = reinterpret_cast<int32_t *>(work + lists_size);
        lists->pair = reinterpret_cast<lumo_byte(*)[2]>(work + lists_size + pairs * sizeof(int32_t));
        merge_closest(palette, n, m, index, *lists);
    }
    if (reduce) n = m;

    if (ctx->palette == nullptr) {
        ctx->palette = palette;
        ctx->palette_count = static_cast<lumo_uint_16>(n);
    } else if (ctx->palette == palette) {
        ctx->palette_count = static_cast<lumo_uint_16>(n);
    }
    if (full_dither) build_lookup(ctx->dither_lookup, work + lists_size + nodes_size, palette, n);
    lumo_free(ctx, work);
}

extern "C" void lumo_build_grayscale_palette(int bit_depth, lumo_color *palette) {
    if (palette == nullptr) return;
    unsigned count, step;
    switch (bit_depth) {
    case 1: count = 2, step = 255; break;
    case 2: count = 4, step = 85; break;
    case 4: count = 16, step = 17; break;
    case 8: count = 256, step = 1; break;
    default: return;
    }
    for (unsigned i = 0; i < count; ++i) {
        const lumo_byte v = static_cast<lumo_byte>(i * step);
        palette[i].red = palette[i].green = palette[i].blue = v;
    }
}
