// test_unfilter.cpp -- the fast unfilters against the textbook reference, and their edge cases
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "read/read.h"
#include "support/guard.h"
#include "support/internal.h"
#include "support/pixels.h"
#include "support/tiers.h"

using namespace lumo_test;
using lumo::detail::lumo_read_filter_row;

namespace {

// A context whose prev_row is the library's own, so the first-row shortcut
// can be exercised exactly as the reader does.
struct UnfilterCtx {
    Reader r;
    size_t n;
    explicit UnfilterCtx(size_t bytes) : n(bytes) {
        r.ctx->prev_row = static_cast<lumo_bytep>(lumo_malloc(r.ctx, lumo_uint_32(n + 1)));
        std::memset(r.ctx->prev_row, 0, n + 1);
    }
    // Unfilters `row` in place against `prev` (copied into prev_row);
    // `fresh` says prev_row has just been cleared for a new pass.
    void run(Bytes &row, const Bytes &prev, int type, unsigned depth, bool fresh) {
        std::memcpy(r.ctx->prev_row + 1, prev.data(), n);
        lumo_test::read_state(r.ctx).prev_row_is_zero = fresh ? 1 : 0;
        lumo_row_info ri{};
        ri.width = lumo_uint_32(n * 8 / depth);
        ri.rowbytes = lumo_uint_32(n);
        ri.pixel_depth = lumo_byte(depth);
        lumo_structp ctx = r.ctx;
        ASSERT_TRUE(guarded(
            ctx, [&] { lumo_read_filter_row(ctx, &ri, row.data(), ctx->prev_row + 1, type); }));
    }
};

}  // namespace

// Every filter at every pixel size, on rows long enough to leave the first
// pixel, with a random and an all-zero previous row (the latter through the
// first-row routines).
TEST(Unfilter, MatchesReferenceForEveryPixelSize) {
    const unsigned depths[] = {1, 2, 4, 8, 16, 24, 32, 48, 64};
    for (unsigned depth : depths) {
        const unsigned bpp = (depth + 7) / 8;
        // One pixel, two (the wide loads of short pixels do not fit), three
        // and four (where the wide stores give way to exact ones), many.
        for (size_t n : {size_t(bpp), size_t(2 * bpp), size_t(3 * bpp), size_t(4 * bpp),
                         size_t(37 * bpp)}) {
            UnfilterCtx u(n);
            // Every tier of routines this processor runs.
            for_each_tier(u.r.ctx, [&](unsigned tier) {
                for (int type = 0; type <= 4; ++type) {
                    for (int first = 0; first < 2; ++first) {
                        const Bytes filtered = pattern_bytes(n, depth * 10 + type);
                        const Bytes prev =
                            first ? Bytes(n, 0) : pattern_bytes(n, depth * 10 + type + 100);
                        Bytes expect = filtered;
                        unfilter_row_ref(type, expect.data(), prev.data(), n, bpp);
                        Bytes got = filtered;
                        u.run(got, prev, type, depth, first != 0);
                        EXPECT_EQ(got, expect)
                            << "depth " << depth << " filter " << type << " first " << first
                            << " bytes " << n << " tier " << tier;
                    }
                }
            });
        }
    }
}

namespace {

// Rows above made of flat spans (pixels equal to their left neighbour,
// where Paeth is Sub), by layout; `name` says which for a failure.
struct AboveLayout {
    std::string name;
    Bytes prev;
};

std::vector<AboveLayout> flat_layouts(size_t width, unsigned bpp) {
    const size_t n = width * bpp;
    const Bytes colours = pattern_bytes(n, unsigned(width * 31 + bpp));
    auto pixel_of = [&](Bytes &row, size_t to, size_t from) {
        std::memcpy(&row[to * bpp], &colours[from * bpp], bpp);
    };
    std::vector<AboveLayout> out;
    // Runs of every length, from one pixel (nothing flat) to the whole row
    // (a span that ends exactly at the row's end); their ends fall on
    // every place of a vector.
    for (size_t run = 1; run <= width; ++run) {
        Bytes prev(n);
        for (size_t p = 0; p < width; ++p) pixel_of(prev, p, p / run);
        out.push_back({"runs of " + std::to_string(run), prev});
    }
    // Flat from every pixel on: the span starts anywhere, after pixels
    // that are not flat.
    for (size_t start = 1; start < width; ++start) {
        Bytes prev = colours;
        for (size_t p = start; p < width; ++p) pixel_of(prev, p, start);
        out.push_back({"flat from " + std::to_string(start), prev});
    }
    // All flat but one byte: that pixel and the next are not flat though
    // their other bytes are.
    for (size_t k = 0; k < n; ++k) {
        Bytes prev(n);
        for (size_t p = 0; p < width; ++p) pixel_of(prev, p, 0);
        prev[k] = uint8_t(prev[k] + 1 + k % 7);
        out.push_back({"one byte off at " + std::to_string(k), prev});
    }
    out.push_back({"random", colours});
    return out;
}

}  // namespace

// Paeth over rows above with flat spans, at every pixel size (the loops of
// 1-byte pixels and of 2 to 8 bytes both take flat stretches at once), rows
// of 1 to 40 pixels and two longer ones (spans of several 64-byte vectors
// at the AVX-512 tier), under filtered rows that are zero (the output
// repeats the left pixel), random, and mostly zero.
TEST(Unfilter, PaethOverFlatSpansMatchesReference) {
    std::vector<size_t> widths;
    for (size_t width = 1; width <= 40; ++width) widths.push_back(width);
    widths.insert(widths.end(), {67, 150});
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (size_t width : widths) {
            const size_t n = width * bpp;
            Bytes sparse(n, 0);
            for (size_t k = 0; k < n; k += 5 + k % 11) sparse[k] = uint8_t(k * 37 + 1);
            const std::pair<const char *, Bytes> currents[] = {
                {"zero", Bytes(n, 0)},
                {"random", pattern_bytes(n, unsigned(n))},
                {"sparse", sparse}};
            const std::vector<AboveLayout> layouts = flat_layouts(width, bpp);
            UnfilterCtx u(n);
            for_each_tier(u.r.ctx, [&](unsigned tier) {
                for (const AboveLayout &above : layouts) {
                    for (const auto &[what, filtered] : currents) {
                        Bytes expect = filtered;
                        unfilter_row_ref(4, expect.data(), above.prev.data(), n, bpp);
                        Bytes got = filtered;
                        u.run(got, above.prev, 4, 8 * bpp, false);
                        ASSERT_EQ(got, expect)
                            << "bpp " << bpp << " width " << width << ", " << above.name
                            << " above, " << what << " row, tier " << tier_name(tier);
                    }
                }
            });
        }
    }
}

// The first-row shortcut must not be taken for a row that is not the
// library's prev_row, nor once the flag has been consumed.
TEST(Unfilter, FirstRowShortcutOnlyForClearedPrevRow) {
    UnfilterCtx u(6);
    const Bytes prev = {9, 9, 9, 9, 9, 9};
    Bytes row = {1, 1, 1, 1, 1, 1};
    Bytes expect = row;
    unfilter_row_ref(2, expect.data(), prev.data(), 6, 3);
    std::memcpy(u.r.ctx->prev_row + 1, prev.data(), 6);
    lumo_test::read_state(u.r.ctx).prev_row_is_zero = 1;  // stale flag: prev_row was filled later
    lumo_row_info ri{};
    ri.width = 2;
    ri.rowbytes = 6;
    ri.pixel_depth = 24;
    Bytes other = prev;  // not the library's buffer: always the full filter
    lumo_structp ctx = u.r.ctx;
    ASSERT_TRUE(guarded(ctx, [&] { lumo_read_filter_row(ctx, &ri, row.data(), other.data(), 2); }));
    EXPECT_EQ(row, expect);
}

struct PaethCase {
    uint8_t a, b, c, expect;  // left, above, above-left; predictor
};

TEST(Unfilter, PaethTiesGoToLeftThenAbove) {
    const PaethCase cases[] = {
        {10, 20, 15, 15},   // pa = pb = 5, pc = 0: c
        {7, 7, 7, 7},       // all equal: a
        {0, 255, 0, 255},   // pb = 0: b
        {20, 10, 15, 15},   // pa = pb = 5, pc = 0: c
        {5, 9, 5, 9},       // pa = 4, pb = 0, pc = 4: b
        {9, 5, 5, 9},       // pa = 0: a
        {100, 50, 75, 75},  // pa = pb = 25, pc = 0: c
        {3, 8, 0, 8},       // pa = 8, pb = 3, pc = 11: b
    };
    UnfilterCtx u(2);
    for (const auto &k : cases) {
        // Row of two 8-bit pixels: the first is the left neighbour a.
        Bytes row = {k.a, 0};
        const Bytes prev = {k.c, k.b};
        // Pixel 0 is unfiltered with b = prev[0] = c; undo that first.
        row[0] = uint8_t(k.a - k.c);
        u.run(row, prev, 4, 8, false);
        EXPECT_EQ(row[0], k.a);
        EXPECT_EQ(row[1], k.expect) << int(k.a) << "," << int(k.b) << "," << int(k.c);
    }
}

// Every (a, b, c) through the row loops of every tier, in each byte of
// 1-, 3- and 4-byte pixels: even pixels set up a (their decoded value) and c
// (their byte above), odd pixels ask with their own byte above b.
TEST(Unfilter, PaethEveryNeighbourTripleAtEveryTier) {
    for (unsigned bpp : {1u, 3u, 4u}) {
        const size_t tests_per_row = 128, n = 2 * tests_per_row * bpp;
        const uint32_t triples = 1u << 24, per_row = uint32_t(tests_per_row * bpp);
        UnfilterCtx u(n);
        Bytes out(n), prev(n), filtered(n);
        for_each_tier(u.r.ctx, [&](unsigned tier) {
            for (uint32_t first = 0; first < triples; first += per_row) {
                for (uint32_t t = 0; t < per_row; ++t) {
                    const uint32_t abc = first + t;
                    const size_t setup = t / bpp * 2 * bpp + t % bpp, ask = setup + bpp;
                    out[setup] = uint8_t(abc >> 16);
                    prev[setup] = uint8_t(abc);
                    prev[ask] = uint8_t(abc >> 8);
                    out[ask] = uint8_t(abc * 7 + 3);
                }
                filter_row_ref(4, out.data(), prev.data(), filtered.data(), n, bpp);
                Bytes got = filtered;
                u.run(got, prev, 4, 8 * bpp, false);
                ASSERT_EQ(got, out) << "bpp " << bpp << " from triple " << first << " tier "
                                    << tier_name(tier);
            }
        });
    }
}

// Every (a, b) through the Average loops of every tier, in each byte of
// every pixel size: even pixels set up a (their decoded value), odd pixels
// ask with their own byte above b, and their decoded values run through
// every byte too, so the filtered bytes wrap around both ways.  The
// first-row loops are asked every a (b is 0 there).
TEST(Unfilter, AverageEveryNeighbourPairAtEveryTier) {
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        const size_t tests_per_row = 128, n = 2 * tests_per_row * bpp;
        const uint32_t pairs = 1u << 16, per_row = uint32_t(tests_per_row * bpp);
        UnfilterCtx u(n);
        Bytes out(n), prev(n), filtered(n);
        auto ask = [&](uint32_t first, bool first_row) {
            for (uint32_t t = 0; t < per_row; ++t) {
                const uint32_t ab = first + t;
                const size_t setup = t / bpp * 2 * bpp + t % bpp, asked = setup + bpp;
                out[setup] = uint8_t(ab >> 8);
                prev[setup] = first_row ? 0 : uint8_t(ab * 13 + 5);
                prev[asked] = first_row ? 0 : uint8_t(ab);
                out[asked] = uint8_t(ab * 7 + 3);
            }
            filter_row_ref(3, out.data(), prev.data(), filtered.data(), n, bpp);
            Bytes got = filtered;
            u.run(got, prev, 3, 8 * bpp, first_row);
            return got == out;
        };
        for_each_tier(u.r.ctx, [&](unsigned tier) {
            for (uint32_t first = 0; first < pairs; first += per_row)
                ASSERT_TRUE(ask(first, false))
                    << "bpp " << bpp << " from pair " << first << " tier " << tier_name(tier);
            for (uint32_t first = 0; first < 256; first += per_row)
                ASSERT_TRUE(ask(first << 8, true))
                    << "bpp " << bpp << " first row from " << first << " tier " << tier_name(tier);
        });
    }
}

// Every filter at every row length from 1 to 40 pixels, with and without a
// row above: the wide loads and stores, and the vectors of several pixels,
// give way to exact pieces near the end.  Nothing past the row's last byte
// may be written (the bytes after a row in a longer buffer keep their
// values) or read (a row in a buffer of its own size; the sanitizer build
// sees any access past it).
TEST(Unfilter, EveryRowLengthStaysInTheRow) {
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (size_t width = 1; width <= 40; ++width) {
            const size_t n = width * bpp;
            UnfilterCtx u(n);
            for_each_tier(u.r.ctx, [&](unsigned tier) {
                for (int type = 1; type <= 4; ++type) {
                    for (int first = 0; first < 2; ++first) {
                        for (size_t after : {size_t(0), size_t(16)}) {
                            const Bytes prev =
                                first ? Bytes(n, 0) : pattern_bytes(n, unsigned(n + 1));
                            Bytes expect = pattern_bytes(n + after, unsigned(n));
                            unfilter_row_ref(type, expect.data(), prev.data(), n, bpp);
                            Bytes got = pattern_bytes(n + after, unsigned(n));
                            u.run(got, prev, type, 8 * bpp, first != 0);
                            ASSERT_EQ(got, expect)
                                << "bpp " << bpp << " width " << width << " filter " << type
                                << " first " << first << " tier " << tier_name(tier);
                        }
                    }
                }
            });
        }
    }
}

// Many rows in one go, as the reader unfilters them where they were
// inflated: runs of Average rows (two at a time where the tier can, up to
// five where the rows are long enough) of odd and even lengths between rows
// of other filters, from the first row of a pass and from under a given
// row, at every pixel size and tier.  A row of an unknown filter type stops
// the rows there, even inside a run.
TEST(Unfilter, RowsInOneGoMatchReference) {
    const Bytes runs = {3, 3, 3, 1, 3, 3, 2, 3, 4, 3, 3, 3, 3, 0, 3};
    const Bytes long_runs = {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3, 4, 3, 3, 3, 3, 3};
    const Bytes stopped = {3, 3, 3, 3, 5, 3};
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (size_t width :
             {size_t(1), size_t(2), size_t(5), size_t(37), size_t(70), size_t(131)}) {
            const size_t n = width * bpp, stride = n + 1;
            UnfilterCtx u(n);
            u.r.ctx->pixel_depth = lumo_byte(8 * bpp);
            for_each_tier(u.r.ctx, [&](unsigned tier) {
                for (const Bytes *types : {&runs, &long_runs, &stopped}) {
                    for (int first = 0; first < 2; ++first) {
                        const size_t count = types->size();
                        Bytes block = pattern_bytes(count * stride, unsigned(n * 3 + count));
                        for (size_t k = 0; k < count; ++k) block[k * stride] = (*types)[k];
                        const Bytes above = first ? Bytes(n, 0) : pattern_bytes(n, unsigned(n));
                        Bytes expect = block;
                        size_t done = 0;
                        for (const uint8_t *prev = above.data(); done < count; ++done) {
                            uint8_t *row = &expect[done * stride];
                            if (row[0] > 4) break;
                            unfilter_row_ref(row[0], row + 1, prev, n, bpp);
                            row[0] = 0;
                            prev = row + 1;
                        }
                        const lumo_uint_32 got_done = lumo::detail::lumo_unfilter_rows(
                            u.r.ctx, block.data(), lumo_uint_32(count), lumo_uint_32(stride),
                            first ? nullptr : above.data());
                        EXPECT_EQ(got_done, done);
                        ASSERT_EQ(block, expect)
                            << "bpp " << bpp << " width " << width << " first " << first << " rows "
                            << count << " tier " << tier_name(tier);
                    }
                }
            });
        }
    }
}

namespace {

// Rows laid one after another as the reader's area holds them (the filter
// byte, then the pixel bytes), unfiltered in one call as the reader does,
// where Paeth rows that follow each other may go several at once.
struct AreaRows {
    UnfilterCtx u;
    unsigned bpp;
    explicit AreaRows(size_t n, unsigned bytes_per_pixel) : u(n), bpp(bytes_per_pixel) {
        u.r.ctx->pixel_depth = lumo_byte(8 * bpp);
    }
    // Filters `rows` (decoded, under `above`, or under zeros as the first
    // rows of a pass when it is empty) with `filters` in turn, unfilters
    // them in one call and returns what came out.
    std::vector<Bytes> roundtrip(const std::vector<Bytes> &rows, const Bytes &above,
                                 const Bytes &filters) {
        const size_t n = u.n, stride = n + 1;
        Bytes area(rows.size() * stride);
        Bytes up = above.empty() ? Bytes(n, 0) : above;
        for (size_t k = 0; k < rows.size(); ++k) {
            area[k * stride] = filters[k % filters.size()];
            filter_row_ref(area[k * stride], rows[k].data(), up.data(), &area[k * stride + 1], n,
                           bpp);
            up = rows[k];
        }
        lumo_structp ctx = u.r.ctx;
        lumo_uint_32 done = 0;
        EXPECT_TRUE(guarded(ctx, [&] {
            done = lumo::detail::lumo_unfilter_rows(ctx, area.data(), lumo_uint_32(rows.size()),
                                                    lumo_uint_32(stride),
                                                    above.empty() ? nullptr : above.data());
        }));
        EXPECT_EQ(done, rows.size());
        std::vector<Bytes> out;
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(area[k * stride], 0) << "row " << k << " left with its filter type";
            out.emplace_back(area.begin() + long(k * stride + 1),
                             area.begin() + long((k + 1) * stride));
        }
        return out;
    }
};

}  // namespace

// Many rows in one call, at every pixel size and tier: widths on both
// sides of what several rows at once need, under rows above that are
// random, flat in places or zero (the first rows of a pass), with a row of
// flat spans among the rows themselves, and runs of one to four Paeth rows
// and more, starting at every row.
TEST(Unfilter, ManyRowsInOneCallMatchReference) {
    std::vector<size_t> widths;
    for (size_t w = 1; w <= 100; ++w) widths.push_back(w);
    widths.push_back(129);
    widths.push_back(500);
    const Bytes filter_runs[] = {{4}, {4, 4, 1}, {2, 4, 4, 4}, {4, 0, 4, 4, 3}};
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (size_t width : widths) {
            const size_t n = width * bpp;
            AreaRows area(n, bpp);
            const std::vector<AboveLayout> layouts = flat_layouts(width, bpp);
            std::vector<Bytes> rows;
            for (unsigned k = 0; k < 7; ++k) rows.push_back(pattern_bytes(n, unsigned(n * 7 + k)));
            rows[3] = layouts[std::min<size_t>(layouts.size() - 1, width / 3)].prev;  // flat spans
            const std::pair<const char *, Bytes> aboves[] = {
                {"random", pattern_bytes(n, unsigned(n + 5))},
                {"flat in places", layouts[std::min<size_t>(layouts.size() - 1, 2)].prev},
                {"none", Bytes()}};
            for_each_tier(area.u.r.ctx, [&](unsigned tier) {
                for (const Bytes &filters : filter_runs) {
                    for (const auto &[what, above] : aboves) {
                        const std::vector<Bytes> got = area.roundtrip(rows, above, filters);
                        for (size_t k = 0; k < rows.size(); ++k)
                            ASSERT_EQ(got[k], rows[k])
                                << "bpp " << bpp << " width " << width << " row " << k << ", "
                                << what << " above, filters from " << int(filters[0]) << ", tier "
                                << tier_name(tier);
                    }
                }
            });
        }
    }
}

// Every (a, b, c) through each row of a run of two to five Paeth rows, for
// 3- and 4-byte pixels: as in the one-row test, even pixels set
// up a and c and odd pixels ask with b.  A row's a and the b of the row
// below are its even and odd pixels; taking them from the triple's bytes
// in turn (above: 0 and 1, then 2 and 0, 1 and 2, ...) gives every row
// the triple's bytes in some order, so each meets every triple.
TEST(Unfilter, PaethEveryNeighbourTripleInEachRowOfARun) {
    for (unsigned bpp : {3u, 4u}) {
        const size_t tests_per_row = 128, n = 2 * tests_per_row * bpp;
        const uint32_t triples = 1u << 24, per_row = uint32_t(tests_per_row * bpp);
        AreaRows area(n, bpp);
        for (size_t run = 2; run <= 5; ++run) {
            std::vector<Bytes> rows(run, Bytes(n));
            Bytes above(n);
            for_each_tier(area.u.r.ctx, [&](unsigned tier) {
                // Below the AVX2 tier rows go one at a time, as in the
                // one-row test above.
                if (tier < lumo::detail::lumo_tier_avx2) return;
                for (uint32_t first = 0; first < triples; first += per_row) {
                    for (uint32_t t = 0; t < per_row; ++t) {
                        const uint32_t abc = first + t;
                        const uint8_t byte[3] = {uint8_t(abc), uint8_t(abc >> 8),
                                                 uint8_t(abc >> 16)};
                        const size_t setup = t / bpp * 2 * bpp + t % bpp, ask = setup + bpp;
                        above[setup] = byte[0];
                        above[ask] = byte[1];
                        for (size_t r = 0; r < run; ++r) {
                            rows[r][setup] = byte[(2 + 2 * r) % 3];
                            rows[r][ask] = byte[2 * r % 3];
                        }
                    }
                    const std::vector<Bytes> got = area.roundtrip(rows, above, {4});
                    for (size_t r = 0; r < run; ++r)
                        ASSERT_EQ(got[r], rows[r])
                            << "bpp " << bpp << " from triple " << first << ", row " << r << " of "
                            << run << ", tier " << tier_name(tier);
                }
            });
        }
    }
}

TEST(Unfilter, AverageFirstPixelAddsHalfOfAbove) {
    UnfilterCtx u(3);
    Bytes row = {0, 0, 0};
    u.run(row, {255, 0, 0}, 3, 8, false);
    EXPECT_EQ(row[0], 127);
    EXPECT_EQ(row[1], (0 + 127) / 2);  // (above 0 + left 127) / 2
}

// The sum of Average is formed in at least 9 bits: 200 + 100 is 300, /2 = 150.
TEST(Unfilter, AverageSumDoesNotWrap) {
    UnfilterCtx u(2);
    Bytes row = {200, 0};
    u.run(row, {0, 100}, 3, 8, false);
    EXPECT_EQ(row[0], 200);
    EXPECT_EQ(row[1], 150);
}

TEST(Unfilter, BadTypeWarnsAndZeroesFirstByte) {
    UnfilterCtx u(4);
    Bytes row = {1, 2, 3, 4};
    u.run(row, {5, 5, 5, 5}, 5, 8, false);
    EXPECT_TRUE(u.r.msg.has_warning("Ignoring bad adaptive filter type")) << u.r.msg.all_warnings();
    EXPECT_EQ(row, (Bytes{0, 2, 3, 4}));
}

// Below 8 bits a pixel counts as one byte: Sub adds the previous byte.
TEST(Unfilter, SubBitDepthOneUsesOneByte) {
    UnfilterCtx u(3);
    Bytes row = {0x01, 0x02, 0x03};
    u.run(row, {0, 0, 0}, 1, 1, true);
    EXPECT_EQ(row, (Bytes{0x01, 0x03, 0x06}));
}
