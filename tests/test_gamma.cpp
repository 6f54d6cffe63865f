// test_gamma.cpp -- gamma table building and the gamma correction of rows
#include "support/guard.h"
#include "transform/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace lumo_test;
using namespace lumo::detail;

namespace {

// A read context with the header fields the table builder reads.
void prepare(lumo_structp ctx, int depth, int color_type, float file, float screen,
             lumo_uint_32 tr = LUMO_TR_GAMMA) {
    // Call this before lumo_build_gamma_tables, which works from these fields. It doesn't touch
    // sig_bit; tests of 16-bit tables that depend on it set it themselves.
    ctx->bit_depth = lumo_byte(depth);
    ctx->color_type = lumo_byte(color_type);
    ctx->gamma = file;
    ctx->screen_gamma = screen;
    ctx->transformations = tr;
}

// An entry is 255 * (i / 255)^(1 / (file * screen)), rounded. For file 1.0, screen 2.2 and i = 64
// that is 0.251^0.4545 = 0.5335, times 255 = 136.03, so 136. With file 0.45455 the product is
// about 1 and the entry equals its index.
TEST(GammaTables, EightBitEntries) {
    struct Case {
        float file, screen;
        int index, expected;
    } cases[] = {
        {1.0f, 2.2f, 0, 0},       {1.0f, 2.2f, 1, 21},      {1.0f, 2.2f, 64, 136},
        {1.0f, 2.2f, 128, 186},   {1.0f, 2.2f, 255, 255},   {0.45455f, 2.2f, 128, 128},
        {0.45455f, 0.0f, 77, 77},  // no screen gamma: identity
    };
    for (const Case &c : cases) {
        Reader r;
        prepare(r.ctx, 8, 2, c.file, c.screen);
        lumo_build_gamma_tables(r.ctx);
        ASSERT_NE(r.ctx->gamma_table, nullptr);
        EXPECT_EQ(r.ctx->gamma_table[c.index], c.expected) << c.file << " " << c.screen << " " << c.index;
        EXPECT_EQ(r.ctx->gamma_to_linear, nullptr);  // only for compositing and gray
    }
}

TEST(GammaTables, LinearTablesAndUnknownScreen) {
    Reader r;
    // The gray conversion is requested without LUMO_TR_GAMMA, and that alone has to bring the
    // linear tables.
    prepare(r.ctx, 8, 2, 0.5f, 0.0f, LUMO_TR_RGB_TO_GRAY_WARN);
    lumo_build_gamma_tables(r.ctx);
    ASSERT_NE(r.ctx->gamma_to_linear, nullptr);
    ASSERT_NE(r.ctx->gamma_from_linear, nullptr);
    for (int i : {0, 50, 128, 200, 255}) {
        // A file gamma of 0.5 gives the exponent 1 / 0.5 = 2 towards linear light: 128 becomes 64.
        // The way back uses 0.5: 128 becomes 181.
        EXPECT_EQ(r.ctx->gamma_to_linear[i], int(std::pow(i / 255.0, 2.0) * 255 + 0.5));
        // Without a screen gamma linear light goes back to the file encoding.
        EXPECT_EQ(r.ctx->gamma_from_linear[i], int(std::pow(i / 255.0, 0.5) * 255 + 0.5));
        // The linear-to-file table lies in the same block as gamma_to_linear, starting at this
        // offset. With no screen gamma it holds the same values as gamma_from_linear.
        EXPECT_EQ(r.ctx->gamma_to_linear[lumo_linear_to_file_offset + i],
                  int(std::pow(i / 255.0, 0.5) * 255 + 0.5));
    }
}

TEST(GammaTables, ZeroFileGammaBuildsNothing) {
    Reader r;
    prepare(r.ctx, 16, 0, 0.0f, 2.2f, LUMO_TR_GAMMA | LUMO_TR_BACKGROUND);
    lumo_build_gamma_tables(r.ctx);
    EXPECT_EQ(r.ctx->gamma_table, nullptr);
    EXPECT_EQ(r.ctx->gamma_16_table, nullptr);
}

// The shift is 16 minus the significant bits, or 0 when none are given. STRIP_16 raises it to at
// least 5, so 12 bits give 4 and then 5; the upper limit is 8.
TEST(GammaTables, SixteenBitShiftFollowsSignificantBits) {
    struct Case {
        int color_type, sbit;
        lumo_uint_32 tr;
        int shift;
    } cases[] = {
        {0, 16, LUMO_TR_GAMMA, 0},
        {2, 8, LUMO_TR_GAMMA, 8},
        {0, 0, LUMO_TR_GAMMA, 0},
        {0, 16, LUMO_TR_GAMMA | LUMO_TR_STRIP_16, 5},
        {2, 12, LUMO_TR_GAMMA | LUMO_TR_STRIP_16, 5},
        {2, 4, LUMO_TR_GAMMA | LUMO_TR_STRIP_16, 8},  // 16 - 4 = 12, limited to 8
    };
    for (const Case &c : cases) {
        Reader r;
        prepare(r.ctx, 16, c.color_type, 1.0f, 2.2f, c.tr);
        // All four channels get the same value, so the gray and the colour cases can share one
        // setup.
        r.ctx->sig_bit.gray = r.ctx->sig_bit.red = r.ctx->sig_bit.green = r.ctx->sig_bit.blue =
            lumo_byte(c.sbit);
        lumo_build_gamma_tables(r.ctx);
        EXPECT_EQ(r.ctx->gamma_shift, c.shift);
        // At 16 bits only the two-level table is built, so code that corrects a row must choose
        // the table by its depth.
        EXPECT_EQ(r.ctx->gamma_table, nullptr);
        ASSERT_NE(r.ctx->gamma_16_table, nullptr);
    }
}

double corrected16(unsigned v, double e) { return std::pow(v / 65535.0, e) * 65535.0; }

TEST(GammaTables, SixteenBitDirectFormIsFullPrecision) {
    Reader r;
    prepare(r.ctx, 16, 0, 1.0f, 2.2f, LUMO_TR_GAMMA | LUMO_TR_BACKGROUND);
    r.ctx->sig_bit.gray = 16;
    lumo_build_gamma_tables(r.ctx);
    ASSERT_EQ(r.ctx->gamma_shift, 0);
    // double(2.2f) is the value the context really holds. The literal 2.2 differs slightly, and an
    // exact comparison could then fail by rounding.
    const double e = 1.0 / (1.0 * double(2.2f));
    for (unsigned v : {0u, 1u, 0x1234u, 0x8000u, 0xABCDu, 0xFFFFu}) {
        // With a shift of 0 the low byte picks the subtable and the high byte the entry: 0x1234 is
        // found at [0x34][0x12].
        const unsigned got = r.ctx->gamma_16_table[v & 0xFF][v >> 8];
        EXPECT_EQ(got, unsigned(corrected16(v, e) + 0.5)) << v;
    }
    // Compositing alone does not reduce the table to 8-bit values.
    unsigned both_equal = 0;
    for (unsigned v = 0; v < 65536; v += 97) {
        const unsigned got = r.ctx->gamma_16_table[v & 0xFF][v >> 8];
        // An 8-bit value repeated in both bytes would make all 676 samples count. Full 16-bit
        // values have equal bytes only by chance, about one in 256, hence the small limit below.
        both_equal += (got >> 8) == (got & 0xFF);
    }
    EXPECT_LT(both_equal, 20u);
}

TEST(GammaTables, StrippingFillsEightBitValuesByInversion) {
    Reader r;
    prepare(r.ctx, 16, 0, 1.0f, 2.2f, LUMO_TR_GAMMA | LUMO_TR_STRIP_16);
    r.ctx->sig_bit.gray = 16;
    lumo_build_gamma_tables(r.ctx);
    ASSERT_EQ(r.ctx->gamma_shift, 5);
    const double e = 1.0 / double(2.2f);
    for (unsigned v = 0; v < 65536; v += 251) {
        const unsigned got = lumo_gamma16_lookup(r.ctx->gamma_16_table, 5, v);
        // The 8-bit result is stored in both bytes, so taking the high byte alone gives the
        // stripped sample.
        EXPECT_EQ(got >> 8, got & 0xFF);
        // The 8-bit value is the corrected sample rounded, within the
        // table's resolution of 2^5 samples.
        const double want = std::pow(v / 65535.0, e) * 255.0;
        EXPECT_NEAR(double(got >> 8), want, 1.5) << v;
    }
}

TEST(GammaTables, SmallShiftsStayInRangeAndMonotonic) {
    for (int sbit : {15, 14}) {  // gamma_shift 1 and 2
        Reader r;
        prepare(r.ctx, 16, 0, 1.0f, 1.0f, LUMO_TR_GAMMA);  // e = 1: the table is the sample
        r.ctx->sig_bit.gray = lumo_byte(sbit);
        lumo_build_gamma_tables(r.ctx);
        const int s = r.ctx->gamma_shift;
        // Below 16 significant bits and without STRIP_16, the shift is the plain difference: 15
        // bits give 1, 14 give 2.
        ASSERT_EQ(s, 16 - sbit);
        unsigned prev = 0;
        // Every sample is visited, because a fault where one subtable gives way to the next could
        // fall between wider steps.
        for (unsigned v = 0; v < 65536; ++v) {
            const unsigned got = lumo_gamma16_lookup(r.ctx->gamma_16_table, s, v);
            ASSERT_GE(got, prev) << "shift " << s << " sample " << v;
            ASSERT_NEAR(double(got), double(v), 8.0) << "shift " << s;
            prev = got;
        }
        // prev now holds the result for sample 65535: full white has to stay exact, although the
        // loop allows a difference of 8 elsewhere.
        EXPECT_EQ(prev, 65535u);
    }
}

TEST(GammaTables, NonsenseGammaGivesTablesWithoutUndefinedArithmetic) {
    // A negative gamma makes the power of 0 infinite, the tiny and huge ones give extreme
    // exponents, and NaN spreads through the arithmetic. Converting such results to an integer
    // without a range check is undefined in C++. No table contents are asserted here, only that
    // the builds return.
    for (float g : {-1.0f, 1e-30f, 1e30f, std::nanf("")}) {
        Reader r;
        prepare(r.ctx, 16, 0, g, 2.2f, LUMO_TR_GAMMA | LUMO_TR_STRIP_16 | LUMO_TR_BACKGROUND);
        lumo_build_gamma_tables(r.ctx);
        Reader r8;
        prepare(r8.ctx, 8, 0, g, 2.2f, LUMO_TR_GAMMA | LUMO_TR_BACKGROUND);
        lumo_build_gamma_tables(r8.ctx);
    }
}

// One packed row before and after correction. Both vectors have the same length, since the
// correction works in place.
struct RowCase {
    int color_type, depth;
    std::vector<uint8_t> in, out;
};

TEST(GammaRows, EveryLayout) {
    Reader r;
    // This one 8-bit table serves every layout below, since samples of fewer bits are scaled up to
    // 8 bits to index it.
    prepare(r.ctx, 8, 0, 1.0f, 2.2f);
    lumo_build_gamma_tables(r.ctx);
    const lumo_byte *t = r.ctx->gamma_table;
    // Expected bytes come from the table itself, so the cases check which bytes are replaced, not
    // the gamma values.
    const uint8_t t64 = t[64], t128 = t[128], t1 = t[1];
    // Alpha bytes, 1-bit gray and palette indices stay as they are. For 2-bit gray, 0x1B holds the
    // samples 0, 1, 2, 3; times 85 they index t[0], t[85], t[170] and t[255], and the top two bits
    // of each go back into place.
    const RowCase cases[] = {
        {2, 8, {64, 128, 1, 0, 255, 64}, {t64, t128, t1, 0, 255, t64}},
        {6, 8, {64, 128, 1, 7, 128, 128, 128, 128}, {t64, t128, t1, 7, t128, t128, t128, 128}},
        {4, 8, {64, 64, 128, 1}, {t64, 64, t128, 1}},
        {0, 8, {1, 64}, {t1, t64}},
        // 4 bits: 15 -> top nibble of t[255]; 4 -> top nibble of t[68]
        {0, 4, {0xF4}, {uint8_t((t[255] & 0xF0) | (t[68] >> 4))}},
        {0, 2, {0x1B}, {uint8_t(((t[0] >> 6) << 6) | ((t[85] >> 6) << 4) | ((t[170] >> 6) << 2) | (t[255] >> 6))}},
        {0, 1, {0x5A}, {0x5A}},
        {3, 8, {1, 64}, {1, 64}},
    };
    for (const RowCase &c : cases) {
        const unsigned ch = c.color_type == LUMO_COLOR_TYPE_RGB          ? 3
                            : c.color_type == LUMO_COLOR_TYPE_GRAY_ALPHA ? 2
                            : c.color_type == LUMO_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                         : 1;
        lumo_row_info ri{};
        ri.color_type = lumo_byte(c.color_type);
        ri.bit_depth = lumo_byte(c.depth);
        ri.channels = lumo_byte(ch);
        ri.pixel_depth = lumo_byte(ch * c.depth);
        ri.rowbytes = lumo_uint_32(c.in.size());
        // Derived from the bytes: 6 bytes of 24-bit pixels are 2 pixels, and one byte of 4-bit
        // gray is also 2.
        ri.width = lumo_uint_32(c.in.size() * 8 / ri.pixel_depth);
        std::vector<uint8_t> row = c.in;
        lumo_do_gamma(&ri, row.data(), t, nullptr, 0);
        EXPECT_EQ(row, c.out) << "type " << c.color_type << " depth " << c.depth;
    }
}

TEST(GammaRows, SixteenBitSamplesHighByteFirst) {
    Reader r;
    prepare(r.ctx, 16, 4, 1.0f, 2.2f);
    // Sixteen significant bits give a shift of 0, which the lumo_do_gamma call and the direct
    // table lookup below both rely on.
    r.ctx->sig_bit.gray = 16;
    lumo_build_gamma_tables(r.ctx);
    lumo_uint_16 **t = r.ctx->gamma_16_table;
    // One gray and alpha pixel: 4 bytes, 16 bits a sample, 2 channels, 32 bits in all.
    lumo_row_info ri{1, 4, 4, 16, 2, 32};
    uint8_t row[4] = {0x12, 0x34, 0x80, 0x00};
    lumo_do_gamma(&ri, row, nullptr, t, 0);
    const unsigned g = t[0x34][0x12];
    EXPECT_EQ(row[0], g >> 8);
    EXPECT_EQ(row[1], g & 0xFF);
    EXPECT_EQ(row[2], 0x80);  // alpha unchanged
    EXPECT_EQ(row[3], 0x00);
}

}  // namespace
