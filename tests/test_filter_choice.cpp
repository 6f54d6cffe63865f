// test_filter_choice.cpp -- filter sets, heuristic factors, and the per-row chooser
//
// The chooser is checked against a byte-at-a-time reference written from
// the rules: candidates in the order None, Sub, Up, Average, Paeth; a
// candidate stops as soon as its running sum passes the bound; ties keep the
// earlier filter; the weighted heuristic scales sums and bounds by history
// and cost factors.  The history convention of the library is position 0 =
// the row just before.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/core.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/raw_image.h"
#include "support/written_png.h"
#include "write/write.h"

using namespace lumo_test;

namespace {

using Out = WriteCapture;

// ---- reference chooser ----------------------------------------------------

struct Factors {
    // The weight vectors have one entry per history position, in fixed point where 256 means 1.0.
    // The cost arrays have one entry per filter type, where 8 means 1.0. The sum factors scale a
    // candidate's total, and the bound factors scale the limit that total is checked against.
    bool weighted = false;
    std::vector<uint16_t> sum_w, bound_w;
    uint16_t sum_c[5], bound_c[5];
};

// Copies the factors out of the context, so later calls on it do not disturb the reference. An
// unweighted context has a history length of 0 and yields empty weight vectors.
Factors factors_of(lumo_structp ctx) {
    Factors f;
    f.weighted = ctx->filter_heuristic == LUMO_FILTER_HEURISTIC_WEIGHTED;
    for (int j = 0; j < ctx->history_length; ++j) {
        f.sum_w.push_back(ctx->sum_weights[j]);
        f.bound_w.push_back(ctx->bound_weights[j]);
    }
    for (int t = 0; t < 5; ++t) {
        f.sum_c[t] = ctx->sum_costs[t];
        f.bound_c[t] = ctx->bound_costs[t];
    }
    return f;
}

// Scales s by the weight of each history position that holds type t, then by the cost of t. With
// neutral cost and one matching weight of 128, s = 1000 becomes 1000 * 128 >> 8 = 500. The history
// must have at least as many entries as per_pos.
uint32_t weigh_ref(uint32_t s, int t, const std::vector<uint16_t> &per_pos,
                   const uint16_t *per_type, const std::vector<int> &history) {
    // Splits s so the products are formed on two smaller halves. lo is the low 16 bits; hi is the
    // high 16 bits moved up by 6, which keeps six fraction bits through the divisions. For s =
    // 65536, hi is 64; a weight of 128 makes it 32, and 32 << 10 gives 32768.
    uint32_t lo = s & 0xFFFF, hi = (s >> 10) & 0x3FFFC0;
    for (size_t j = 0; j < per_pos.size(); ++j)
        if (history[j] == t) {
            // The shift truncates after each matching position, so the order of the steps is part
            // of the result. Multiplying the factors together first could round differently.
            lo = (lo * per_pos[j]) >> 8;
            hi = (hi * per_pos[j]) >> 8;
        }
    lo = (lo * per_type[t]) >> 3;
    hi = (hi * per_type[t]) >> 3;
    // A hi above 0x3FFFC0 would not fit in 32 bits once shifted left by 10, so the result is
    // pinned to 0x7FFFFFFF, the same value choose_ref starts its best from.
    return hi > 0x3FFFC0 ? 0x7FFFFFFF : (hi << 10) + lo;
}

// Takes the byte as a signed difference and returns its magnitude: 3 costs 3, 255 costs 1, and 128
// costs the maximum of 128.
uint32_t cost(uint8_t v) { return v <= 127 ? v : 256 - v; }

// Lets a test prove that its rows reach the case where stopping early and comparing full sums give
// different answers.
struct RefStats {
    int abandoned_though_cheaper = 0;  // early stop changed the outcome
};

// Returns the filter type 0 to 4 expected for one row and records it at the front of history.
// Calls must therefore follow row order, because each choice can change the weights of the next.
// prev must point at n bytes, all zero for a first row.
int choose_ref(uint8_t mask, const Factors &f, std::vector<int> &history, const uint8_t *row,
               const uint8_t *prev, size_t n, unsigned bpp, RefStats *stats) {
    static const uint8_t bit[5] = {LUMO_FILTER_NONE, LUMO_FILTER_SUB, LUMO_FILTER_UP,
                                   LUMO_FILTER_AVG, LUMO_FILTER_PAETH};
    int chosen = 0;
    // A mask with a single bit decides the type at once, with no sums computed. None alone leaves
    // chosen at 0, which is why the next condition tests for it separately.
    for (int t = 1; t < 5; ++t)
        if (mask == bit[t]) chosen = t;
    if (mask != LUMO_FILTER_NONE && chosen == 0) {
        // With None absent from the mask, this high start lets the first candidate with an
        // ordinary sum win.
        uint32_t best = 0x7FFFFFFF;
        std::vector<uint8_t> out(n);
        if (mask & LUMO_FILTER_NONE) {
            uint32_t raw = 0;
            for (size_t i = 0; i < n; ++i) raw += cost(row[i]);
            // None is summed over the whole row with no early stop, since there is nothing earlier
            // to beat. Its total becomes the bound for the types that follow.
            best = f.weighted ? weigh_ref(raw, 0, f.sum_w, f.sum_c, history) : raw;
        }
        for (int t = 1; t < 5; ++t) {
            if (!(mask & bit[t])) continue;
            // The bound factors run opposite to the sum factors, which turns the weighted best
            // back into a limit on the raw sum. With a weight of 2.0 the sum factor is 128 and the
            // bound factor 512, so a best of 500 allows a raw sum of 1000.
            const uint32_t bound =
                f.weighted ? weigh_ref(best, t, f.bound_w, f.bound_c, history) : best;
            filter_row_ref(t, row, prev, out.data(), n, bpp);
            uint32_t raw = 0;
            bool abandoned = false;
            for (size_t i = 0; i < n; ++i) {
                raw += cost(out[i]);
                // Up is checked from its first byte, the others only once past the first pixel. A
                // row of one pixel therefore never abandons Sub, Average or Paeth. raw cannot
                // shrink, so the loop keeps summing instead of breaking, which gives the full
                // total for the statistics below.
                if (i + 1 >= (t == 2 ? 1 : bpp + 1) && raw > bound) abandoned = true;
            }
            const uint32_t s = f.weighted ? weigh_ref(raw, t, f.sum_w, f.sum_c, history) : raw;
            if (abandoned) {
                // Rounded factors make this possible. A cost of 1.5 gives a sum factor of 12 and a
                // bound factor of 5: with a best of 800 the bound is 500, so a raw sum of 520 is
                // abandoned although it would weigh 520 * 12 >> 3 = 780.
                if (s < best) ++stats->abandoned_though_cheaper;
                continue;
            }
            if (s < best) {
                best = s;
                chosen = t;
            }
        }
    }
    // The choice goes in at position 0 and the oldest drops off, so the length stays fixed.
    // Choices forced by a single-type mask are recorded too. An empty history means no weights are
    // in use, and nothing is kept.
    if (!history.empty()) {
        history.insert(history.begin(), chosen);
        history.pop_back();
    }
    return chosen;
}

// Writes `rows` (height rows of n bytes each, bpp bytes per pixel) as an
// 8-bit-per-sample or packed image and returns the filtered rows written.
Bytes write_filtered(Out &o, const Bytes &pixels, uint32_t width, uint32_t height, int depth,
                     int color_type, const std::function<void(lumo_structp)> &setup) {
    lumo_structp ctx = o.w.ctx;
    const size_t n = row_bytes(width, unsigned(depth * channels_of(color_type)));
    // setup runs after the header is set and before lumo_write_info, so filters and heuristics are
    // in place before the first row. A library error makes guarded return false and fails the
    // check with the stored message.
    EXPECT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, o.w.info, width, height, depth, color_type, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        setup(ctx);
        lumo_write_info(ctx, o.w.info);
        for (uint32_t y = 0; y < height; ++y)
            lumo_write_row(ctx, const_cast<lumo_bytep>(pixels.data() + y * n));
        lumo_write_end(ctx, o.w.info);
    })) << o.w.msg.error;
    // The result holds height runs of n + 1 bytes, each a filter type byte followed by the
    // filtered row. Row y therefore starts at y * (n + 1).
    return inflated_idat(written_chunks(o.out.data));
}

}  // namespace

// ---- lumo_set_filter ------------------------------------------------------

TEST(SetFilter, SingleTypesSetsAndUnknownTypes) {
    // Values 0 to 4 name one filter and become its mask bit. 5 to 7 warn and fall back to None.
    // Larger values are taken as a set of mask bits and kept as given.
    const struct {
        int filters;
        lumo_byte mask;
        bool warns;
    } cases[] = {{0, LUMO_FILTER_NONE, false},  {1, LUMO_FILTER_SUB, false},
                 {2, LUMO_FILTER_UP, false},    {3, LUMO_FILTER_AVG, false},
                 {4, LUMO_FILTER_PAETH, false}, {5, LUMO_FILTER_NONE, true},
                 {6, LUMO_FILTER_NONE, true},   {7, LUMO_FILTER_NONE, true},
                 {0x58, 0x58, false},           {LUMO_FILTER_ALL, LUMO_FILTER_ALL, false}};
    for (const auto &c : cases) {
        // A new writer for each case keeps a warning raised by one from being seen by the next.
        Writer w;
        ASSERT_TRUE(guarded(w.ctx, [&] { lumo_set_filter(w.ctx, 0, c.filters); }));
        EXPECT_EQ(w.ctx->filter_mask, c.mask) << c.filters;
        EXPECT_EQ(w.msg.has_warning("Unknown row filter for method 0"), c.warns) << c.filters;
        EXPECT_EQ(w.ctx->sub_row, nullptr);  // nothing before the rows begin
    }
    Writer w;
    // An unknown filter method is an error that ends the call, unlike an unknown filter value,
    // which only warns.
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_set_filter(w.ctx, 1, 0); }));
    EXPECT_EQ(w.msg.error, "Unknown custom filter method");
}

TEST(SetFilter, FiltersNeedingThePreviousRowCannotBeAddedAfterStartingWithout) {
    Out o;
    Bytes row(8, 3);
    ASSERT_TRUE(guarded(o.w.ctx, [&] {
        lumo_set_IHDR(o.w.ctx, o.w.info, 8, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_set_filter(o.w.ctx, 0, LUMO_FILTER_NONE);
        lumo_write_info(o.w.ctx, o.w.info);
        lumo_write_row(o.w.ctx, row.data());
        // The first row went out under None alone, so no previous row was kept. Up, Average and
        // Paeth are refused with one warning each, while Sub, which looks only at the current row,
        // is accepted.
        lumo_set_filter(o.w.ctx, 0, LUMO_FILTER_ALL);
        lumo_write_row(o.w.ctx, row.data());
    })) << o.w.msg.error;
    EXPECT_EQ(o.w.msg.warnings,
              (std::vector<std::string>{"Can't add Up filter after starting",
                                        "Can't add Average filter after starting",
                                        "Can't add Paeth filter after starting"}));
    EXPECT_EQ(o.w.ctx->filter_mask, LUMO_FILTER_NONE | LUMO_FILTER_SUB);
    ASSERT_NE(o.w.ctx->sub_row, nullptr);
    // The first byte of the Sub buffer is the filter type written ahead of the row, so it must
    // already be 1.
    EXPECT_EQ(o.w.ctx->sub_row[0], 1);

    // Only a previous-row filter asked for, and refused: None takes over.
    Out p;
    ASSERT_TRUE(guarded(p.w.ctx, [&] {
        lumo_set_IHDR(p.w.ctx, p.w.info, 8, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        // Sub does not need the row above, so starting with it leaves a later request for Up just
        // as impossible as starting with None.
        lumo_set_filter(p.w.ctx, 0, LUMO_FILTER_SUB);
        lumo_write_info(p.w.ctx, p.w.info);
        lumo_write_row(p.w.ctx, row.data());
        lumo_set_filter(p.w.ctx, 0, LUMO_FILTER_UP);
    }));
    EXPECT_EQ(p.w.ctx->filter_mask, LUMO_FILTER_NONE);
}

TEST(SetFilter, PreviousRowFiltersCanBeAddedWhenThePreviousRowIsKept) {
    Out o;
    Bytes rows(16);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = lumo_byte(i * 9);
    const Bytes got = write_filtered(o, rows, 8, 2, 8, 0, [&](lumo_structp ctx) {
        lumo_set_filter(ctx, 0, LUMO_FILTER_UP);
        // The status callback switches the filter between the two rows. Starting with Up means the
        // previous row is kept, so Paeth can be added without a warning.
        lumo_set_write_status_fn(ctx, [](lumo_structp c, lumo_uint_32, int) {
            lumo_set_filter(c, 0, LUMO_FILTER_PAETH);
        });
    });
    EXPECT_TRUE(o.w.msg.warnings.empty()) << o.w.msg.all_warnings();
    // Two rows of 8 bytes plus a filter byte each make 18, so the second filter byte is at index
    // 9.
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[9], 4);
}

// ---- lumo_set_filter_heuristics --------------------------------------------

TEST(FilterHeuristics, CreationLeavesUnweightedWithNeutralCosts) {
    Writer w;
    EXPECT_EQ(w.ctx->filter_heuristic, LUMO_FILTER_HEURISTIC_UNWEIGHTED);
    EXPECT_EQ(w.ctx->history_length, 0);
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(w.ctx->sum_costs[t], 8);
        EXPECT_EQ(w.ctx->bound_costs[t], 8);
    }
}

TEST(FilterHeuristics, FactorValues) {
    Writer w;
    lumo_structp ctx = w.ctx;
    const double weights[3] = {2.0, -1.0, 0.5};
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_UNWEIGHTED, 3, weights, nullptr);
    }));
    EXPECT_EQ(ctx->history_length, 0);  // unweighted keeps no history
    EXPECT_EQ(ctx->filter_history, nullptr);

    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 3, weights, nullptr);
    }));
    EXPECT_EQ(ctx->history_length, 3);
    EXPECT_EQ(ctx->filter_heuristic, LUMO_FILTER_HEURISTIC_WEIGHTED);
    // 0xFF marks a position with no row recorded yet. It equals no filter type, so the weight
    // there has no effect.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ctx->filter_history[j], 0xFF);
    EXPECT_EQ(ctx->sum_weights[0], 128);
    EXPECT_EQ(ctx->bound_weights[0], 512);
    EXPECT_EQ(ctx->sum_weights[1], 256);  // negative: neutral
    EXPECT_EQ(ctx->bound_weights[1], 256);
    EXPECT_EQ(ctx->sum_weights[2], 512);
    EXPECT_EQ(ctx->bound_weights[2], 128);
    for (int t = 0; t < 5; ++t) EXPECT_EQ(ctx->sum_costs[t], 8);

    const double costs[5] = {2.0, 0.5, -3.0, 1.0, 3.0};
    ctx->sum_costs[1] = 77;  // a cost below 1.0 must leave this alone
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 3, weights, costs);
    }));
    // Cost 3.0 gives 8 * 3 = 24 and 8 / 3 = 2.67, rounded to 3. Cost 0.5 leaves both entries as
    // they were, so the planted 77 survives and the bound stays 8.
    const uint16_t sum[5] = {16, 77, 8, 8, 24}, bound[5] = {4, 8, 8, 8, 3};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(ctx->sum_costs[t], sum[t]) << t;
        EXPECT_EQ(ctx->bound_costs[t], bound[t]) << t;
    }

    // An unknown method changes nothing.
    ASSERT_TRUE(guarded(ctx, [&] { lumo_set_filter_heuristics(ctx, 5, 0, nullptr, nullptr); }));
    EXPECT_TRUE(w.msg.has_warning("Unknown filter heuristic method"));
    EXPECT_EQ(ctx->history_length, 3);
    EXPECT_EQ(ctx->sum_costs[0], 16);
}

TEST(FilterHeuristics, FactorsOutsideSixteenBitsSaturate) {
    Writer w;
    lumo_structp ctx = w.ctx;
    // 0.0 counts as a weight, not as a missing one: 256 / 0 saturates to 65535 and 256 * 0 is 0.
    // 1000.0 goes the other way, with 0.256 rounding to 0 and 256000 saturating. 1/1024 would give
    // 262144.
    const double weights[3] = {0.0, 1000.0, 1.0 / 1024};
    const double costs[5] = {10000.0, 1.0, 1e300, 8191.0, 1.0};
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 3, weights, costs);
    }));
    EXPECT_EQ(ctx->sum_weights[0], 65535);
    EXPECT_EQ(ctx->bound_weights[0], 0);
    EXPECT_EQ(ctx->sum_weights[1], 0);
    EXPECT_EQ(ctx->bound_weights[1], 65535);
    EXPECT_EQ(ctx->sum_weights[2], 65535);
    EXPECT_EQ(ctx->sum_costs[0], 65535);
    EXPECT_EQ(ctx->bound_costs[0], 0);
    EXPECT_EQ(ctx->sum_costs[2], 65535);
    // 8191 * 8 = 65528 still fits in 16 bits, so it must come through exactly; 8192 would already
    // be too large.
    EXPECT_EQ(ctx->sum_costs[3], 65528);
}

TEST(FilterHeuristics, ALongerHistoryEnlargesTheArraysAndKeepsWhatWasRecorded) {
    Out o;
    lumo_structp ctx = o.w.ctx;
    const double two[2] = {1.0, 1.0};
    const double five[5] = {1.0, 2.0, 2.0, 2.0, 4.0};
    Bytes row(16, 0);
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, o.w.info, 16, 4, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_set_filter(ctx, 0, LUMO_FILTER_UP);
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 2, two, nullptr);
        lumo_write_info(ctx, o.w.info);
        lumo_write_row(ctx, row.data());
        // Called between rows, so the recorded choice has to survive the growth from two positions
        // to five.
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 5, five, nullptr);
    })) << o.w.msg.error;
    EXPECT_EQ(ctx->history_length, 5);
    // One row has been written with Up, so position 0 holds 2. The old second position and the
    // three new ones are still empty.
    const uint8_t history[5] = {2, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(ctx->filter_history[j], history[j]) << j;
    EXPECT_EQ(ctx->sum_weights[4], 64);
    EXPECT_EQ(ctx->bound_weights[4], 1024);
    // A shorter call afterwards uses the arrays it finds.
    ASSERT_TRUE(guarded(ctx, [&] {
        // five + 4 points at the last weight, 4.0, so the single position gets 256 / 4 = 64.
        lumo_set_filter_heuristics(ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 1, five + 4, nullptr);
        lumo_write_row(ctx, row.data());
    }));
    EXPECT_EQ(ctx->history_length, 1);
    EXPECT_EQ(ctx->filter_history[0], 2);
    EXPECT_EQ(ctx->sum_weights[0], 64);
}

// ---- the chooser ------------------------------------------------------------

TEST(FilterChoice, AllZeroRowTakesNoneAndARampTakesSub) {
    // On the zero row each filter sums to 0 and the tie goes to None. On the ramp Sub leaves 0 and
    // then 31 fives, a cost of 155. Paeth gives the same bytes because the row above is zero, and
    // loses the tie to the earlier Sub.
    Out o;
    Bytes rows(2 * 32, 0);
    for (int i = 0; i < 32; ++i) rows[32 + i] = lumo_byte(5 * i);  // a constant step
    const Bytes got = write_filtered(
        o, rows, 32, 2, 8, 0, [](lumo_structp ctx) { lumo_set_filter(ctx, 0, LUMO_FILTER_ALL); });
    ASSERT_EQ(got.size(), 66u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[33], 1);
}

// With zeros above, the Paeth predictor is always the left byte, so the filtered bytes match Sub.
// The filter byte must still say 4, since Paeth was the type asked for.
TEST(FilterChoice, PaethAloneOnAFirstRowEqualsSub) {
    const uint32_t w = 9;  // RGB: bpp 3
    const Bytes rows = pattern_bytes(3 * w * 2, 17);
    for (bool interlaced : {false, true}) {
        Out o;
        lumo_structp ctx = o.w.ctx;
        ASSERT_TRUE(guarded(ctx, [&] {
            lumo_set_IHDR(ctx, o.w.info, w, 2, 8, LUMO_COLOR_TYPE_RGB, interlaced,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
            lumo_set_filter(ctx, 0, LUMO_FILTER_PAETH);
            lumo_write_info(ctx, o.w.info);
            // The temporary vector of row pointers lives until the full call expression ends,
            // which is as long as lumo_write_image needs it here.
            lumo_write_image(ctx, std::vector<lumo_bytep>{const_cast<lumo_bytep>(rows.data()),
                                                          const_cast<lumo_bytep>(rows.data() + 27)}
                                      .data());
            lumo_write_end(ctx, o.w.info);
        })) << o.w.msg.error;
        const Bytes got = inflated_idat(written_chunks(o.out.data));
        const size_t n = 3 * w;
        Bytes sub(n);
        filter_row_ref(1, rows.data(), Bytes(n, 0).data(), sub.data(), n, 3);
        if (!interlaced) {
            ASSERT_EQ(got.size(), 2 * (n + 1));
            EXPECT_EQ(got[0], 4);
            EXPECT_EQ(Bytes(got.begin() + 1, got.begin() + 1 + long(n)), sub);
            EXPECT_EQ(got[n + 1], 4);
            Bytes paeth(n);
            filter_row_ref(4, rows.data() + n, rows.data(), paeth.data(), n, 3);
            // The second row's data starts at n + 2, after the first row and both filter bytes. It
            // has a real row above and is compared with true Paeth.
            EXPECT_EQ(Bytes(got.begin() + long(n) + 2, got.end()), paeth);
        } else {
            // Pass 0 holds pixels 0 and 8 of row 0: the first row of a pass
            // sees a zero row above, so Paeth equals Sub.
            const Bytes px = {rows[0], rows[1], rows[2], rows[24], rows[25], rows[26]};
            Bytes sub0(6);
            filter_row_ref(1, px.data(), Bytes(6, 0).data(), sub0.data(), 6, 3);
            EXPECT_EQ(got[0], 4);
            // Only the first 7 bytes are compared: the filter byte and the two RGB pixels of the
            // first pass.
            EXPECT_EQ(Bytes(got.begin() + 1, got.begin() + 7), sub0);
        }
    }
}

// One image and filter setup for the sum-based chooser. The number of weights is also the history
// length. costs is either empty or has five entries, one per filter type.
struct ChooserCase {
    const char *name;
    int depth, color_type;
    uint32_t width;
    lumo_byte mask;
    int heuristic;
    std::vector<double> weights;
    std::vector<double> costs;  // empty = none given
};

class ChooserMatchesReference : public ::testing::TestWithParam<ChooserCase> {};

TEST_P(ChooserMatchesReference, OnMixedRows) {
    const ChooserCase &c = GetParam();
    const unsigned pixel_bits = unsigned(c.depth * channels_of(c.color_type));
    const size_t n = row_bytes(c.width, pixel_bits);
    // Packed pixels smaller than a byte round up to 1, so the filters look back one whole byte:
    // 1-bit gray gives (1 + 7) / 8 = 1, and 16-bit RGBA gives 8.
    const unsigned bpp = (pixel_bits + 7) / 8;
    const uint32_t height = 48;
    // Noise, smooth ramps, flat stretches and repeats, so that every filter
    // wins somewhere and candidates are abandoned part-way.
    Bytes pixels(n * height);
    const Bytes noise = pattern_bytes(pixels.size(), 99);
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < n; ++i) {
            uint8_t v;
            // Cases 1 and 4 build on the row above. Row 0 falls in case 0, so y - 1 never goes
            // below zero.
            switch (y % 6) {
                case 0:
                    v = noise[y * n + i];
                    break;
                case 1:
                    v = uint8_t(pixels[(y - 1) * n + i] + 1);
                    break;  // Up
                case 2:
                    v = uint8_t((i / bpp) * 2 + y * 5);
                    break;  // Sub
                case 3:
                    v = (noise[y * n + i] & 7) == 0;
                    break;  // None
                case 4:
                    v = uint8_t(pixels[(y - 1) * n + i] + (noise[y * n + i] & 3));
                    break;
                default:
                    // Half noise and half ramp, so the running sum grows at different rates along
                    // the row.
                    v = uint8_t(i < n / 2 ? noise[y * n + i] : i * 7);
                    break;
            }
            pixels[y * n + i] = v;
        }

    Out o;
    Factors f;
    const Bytes got =
        write_filtered(o, pixels, c.width, height, c.depth, c.color_type, [&](lumo_structp ctx) {
            lumo_set_filter(ctx, 0, c.mask);
            lumo_set_filter_heuristics(ctx, c.heuristic, int(c.weights.size()),
                                       c.weights.empty() ? nullptr : c.weights.data(),
                                       c.costs.empty() ? nullptr : c.costs.data());
            // The reference uses the factors the library computed, so this test checks the choice
            // alone. The factor values have their own tests above.
            f = factors_of(ctx);
        });
    ASSERT_EQ(got.size(), height * (n + 1));
    // Starts with each position empty, as the library does. Unweighted cases get a zero-length
    // history, which choose_ref leaves alone.
    std::vector<int> history(f.weighted ? c.weights.size() : 0, 0xFF);
    RefStats stats;
    Bytes zero(n, 0), expect(n);
    int used[5] = {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels.data() + y * n;
        const uint8_t *prev = y ? row - n : zero.data();
        const int want = choose_ref(c.mask, f, history, row, prev, n, bpp, &stats);
        ASSERT_EQ(got[y * (n + 1)], want) << "row " << y;
        filter_row_ref(want, row, prev, expect.data(), n, bpp);
        // A right filter byte does not prove right data, so the row's bytes are compared with the
        // reference filter as well.
        ASSERT_EQ(Bytes(got.begin() + long(y * (n + 1) + 1), got.begin() + long((y + 1) * (n + 1))),
                  expect)
            << "row " << y;
        ++used[want];
    }
    // Guards the test data: if some filter never won, agreement on it would prove nothing.
    // One-pixel rows are too short to promise that.
    if (c.mask == LUMO_FILTER_ALL && c.heuristic == LUMO_FILTER_HEURISTIC_UNWEIGHTED &&
        c.width > 1) {
        for (int t = 0; t < 5; ++t) EXPECT_GT(used[t], 0) << "filter " << t << " never chosen";
    }
    // The costs of this case include 1.5, whose bound factor is rounded down, so some rows must
    // turn on the early stop. A chooser that compared only full sums would then fail.
    if (std::string(c.name) == "weighted_rgb") {
        EXPECT_GT(stats.abandoned_though_cheaper, 0) << "the early stop never decided a row";
    }
}

// The cases cover pixel sizes from under a byte to 8 bytes, masks with and without None, single
// filters that skip the comparison, and weights or costs given alone. 77 RGBA pixels, for example,
// are 308 bytes, or 19 steps of sixteen and 4 over.
INSTANTIATE_TEST_SUITE_P(
    Write, ChooserMatchesReference,
    ::testing::Values(
        ChooserCase{"gray8", 8, 0, 300, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"rgb8", 8, 2, 301, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"rgba16", 16, 6, 75, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"gray1_bpp1", 1, 0, 1003, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"gray4_sub_paeth", 4, 0, 301, LUMO_FILTER_SUB | LUMO_FILTER_PAETH, 1, {}, {}},
        ChooserCase{"up_avg_no_none", 8, 4, 90, LUMO_FILTER_UP | LUMO_FILTER_AVG, 1, {}, {}},
        ChooserCase{"none_up", 8, 0, 100, LUMO_FILTER_NONE | LUMO_FILTER_UP, 1, {}, {}},
        ChooserCase{"tiny_rows", 8, 2, 1, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"weighted_rgb",
                    8,
                    2,
                    120,
                    LUMO_FILTER_ALL,
                    2,
                    {2.0, 1.0, 0.5},
                    {1.0, 1.5, 2.0, 1.0, 3.0}},
        ChooserCase{"weighted_gray", 8, 0, 257, LUMO_FILTER_ALL, 2, {0.25, 4.0}, {}},
        ChooserCase{
            "weighted_costs_only", 16, 0, 64, LUMO_FILTER_ALL, 2, {}, {4.0, 1.0, 1.0, 2.0, 1.0}},
        ChooserCase{"single_avg", 8, 2, 50, LUMO_FILTER_AVG, 1, {}, {}},
        // Widths that leave every remainder after sixteen-byte steps.
        ChooserCase{"rgba8", 8, 6, 77, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"rgb16", 16, 2, 45, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"gray_alpha8", 8, 4, 33, LUMO_FILTER_ALL, 1, {}, {}},
        ChooserCase{"single_paeth_rgba8", 8, 6, 21, LUMO_FILTER_PAETH, 1, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- choice by estimated compressed cost ---------------------------------------
//
// The references recompute each allowed candidate's cost from the rules:
// the order-0 entropy of its bytes (in 1/256 bits, truncated), or the bytes
// zlib (level 6, default strategy) makes of it, filter byte included, with
// the last 32 KiB of the rows chosen before as its dictionary.  Ties keep
// the earlier filter.

namespace {

// Computes n * log2(n) minus the sum of c * log2(c) over the byte counts. Two values appearing
// twice each give 8 - 4 = 4 bits, returned as 1024. A row of one repeated value costs 0. The
// filter byte at index 0 is not counted, and at least one row byte is needed.
uint64_t entropy_ref(const Bytes &cand) {
    uint32_t count[256] = {};
    for (size_t i = 1; i < cand.size(); ++i) ++count[cand[i]];
    const double n = double(cand.size() - 1);
    double bits = n * std::log2(n);
    for (uint32_t c : count)
        if (c > 1) bits -= double(c) * std::log2(double(c));
    return uint64_t(bits * 256.0);
}

uint64_t deflate_ref(const Bytes &cand, const Bytes &window) {
    // Zeroing the stream leaves the allocator fields null, which makes zlib use its default
    // allocators.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The dictionary has to be set after deflateInit2 and before the first deflate call. The first
    // row has no history and goes without one.
    if (!window.empty()) deflateSetDictionary(&z, window.data(), uInt(window.size()));
    // The buffer holds the worst case, so a single deflate call with Z_FINISH must reach
    // Z_STREAM_END.
    Bytes out(deflateBound(&z, uLong(cand.size())) + 64);
    z.next_in = const_cast<Bytef *>(cand.data());
    z.avail_in = uInt(cand.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The total includes the zlib header and checksum. They take the same space for each candidate
    // of a row, so they do not affect which one wins.
    const uint64_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

struct CostCase {
    const char *name;
    int heuristic;
    int depth, color_type;
    uint32_t width;
    lumo_byte mask;
};

class CostChoiceMatchesReference : public ::testing::TestWithParam<CostCase> {};

}  // namespace

TEST_P(CostChoiceMatchesReference, OnMixedRows) {
    const CostCase &c = GetParam();
    const unsigned pixel_bits = unsigned(c.depth * channels_of(c.color_type));
    const size_t n = row_bytes(c.width, pixel_bits);
    const unsigned bpp = (pixel_bits + 7) / 8;
    const uint32_t height = 40;
    // Ramps (Sub), repeats with a drift (Up), noise and flat rows, and rows
    // long enough that the dictionary window slides.
    const Bytes noise = pattern_bytes(n * height, 7);
    Bytes pixels(n * height);
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < n; ++i) {
            uint8_t &v = pixels[y * n + i];
            // Row 0 is a ramp, so the drift case always has a row above it to copy from.
            switch (y % 4) {
                case 0: v = uint8_t((i / bpp) * 3 + y); break;
                case 1: v = uint8_t(pixels[(y - 1) * n + i] + (noise[y * n + i] & 1)); break;
                case 2: v = noise[y * n + i]; break;
                default: v = (noise[y * n + i] & 15) == 0; break;
            }
        }
    Out o;
    const Bytes got =
        write_filtered(o, pixels, c.width, height, c.depth, c.color_type, [&](lumo_structp ctx) {
            lumo_set_filter(ctx, 0, c.mask);
            lumo_set_filter_heuristics(ctx, c.heuristic, 0, nullptr, nullptr);
        });
    ASSERT_EQ(got.size(), height * (n + 1));
    static const uint8_t bit[5] = {LUMO_FILTER_NONE, LUMO_FILTER_SUB, LUMO_FILTER_UP,
                                   LUMO_FILTER_AVG, LUMO_FILTER_PAETH};
    Bytes zero(n, 0), window;
    int used[5] = {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels.data() + y * n;
        const uint8_t *prev = y ? row - n : zero.data();
        // Starts at the largest value, so the first allowed candidate is always taken and chosen
        // is never left empty.
        uint64_t best = ~uint64_t(0);
        Bytes chosen;
        for (int t = 0; t < 5; ++t) {
            if (!(c.mask & bit[t])) continue;
            // Fills the buffer with t to set the filter byte; the n bytes after it are then
            // overwritten with the filtered row.
            Bytes cand(n + 1, uint8_t(t));
            filter_row_ref(t, row, prev, cand.data() + 1, n, bpp);
            const uint64_t cost = c.heuristic == LUMO_FILTER_HEURISTIC_ENTROPY
                                      ? entropy_ref(cand)
                                      : deflate_ref(cand, window);
            if (cost < best) best = cost, chosen = cand;
        }
        ASSERT_EQ(Bytes(got.begin() + long(y * (n + 1)), got.begin() + long((y + 1) * (n + 1))),
                  chosen)
            << "row " << y;
        ++used[chosen[0]];
        // The window takes the chosen row with its filter byte, as it appears in the stream, and
        // keeps the newest 32768 bytes. At 1500 pixels of 16-bit RGB a row is 9001 bytes, so the
        // fourth row brings it to 36004 and the oldest 3236 are dropped.
        window.insert(window.end(), chosen.begin(), chosen.end());
        if (window.size() > 32768) window.erase(window.begin(), window.end() - 32768);
    }
    // The ramps cost nothing under Sub.
    if (c.mask == LUMO_FILTER_ALL) {
        // A quarter of the 40 rows are ramps, so at least 9 of those 10 choices must be Sub. This
        // keeps the comparison from passing on data where Sub hardly wins.
        EXPECT_GE(used[1], int(height / 4) - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Write, CostChoiceMatchesReference,
    ::testing::Values(CostCase{"entropy_rgb8", LUMO_FILTER_HEURISTIC_ENTROPY, 8, 2, 301, LUMO_FILTER_ALL},
                      CostCase{"entropy_gray4_up_paeth", LUMO_FILTER_HEURISTIC_ENTROPY, 4, 0, 300,
                               LUMO_FILTER_UP | LUMO_FILTER_PAETH},
                      CostCase{"deflate_rgba8", LUMO_FILTER_HEURISTIC_DEFLATE, 8, 6, 77, LUMO_FILTER_ALL},
                      CostCase{"deflate_wide_window_slides", LUMO_FILTER_HEURISTIC_DEFLATE, 16, 2,
                               1500, LUMO_FILTER_ALL},
                      CostCase{"deflate_sub_none", LUMO_FILTER_HEURISTIC_DEFLATE, 8, 0, 90,
                               LUMO_FILTER_SUB | LUMO_FILTER_NONE}),
    [](const auto &info) { return std::string(info.param.name); });

// An interlaced image's later passes are wider than its first: the
// estimate's buffers are sized for the widest row, and the result decodes.
TEST(CostChoice, InterlacedRoundTrips) {
    for (int heuristic : {LUMO_FILTER_HEURISTIC_ENTROPY, LUMO_FILTER_HEURISTIC_DEFLATE}) {
        // 37 pixels give a first pass of 5 pixels, or 15 bytes, and a last pass of 37 pixels, or
        // 111 bytes. A buffer sized from the first pass would be too small.
        const uint32_t w = 37, h = 29;
        const Bytes rows = pattern_bytes(size_t(w) * 3 * h, 5);
        Out o;
        lumo_structp ctx = o.w.ctx;
        std::vector<lumo_bytep> ptrs;
        // The pointers refer into rows, which must outlive the write.
        for (uint32_t y = 0; y < h; ++y) ptrs.push_back(const_cast<lumo_bytep>(rows.data()) + y * w * 3);
        ASSERT_TRUE(guarded(ctx, [&] {
            lumo_set_IHDR(ctx, o.w.info, w, h, 8, LUMO_COLOR_TYPE_RGB, LUMO_INTERLACE_ADAM7,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
            lumo_set_filter(ctx, 0, LUMO_FILTER_ALL);
            lumo_set_filter_heuristics(ctx, heuristic, 0, nullptr, nullptr);
            lumo_write_info(ctx, o.w.info);
            lumo_write_image(ctx, ptrs.data());
            lumo_write_end(ctx, o.w.info);
        })) << o.w.msg.error;
        const RawImage back = decode_lumo(o.out.data);
        ASSERT_TRUE(back.ok) << back.error;
        // Only the decoded pixels are compared, so this checks that the stream is consistent, not
        // which filters were picked.
        EXPECT_EQ(back.pixels, rows) << heuristic;
    }
}
