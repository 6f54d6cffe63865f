// test_decode_ancillary.cpp -- sPLT, tRNS, bKGD, hIST, pHYs, oFFs, pCAL, sCAL, tIME decoding, and
// the placement rules every ancillary decoder shares
#include <gtest/gtest.h>

#include "support/chunk_cases.h"

using namespace lumo_test;

namespace {

// Feeds hand-built chunks to the reader and checks what ends up in the info and context records
// and which warnings or errors come out. Small builders make the chunk bodies, and the expect_
// functions return checks that rows of the case table share. Each row names chunks to place before
// or after the image data, and the parameterised test hands it to run_chunk_case. Separate tests
// then send one list of acceptable chunks to places where they are not allowed, and send chunks
// whose declared length goes far beyond the data present.
Bytes z(const std::string &s) { return cat({str_bytes(s), Bytes{0}}); }

// purpose, X0, X1, type, count, units, then the parameters.
Bytes pcal(int type, std::initializer_list<const char *> params) {
    // The count byte comes from the list itself, so it agrees with the parameters that follow; a
    // row that needs a false count builds its bytes by hand. X0 is -5 sent as its 32-bit two's
    // complement pattern, 0xFFFFFFFB.
    Bytes b = cat({z("temp"), be32(uint32_t(-5)), be32(100),
                   Bytes{uint8_t(type), uint8_t(params.size())}, str_bytes("K")});
    // The zero goes before each parameter, so it ends the units or the previous parameter and the
    // last one has no terminator. pcal(0, {"1.5", "2"}) ends in K, 0, 1.5, 0, 2.
    for (const char *p : params) b = cat({b, Bytes{0}, str_bytes(p)});
    return b;
}

// Builds a depth 8 palette named pal whose entry bytes count up from 0. An entry takes 6 bytes,
// four samples and a two-byte frequency, so 12 bytes make two entries and 13 cannot be split
// evenly. Since each byte equals its offset, a misplaced read shows up as a wrong value.
Bytes splt8(size_t entry_bytes) {
    Bytes b = cat({z("pal"), Bytes{8}});
    for (size_t i = 0; i < entry_bytes; i++) b.push_back(uint8_t(i));
    return b;
}

// bit is captured by value because the returned check runs long after this call has ended.
auto expect_no(lumo_uint_32 bit) {
    return [bit](lumo_structp, lumo_infop info, lumo_infop) { EXPECT_FALSE(info->valid & bit); };
}

auto expect_trans(int count, uint16_t gray) {
    return [=](lumo_structp ctx, lumo_infop info, lumo_infop) {
        // A failed ASSERT only leaves this lambda, which is enough to keep the later lines from
        // judging fields that were never filled.
        ASSERT_TRUE(info->valid & LUMO_INFO_tRNS);
        EXPECT_EQ(info->trans_count, count);
        // The count is kept in both records, and the two must agree.
        EXPECT_EQ(ctx->trans_count, count);
        EXPECT_EQ(info->trans_color.gray, gray);
    };
}

// For a palette image the expected values are the colour that the index selects: index 1 in pal2
// gives 40, 50, 60.
auto expect_background(uint16_t red, uint16_t green, uint16_t blue) {
    return [=](lumo_structp ctx, lumo_infop info, lumo_infop) {
        ASSERT_TRUE(info->valid & LUMO_INFO_bKGD);
        EXPECT_EQ(info->background.red, red);
        EXPECT_EQ(info->background.green, green);
        EXPECT_EQ(info->background.blue, blue);
        // The context has its own copy of the background, and one component is compared as a
        // sample of it.
        EXPECT_EQ(ctx->background.blue, blue);
    };
}

auto expect_splt_entries(int palettes, int last_entries) {
    return [=](lumo_structp, lumo_infop info, lumo_infop) {
        ASSERT_EQ(info->splt_palette_count, palettes);
        // Palettes are appended in file order, so the last one comes from the last sPLT chunk.
        // With bodies of 6 and 18 bytes the second palette has 18 / 6 = 3 entries. palettes must
        // be at least 1 here.
        const lumo_sPLT_t &p = info->splt_palettes[palettes - 1];
        EXPECT_STREQ(p.name, "pal");
        EXPECT_EQ(p.nentries, last_entries);
    };
}

// Each row is one small image, and a field left out takes the default of ChunkCase. Most chunk
// types have rows for a stored value, a wrong length and a duplicate. A rejected ancillary chunk
// costs a warning and its own data but not the image. Row names become test names, so they must be
// unique and use only letters, digits and underscores.
std::vector<ChunkCase> ancillary_cases() {
    // Two colours, so index 1 is the highest valid one, tRNS may hold at most two values and hIST
    // needs exactly two 16-bit counts, 4 bytes.
    const Bytes pal2 = {10, 20, 30, 40, 50, 60};
    return {
        // sPLT
        {.name = "sPLT_two_entries_depth_8",
         .before = {{"sPLT", splt8(12)}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // The count is asserted before the array is indexed, as the palette pointer means
                 // nothing when no chunk was stored.
                 ASSERT_EQ(info->splt_palette_count, 1);
                 const lumo_sPLT_t &p = info->splt_palettes[0];
                 ASSERT_EQ(p.nentries, 2);
                 EXPECT_EQ(p.depth, 8);
                 // Entry 1 starts at byte 6, so its samples are 6, 7, 8 and 9, and its frequency
                 // comes from bytes 10 and 11, high byte first, giving 2571.
                 EXPECT_EQ(p.entries[1].red, 6);
                 EXPECT_EQ(p.entries[1].alpha, 9);
                 EXPECT_EQ(p.entries[1].frequency, 10 * 256 + 11);
             }},
        {.name = "sPLT_depth_16",
         .before = {{"sPLT", cat({z("pal"), Bytes{16}, be16(1000), be16(2000), be16(3000),
                                  be16(4000), be16(5)})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // At depth 16 an entry takes 10 bytes, five 16-bit values, so this body holds
                 // exactly one.
                 ASSERT_EQ(info->splt_palette_count, 1);
                 EXPECT_EQ(info->splt_palettes[0].entries[0].blue, 3000);
                 EXPECT_EQ(info->splt_palettes[0].entries[0].frequency, 5);
             }},
        {.name = "sPLT_bad_length",
         .before = {{"sPLT", splt8(13)}},
         .warnings = {"sPLT chunk has bad length"},
         .check = expect_no(LUMO_INFO_sPLT)},
        {.name = "sPLT_name_at_last_byte",
         .before = {{"sPLT", z("pal")}},
         .warnings = {"sPLT chunk has bad length"}},
        {.name = "sPLT_no_terminator",
         .before = {{"sPLT", str_bytes("pal")}},
         .warnings = {"malformed sPLT chunk"}},
        {.name = "sPLT_twice_both_kept",
         .before = {{"sPLT", splt8(6)}, {"sPLT", splt8(18)}},
         .check = expect_splt_entries(2, 3)},
        // tRNS
        {.name = "tRNS_gray", .before = {{"tRNS", be16(0x1234)}}, .check = expect_trans(1, 0x1234)},
        {.name = "tRNS_rgb",
         .color_type = LUMO_COLOR_TYPE_RGB,
         .before = {{"tRNS", cat({be16(1), be16(2), be16(3)})}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // Gray and RGB images have a single transparent colour, so the count is 1 however
                 // many components it has. Only palette images count one value for each palette
                 // entry covered.
                 EXPECT_EQ(info->trans_count, 1);
                 EXPECT_EQ(info->trans_color.green, 2);
                 EXPECT_EQ(ctx->trans_color.blue, 3);
             }},
        {.name = "tRNS_palette",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"tRNS", Bytes{7, 8}}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Two values for two colours is the longest list accepted; the next row sends
                 // three and is refused.
                 ASSERT_EQ(info->trans_count, 2);
                 EXPECT_EQ(info->trans[1], 8);
             }},
        {.name = "tRNS_longer_than_palette",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"tRNS", Bytes{1, 2, 3}}},
         .warnings = {"Incorrect tRNS chunk length"},
         .check = expect_no(LUMO_INFO_tRNS)},
        {.name = "tRNS_300_before_PLTE",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"tRNS", Bytes(300, 1)}, {"PLTE", pal2}},
         .warnings = {"Missing PLTE before tRNS", "Incorrect tRNS chunk length"}},
        {.name = "tRNS_zero_length",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"tRNS", {}}},
         .warnings = {"Zero length tRNS chunk"}},
        {.name = "tRNS_gray_length_3",
         .before = {{"tRNS", Bytes{0, 1, 2}}},
         .warnings = {"Incorrect tRNS chunk length"}},
        {.name = "tRNS_rgb_length_2",
         .color_type = LUMO_COLOR_TYPE_RGB,
         .before = {{"tRNS", Bytes{0, 1}}},
         .warnings = {"Incorrect tRNS chunk length"}},
        {.name = "tRNS_with_alpha",
         .color_type = LUMO_COLOR_TYPE_RGB_ALPHA,
         .before = {{"tRNS", cat({be16(1), be16(2), be16(3)})}},
         .warnings = {"tRNS chunk not allowed with alpha channel"},
         .check = expect_no(LUMO_INFO_tRNS)},
        {.name = "tRNS_twice",
         .before = {{"tRNS", be16(5)}, {"tRNS", be16(6)}},
         .warnings = {"Duplicate tRNS chunk"},
         .check = expect_trans(1, 5)},
        {.name = "tRNS_bad_crc_context_untouched",
         .before = {{"tRNS", be16(5), false}},
         .warnings = {"tRNS: CRC error"},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // The chunk was sent with a false CRC flag. The value must reach neither record,
                 // so the context's count stays 0 although the data itself was well formed.
                 EXPECT_FALSE(info->valid & LUMO_INFO_tRNS);
                 EXPECT_EQ(ctx->trans_count, 0);
             }},
        // bKGD
        {.name = "bKGD_palette_index",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"bKGD", Bytes{1}}},
         .check = expect_background(40, 50, 60)},
        {.name = "bKGD_palette_index_out_of_range",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"bKGD", Bytes{2}}},
         .warnings = {"Incorrect bKGD chunk index value"},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // Index 2 is one past the end of a two-colour palette. The info record stays
                 // without a background, yet the context keeps the index that was read.
                 EXPECT_FALSE(info->valid & LUMO_INFO_bKGD);
                 EXPECT_EQ(ctx->background.index, 2);
             }},
        {.name = "bKGD_before_PLTE",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"bKGD", Bytes{0}}, {"PLTE", pal2}},
         .warnings = {"Missing PLTE before bKGD"}},
        {.name = "bKGD_rgb",
         .color_type = LUMO_COLOR_TYPE_RGB_ALPHA,
         .before = {{"bKGD", cat({be16(1), be16(2), be16(3)})}},
         .check = expect_background(1, 2, 3)},
        {.name = "bKGD_gray",
         .color_type = LUMO_COLOR_TYPE_GRAY_ALPHA,
         .before = {{"bKGD", be16(9)}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // A gray background is also stored as red, so code that reads the colour
                 // components sees the same level.
                 EXPECT_EQ(info->background.gray, 9);
                 EXPECT_EQ(info->background.red, 9);
             }},
        {.name = "bKGD_gray_length_6",
         .before = {{"bKGD", Bytes(6, 0)}},
         .warnings = {"Incorrect bKGD chunk length"}},
        {.name = "bKGD_twice",
         .before = {{"bKGD", be16(9)}, {"bKGD", be16(8)}},
         .warnings = {"Duplicate bKGD chunk"}},
        // hIST
        {.name = "hIST_stored",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"hIST", cat({be16(300), be16(4)})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Each count is 16 bits with the high byte first, one for each palette entry; 300
                 // does not fit in one byte, which shows that both bytes are used.
                 ASSERT_TRUE(info->valid & LUMO_INFO_hIST);
                 EXPECT_EQ(info->hist[0], 300);
                 EXPECT_EQ(info->hist[1], 4);
             }},
        // A rejected length leaves the stream in step: the pHYs after it is read.
        {.name = "hIST_wrong_length_then_pHYs",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2},
                    {"hIST", Bytes(5, 1)},
                    {"pHYs", cat({be32(1), be32(2), Bytes{1}})}},
         .warnings = {"Incorrect hIST chunk length"},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Both results matter: the histogram is dropped, and the 2 from the following
                 // chunk shows that all 5 bytes and the CRC were consumed.
                 EXPECT_FALSE(info->valid & LUMO_INFO_hIST);
                 EXPECT_EQ(info->y_pixels_per_unit, 2u);
             }},
        {.name = "hIST_without_PLTE",
         .color_type = LUMO_COLOR_TYPE_RGB,
         .before = {{"hIST", be16(1)}},
         .warnings = {"Missing PLTE before hIST"}},
        {.name = "hIST_twice",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"hIST", Bytes(4, 1)}, {"hIST", Bytes(4, 2)}},
         .warnings = {"Duplicate hIST chunk"}},
        // pHYs, oFFs
        {.name = "pHYs_unit_5_kept",
         .before = {{"pHYs", cat({be32(2835), be32(2835), Bytes{5}})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // A unit code is stored as it came, with no range check, so callers have to
                 // expect values they do not know.
                 EXPECT_EQ(info->x_pixels_per_unit, 2835u);
                 EXPECT_EQ(info->phys_unit, 5);
             }},
        {.name = "pHYs_length_8",
         .before = {{"pHYs", Bytes(8, 0)}},
         .warnings = {"Incorrect pHYs chunk length"}},
        {.name = "pHYs_twice",
         .before = {{"pHYs", Bytes(9, 0)}, {"pHYs", Bytes(9, 0)}},
         .warnings = {"Duplicate pHYs chunk"}},
        {.name = "oFFs_signed",
         .before = {{"oFFs", cat({be32(uint32_t(-5)), be32(7), Bytes{0}})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Offsets are signed: the bytes of 0xFFFFFFFB have to come back as -5 and not as
                 // a large positive number.
                 EXPECT_EQ(info->x_offset, -5);
                 EXPECT_EQ(info->y_offset, 7);
             }},
        {.name = "oFFs_length_10",
         .before = {{"oFFs", Bytes(10, 0)}},
         .warnings = {"Incorrect oFFs chunk length"}},
        {.name = "oFFs_twice",
         .before = {{"oFFs", Bytes(9, 0)}, {"oFFs", Bytes(9, 0)}},
         .warnings = {"Duplicate oFFs chunk"}},
        // pCAL
        {.name = "pCAL_linear",
         .before = {{"pCAL", pcal(0, {"1.5", "2"})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Equation type 0 needs two parameters, and the row with three is refused.
                 // Parameters stay as text in the info record, so they are compared as strings.
                 ASSERT_TRUE(info->valid & LUMO_INFO_pCAL);
                 EXPECT_STREQ(info->pcal_purpose, "temp");
                 EXPECT_EQ(info->pcal_x0, -5);
                 EXPECT_STREQ(info->pcal_units, "K");
                 ASSERT_EQ(info->pcal_param_count, 2);
                 EXPECT_STREQ(info->pcal_params[1], "2");
             }},
        {.name = "pCAL_wrong_parameter_count",
         .before = {{"pCAL", pcal(0, {"1", "2", "3"})}},
         .warnings = {"Invalid pCAL parameters for equation type"},
         .check = expect_no(LUMO_INFO_pCAL)},
        {.name = "pCAL_unknown_type_stored",
         .before = {{"pCAL", pcal(7, {"1"})}},
         .warnings = {"Unrecognized equation type for pCAL chunk"},
         .check = [](lumo_structp, lumo_infop info, lumo_infop) { EXPECT_EQ(info->pcal_type, 7); }},
        {.name = "pCAL_short",
         .before = {{"pCAL", cat({z("temp"), Bytes(11, 0)})}},
         .warnings = {"Invalid pCAL data"}},
        // Count says 3 but only the units and 1 parameter are there.
        {.name = "pCAL_parameters_missing",
         .before = {{"pCAL", cat({z("temp"), be32(0), be32(1), Bytes{1, 3}, str_bytes("K"),
                                  Bytes{0}, str_bytes("1")})}},
         .warnings = {"Invalid pCAL data"}},
        {.name = "pCAL_twice",
         .before = {{"pCAL", pcal(0, {"1", "2"})}, {"pCAL", pcal(0, {"1", "2"})}},
         .warnings = {"Duplicate pCAL chunk"}},
        // sCAL
        {.name = "sCAL_stored",
         .before = {{"sCAL", cat({Bytes{1}, z("0.5"), str_bytes("2e1")})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // The body is a unit byte, the width with its terminator, then the height running
                 // to the end of the chunk. Both are parsed as floating point, so 2e1 becomes 20;
                 // letters, a negative width and nan are refused in the other rows.
                 EXPECT_EQ(info->scal_unit, 1);
                 EXPECT_DOUBLE_EQ(info->scal_width, 0.5);
                 EXPECT_DOUBLE_EQ(info->scal_height, 20.0);
             }},
        {.name = "sCAL_height_letters",
         .before = {{"sCAL", cat({Bytes{1}, z("0.5"), str_bytes("abc")})}},
         .warnings = {"malformed height string in sCAL chunk"}},
        {.name = "sCAL_width_letters",
         .before = {{"sCAL", cat({Bytes{1}, z("x1"), str_bytes("1")})}},
         .warnings = {"malformed width string in sCAL chunk"}},
        {.name = "sCAL_negative_width",
         .before = {{"sCAL", cat({Bytes{1}, z("-1"), str_bytes("1")})}},
         .warnings = {"Invalid sCAL data"}},
        {.name = "sCAL_not_a_number",
         .before = {{"sCAL", cat({Bytes{1}, z("nan"), str_bytes("1")})}},
         .warnings = {"Invalid sCAL data"}},
        {.name = "sCAL_no_height",
         .before = {{"sCAL", cat({Bytes{1}, str_bytes("1")})}},
         .warnings = {"Invalid sCAL data"}},
        {.name = "sCAL_empty", .before = {{"sCAL", {}}}, .warnings = {"Invalid sCAL data"}},
        {.name = "sCAL_twice",
         .before = {{"sCAL", cat({Bytes{1}, z("1"), str_bytes("1")})},
                    {"sCAL", cat({Bytes{1}, z("1"), str_bytes("1")})}},
         .warnings = {"Duplicate sCAL chunk"}},
        // tIME
        {.name = "tIME_stored",
         .before = {{"tIME", cat({be16(2001), Bytes{6, 8, 12, 30, 59}})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // The year takes two bytes and the other five fields one each, 7 in all, so a
                 // 6-byte body is refused.
                 EXPECT_EQ(info->mod_time.year, 2001);
                 EXPECT_EQ(info->mod_time.second, 59);
             }},
        {.name = "tIME_after_IDAT_closes_image_data",
         .after = {{"tIME", cat({be16(2001), Bytes{6, 8, 12, 30, 59}})}},
         .check =
             [](lumo_structp ctx, lumo_infop, lumo_infop end) {
                 // Chunks that follow the image data fill the end record, not the first info.
                 EXPECT_TRUE(end->valid & LUMO_INFO_tIME);
                 // Meeting a different chunk after IDAT marks the image data as finished, which is
                 // the state the placement rules depend on.
                 EXPECT_TRUE(ctx->mode & LUMO_MODE_IDAT_OVER);
             }},
        {.name = "tIME_length_6",
         .before = {{"tIME", Bytes(6, 1)}},
         .warnings = {"Incorrect tIME chunk length"}},
        {.name = "tIME_twice",
         .before = {{"tIME", Bytes(7, 1)}, {"tIME", Bytes(7, 2)}},
         .warnings = {"Duplicate tIME chunk"}},
    };
}

// The fixture adds nothing of its own; it only gives the suite a name and a GetParam that returns
// one ChunkCase.
class AncillaryChunks : public testing::TestWithParam<ChunkCase> {};
TEST_P(AncillaryChunks, Decode) { run_chunk_case(GetParam()); }
// The table is built when Google Test registers the suite, before any test body runs. In the name
// lambda, info is Google Test's own parameter record and not a lumo_infop.
INSTANTIATE_TEST_SUITE_P(Table, AncillaryChunks, testing::ValuesIn(ancillary_cases()),
                         [](const auto &info) { return case_name(info.param); });

// Every ancillary chunk with a decoder, with data that decoder accepts in a
// palette image after PLTE.
struct Placed {
    // Points to a string literal, which lives for the whole program, so nothing has to free it.
    const char *type;
    Bytes data;
};
// Built once on first use and handed out by reference, so both placement tests walk the same list.
// The bodies fit a palette of two colours: hIST has two counts, tRNS one value, and bKGD uses
// index 0.
const std::vector<Placed> &placed_chunks() {
    static const std::vector<Placed> chunks = {
        {"gAMA", be32(45455)},
        {"sBIT", Bytes{8, 8, 8}},
        {"cHRM", Bytes(32, 0)},
        {"sRGB", Bytes{0}},
        {"iCCP", cat({z("n"), Bytes{0}})},
        {"sPLT", cat({z("p"), Bytes{8}})},
        {"tRNS", Bytes{1}},
        {"bKGD", Bytes{0}},
        {"hIST", Bytes{0, 1, 0, 1}},
        {"pHYs", Bytes(9, 0)},
        {"oFFs", Bytes(9, 0)},
        {"pCAL", cat({z("p"), Bytes(12, 0)})},
        {"sCAL", cat({Bytes{1}, z("1"), str_bytes("1")})},
        {"tIME", Bytes(7, 1)},
        {"tEXt", z("k")},
        {"zTXt", z("k")},
    };
    return chunks;
}

TEST(AncillaryPlacement, BeforeIHDRIsFatal) {
    for (const Placed &p : placed_chunks()) {
        SCOPED_TRACE(p.type);
        // The error ends the use of a context, so each chunk type gets its own Reader.
        Reader r;
        // No ihdr call is made, so the chunk under test comes where IHDR has to be.
        MemoryInput in{PngBuilder().chunk(p.type, p.data).bytes()};
        EXPECT_FALSE(read_info_and_end(r, in));
        // tIME has its own wording; the other types share a message that ends in their name.
        const std::string expected = std::string(p.type) == "tIME"
                                         ? "Out of place tIME chunk"
                                         : std::string("Missing IHDR before ") + p.type;
        EXPECT_EQ(r.msg.error, expected);
    }
}

TEST(AncillaryPlacement, AfterImageDataWarnedAndSkipped) {
    for (const Placed &p : placed_chunks()) {
        const std::string type = p.type;
        // Time and text chunks may follow the image data, so they would be stored without this
        // warning.
        if (type == "tIME" || type == "tEXt" || type == "zTXt") continue;  // allowed there
        SCOPED_TRACE(type);
        Reader r;
        MemoryInput in{small_png(3, {{"PLTE", gray_palette(2)}}, {{type, p.data}})};
        EXPECT_TRUE(read_info_and_end(r, in)) << r.msg.error;
        // The whole list is compared, so an additional warning fails the test as surely as a
        // missing one.
        EXPECT_EQ(r.msg.warnings, std::vector<std::string>{"Invalid " + type + " after IDAT"});
        // None of the skipped data may show up as valid in the end record.
        EXPECT_EQ(r.end_info->valid, 0u);
        // Skipping has to consume the chunk's data and CRC; reaching the last byte shows that the
        // reader stayed in step through the end of the file.
        EXPECT_EQ(in.pos, in.data.size());
    }
}

}  // namespace

namespace {

// A chunk read whole that claims the largest length PNG allows but ends
// after a few bytes fails on the missing bytes; the block it was read into
// was sized by the bytes present, and destroy frees it.
TEST(WholeChunkDecoders, HostileLengthEndsOnMissingData) {
    // prIv has no decoder here and takes the path for unknown chunks; the others go to their own
    // decoders.
    for (const char *type : {"iCCP", "sPLT", "pCAL", "sCAL", "tEXt", "zTXt", "prIv"}) {
        SCOPED_TRACE(type);
        Reader r;
        // Has to come before reading: this setting makes the reader keep prIv, and so read it
        // whole into memory, instead of passing over its bytes.
        lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
        // The header declares 2147483647 bytes while only 70000 follow, so the input runs dry
        // inside the chunk. The Reader goes out of scope on each pass, which is when the partly
        // filled block is freed.
        MemoryInput in{PngBuilder()
                           .ihdr(1, 1, 8, 0)
                           .chunk_with_length(type, 0x7fffffff, Bytes(70000, 'a'))
                           .bytes()};
        EXPECT_FALSE(read_info_and_end(r, in));
        // The failure has to come from the input running out, not from a complaint about memory or
        // the chunk's contents.
        EXPECT_EQ(r.msg.error, "Read Error");
    }
}

}  // namespace
