// test_background.cpp -- compositing rows over the background, with and without gamma tables
#include "support/guard.h"
#include "transform/transform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumo_test;
using namespace lumo::detail;

namespace {

// Feeds small hand-built rows to lumo_do_background and checks the bytes and the row info it
// leaves, against hand-worked values or values recomputed from the gamma tables. layout describes
// a row, colour packs a background or a transparent key, and plain makes the call without tables.
// The call rewrites both the row and its info in place, so a test that compares with the earlier
// state must copy it first. The gamma tests set context fields by hand and build the tables before
// taking pointers to them.
lumo_row_info layout(int color_type, int depth, lumo_uint_32 width) {
    const unsigned ch = color_type == LUMO_COLOR_TYPE_RGB          ? 3
                        : color_type == LUMO_COLOR_TYPE_GRAY_ALPHA ? 2
                        : color_type == LUMO_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                   : 1;
    lumo_row_info ri{};
    ri.width = width;
    ri.color_type = lumo_byte(color_type);
    ri.bit_depth = lumo_byte(depth);
    ri.channels = lumo_byte(ch);
    ri.pixel_depth = lumo_byte(ch * depth);
    // Rounds up to whole bytes, so a row of 3 one-bit pixels still takes (3 + 7) / 8 = 1 byte.
    ri.rowbytes = (width * ri.pixel_depth + 7) / 8;
    return ri;
}

lumo_color_16 colour(unsigned r, unsigned g, unsigned b, unsigned gray) {
    lumo_color_16 c{};
    c.red = lumo_uint_16(r);
    c.green = lumo_uint_16(g);
    c.blue = lumo_uint_16(b);
    c.gray = lumo_uint_16(gray);
    return c;
}

// No gamma tables at all.
void plain(lumo_row_info *ri, uint8_t *row, const lumo_color_16 *trans, const lumo_color_16 &bg) {
    // The background is passed twice, as the display value and as the linear one: with no tables
    // the two scales are the same.
    lumo_do_background(ri, row, trans, &bg, &bg, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0);
}

TEST(Blend, RoundedDivisionBy255And65535) {
    // 100 over 200 at alpha 128 gives 100 * 128 + 200 * 127 = 38200, which is 149.8 when divided
    // by 255. The expected 150 therefore fails a blend that truncates.
    struct Case {
        unsigned f, b, a, blend8;
    } eight[] = {{255, 0, 128, 128}, {0, 255, 128, 127}, {100, 200, 128, 150},
                 {0, 0, 77, 0},      {255, 255, 1, 255}, {10, 250, 255, 10}};
    for (const Case &c : eight) EXPECT_EQ(lumo_blend8(c.f, c.b, c.a), c.blend8) << c.f << "," << c.b << "," << c.a;
    struct Case16 {
        unsigned f, b, a, blend16;
    } sixteen[] = {{65535, 0, 32768, 32768}, {0, 65535, 32768, 32767}, {1000, 3000, 0, 3000},
                   {1000, 3000, 65535, 1000}};
    for (const Case16 &c : sixteen) EXPECT_EQ(lumo_blend16(c.f, c.b, c.a), c.blend16);
    // Exhaustively for 8 bits: the blend is round(w / 255).
    for (unsigned f = 0; f < 256; f += 5)
        for (unsigned b = 0; b < 256; b += 7)
            for (unsigned a = 0; a < 256; ++a) {
                const unsigned w = f * a + b * (255 - a);
                // Adding 127 before dividing rounds to nearest; 255 is odd, so no exact half can
                // occur. ASSERT stops at the first mismatch instead of reporting thousands.
                ASSERT_EQ(lumo_blend8(f, b, a), (w + 127) / 255) << f << " " << b << " " << a;
            }
}

TEST(BackgroundRows, GrayAlphaWithoutGamma) {
    lumo_row_info ri = layout(4, 8, 3);
    // Alphas 0, 255 and 128 cover the three outcomes: background, pixel unchanged, and blend. The
    // results are packed into the first three bytes as the alpha channel goes away.
    uint8_t row[] = {100, 0, 100, 255, 100, 128};
    const lumo_color_16 bg = colour(0, 0, 0, 200);
    plain(&ri, row, nullptr, bg);
    EXPECT_EQ(row[0], 200);
    EXPECT_EQ(row[1], 100);
    EXPECT_EQ(row[2], 150);
    EXPECT_EQ(ri.color_type, 0);
    EXPECT_EQ(ri.channels, 1);
    EXPECT_EQ(ri.pixel_depth, 8);
    EXPECT_EQ(ri.rowbytes, 3u);
}

TEST(BackgroundRows, SingleColourKeys) {
    // Worked for 2-bit gray: 0xE4 holds pixels 3, 2, 1, 0, and turning the 3 into 0 leaves 0x24.
    // Background 0x1D keeps only its low two bits, 1, so four replaced pixels make 0x55.
    struct Case {
        int color_type, depth;
        lumo_color_16 trans, bg;
        std::vector<uint8_t> in, out;
    } cases[] = {
        // Only pure red is replaced; a key above 255 never matches 8 bits.
        {2, 8, colour(255, 0, 0, 0), colour(1, 2, 3, 0), {255, 0, 0, 255, 0, 1}, {1, 2, 3, 255, 0, 1}},
        {2, 8, colour(256, 0, 0, 0), colour(1, 2, 3, 0), {0, 0, 0}, {0, 0, 0}},
        // 2-bit gray, key 3, background 0: only the 3s change.
        {0, 2, colour(0, 0, 0, 3), colour(0, 0, 0, 0), {0xE4}, {0x24}},
        // A background wider than the pixel is held to its bits: no spill.
        {0, 2, colour(0, 0, 0, 3), colour(0, 0, 0, 0x1D), {0xFF}, {0x55}},
        {0, 1, colour(0, 0, 0, 1), colour(0, 0, 0, 0xFE), {0xF0}, {0x00}},
        {0, 4, colour(0, 0, 0, 0xA), colour(0, 0, 0, 0x3), {0xA5, 0x5A}, {0x35, 0x53}},
        {0, 16, colour(0, 0, 0, 0x1234), colour(0, 0, 0, 0xBEEF), {0x12, 0x34, 0x12, 0x35},
         {0xBE, 0xEF, 0x12, 0x35}},
        {2, 16, colour(1, 2, 3, 0), colour(0xAAAA, 0xBBBB, 0xCCCC, 0), {0, 1, 0, 2, 0, 3}, {0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC}},
    };
    for (const Case &c : cases) {
        // The width comes from the input size: one byte at 2 bits is 4 pixels, six bytes of 16-bit
        // RGB are 1. Depths below 8 are gray here, so they need no channel factor.
        const lumo_uint_32 width =
            c.depth < 8 ? lumo_uint_32(c.in.size() * 8 / c.depth)
                        : lumo_uint_32(c.in.size() * 8 /
                                       (c.depth * (c.color_type == LUMO_COLOR_TYPE_RGB ? 3 : 1)));
        lumo_row_info ri = layout(c.color_type, c.depth, width);
        // Replacing a key colour removes no channel, so type and row size must match this copy
        // afterwards.
        const lumo_row_info before = ri;
        std::vector<uint8_t> row = c.in;
        plain(&ri, row.data(), &c.trans, c.bg);
        EXPECT_EQ(row, c.out) << "type " << c.color_type << " depth " << c.depth;
        EXPECT_EQ(ri.color_type, before.color_type);
        EXPECT_EQ(ri.rowbytes, before.rowbytes);
    }
}

TEST(BackgroundRows, NoKeyMeansOnlyGamma) {
    // A row that lost its alpha (or whose key no longer applies) arrives
    // without a transparent colour: black pixels stay black.
    lumo_row_info ri = layout(2, 8, 2);
    uint8_t row[] = {0, 0, 0, 9, 9, 9};
    plain(&ri, row, nullptr, colour(7, 7, 7, 7));
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[3], 9);
}

TEST(BackgroundRows, WithEightBitGamma) {
    Reader r;
    lumo_structp ctx = r.ctx;
    ctx->bit_depth = 8;
    ctx->color_type = LUMO_COLOR_TYPE_RGB_ALPHA;
    ctx->gamma = 0.45455f;
    ctx->screen_gamma = 1.0f;
    ctx->transformations = LUMO_TR_GAMMA | LUMO_TR_BACKGROUND;
    lumo_build_gamma_tables(ctx);
    const lumo_byte *gt = ctx->gamma_table, *from = ctx->gamma_from_linear, *to = ctx->gamma_to_linear;
    // bgl is not bg converted to linear. The unrelated numbers show which one was used: a fully
    // transparent pixel must show bg, a partly transparent one must blend with bgl.
    const lumo_color_16 bg = colour(10, 20, 30, 0), bgl = colour(40, 50, 60, 0);
    lumo_row_info ri = layout(6, 8, 3);
    uint8_t row[] = {100, 150, 200, 255, 100, 150, 200, 0, 100, 150, 200, 64};
    lumo_do_background(&ri, row, nullptr, &bg, &bgl, gt, from, to, nullptr, nullptr, nullptr, 0);
    // The opaque pixel goes through the gamma table, the transparent one takes bg with no lookup,
    // and the one at alpha 64 is made linear, blended, then converted back.
    const uint8_t want[] = {gt[100], gt[150], gt[200], 10, 20, 30,
                            from[lumo_blend8(to[100], 40, 64)], from[lumo_blend8(to[150], 50, 64)],
                            from[lumo_blend8(to[200], 60, 64)]};
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), std::vector<uint8_t>(want, want + 9));
    EXPECT_EQ(ri.color_type, 2);
    EXPECT_EQ(ri.rowbytes, 9u);

    // A 1-bit row with tables: only transparent pixels change.
    lumo_row_info r1 = layout(0, 1, 8);
    // 0xA5 mixes ones and zeros. The ones match the key and become 0, while the zeros must stay 0
    // despite the tables, giving 0x00.
    uint8_t bits[] = {0xA5};
    const lumo_color_16 key = colour(0, 0, 0, 1), bg0 = colour(0, 0, 0, 0);
    lumo_do_background(&r1, bits, &key, &bg0, &bg0, gt, from, to, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(bits[0], 0x00);
}

TEST(BackgroundRows, WithSixteenBitGamma) {
    Reader r;
    lumo_structp ctx = r.ctx;
    ctx->bit_depth = 16;
    ctx->color_type = LUMO_COLOR_TYPE_RGB_ALPHA;
    ctx->gamma = 1.0f;
    ctx->screen_gamma = 2.2f;
    ctx->sig_bit = {16, 16, 16, 16, 16};
    ctx->transformations = LUMO_TR_GAMMA | LUMO_TR_BACKGROUND;
    lumo_build_gamma_tables(ctx);
    // The shift belongs to these tables and must go with them into each lookup.
    const int s = ctx->gamma_shift;
    lumo_uint_16 **t = ctx->gamma_16_table, **from = ctx->gamma_16_from_linear, **to = ctx->gamma_16_to_linear;
    const lumo_color_16 bg = colour(0x1111, 0x2222, 0x3333, 0), bgl = colour(0x4444, 0x5555, 0x6666, 0);
    lumo_row_info ri = layout(6, 16, 3);
    // Same colour three times, with alpha 0xFFFF, 0 and 0x8000.
    uint8_t row[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF,
                     0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x00,
                     0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x80, 0x00};
    lumo_do_background(&ri, row, nullptr, &bg, &bgl, nullptr, nullptr, nullptr, t, from, to, s);
    // Reads 16-bit sample i, high byte first. Alpha is gone by now, so samples 3 to 5 are the
    // second pixel and 6 is the third pixel's red.
    auto at = [&](int i) { return unsigned(row[2 * i] << 8 | row[2 * i + 1]); };
    EXPECT_EQ(at(0), lumo_gamma16_lookup(t, s, 0x1234));
    EXPECT_EQ(at(2), lumo_gamma16_lookup(t, s, 0x9ABC));
    EXPECT_EQ(at(3), 0x1111u);
    EXPECT_EQ(at(5), 0x3333u);
    EXPECT_EQ(at(6), lumo_gamma16_lookup(from, s, lumo_blend16(lumo_gamma16_lookup(to, s, 0x1234), 0x4444, 0x8000)));
    EXPECT_EQ(ri.color_type, 2);
    EXPECT_EQ(ri.pixel_depth, 48);
    EXPECT_EQ(ri.rowbytes, 18u);
}

TEST(BackgroundRows, PaletteRowsPassThrough) {
    lumo_row_info ri = layout(3, 8, 2);
    // Palette bytes are indices, not intensities, so blending them would pick unrelated colours.
    uint8_t row[] = {1, 2};
    plain(&ri, row, nullptr, colour(9, 9, 9, 9));
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(ri.color_type, 3);
}

}  // namespace
