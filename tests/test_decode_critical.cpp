// test_decode_critical.cpp -- IHDR, PLTE and IEND decoding: placement, lengths, CRC policy,
// messages
#include <gtest/gtest.h>

#include "read/read.h"
#include "support/chunk_cases.h"

using namespace lumo_test;

namespace {

// Two four-byte sizes and five single bytes make the 13 bytes of a valid IHDR. The three closing
// zeros are the compression, filter and interlace methods. No argument is checked, so rows can
// pass a zero width or colour type 5.
Bytes ihdr_data(uint32_t w, uint32_t h, int depth, int type) {
    return cat({be32(w), be32(h), Bytes{uint8_t(depth), uint8_t(type), 0, 0, 0}});
}

// Only the listed chunks are written, with no header, image data or IEND added. That suits rows
// whose decoding must stop with an error at the one chunk given; a row that should decode to the
// end has to build its full stream itself.
Bytes stream_of(std::initializer_list<Chunk> chunks) {
    PngBuilder b;
    // Passing good_crc on lets a row damage the checksum while the data stays correct, by setting
    // the third field to false.
    for (const Chunk &c : chunks) b.chunk(c.type.c_str(), c.data, c.good_crc);
    return b.bytes();
}

// Checks the sizes the decoder derives from IHDR. Row bytes are width times pixel depth in bits,
// rounded up to whole bytes: 9 pixels of 1 bit need 2 bytes.
void expect_context_header(lumo_structp ctx, uint32_t width, int channels, int pixel_depth,
                           uint32_t rowbytes) {
    EXPECT_EQ(ctx->width, width);
    EXPECT_EQ(ctx->channels, channels);
    EXPECT_EQ(ctx->pixel_depth, pixel_depth);
    EXPECT_EQ(ctx->rowbytes, rowbytes);
}

// Rows with a stream supply the whole file, which the IHDR and IEND cases need. The others list
// chunks placed before or after the image data. The same fault can end differently by colour type:
// an oversized palette is an error in a palette image but only a warning in an RGB one.
std::vector<ChunkCase> critical_cases() {
    // Two entries make six bytes. The count matters in the tRNS row, where four transparency
    // values must be cut to two.
    const Bytes pal2 = gray_palette(2);
    return {
        {.name = "second_IHDR",
         .color_type = LUMO_COLOR_TYPE_GRAY,
         .before = {{"IHDR", ihdr_data(1, 1, 8, 0)}},
         .error = "Out of place IHDR"},
        {.name = "IHDR_length_12",
         .stream = stream_of({{"IHDR", Bytes(12, 0)}}),
         .error = "Invalid IHDR chunk"},
        {.name = "IHDR_zero_width",
         .stream = stream_of({{"IHDR", ihdr_data(0, 1, 8, 0)}}),
         .error = "Image width or height is zero in IHDR"},
        {.name = "IHDR_colour_type_5",
         .stream = stream_of({{"IHDR", ihdr_data(1, 1, 8, 5)}}),
         .error = "Invalid color type in IHDR"},
        {.name = "IHDR_bad_crc",
         .stream = stream_of({{"IHDR", ihdr_data(1, 1, 8, 0), false}}),
         .error = "IHDR: CRC error"},
        {.name = "IHDR_bad_crc_kept_by_policy",
         .stream = PngBuilder()
                       .chunk("IHDR", ihdr_data(3, 1, 16, 2), false)
                       .chunk("IDAT", {})
                       .iend()
                       .bytes(),
         .setup = [](lumo_structp ctx) { lumo_set_crc_action(ctx, LUMO_CRC_ACT_WARN_KEEP, 0); },
         .warnings = {"IHDR: CRC error"},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // Colour type 2 at 16 bits has 3 channels and so 48 bits per pixel; 3 pixels then
                 // take 144 bits, or 18 bytes. The checksum is wrong, but the action set in setup
                 // keeps the data after the warning.
                 expect_context_header(ctx, 3, 3, 48, 18);
                 EXPECT_EQ(info->width, 3u);
             }},
        {.name = "IHDR_one_bit_gray_width_9",
         .stream = PngBuilder().ihdr(9, 1, 1, 0).chunk("IDAT", {}).iend().bytes(),
         .check = [](lumo_structp ctx, lumo_infop,
                     lumo_infop) { expect_context_header(ctx, 9, 1, 1, 2); }},
        {.name = "PLTE_before_IHDR",
         .stream = stream_of({{"PLTE", pal2}}),
         .error = "Missing IHDR before PLTE"},
        {.name = "PLTE_after_IDAT_warned_and_skipped",
         .color_type = LUMO_COLOR_TYPE_RGB,
         .after = {{"PLTE", pal2}},
         .warnings = {"Invalid PLTE after IDAT"},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop end) {
                 // A chunk found after the image data would be stored in the end record, so both
                 // records are examined for the flag.
                 EXPECT_FALSE((info->valid | end->valid) & LUMO_INFO_PLTE);
             }},
        {.name = "PLTE_twice",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2}, {"PLTE", pal2}},
         .error = "Duplicate PLTE chunk"},
        {.name = "PLTE_in_gray_ignored_then_duplicate",
         .color_type = LUMO_COLOR_TYPE_GRAY,
         .before = {{"PLTE", pal2}, {"PLTE", pal2}},
         .warnings = {"Ignoring PLTE chunk in grayscale PNG"},
         .error = "Duplicate PLTE chunk"},
        {.name = "PLTE_771_bytes_palette_image",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", gray_palette(257)}},
         .error = "Invalid palette chunk"},
        {.name = "PLTE_771_bytes_rgb_skipped",
         .color_type = LUMO_COLOR_TYPE_RGB,
         .before = {{"PLTE", gray_palette(257)}, {"gAMA", be32(50000)}},
         .warnings = {"Invalid palette chunk", "Out of place gAMA chunk"},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // 257 entries are one more than a palette can hold, so nothing may be stored.
                 EXPECT_FALSE(info->valid & LUMO_INFO_PLTE);
                 // The refused palette still counts as seen, which is why the gAMA after it is
                 // warned about as out of place. Its value is kept all the same.
                 EXPECT_EQ(info->gamma_fixed, 50000);
             }},
        {.name = "PLTE_not_multiple_of_3_rgb",
         .color_type = LUMO_COLOR_TYPE_RGB_ALPHA,
         .before = {{"PLTE", Bytes(7, 1)}},
         .warnings = {"Invalid palette chunk"}},
        {.name = "PLTE_empty_palette_image",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", {}}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Zero is a multiple of three, so an empty palette is accepted: the flag is set
                 // although the count is 0.
                 EXPECT_TRUE(info->valid & LUMO_INFO_PLTE);
                 EXPECT_EQ(info->palette_count, 0);
             }},
        {.name = "PLTE_stored_in_record_and_context",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", Bytes{1, 2, 3, 4, 5, 6}}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // Six bytes give two entries of three. The assertion is fatal because entry 1 is
                 // read next.
                 ASSERT_EQ(info->palette_count, 2);
                 EXPECT_EQ(info->palette[1].red, 4);
                 EXPECT_EQ(info->palette[1].blue, 6);
                 // The context keeps its own count beside the one in the record, and its mode bit
                 // tells later chunks that the palette has gone by.
                 EXPECT_EQ(ctx->palette_count, 2);
                 EXPECT_TRUE(ctx->mode & LUMO_MODE_PLTE_DONE);
             }},
        {.name = "PLTE_bad_crc",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal2, false}},
         .error = "PLTE: CRC error"},
        {.name = "PLTE_truncates_earlier_tRNS",
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"tRNS", Bytes{1, 2, 3, 4}}, {"PLTE", pal2}},
         .warnings = {"Missing PLTE before tRNS", "Truncating incorrect tRNS chunk length",
                      "Truncating incorrect info tRNS chunk length"},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // The transparency values arrive before the palette size is known, so all 4 are
                 // taken at first and cut to 2 once PLTE is read. Context and record hold separate
                 // counts, which is why the row expects a truncation warning for each.
                 EXPECT_EQ(ctx->trans_count, 2);
                 EXPECT_EQ(info->trans_count, 2);
             }},
        {.name = "IEND_before_IDAT",
         .stream = PngBuilder().ihdr(1, 1, 8, 0).iend().bytes(),
         .error = "No image in file"},
        {.name = "IEND_before_IHDR",
         .stream = PngBuilder().iend().bytes(),
         .error = "No image in file"},
        {.name = "IEND_with_data_consumed",
         .stream =
             PngBuilder().ihdr(1, 1, 8, 0).chunk("IDAT", {}).chunk("IEND", Bytes(4, 7)).bytes(),
         .warnings = {"Incorrect IEND chunk length"},
         .check = [](lumo_structp ctx, lumo_infop,
                     lumo_infop) { EXPECT_TRUE(ctx->mode & LUMO_MODE_IEND_DONE); }},
    };
}

// A separate fixture type per table keeps the rows of this suite apart from those of other chunk
// tables.
class CriticalChunks : public testing::TestWithParam<ChunkCase> {};
TEST_P(CriticalChunks, Decode) { run_chunk_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, CriticalChunks, testing::ValuesIn(critical_cases()),
                         [](const auto &info) { return case_name(info.param); });

}  // namespace
