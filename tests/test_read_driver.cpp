// test_read_driver.cpp -- lumo_read_info and lumo_read_end: signature, chunk order, the chunks
// after the image data, and every PngSuite file through lumo_read_info
#include <gtest/gtest.h>

#include <map>

#include "support/chunk_cases.h"

using namespace lumo_test;

namespace {

// Gives the input as it stands after a caller has already read the first `checked` bytes itself.
// The case that uses it must pass the same count to lumo_set_sig_bytes, or the reader would
// compare the wrong signature bytes; `checked` must not exceed the size of the image.
Bytes without_signature(const Bytes &png, size_t checked) {
    return Bytes(png.begin() + long(checked), png.end());
}

// Shared starting point for the signature cases, which each damage their own copy.
const Bytes gray_png = small_png(0, {});

// Builds one row for each test. A row with `.stream` spells out its input itself; the others name
// only the chunks to put before or after the image data. Designated initialisers must follow the
// order in which ChunkCase declares its members, so a new row has to keep that order too.
std::vector<ChunkCase> driver_cases() {
    Bytes ascii_damaged = gray_png;
    // The first four signature bytes stay intact and bytes 4 to 7 become 13 13 10 26 instead of 13
    // 10 26 10. That is why the expected message is the one for ASCII conversion and not "Not a
    // PNG file".
    ascii_damaged.insert(ascii_damaged.begin() + 4, 13);  // CR CR LF
    Bytes byte6_wrong = gray_png;
    // Byte 6 is normally 26. It lies beyond the five bytes the caller claims to have checked, so
    // the reader still meets it, as the second byte of the shortened stream.
    byte6_wrong[6] = ' ';
    Bytes head_wrong = gray_png;
    // This damages the 'N' in the first half of the signature. With two bytes dropped it is the
    // very first byte the reader sees, so the head must still be compared from the middle.
    head_wrong[2] = 'n';
    const Bytes pal = gray_palette(2);
    return {
        {.name = "text_file",
         .stream = str_bytes("This is a text file, not an image."),
         .error = "Not a PNG file"},
        {.name = "cr_cr_lf",
         .stream = ascii_damaged,
         .error = "PNG file corrupted by ASCII conversion"},
        {.name = "head_checked_by_caller_line_end_wrong",
         .stream = without_signature(byte6_wrong, 5),
         .setup = [](lumo_structp ctx) { lumo_set_sig_bytes(ctx, 5); },
         .error = "PNG file corrupted by ASCII conversion"},
        {.name = "two_bytes_checked_head_wrong",
         .stream = without_signature(head_wrong, 2),
         .setup = [](lumo_structp ctx) { lumo_set_sig_bytes(ctx, 2); },
         .error = "Not a PNG file"},
        {.name = "whole_signature_checked_by_caller",
         .stream = without_signature(gray_png, 8),
         .setup = [](lumo_structp ctx) { lumo_set_sig_bytes(ctx, 8); },
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // With all eight bytes claimed by the caller, the reader takes none from the
                 // input, so the record's signature stays zero.
                 EXPECT_EQ(Bytes(info->signature, info->signature + 8), Bytes(8, 0));
             }},
        {.name = "signature_kept_in_record",
         .check = [](lumo_structp, lumo_infop info,
                     lumo_infop) { EXPECT_EQ(lumo_sig_cmp(info->signature, 0, 8), 0); }},
        {.name = "IDAT_before_IHDR",
         .stream = PngBuilder().chunk("IDAT", {}).bytes(),
         .error = "Missing IHDR before IDAT"},
        {.name = "palette_image_PLTE_after_IDAT",
         .stream = PngBuilder().ihdr(1, 1, 8, 3).chunk("IDAT", {}).plte(pal).iend().bytes(),
         .error = "Missing PLTE before IDAT"},
        {.name = "ancillary_chunks_in_file_order",
         .before = {{"tEXt", str_bytes("a")}, {"prIv", {}}, {"tEXt", str_bytes("b")}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 // Stops the check here if the count is wrong, since the next lines index both
                 // entries. The private chunk between the two texts must not disturb their order.
                 ASSERT_EQ(info->text_count, 2);
                 EXPECT_STREQ(info->text[0].key, "a");
                 EXPECT_STREQ(info->text[1].key, "b");
             }},
        {.name = "PLTE_listed_still_counts_as_palette",
         .setup =
             [](lumo_structp ctx) {
                 // A chunk list holds five bytes per name, four letters and a terminator, and the
                 // last argument counts names, not bytes.
                 const lumo_byte plte[5] = {'P', 'L', 'T', 'E', 0};
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, plte, 1);
             },
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", pal}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // The listed palette is not decoded, so its valid bit stays clear, yet the mode
                 // flag must be set: otherwise this palette image would be refused with "Missing
                 // PLTE before IDAT".
                 EXPECT_TRUE(ctx->mode & LUMO_MODE_PLTE_DONE);
                 EXPECT_FALSE(info->valid & LUMO_INFO_PLTE);
             }},
        // After the image data.
        {.name = "empty_IDATs_after_image_data_skipped", .after = {{"IDAT", {}}, {"IDAT", {}}}},
        {.name = "IDAT_with_data_after_image_data",
         .after = {{"IDAT", Bytes{1}}},
         .error = "Too many IDAT's found"},
        // An empty IDAT carries nothing, wherever it comes after the image
        // data; one with data is refused there too.
        {.name = "empty_IDAT_after_text_after_image_data",
         .after = {{"tEXt", str_bytes("k")}, {"IDAT", {}}}},
        {.name = "empty_IDAT_after_private_chunk", .after = {{"prIv", {}}, {"IDAT", {}}}},
        {.name = "IDAT_with_data_after_text_after_image_data",
         .after = {{"tEXt", str_bytes("k")}, {"IDAT", Bytes{1}}},
         .error = "Too many IDAT's found"},
        {.name = "IDAT_with_data_after_private_chunk",
         .after = {{"prIv", {}}, {"IDAT", Bytes{1}}},
         .error = "Too many IDAT's found"},
        {.name = "empty_IDAT_after_listed_chunk",
         .setup =
             [](lumo_structp ctx) {
                 // Listing gAMA sends it through the keep list instead of its own decoder, so this
                 // covers another way of reaching an empty IDAT than the tEXt and prIv rows do.
                 const lumo_byte type[5] = {'g', 'A', 'M', 'A', 0};
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_NEVER, type, 1);
             },
         .after = {{"gAMA", be32(1)}, {"IDAT", {}}}},
        {.name = "IHDR_after_image_data",
         .after = {{"IHDR", Bytes(13, 0)}},
         .error = "Out of place IHDR"},
        {.name = "chunks_after_image_data_go_to_end_record",
         .after = {{"tIME", Bytes(7, 1)},
                   {"zTXt", cat({str_bytes("k"), Bytes{0, 0}, zlib_compress(str_bytes("v"))})}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop end) {
                 // The record given to lumo_read_info must stay untouched by chunks that follow
                 // the image data; the end record receives them.
                 EXPECT_FALSE(info->valid & LUMO_INFO_tIME);
                 EXPECT_TRUE(end->valid & LUMO_INFO_tIME);
                 // The zTXt data is the key "k", its terminator, compression method 0 and the
                 // deflated text, so the stored text must be the inflated "v".
                 ASSERT_EQ(end->text_count, 1);
                 EXPECT_STREQ(end->text[0].text, "v");
             }},
        {.name = "end_of_input_before_IEND",
         .stream = PngBuilder().ihdr(1, 1, 8, 0).chunk("IDAT", {}).bytes(),
         .error = "Read Error"},
    };
}

// Carries no state of its own; run_chunk_case does the setup, the reading and the checks for each
// row.
class ReadDriver : public testing::TestWithParam<ChunkCase> {};
TEST_P(ReadDriver, Decode) { run_chunk_case(GetParam()); }
// GoogleTest needs parameter names that are unique and made only of letters, digits and
// underscores, which limits what a row may be called.
INSTANTIATE_TEST_SUITE_P(Table, ReadDriver, testing::ValuesIn(driver_cases()),
                         [](const auto &info) { return case_name(info.param); });

// The payload is no zlib stream, so the read can succeed only if lumo_read_info leaves the image
// data alone.
TEST(ReadInfo, StopsAtFirstIDATLeavingItsData) {
    Reader r;
    const Bytes payload = {9, 8, 7};
    MemoryInput in{PngBuilder().ihdr(1, 1, 8, 0).chunk("IDAT", payload).iend().bytes()};
    use_memory_input(r.ctx, &in);
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    ASSERT_TRUE(guarded(ctx, [&] { lumo_read_info(ctx, info); })) << r.msg.error;
    // All three payload bytes are still owed to the row reader.
    EXPECT_EQ(ctx->idat_remaining, 3u);
    EXPECT_TRUE(ctx->mode & LUMO_MODE_IDAT_BEGUN);
    // The position is on the first payload byte: 8 bytes of signature, 25 of IHDR chunk and 8 of
    // IDAT header have been read, 41 in all.
    EXPECT_EQ(in.data[in.pos], 9);
}

// An IDAT named in the keep list is stored like an unknown chunk instead of starting the image
// data.
TEST(ReadInfo, ListedIDATGoesToUnknownHandler) {
    Reader r;
    MemoryInput in{PngBuilder().ihdr(1, 1, 8, 0).chunk("IDAT", {5, 6}).iend().bytes()};
    use_memory_input(r.ctx, &in);
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    const lumo_byte idat[5] = {'I', 'D', 'A', 'T', 0};
    // IDAT has to be named outright here; the call after it passes no names at all.
    lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, idat, 1);
    lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
    ASSERT_TRUE(guarded(ctx, [&] { lumo_read_info(ctx, info); })) << r.msg.error;
    ASSERT_EQ(info->unknown_chunk_count, 1);
    EXPECT_EQ(info->unknown_chunks[0].size, 2u);
    // Its data and CRC have been consumed: the next bytes are IEND's header.
    EXPECT_EQ(in.data.size() - in.pos, 12u);
}

// What the PngSuite file names promise about their header chunks.
using InfoCheck = std::function<void(lumo_infop)>;
// Maps a file's stem to the check of its record. The map is built once, on the first call. The
// checks run straight after lumo_read_info, so they can only look at chunks that come before the
// first IDAT. An entry whose name matches no valid file makes the count at the end of
// ValidFilesYieldTheirHeaderChunks fall short.
const std::map<std::string, InfoCheck> &promised() {
    static const std::map<std::string, InfoCheck> m = {
        {"basn3p08",
         [](lumo_infop i) {
             EXPECT_EQ(i->palette_count, 256);
             EXPECT_EQ(i->bit_depth, 8);
         }},
        {"basn0g16",
         [](lumo_infop i) {
             EXPECT_EQ(i->bit_depth, 16);
             EXPECT_EQ(i->color_type, 0);
         }},
        {"basi6a16",
         [](lumo_infop i) {
             EXPECT_EQ(i->interlace_type, 1);
             EXPECT_EQ(i->channels, 4);
         }},
        {"ccwn2c08",
         [](lumo_infop i) {
             // Chromaticities are held as integers scaled by 100000, so 64000 is 0.64 and 6000 is
             // 0.06. Gamma uses the same scale: 35000 is 0.35.
             EXPECT_EQ(i->red_x_fixed, 64000);
             EXPECT_EQ(i->blue_y_fixed, 6000);
         }},
        {"g03n0g16", [](lumo_infop i) { EXPECT_EQ(i->gamma_fixed, 35000); }},
        {"g25n2c08", [](lumo_infop i) { EXPECT_EQ(i->gamma_fixed, 250000); }},
        {"cs3n2c16",
         [](lumo_infop i) {
             EXPECT_EQ(i->sig_bit.red, 13);
             EXPECT_EQ(i->sig_bit.blue, 13);
         }},
        {"cs5n2c08", [](lumo_infop i) { EXPECT_EQ(i->sig_bit.green, 5); }},
        {"ch1n3p04",
         [](lumo_infop i) {
             // The valid bit is tested first, and ends the check if clear, because the next line
             // reads through `hist`.
             ASSERT_TRUE(i->valid & LUMO_INFO_hIST);
             EXPECT_EQ(i->hist[0], 0x40);
         }},
        {"cdfn2c08",
         [](lumo_infop i) {
             EXPECT_EQ(i->y_pixels_per_unit, 4u);
             // Unit 0 means the unit is unknown, so the two values give only the pixel's aspect
             // ratio; unit 1 is the metre.
             EXPECT_EQ(i->phys_unit, 0);
         }},
        {"cdun2c08",
         [](lumo_infop i) {
             EXPECT_EQ(i->x_pixels_per_unit, 1000u);
             EXPECT_EQ(i->phys_unit, 1);
         }},
        {"cm0n0g04",
         [](lumo_infop i) {
             EXPECT_EQ(i->mod_time.year, 2000);
             EXPECT_EQ(i->mod_time.day, 1);
         }},
        {"cm9n0g04",
         [](lumo_infop i) {
             EXPECT_EQ(i->mod_time.year, 1999);
             EXPECT_EQ(i->mod_time.second, 59);
         }},
        {"ct1n0g04",
         [](lumo_infop i) {
             ASSERT_EQ(i->text_count, 6);
             EXPECT_STREQ(i->text[0].text, "PngSuite");
         }},
        {"ctzn0g04",
         [](lumo_infop i) {
             ASSERT_EQ(i->text_count, 6);
             EXPECT_STREQ(i->text[5].key, "Disclaimer");
             EXPECT_STREQ(i->text[5].text, "Freeware.");
             // The compression field still tells that the text was stored deflated, although
             // `text` already holds it inflated.
             EXPECT_EQ(i->text[5].compression, LUMO_TEXT_DEFLATED);
         }},
        {"cten0g04", [](lumo_infop i) { EXPECT_EQ(i->text_count, 0); }},  // iTXt only
        {"ps1n0g08",
         [](lumo_infop i) {
             ASSERT_EQ(i->splt_palette_count, 1);
             EXPECT_STREQ(i->splt_palettes[0].name, "six-cube");
             // 216 is 6 x 6 x 6, six levels for each of red, green and blue.
             EXPECT_EQ(i->splt_palettes[0].nentries, 216);
         }},
        {"ps2n0g08",
         [](lumo_infop i) {
             ASSERT_EQ(i->splt_palette_count, 1);
             EXPECT_EQ(i->splt_palettes[0].depth, 16);
         }},
        {"bgbn4a08",
         [](lumo_infop i) {
             // Without this test the next one would prove little, as a gray of 0 is also what a
             // zeroed record would hold.
             ASSERT_TRUE(i->valid & LUMO_INFO_bKGD);
             EXPECT_EQ(i->background.gray, 0);
         }},
        {"bgyn6a16",
         [](lumo_infop i) {
             EXPECT_EQ(i->background.red, 0xffff);
             EXPECT_EQ(i->background.blue, 0);
         }},
        {"tbbn2c16",
         [](lumo_infop i) {
             // An RGB image has a single transparent colour, so the count is 1 and the value is in
             // `trans_color`, not in the `trans` array used for palettes.
             EXPECT_EQ(i->trans_count, 1);
             EXPECT_EQ(i->trans_color.green, 0xffff);
         }},
        {"tbbn3p08",
         [](lumo_infop i) {
             EXPECT_EQ(i->trans_count, 1);
             // One alpha entry of 0 makes palette index 0 fully transparent; entries beyond the
             // count are opaque by the PNG rules.
             EXPECT_EQ(i->trans[0], 0);
             EXPECT_EQ(i->background.index, 245);
         }},
        {"exif2c08", [](lumo_infop i) { EXPECT_EQ(i->unknown_chunk_count, 0); }},
    };
    return m;
}

// Drops the directory and the last four characters, so the path must end in an extension such as
// ".png". For "a/b.png" the size is 7 and the slash is at 1, which leaves 7 - 1 - 5 = 1 character,
// "b". With no slash, unsigned wraparound gives the right result too.
std::string stem(const std::string &path) {
    const size_t slash = path.rfind('/');
    return path.substr(slash + 1, path.size() - slash - 5);
}

TEST(PngSuite, ValidFilesYieldTheirHeaderChunks) {
    const auto files = pngsuite_files(false);
    // An empty or badly incomplete image directory would otherwise let the loop pass with little
    // or nothing tested.
    ASSERT_GT(files.size(), 100u);
    size_t checked = 0;
    for (const std::string &path : files) {
        const std::string name = stem(path);
        SCOPED_TRACE(name);
        Reader r;
        MemoryInput in{read_file(path)};
        use_memory_input(r.ctx, &in);
        lumo_structp ctx = r.ctx;
        lumo_infop info = r.info;
        ASSERT_TRUE(guarded(ctx, [&] { lumo_read_info(ctx, info); })) << r.msg.error;
        EXPECT_TRUE(ctx->mode & LUMO_MODE_IDAT_BEGUN);
        EXPECT_EQ(info->width, ctx->width);
        // rfind with position 0 is a prefix test. For "s32n3p04" the two characters after the 's'
        // give a width of 32.
        if (name.rfind("s0", 0) == 0 || name.rfind("s3", 0) == 0 || name.rfind("s4", 0) == 0) {
            EXPECT_EQ(info->width, lumo_uint_32(std::stoi(name.substr(1, 2))));  // sNN: NxN pixels
        }
        // Files without an entry still had to read without error; they just have no further
        // promise to keep.
        const auto it = promised().find(name);
        if (it != promised().end()) {
            it->second(info);
            checked++;
        }
    }
    // Catches a misspelt or missing file, whose check would otherwise be skipped silently.
    EXPECT_EQ(checked, promised().size());
}

// Only lumo_read_info runs here, so a file whose header chunks are sound must succeed. An empty
// message in the table stands for that outcome.
TEST(PngSuite, CorruptFilesEndWithTheirError) {
    const std::map<std::string, std::string> expected = {
        {"xs1n0g01", "Not a PNG file"},
        {"xs2n0g01", "Not a PNG file"},
        {"xs4n0g01", "Not a PNG file"},
        {"xs7n0g01", "PNG file corrupted by ASCII conversion"},
        {"xcrn0g04", "PNG file corrupted by ASCII conversion"},
        {"xlfn0g04", "PNG file corrupted by ASCII conversion"},
        {"xc1n0g08", "Invalid color type in IHDR"},
        {"xc9n2c08", "Invalid color type in IHDR"},
        {"xd0n2c08", "Invalid bit depth in IHDR"},
        {"xd3n2c08", "Invalid bit depth in IHDR"},
        {"xd9n2c08", "Invalid bit depth in IHDR"},
        {"xhdn0g08", "IHDR: CRC error"},
        {"xdtn0g01", "No image in file"},
        {"xcsn0g01", ""},  // its fault lies in the image data
    };
    const auto files = pngsuite_files(true);
    EXPECT_EQ(files.size(), expected.size());
    for (const std::string &path : files) {
        const std::string name = stem(path);
        SCOPED_TRACE(name);
        // Must stop the test on an unlisted file, because expected.at() below would throw for it.
        ASSERT_TRUE(expected.count(name));
        Reader r;
        MemoryInput in{read_file(path)};
        use_memory_input(r.ctx, &in);
        lumo_structp ctx = r.ctx;
        lumo_infop info = r.info;
        const bool ok = guarded(ctx, [&] { lumo_read_info(ctx, info); });
        EXPECT_EQ(ok, expected.at(name).empty());
        // For the file expected to succeed this also demands that no message was recorded.
        EXPECT_EQ(r.msg.error, expected.at(name));
    }
}

}  // namespace

namespace {

// The decoders take a null end record (a common way to call lumo_read_end)
// and simply store nothing.
TEST(ReadEnd, NullRecordStoresNothing) {
    Reader r;
    MemoryInput in{
        small_png(3, {{"PLTE", gray_palette(2)}},
                  {{"tEXt", str_bytes("k")},
                   {"tIME", Bytes(7, 1)},
                   {"zTXt", cat({str_bytes("k"), Bytes{0, 0}, zlib_compress(str_bytes("v"))})},
                   {"prIv", Bytes{1}},
                   {"bKGD", Bytes{0}}})};
    use_memory_input(r.ctx, &in);
    // Asks for unknown chunks to be kept, so that prIv too reaches the point where it would be
    // stored in the absent record.
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_read_info(ctx, info);
        // No rows are read in between, so lumo_read_end also has to get past the untouched image
        // data first.
        lumo_read_end(ctx, nullptr);
    })) << r.msg.error;
    // The comparison covers the whole list: the misplaced bKGD warns once, and the other four
    // chunks must pass without a warning.
    EXPECT_EQ(r.msg.warnings, std::vector<std::string>{"Invalid bKGD after IDAT"});
    // Everything up to the end of IEND has been consumed, so no chunk was left half read for want
    // of a record.
    EXPECT_EQ(in.pos, in.data.size());
}

// Image data the rows never took is skipped with its chunk, so the chunks
// after it are still read in step.
TEST(ReadEnd, UnreadImageDataSkipped) {
    // The bytes 1, 2, 3 are not a valid zlib stream, so success shows that they were passed over
    // and not inflated.
    Reader r;
    MemoryInput in{PngBuilder()
                       .ihdr(1, 1, 8, 0)
                       .chunk("IDAT", {1, 2, 3})
                       .chunk("tEXt", str_bytes("k"))
                       .iend()
                       .bytes()};
    ASSERT_TRUE(read_info_and_end(r, in)) << r.msg.error;
    // Finding the text proves the reader was at a chunk boundary after the skip; being even one
    // byte off would garble the next header.
    EXPECT_EQ(r.end_info->text_count, 1);
}

}  // namespace
