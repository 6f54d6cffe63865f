// test_dither.cpp -- palette reduction, the colour lookup, row dithering and the gray palette
#include "support/guard.h"
#include "support/pixels.h"
#include "transform/transform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace lumo_test;
using namespace lumo::detail;

namespace {

// The casts keep the low eight bits, so arguments must stay within 0 to 255 for the colour to be
// the one written.
lumo_color rgb(int r, int g, int b) { return lumo_color{lumo_byte(r), lumo_byte(g), lumo_byte(b)}; }
bool same(const lumo_color &a, const lumo_color &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// Sums the absolute channel differences, so the result runs from 0 to 765. From (250, 0, 0) it is
// 250 to black and 5 + 255 + 255 = 515 to white.
int dist(const lumo_color &a, const lumo_color &b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// The gray step is 255 / (2^depth - 1): 85 at depth 2, 17 at depth 4 and 1 at depth 8, so the last
// entry reaches 255 each time.
TEST(GrayscalePalette, Depths) {
    lumo_color p[256];
    lumo_build_grayscale_palette(2, p);
    const int want[] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i].green, want[i]);
    lumo_build_grayscale_palette(1, p);
    EXPECT_EQ(p[1].red, 255);
    lumo_build_grayscale_palette(4, p);
    EXPECT_EQ(p[15].blue, 255);
    lumo_build_grayscale_palette(8, p);
    EXPECT_EQ(p[200].red, 200);
    // A marker colour that no gray palette holds: if depth 3 wrote anything to the first entry,
    // the comparison below would fail.
    p[0] = rgb(1, 2, 3);
    lumo_build_grayscale_palette(3, p);
    EXPECT_TRUE(same(p[0], rgb(1, 2, 3)));
    // Nothing to compare here; the call only has to return when given no palette.
    lumo_build_grayscale_palette(8, nullptr);
}

TEST(SetDither, PaletteWithinTheMaximumIsUnchanged) {
    Reader r;
    lumo_color pal[] = {rgb(0, 0, 0), rgb(255, 255, 255), rgb(3, 3, 3)};
    lumo_set_dither(r.ctx, pal, 3, 8, nullptr, 0);
    EXPECT_TRUE(r.ctx->transformations & LUMO_TR_DITHER);
    ASSERT_NE(r.ctx->dither_index, nullptr);
    // The table is an identity over all 256 byte values, not just the three in the palette, so a
    // row index beyond the palette also stays as it is.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(r.ctx->dither_index[i], i);
    // Compares pointers: the context refers to the caller's own array and not to a copy.
    EXPECT_EQ(r.ctx->palette, pal);  // the context had none
    EXPECT_EQ(r.ctx->palette_count, 3);
}

TEST(SetDither, HistogramKeepsTheMostUsedAndMapsTheRestToTheNearest) {
    Reader r;
    lumo_color pal[] = {rgb(250, 0, 0), rgb(0, 0, 0), rgb(255, 255, 255), rgb(200, 200, 200)};
    // The call rewrites pal in place, so the colours have to be saved first to judge the mapping
    // afterwards.
    const lumo_color original[] = {pal[0], pal[1], pal[2], pal[3]};
    const lumo_uint_16 hist[] = {10, 40, 30, 20};
    lumo_set_dither(r.ctx, pal, 4, 2, hist, 0);
    // Indices 1 and 2 are kept, in positions 0 and 1.
    EXPECT_TRUE((same(pal[0], original[1]) && same(pal[1], original[2])) ||
                (same(pal[0], original[2]) && same(pal[1], original[1])));
    const lumo_byte *index = r.ctx->dither_index;
    for (int x = 0; x < 4; ++x) {
        ASSERT_LT(index[x], 2);
        // Works out the nearest kept colour independently. (200, 200, 200) is 165 from white and
        // 600 from black, so it must map to white, and (250, 0, 0) must map to black.
        int best = dist(original[x], pal[0]) <= dist(original[x], pal[1]) ? 0 : 1;
        EXPECT_EQ(index[x], best) << x;
    }
    EXPECT_TRUE(same(pal[index[1]], original[1]));
    EXPECT_TRUE(same(pal[index[2]], original[2]));
    EXPECT_EQ(r.ctx->palette_count, 2);
}

// Random palettes of distinct colours, reduced with and without a histogram:
// every kept colour maps to itself, every other colour to a kept entry, and
// with a histogram to the nearest one.
TEST(SetDither, ReductionBookkeepingOnRandomPalettes) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Bytes noise = pattern_bytes(1024, seed);
        // n lies in 8 to 247 and m in 1 to n - 1, so every round really reduces the palette, and i
        // still fits in the blue byte.
        const int n = 8 + int(noise[0] % 240), m = 1 + int(noise[1] % (n - 1));
        std::vector<lumo_color> pal(static_cast<size_t>(n));
        std::vector<lumo_uint_16> hist(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            pal[i] = rgb(noise[3 * i + 2], noise[3 * i + 3], i);  // blue makes them distinct
            // At most 255 * 3 + 2 = 767, well inside 16 bits. Equal counts can occur, which is why
            // the checks below do not name the colours that must survive.
            hist[i] = lumo_uint_16(noise[(i * 7 + 5) % 1024] * 3 + i % 3);
        }
        const std::vector<lumo_color> original = pal;
        for (bool with_hist : {false, true}) {
            Reader r;
            // Each round needs a fresh copy, since the reduction reorders the array it is given.
            std::vector<lumo_color> p = original;
            lumo_set_dither(r.ctx, p.data(), n, m, with_hist ? hist.data() : nullptr, 0);
            const lumo_byte *index = r.ctx->dither_index;
            for (int x = 0; x < n; ++x) {
                ASSERT_LT(index[x], m) << "seed " << seed << " x " << x;
                bool kept = false;
                // A colour counts as kept if it still stands among the first m entries, wherever
                // it moved to.
                for (int k = 0; k < m; ++k) kept = kept || same(p[k], original[x]);
                if (kept) {
                    EXPECT_TRUE(same(p[index[x]], original[x])) << "seed " << seed << " x " << x;
                } else if (with_hist) {
                    // Larger than any possible distance, so the first entry compared always
                    // replaces it.
                    int best = 1 << 30;
                    for (int k = 0; k < m; ++k) best = std::min(best, dist(original[x], p[k]));
                    // Compares distances rather than indices, because two kept entries may be
                    // equally near and either is a correct answer.
                    EXPECT_EQ(dist(original[x], p[index[x]]), best);
                }
            }
            // Exactly m distinct original colours remain in front.
            for (int k = 0; k < m; ++k)
                for (int j = 0; j < k; ++j) ASSERT_FALSE(same(p[k], p[j])) << seed;
        }
    }
}

// Going from four colours to three without a histogram removes one entry. Entries 1 and 3 are at
// distance zero, so merging them costs nothing and black and red must survive.
TEST(SetDither, IdenticalEntriesMergeFirst) {
    Reader r;
    lumo_color pal[] = {rgb(0, 0, 0), rgb(100, 100, 100), rgb(255, 0, 0), rgb(100, 100, 100)};
    lumo_set_dither(r.ctx, pal, 4, 3, nullptr, 0);
    const lumo_byte *index = r.ctx->dither_index;
    EXPECT_EQ(index[1], index[3]);
    EXPECT_TRUE(same(pal[index[1]], rgb(100, 100, 100)));
    EXPECT_TRUE(same(pal[index[0]], rgb(0, 0, 0)));
    EXPECT_TRUE(same(pal[index[2]], rgb(255, 0, 0)));
}

// The full table has one byte for each of the 32768 cells made from the top five bits of red,
// green and blue; the value is a palette index.
TEST(SetDither, FullLookup) {
    Reader r;
    lumo_color pal[] = {rgb(0, 0, 0), rgb(255, 255, 255)};
    lumo_set_dither(r.ctx, pal, 2, 2, nullptr, 1);
    const lumo_byte *lut = r.ctx->dither_lookup;
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(r.ctx->dither_index, nullptr);
    EXPECT_EQ(lut[0], 0);
    // The last cell has all three channels at 31, which is white.
    EXPECT_EQ(lut[32767], 1);
    EXPECT_EQ(lut[(16 << 10) | (16 << 5) | 16], 1);  // 60 against 64
    // Channel value 15 is 15 steps from black and 16 from white, so it goes to entry 0. The cell
    // one step up in each channel is the first gray to go to white.
    EXPECT_EQ(lut[(15 << 10) | (15 << 5) | 15], 0);

    lumo_row_info ri{2, 8, 6, 8, 4, 32};
    // Two RGBA pixels. 128 >> 3 is 16, so the second one hits the gray cell checked above and
    // becomes 1, whatever its alpha.
    uint8_t row[] = {0, 0, 0, 255, 128, 128, 128, 0};
    lumo_do_dither(&ri, row, lut, nullptr);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 1);
    // The row is rewritten in place as one index per pixel, so its description must change with
    // it: two pixels now take two bytes instead of eight.
    EXPECT_EQ(ri.color_type, 3);
    EXPECT_EQ(ri.channels, 1);
    EXPECT_EQ(ri.rowbytes, 2u);
}

TEST(SetDither, FullLookupMapsEachColourToItsCell) {
    Reader r;
    lumo_color pal[] = {rgb(10, 200, 30), rgb(12, 201, 29), rgb(90, 90, 250)};  // 0 and 1 share a cell
    lumo_set_dither(r.ctx, pal, 3, 3, nullptr, 1);
    // Drops the low three bits of each channel. Colours 0 and 1 both give 1, 25 and 3, hence the
    // same cell.
    auto cell = [](const lumo_color &c) { return ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3); };
    EXPECT_EQ(r.ctx->dither_lookup[cell(pal[0])], 0);
    // Both colours claim this cell, and the earlier palette entry wins.
    EXPECT_EQ(r.ctx->dither_lookup[cell(pal[1])], 0);
    EXPECT_EQ(r.ctx->dither_lookup[cell(pal[2])], 2);
}

TEST(DitherRows, PaletteRowsAndOtherLayouts) {
    lumo_byte index[256];
    // A reversed table makes a remapped byte easy to tell from an untouched one: 0 becomes 255 and
    // 250 becomes 5.
    for (int i = 0; i < 256; ++i) index[i] = lumo_byte(255 - i);
    lumo_row_info p8{3, 3, 3, 8, 1, 8};
    uint8_t row[] = {0, 1, 250};
    lumo_do_dither(&p8, row, nullptr, index);
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[2], 5);
    lumo_row_info p4{2, 1, 3, 4, 1, 4};
    // Two indices share this byte. Rows with fewer than eight bits per index are left alone, so it
    // must come back unchanged.
    uint8_t packed[] = {0x12};
    lumo_do_dither(&p4, packed, nullptr, index);
    EXPECT_EQ(packed[0], 0x12);
    lumo_row_info rgb8{1, 3, 2, 8, 3, 24};
    uint8_t px[] = {1, 2, 3};
    lumo_do_dither(&rgb8, px, nullptr, index);  // no lookup: colour rows stay
    EXPECT_EQ(rgb8.color_type, 2);
}

TEST(SetDither, OddArgumentsStaySafe) {
    Reader r;
    lumo_color pal[4] = {rgb(1, 1, 1), rgb(2, 2, 2), rgb(3, 3, 3), rgb(4, 4, 4)};
    lumo_set_dither(r.ctx, pal, 4, 0, nullptr, 0);  // at least one colour stays
    // A maximum of 0 acts as 1, so every original index must point at the single remaining entry.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.ctx->dither_index[x], 0);
    lumo_set_dither(r.ctx, pal, -3, 2, nullptr, 1);  // a second call replaces the tables
    EXPECT_EQ(r.ctx->dither_index, nullptr);
    // The test passes if the null palette is survived; no state is compared afterwards.
    lumo_set_dither(r.ctx, nullptr, 4, 2, nullptr, 0);
}

}  // namespace
