// test_rgb_to_gray.cpp -- colour to gray: the weighted sum, linear light, and the reporting rule
#include "support/colour_decode.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "transform/transform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace lumo_test;
using namespace lumo::detail;

namespace {

// Builds a row record whose fields agree with each other, as the transformation updates them in
// place. Gray and palette types fall through to 1 channel. For example, 2 RGBA pixels at 16 bits
// give 64 bits per pixel and 16 bytes per row.
lumo_row_info layout(int color_type, int depth, lumo_uint_32 width) {
    const unsigned ch = color_type == LUMO_COLOR_TYPE_RGB          ? 3
                        : color_type == LUMO_COLOR_TYPE_GRAY_ALPHA ? 2
                        : color_type == LUMO_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                   : 1;
    return lumo_row_info{width, (width * ch * depth + 7) / 8, lumo_byte(color_type), lumo_byte(depth),
                         lumo_byte(ch), lumo_byte(ch * depth)};
}

// The three weights add up to 32768, the divisor of the 15-bit shift, so a pixel with equal
// samples keeps its value exactly. They are written directly because these tests bypass the
// setter.
void default_weights(lumo_structp ctx) {
    ctx->rgb_to_gray_red_coeff = 6968;
    ctx->rgb_to_gray_green_coeff = 23434;
    ctx->rgb_to_gray_blue_coeff = 2366;
}

TEST(RgbToGray, DefaultWeightsWithoutGamma) {
    struct Case {
        uint8_t r, g, b, gray;
        bool reported;
    } cases[] = {{255, 0, 0, 54, true},     {0, 255, 0, 182, true}, {0, 0, 255, 18, true},
                 {200, 100, 50, 117, true}, {255, 255, 254, 254, true}, {77, 77, 77, 77, false}};
    // The expected grays are weighted sums rounded down: for 200, 100, 50 it is (1393600 + 2343400
    // + 118300) >> 15 = 117. A difference of 1 in a single channel is already enough to be
    // reported, as 255, 255, 254 shows.
    for (const Case &c : cases) {
        Reader r;
        default_weights(r.ctx);
        lumo_row_info ri = layout(2, 8, 1);
        uint8_t row[3] = {c.r, c.g, c.b};
        EXPECT_EQ(lumo_do_rgb_to_gray(r.ctx, &ri, row), c.reported ? 1 : 0);
        EXPECT_EQ(row[0], c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(ri.color_type, 0);
        EXPECT_EQ(ri.channels, 1);
        EXPECT_EQ(ri.rowbytes, 1u);
    }
}

TEST(RgbToGray, AlphaAndSixteenBitAndCustomWeights) {
    Reader r;
    default_weights(r.ctx);
    lumo_row_info ri = layout(6, 16, 2);
    // Two RGBA pixels, high byte first: a gray one with alpha 0xABCD and a red one with alpha
    // 0x1234. The gray pixel passes unchanged, and the red one becomes 6968 * 65535 >> 15 = 13935,
    // or 0x366F. Each alpha moves up to sit right behind its gray sample.
    uint8_t row[] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xAB, 0xCD, 0xFF, 0xFF, 0, 0, 0, 0, 0x12, 0x34};
    EXPECT_EQ(lumo_do_rgb_to_gray(r.ctx, &ri, row), 1);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
              (std::vector<uint8_t>{0x11, 0x11, 0xAB, 0xCD, uint8_t((6968u * 65535 >> 15) >> 8),
                                    uint8_t(6968u * 65535 >> 15), 0x12, 0x34}));
    EXPECT_EQ(ri.color_type, 4);
    EXPECT_EQ(ri.pixel_depth, 32);

    // Blue only.
    r.ctx->rgb_to_gray_red_coeff = 0;
    r.ctx->rgb_to_gray_green_coeff = 0;
    // The full weight of 32768 on blue makes the result the blue sample itself, 30 * 32768 >> 15 =
    // 30.
    r.ctx->rgb_to_gray_blue_coeff = 32768;
    lumo_row_info r8 = layout(2, 8, 1);
    uint8_t px[] = {10, 20, 30};
    lumo_do_rgb_to_gray(r.ctx, &r8, px);
    EXPECT_EQ(px[0], 30);

    // Gray and palette rows are left alone.
    lumo_row_info g = layout(0, 8, 3);
    uint8_t gray[] = {1, 2, 3};
    EXPECT_EQ(lumo_do_rgb_to_gray(r.ctx, &g, gray), 0);
    EXPECT_EQ(g.color_type, 0);
}

TEST(RgbToGray, LinearTables) {
    Reader r;
    lumo_structp ctx = r.ctx;
    default_weights(ctx);
    ctx->bit_depth = 8;
    ctx->color_type = LUMO_COLOR_TYPE_RGB;
    ctx->gamma = 0.45455f;
    ctx->transformations = LUMO_TR_RGB_TO_GRAY;
    // The tables depend on the gamma, colour type, depth and requests set above, so the build has
    // to come after them.
    lumo_build_gamma_tables(ctx);
    const lumo_byte *to = ctx->gamma_to_linear, *from = ctx->gamma_from_linear;
    // Two file values that share a linear value: not reported, blue kept.
    int a = -1;
    // Near black the linear curve is so flat that neighbouring file values round to the same
    // linear value; the loop stops at the first such pair. The bound of 255 keeps v + 1 inside the
    // table.
    for (int v = 1; v < 255 && a < 0; ++v)
        if (to[v] == to[v + 1]) a = v;
    ASSERT_GE(a, 0);
    lumo_row_info ri = layout(2, 8, 2);
    // The first pixel differs in the file but not in linear light, so it must not count as colour.
    // The return value of 1 therefore comes from the second pixel, whose red of 200 stands out.
    uint8_t row[] = {uint8_t(a), uint8_t(a + 1), uint8_t(a), 200, 10, 10};
    EXPECT_EQ(lumo_do_rgb_to_gray(ctx, &ri, row), 1);
    EXPECT_EQ(row[0], a);
    // The weights apply to linear values, and the sum is then mapped back to file values.
    EXPECT_EQ(row[1], from[(6968u * to[200] + 23434u * to[10] + 2366u * to[10]) >> 15]);
    // In an RGBA row the equal pixel still makes the round trip.
    lumo_row_info ra = layout(6, 8, 1);
    uint8_t rgba[] = {100, 100, 100, 7};
    EXPECT_EQ(lumo_do_rgb_to_gray(ctx, &ra, rgba), 0);
    EXPECT_EQ(rgba[0], from[to[100]]);
    // Alpha is not a light value, so it must bypass both tables.
    EXPECT_EQ(rgba[1], 7);
}

TEST(RgbToGray, StatusGetter) {
    // A null context is accepted and reads as no colour found, the same answer a new context
    // gives.
    EXPECT_EQ(lumo_get_rgb_to_gray_status(nullptr), 0);
    Reader r;
    EXPECT_EQ(lumo_get_rgb_to_gray_status(r.ctx), 0);
}

// An 8-bit RGB image of one row: gray pixels, then colour pixels.
Bytes rgb_image(const Bytes &pixels, bool with_gama) {
    PngBuilder b;
    b.ihdr(uint32_t(pixels.size() / 3), 1, 8, 2);
    // gAMA counts in units of 1/100000, so 100000 means a gamma of 1.0. The chunk has to come
    // before the image data.
    if (with_gama) b.chunk("gAMA", be32(100000));  // linear file
    b.idat(unfiltered_rows(pixels, pixels.size())).iend();
    return b.bytes();
}

TEST(RgbToGrayPipeline, ReportingRule) {
    struct Case {
        int action;
        bool error, warning;
    } cases[] = {{LUMO_GRAY_ACTION_NONE, false, false},
                 {LUMO_GRAY_ACTION_WARN, false, true},
                 {LUMO_GRAY_ACTION_ERROR, true, false}};
    for (const Case &c : cases) {
        // One gray pixel followed by one colour pixel, so the row contains exactly one pixel to
        // report.
        const Bytes png = rgb_image({9, 9, 9, 5, 6, 7}, false);
        lumo_byte status = 0;
        const Decoded d = decode_png(png, [&](lumo_structp ctx, lumo_infop) {
            lumo_set_rgb_to_gray_fixed(ctx, c.action, -1, -1);
            lumo_set_interlace_handling(ctx);  // any other request alongside
            // Read during set-up, before any row has been converted, so it must still be 0
            // whatever the action.
            status = lumo_get_rgb_to_gray_status(ctx);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(d.msg.errored, c.error) << c.action;
        EXPECT_EQ(d.msg.has_warning("lumo_do_rgb_to_gray found nongray pixel"), c.warning)
            << c.action;
        if (c.error) {
            EXPECT_EQ(d.msg.error, "lumo_do_rgb_to_gray found nongray pixel");
        }
        // Checked even for the action that ends in an error, because the gray layout is announced
        // before the first row is converted.
        EXPECT_EQ(d.color_type, 0);
    }
}

TEST(RgbToGrayPipeline, EveryPixelGammaCorrectedOnce) {
    // A linear file shown on a 2.2 display: a gray pixel v becomes
    // table(v); a colour pixel whose weighted sum is v must come out the
    // same, not corrected a second time.
    Bytes px;
    const auto add = [&px](unsigned r, unsigned g, unsigned b) {
        px.push_back(uint8_t(r));
        px.push_back(uint8_t(g));
        px.push_back(uint8_t(b));
    };
    // Output pixels 0 to 3 come from these grays and 4 to 7 from the colours below, which is why
    // the check pairs pixel i with 4 + i.
    for (unsigned v : {40u, 90u, 160u, 230u}) add(v, v, v);
    // (v + 10, v, v - 10) weighs to about v in linear light (the file is linear).
    for (unsigned v : {40u, 90u, 160u, 230u}) add(v + 10, v, v - 10);
    const Decoded d = decode_png(rgb_image(px, true), [](lumo_structp ctx, lumo_infop) {
        lumo_set_rgb_to_gray(ctx, LUMO_GRAY_ACTION_NONE, -1, -1);
        lumo_set_gamma(ctx, 2.2, 1.0);
    });
    ASSERT_TRUE(d.ok) << d.msg.error;
    ASSERT_EQ(d.rowbytes, 8u);
    // The weighted sum lands slightly above v: 50, 40, 30 gives 41. The display curve widens that
    // gap for dark values, hence the tolerance of 2. A second correction would lift a value of
    // about 110 to about 174, far outside it.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(int(d.pixels[4 + i]), int(d.pixels[i]), 2) << i;
    // Guards against both halves agreeing merely because no correction took place: 40 should come
    // out near 110, well above 80.
    EXPECT_GT(d.pixels[0], 40 + 40);  // corrected at all
}

}  // namespace
