// test_decode_colorspace.cpp -- gAMA, sBIT, cHRM, sRGB and iCCP decoding
#include <gtest/gtest.h>

#include "support/chunk_cases.h"

using namespace lumo_test;

namespace {

// Each value takes four bytes, so a full set of eight makes the 32-byte body a cHRM chunk must
// have. The order is white x, white y, then x and y for red, green and blue. The cast to uint32_t
// keeps the bit pattern of negative input: INT32_MIN goes out as 0x80000000, which the
// negative-extremes row depends on.
Bytes chrm(std::initializer_list<int32_t> v) {
    Bytes out;
    for (int32_t x : v) {
        Bytes b = be32(uint32_t(x));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Coordinates are scaled by 100000, so 31270 stands for 0.3127. These are the sRGB white point and
// primaries, the values a decoded sRGB chunk is expected to leave in the info record.
const Bytes srgb_chrm = chrm({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
// Still a valid set, but far enough from srgb_chrm to count as a conflict with sRGB: red x is
// 60000 against 64000. White x differs too, 31000 against 31270, so a check on that one field
// tells which of the two sets was kept.
const Bytes own_chrm = chrm({31000, 33000, 60000, 32000, 31000, 59000, 16000, 7000});

// An ICC-like profile: its declared size first, then filler.
Bytes profile(uint32_t declared, size_t actual) {
    // The declared size fills bytes 0 to 3, which is why the filler starts at index 4 and the
    // result is `actual` bytes long for any `actual` of 4 or more. Filler byte i holds i * 7
    // modulo 256, so byte 5 is 35. Passing different numbers gives a profile that lies about its
    // size: 200 of 300 is cut to 200, while 400 of 300 is dropped as truncated.
    Bytes p = be32(declared);
    for (size_t i = 4; i < actual; i++) p.push_back(uint8_t(i * 7));
    return p;
}

// The body is the name, its zero terminator, the compression method byte and then the zlib stream,
// so the stream starts at offset 5. A nonzero method draws a warning, but the profile is still
// expected to be decoded.
Bytes iccp(const Bytes &inflated, uint8_t method = 0) {
    return cat({str_bytes("icc"), Bytes{0, method}, zlib_compress(inflated)});
}

// The returned lambda runs after this function has returned, so it captures the expected value by
// copy. The exact fixed-point comparison shows which source won: gAMA_twice must keep 50000 and
// not 60000, and a gAMA of 44999 after sRGB must leave the 45455 that sRGB set.
auto expect_gamma(lumo_fixed_point expected) {
    return [expected](lumo_structp, lumo_infop info, lumo_infop) {
        EXPECT_TRUE(info->valid & LUMO_INFO_gAMA);
        EXPECT_EQ(info->gamma_fixed, expected);
    };
}

// Looks only at the flag in the first info record. The value fields are not compared, because they
// carry no meaning while the flag is clear.
auto expect_no(lumo_uint_32 bit) {
    return [bit](lumo_structp, lumo_infop info, lumo_infop) { EXPECT_FALSE(info->valid & bit); };
}

// White x stands in for the whole set, since it differs between own_chrm and srgb_chrm. After sRGB
// the expected value is 31270 even when the cHRM chunk agrees closely enough to raise no warning:
// the incoming 31000 does not replace it.
auto expect_white_x(lumo_fixed_point expected) {
    return [expected](lumo_structp, lumo_infop info, lumo_infop) {
        EXPECT_TRUE(info->valid & LUMO_INFO_cHRM);
        EXPECT_EQ(info->white_x_fixed, expected);
    };
}

// Expected values are listed as red, green, blue, gray, alpha. A gray image with a depth of 3 must
// give 3 in all three colour fields as well as in gray, while an RGB image leaves gray at 0.
auto expect_sig_bit(lumo_color_8 e) {
    return [e](lumo_structp ctx, lumo_infop info, lumo_infop) {
        // A fatal assertion, so that a missing chunk is reported once instead of as a string of
        // field mismatches.
        ASSERT_TRUE(info->valid & LUMO_INFO_sBIT);
        // The decoder keeps one copy in the info record and one in the context, and both must hold
        // the same five numbers.
        for (const lumo_color_8 *s : {&info->sig_bit, &ctx->sig_bit}) {
            EXPECT_EQ(s->red, e.red);
            EXPECT_EQ(s->green, e.green);
            EXPECT_EQ(s->blue, e.blue);
            EXPECT_EQ(s->gray, e.gray);
            EXPECT_EQ(s->alpha, e.alpha);
        }
    };
}

// The length is the one kept after decoding, so for a profile declared as 200 bytes but holding
// 300 it is 200.
auto expect_profile_length(lumo_uint_32 n) {
    return [n](lumo_structp, lumo_infop info, lumo_infop) {
        // Must stop here when the flag is clear, since the name and profile pointers are read
        // next.
        ASSERT_TRUE(info->valid & LUMO_INFO_iCCP);
        EXPECT_STREQ(info->iccp_name, "icc");
        EXPECT_EQ(info->iccp_profile_length, n);
        // Index 5 lies in the filler written by profile(), just past the four size bytes, so a
        // match shows that the inflated content arrived at the right offset and not only with the
        // right length.
        EXPECT_EQ(info->iccp_profile[5], uint8_t(5 * 7));
    };
}

// Each row is one test. Rows that set no color_type are decoded as gray, which is why sBIT_gray
// passes a single byte. Designated initializers must follow the member order of ChunkCase, and
// members left out take their defaults. Where a row repeats a chunk with a different value, its
// check expects the first one to survive.
std::vector<ChunkCase> colorspace_cases() {
    // Two entries are enough here: the palette only has to come before the chunk under test, to
    // make that chunk late.
    const Bytes pal = gray_palette(2);
    // White x is 0.80001 and its sum with y is 1.10001. The other six numbers are those of
    // srgb_chrm, so white is the only point the decoder can object to.
    const Bytes bad_white = chrm({80001, 30000, 64000, 33000, 30000, 60000, 15000, 6000});
    return {
        // gAMA
        {.name = "gAMA_stored",
         .before = {{"gAMA", be32(50000)}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // A gamma of 50000 means 0.5. The context holds it both as a float and in fixed
                 // point, and the two must agree with the info record.
                 EXPECT_EQ(info->gamma_fixed, 50000);
                 EXPECT_FLOAT_EQ(ctx->gamma, 0.5f);
                 EXPECT_EQ(ctx->gamma_fixed, 50000);
             }},
        {.name = "gAMA_after_PLTE_still_stored",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal}, {"gAMA", be32(50000)}},
         .warnings = {"Out of place gAMA chunk"},
         .check = expect_gamma(50000)},
        {.name = "gAMA_twice",
         .before = {{"gAMA", be32(50000)}, {"gAMA", be32(60000)}},
         .warnings = {"Duplicate gAMA chunk"},
         .check = expect_gamma(50000)},
        {.name = "gAMA_length_3",
         .before = {{"gAMA", Bytes{0, 1, 2}}},
         .warnings = {"Incorrect gAMA chunk length"},
         .check = expect_no(LUMO_INFO_gAMA)},
        {.name = "gAMA_zero",
         .before = {{"gAMA", be32(0)}},
         .warnings = {"Ignoring gAMA chunk with gamma=0"},
         .check = expect_no(LUMO_INFO_gAMA)},
        {.name = "gAMA_bad_crc",
         .before = {{"gAMA", be32(50000), false}},
         .warnings = {"gAMA: CRC error"},
         .check = expect_no(LUMO_INFO_gAMA)},
        {.name = "gAMA_after_sRGB_consistent",
         .before = {{"sRGB", Bytes{0}}, {"gAMA", be32(45455)}},
         .check = expect_gamma(45455)},
        {.name = "gAMA_after_sRGB_inconsistent",
         .before = {{"sRGB", Bytes{0}}, {"gAMA", be32(44999)}},
         .warnings = {"Ignoring incorrect gAMA value when sRGB is also present"},
         .check = expect_gamma(45455),
         .stderr_text = "gamma = (44999/100000)\n"},
        // sBIT
        {.name = "sBIT_rgb",
         .color_type = LUMO_COLOR_TYPE_RGB,
         .before = {{"sBIT", Bytes{5, 6, 7}}},
         .check = expect_sig_bit({5, 6, 7, 0, 0})},
        {.name = "sBIT_gray",
         .before = {{"sBIT", Bytes{3}}},
         .check = expect_sig_bit({3, 3, 3, 3, 0})},
        {.name = "sBIT_gray_alpha",
         .color_type = LUMO_COLOR_TYPE_GRAY_ALPHA,
         .before = {{"sBIT", Bytes{3, 4}}},
         .check = expect_sig_bit({3, 3, 3, 3, 4})},
        {.name = "sBIT_rgba",
         .color_type = LUMO_COLOR_TYPE_RGB_ALPHA,
         .before = {{"sBIT", Bytes{1, 2, 3, 4}}},
         .check = expect_sig_bit({1, 2, 3, 0, 4})},
        {.name = "sBIT_palette_after_PLTE",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal}, {"sBIT", Bytes{5, 6, 7}}},
         .warnings = {"Out of place sBIT chunk"},
         .check = expect_sig_bit({5, 6, 7, 0, 0})},
        {.name = "sBIT_gray_length_2",
         .before = {{"sBIT", Bytes{3, 4}}},
         .warnings = {"Incorrect sBIT chunk length"},
         .check = expect_no(LUMO_INFO_sBIT)},
        {.name = "sBIT_twice",
         .before = {{"sBIT", Bytes{3}}, {"sBIT", Bytes{4}}},
         .warnings = {"Duplicate sBIT chunk"},
         .check = expect_sig_bit({3, 3, 3, 3, 0})},
        // cHRM
        {.name = "cHRM_stored",
         .before = {{"cHRM", own_chrm}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // The first and the last of the eight values are checked, so a set read out of
                 // step or in the wrong order would show.
                 EXPECT_EQ(info->white_x_fixed, 31000);
                 EXPECT_EQ(info->blue_y_fixed, 7000);
                 // The record also offers the coordinates as floating point: 60000 / 100000 gives
                 // 0.6.
                 EXPECT_FLOAT_EQ(info->red_x, 0.6f);
             }},
        // A rejected point skips the rest of the chunk: the gAMA after it is read in step.
        {.name = "cHRM_bad_white_point_then_gAMA",
         .before = {{"cHRM", bad_white}, {"gAMA", be32(50000)}},
         .warnings = {"Invalid cHRM white point"},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Both halves matter in this row: the bad set must leave no flag behind, and the
                 // following chunk must still give its own value.
                 EXPECT_FALSE(info->valid & LUMO_INFO_cHRM);
                 EXPECT_EQ(info->gamma_fixed, 50000);
             }},
        {.name = "cHRM_bad_red_point",
         .before = {{"cHRM", chrm({31270, 32900, 60000, 50000, 30000, 60000, 15000, 6000})}},
         .warnings = {"Invalid cHRM red point"},
         .check = expect_no(LUMO_INFO_cHRM)},
        {.name = "cHRM_bad_green_point",
         .before = {{"cHRM", chrm({31270, 32900, 64000, 33000, 30000, 80001, 15000, 6000})}},
         .warnings = {"Invalid cHRM green point"}},
        {.name = "cHRM_bad_blue_point",
         .before = {{"cHRM", chrm({31270, 32900, 64000, 33000, 30000, 60000, 90000, 6000})}},
         .warnings = {"Invalid cHRM blue point"}},
        // Two large negative values must not overflow the sum.
        {.name = "cHRM_negative_extremes",
         .before = {{"cHRM",
                     chrm({INT32_MIN, INT32_MIN, 64000, 33000, 30000, 60000, 15000, 6000})}},
         .check = expect_white_x(INT32_MIN)},
        {.name = "cHRM_length_31",
         .before = {{"cHRM", Bytes(31, 0)}},
         .warnings = {"Incorrect cHRM chunk length"}},
        {.name = "cHRM_twice",
         .before = {{"cHRM", own_chrm}, {"cHRM", srgb_chrm}},
         .warnings = {"Duplicate cHRM chunk"},
         .check = expect_white_x(31000)},
        {.name = "cHRM_after_PLTE_no_message",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal}, {"cHRM", own_chrm}},
         .check = expect_white_x(31000)},
        {.name = "cHRM_bad_crc_not_stored",
         .before = {{"cHRM", own_chrm, false}},
         .warnings = {"cHRM: CRC error"},
         .check = expect_no(LUMO_INFO_cHRM)},
        {.name = "cHRM_after_sRGB_consistent_silent",
         .before = {{"sRGB", Bytes{1}},
                    {"cHRM", chrm({31000, 33000, 64900, 33000, 30000, 60000, 15000, 6000})}},
         .check = expect_white_x(31270)},
        {.name = "cHRM_after_sRGB_inconsistent",
         .before = {{"sRGB", Bytes{1}},
                    {"cHRM", chrm({31270, 32900, 66000, 33000, 30000, 60000, 15000, 6000})}},
         .warnings = {"Ignoring incorrect cHRM value when sRGB is also present"},
         .check = expect_white_x(31270),
         .stderr_text = "gx=0.300000, gy=0.600000, bx=0.150000, by=0.060000\n"},
        // sRGB
        {.name = "sRGB_sets_gamma_and_chromaticities",
         .before = {{"sRGB", Bytes{2}}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // The body of an sRGB chunk is this one byte. 2 is a known intent, while the next
                 // row shows that 4 is refused.
                 EXPECT_EQ(info->srgb_intent, 2);
                 // The stream has no gAMA or cHRM chunk, so these numbers come from the sRGB chunk
                 // alone. 45455 is 1 / 2.2 scaled by 100000 and rounded.
                 EXPECT_EQ(info->gamma_fixed, 45455);
                 EXPECT_EQ(info->blue_y_fixed, 6000);
             }},
        {.name = "sRGB_intent_4",
         .before = {{"sRGB", Bytes{4}}},
         .warnings = {"Unknown sRGB intent"},
         .check = expect_no(LUMO_INFO_sRGB)},
        {.name = "sRGB_after_other_gamma",
         .before = {{"gAMA", be32(50000)}, {"sRGB", Bytes{0}}},
         .warnings = {"Ignoring incorrect gAMA value when sRGB is also present"},
         .check = expect_gamma(45455),
         .stderr_text = "incorrect gamma=(50000/100000)\n"},
        {.name = "sRGB_after_other_chromaticities",
         .before = {{"cHRM", own_chrm}, {"sRGB", Bytes{0}}},
         .warnings = {"Ignoring incorrect cHRM value when sRGB is also present"},
         .check = expect_white_x(31270)},
        {.name = "sRGB_length_2",
         .before = {{"sRGB", Bytes{0, 0}}},
         .warnings = {"Incorrect sRGB chunk length"}},
        {.name = "sRGB_twice",
         .before = {{"sRGB", Bytes{0}}, {"sRGB", Bytes{1}}},
         .warnings = {"Duplicate sRGB chunk"}},
        {.name = "sRGB_after_PLTE",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal}, {"sRGB", Bytes{0}}},
         .warnings = {"Out of place sRGB chunk"}},
        // iCCP
        {.name = "iCCP_stored",
         .before = {{"iCCP", iccp(profile(300, 300))}},
         .check = expect_profile_length(300)},
        {.name = "iCCP_cut_to_declared_size",
         .before = {{"iCCP", iccp(profile(200, 300))}},
         .check = expect_profile_length(200)},
        {.name = "iCCP_truncated_profile",
         .before = {{"iCCP", iccp(profile(400, 300))}},
         .warnings = {"Ignoring truncated iCCP profile.\n"},
         .check = expect_no(LUMO_INFO_iCCP)},
        {.name = "iCCP_name_without_terminator",
         .before = {{"iCCP", str_bytes("icc")}},
         .warnings = {"Malformed iCCP chunk"}},
        {.name = "iCCP_name_and_terminator_only",
         .before = {{"iCCP", Bytes{'i', 0}}},
         .warnings = {"Malformed iCCP chunk"}},
        {.name = "iCCP_method_1_decoded",
         .before = {{"iCCP", iccp(profile(300, 300), 1)}},
         .warnings = {"Ignoring nonzero compression type in iCCP chunk"},
         .check = expect_profile_length(300)},
        {.name = "iCCP_profile_of_3_bytes",
         .before = {{"iCCP", iccp(Bytes{1, 2, 3})}},
         .warnings = {"Profile size field missing from iCCP chunk"}},
        {.name = "iCCP_corrupt_deflate",
         .before = {{"iCCP", cat({str_bytes("icc"), Bytes{0, 0, 0x78, 0x9c, 0xff, 0xff, 0xff}})}},
         .warnings = {"invalid block type", "Data error in compressed datastream in iCCP chunk",
                      "Profile size field missing from iCCP chunk"}},
        {.name = "iCCP_twice",
         .before = {{"iCCP", iccp(profile(300, 300))}, {"iCCP", iccp(profile(20, 20))}},
         .warnings = {"Duplicate iCCP chunk"},
         .check = expect_profile_length(300)},
    };
}

// The fixture adds nothing of its own; it exists to give the suite a name and the parameter type.
class ColorspaceChunks : public testing::TestWithParam<ChunkCase> {};
TEST_P(ColorspaceChunks, Decode) { run_chunk_case(GetParam()); }
// The last argument turns each row's name into the test name. GoogleTest needs those names to be
// unique within the table and made of letters, digits and underscores, so a new row must follow
// that.
INSTANTIATE_TEST_SUITE_P(Table, ColorspaceChunks, testing::ValuesIn(colorspace_cases()),
                         [](const auto &info) { return case_name(info.param); });

}  // namespace
