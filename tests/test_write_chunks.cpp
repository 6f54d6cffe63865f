// test_write_chunks.cpp -- chunk framing, signature, and the critical-chunk encoders on write
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/core.h"
#include "support/guard.h"
#include "support/internal.h"
#include "support/png_builder.h"
#include "support/written_png.h"
#include "write/write.h"

using namespace lumo_test;
using namespace lumo::detail;

namespace {

using Out = WriteCapture;

}  // namespace

// Checks the frame of one chunk: 4 bytes of length, 4 of name, 3 of data and 4 of CRC make the
// fifteen. One call writes it whole, the other sends the data in pieces, and both must match a
// frame built by hand.
TEST(ChunkFraming, ThreeBytesInOneOrTwoDataCallsGiveTheSameFifteenBytes) {
    const lumo_byte name[4] = {'t', 'E', 's', 't'};
    const lumo_byte data[3] = {1, 2, 3};
    Out whole, split;
    ASSERT_TRUE(guarded(whole.w.ctx, [&] { lumo_write_chunk(whole.w.ctx, name, data, 3); }));
    ASSERT_TRUE(guarded(split.w.ctx, [&] {
        // The length goes out before the data, so 3 has to be known at the start and the pieces
        // have to add up to it: here 1 + 0 + 2. The null call adds nothing, although it claims 5
        // bytes.
        lumo_write_chunk_start(split.w.ctx, name, 3);
        lumo_write_chunk_data(split.w.ctx, data, 1);
        lumo_write_chunk_data(split.w.ctx, nullptr, 5);  // neither CRC nor output
        lumo_write_chunk_data(split.w.ctx, data + 1, 0);
        lumo_write_chunk_data(split.w.ctx, data + 1, 2);
        lumo_write_chunk_end(split.w.ctx);
    }));
    // The CRC covers the name and the data but not the length field, so it is taken over these 7
    // bytes.
    const lumo_byte typed[7] = {'t', 'E', 's', 't', 1, 2, 3};
    const Bytes expect = cat({be32(3), {'t', 'E', 's', 't', 1, 2, 3},
                              be32(static_cast<uint32_t>(crc32(0, typed, 7)))});
    EXPECT_EQ(whole.out.data, expect);
    EXPECT_EQ(split.out.data, expect);
}

// The caller may have written the start of the eight-byte signature already. With 0, 3 or 8 bytes
// done, the call has to write the remaining 8, 5 or 0.
TEST(ChunkFraming, SignatureSkipsTheBytesTheCallerWrote) {
    for (int done : {0, 3, 8}) {
        Out o;
        lumo_set_sig_bytes(o.w.ctx, done);
        ASSERT_TRUE(guarded(o.w.ctx, [&] { lumo_write_sig(o.w.ctx); }));
        Bytes expect = {137, 80, 78, 71, 13, 10, 26, 10};
        // For done = 3 this drops 137, 80 and 78 and leaves 71, 13, 10, 26, 10; for 8 nothing is
        // left and the output must be empty.
        expect.erase(expect.begin(), expect.begin() + done);
        EXPECT_EQ(o.out.data, expect) << done;
    }
}

TEST(ChunkFraming, IendAndIdatSetTheirModeBits) {
    Out o;
    const lumo_byte z[2] = {0x78, 0x9c};
    ASSERT_TRUE(guarded(o.w.ctx, [&] {
        lumo_write_IDAT(o.w.ctx, z, 2);
        lumo_write_IEND(o.w.ctx);
    }));
    // The mask limits the check to the two bits these calls are responsible for; both must be set,
    // not just one.
    EXPECT_EQ(o.w.ctx->mode & (LUMO_MODE_IDAT_BEGUN | LUMO_MODE_IEND_DONE),
              LUMO_MODE_IDAT_BEGUN | LUMO_MODE_IEND_DONE);
    // Neither call writes a signature, so one is put in front to make the bytes look like a whole
    // file to the chunk parser.
    const auto chunks = written_chunks(cat({Bytes{137, 80, 78, 71, 13, 10, 26, 10}, o.out.data}));
    ASSERT_EQ(chunk_order(chunks), "IDAT IEND");
    EXPECT_EQ(chunks[0].data, Bytes({0x78, 0x9c}));
    EXPECT_TRUE(chunks[0].crc_ok && chunks[1].crc_ok && chunks[1].data.empty());
}

// ---- IHDR -----------------------------------------------------------------

struct HeaderCase {
    int bit_depth, color_type;
    const char *error;  // null when accepted
    // Compared for accepted rows alone; refused rows carry 0, as the test returns before reading
    // it.
    lumo_byte channels;
};

class HeaderChecks : public ::testing::TestWithParam<HeaderCase> {};

// Runs once for each row of the table below, with a fresh writer. A refused pair must give its
// exact message, an accepted one the right derived fields and header bytes.
TEST_P(HeaderChecks, BitDepthAgainstColourType) {
    const HeaderCase &c = GetParam();
    Out o;
    const bool ok = guarded(o.w.ctx, [&] {
        // Width 5 does not fill whole bytes at one bit per pixel, which exercises the rounding of
        // rowbytes, and a height of 3 makes swapped dimensions show up.
        lumo_write_IHDR(o.w.ctx, 5, 3, c.bit_depth, c.color_type, 0, 0, 0);
    });
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(o.w.msg.error, c.error);
        // The format check has to come before the first byte is written, otherwise a refused
        // header would leave a partial chunk in the output.
        EXPECT_TRUE(o.out.data.empty());
        return;
    }
    ASSERT_TRUE(ok) << o.w.msg.error;
    lumo_structp ctx = o.w.ctx;
    EXPECT_EQ(ctx->channels, c.channels);
    EXPECT_EQ(ctx->pixel_depth, c.channels * c.bit_depth);
    // Bits are rounded up to whole bytes: one-bit gray gives (5 + 7) / 8 = 1, and 16-bit RGBA
    // gives (5 * 4 * 16 + 7) / 8 = 40.
    EXPECT_EQ(ctx->rowbytes, (5u * c.channels * c.bit_depth + 7) / 8);
    EXPECT_EQ(ctx->user_channels, c.channels);
    EXPECT_EQ(ctx->user_bit_depth, c.bit_depth);
    EXPECT_EQ(ctx->pass_width, 5u);
    // This is an equality and not a mask, so no other mode bit may be set after the header.
    EXPECT_EQ(ctx->mode, LUMO_MODE_IHDR_DONE);
    // Writing the header also opens the deflate stream, which is why compression settings have to
    // be made before it.
    EXPECT_EQ(lumo_test::core_state(ctx).zstream_active, 1);
    // The 21 bytes compared are length (4), name (4) and the 13 bytes of header data. The CRC
    // behind them is left out of the comparison.
    const Bytes expect = cat({be32(13), str_bytes("IHDR"), be32(5), be32(3),
                              {lumo_byte(c.bit_depth), lumo_byte(c.color_type), 0, 0, 0}});
    EXPECT_EQ(Bytes(o.out.data.begin(), o.out.data.begin() + 21), expect);
}

// Each of the colour types 0, 2, 3, 4 and 6 has an accepted and a refused depth. Types 1, 5 and 7
// are tried at depth 8, which gray and RGB accept, so the type itself is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Write, HeaderChecks,
    ::testing::Values(HeaderCase{16, 0, nullptr, 1}, HeaderCase{1, 0, nullptr, 1},
                      HeaderCase{8, 2, nullptr, 3}, HeaderCase{1, 3, nullptr, 1},
                      HeaderCase{8, 4, nullptr, 2}, HeaderCase{16, 6, nullptr, 4},
                      HeaderCase{3, 0, "Invalid bit depth for grayscale image", 0},
                      HeaderCase{4, 2, "Invalid bit depth for RGB image", 0},
                      HeaderCase{16, 3, "Invalid bit depth for paletted image", 0},
                      HeaderCase{2, 4, "Invalid bit depth for grayscale+alpha image", 0},
                      HeaderCase{1, 6, "Invalid bit depth for RGBA image", 0},
                      HeaderCase{8, 1, "Invalid image color type specified", 0},
                      HeaderCase{8, 5, "Invalid image color type specified", 0},
                      HeaderCase{8, 7, "Invalid image color type specified", 0}));

// Unknown method numbers do not stop the write: compression 2 and filter 1 become 0, interlace 7
// becomes 1, each with a warning. The three bytes start at offset 18, after 8 bytes of length and
// name, 8 of dimensions, and one each for depth and colour type.
TEST(Header, BadTypesAreCorrectedWithWarningsInOrder) {
    Out o;
    ASSERT_TRUE(guarded(o.w.ctx, [&] { lumo_write_IHDR(o.w.ctx, 1, 1, 8, 0, 2, 1, 7); }));
    EXPECT_EQ(o.w.msg.warnings,
              (std::vector<std::string>{"Invalid compression type specified",
                                        "Invalid filter type specified",
                                        "Invalid interlace type specified"}));
    EXPECT_EQ(o.w.ctx->interlaced, 1);
    // Compression, filter and interlace bytes as corrected.
    EXPECT_EQ(Bytes(o.out.data.begin() + 18, o.out.data.begin() + 21), Bytes({0, 0, 1}));
}

// A negative interlace type ends up as 1, just as 7 does, and is not turned into 0.
TEST(Header, NegativeInterlaceTypeCountsAsLarge) {
    Out o;
    ASSERT_TRUE(guarded(o.w.ctx, [&] { lumo_write_IHDR(o.w.ctx, 1, 1, 8, 0, 0, 0, -1); }));
    EXPECT_TRUE(o.w.msg.has_warning("Invalid interlace type specified"));
    EXPECT_EQ(o.w.ctx->interlaced, 1);
}

TEST(Header, RowsThatDoNotFitThirtyTwoBitsAreRefusedBeforeAnyBuffer) {
    Out o;
    // 0x08000000 pixels of 64 bits: 2^33 bits in a row.
    EXPECT_FALSE(guarded(o.w.ctx, [&] {
        lumo_write_IHDR(o.w.ctx, 0x08000000u, 1, 16, 6, 0, 0, 0);
    }));
    EXPECT_EQ(o.w.msg.error, "Image width is too large: its rows do not fit in 32 bits");
    // The refusal has to happen before the deflate stream is opened, so nothing is left active
    // after the error.
    EXPECT_EQ(lumo_test::core_state(o.w.ctx).zstream_active, 0);
    // The widest row that still fits is accepted.
    Out ok;
    // One-bit gray at this width needs 2^31 - 1 bits, or 2^28 bytes once rounded up, well within
    // 32 bits.
    EXPECT_TRUE(guarded(ok.w.ctx, [&] { lumo_write_IHDR(ok.w.ctx, 0x7FFFFFFFu, 1, 1, 0, 0, 0, 0); }));
}

struct DefaultCase {
    int bit_depth, color_type;
    lumo_byte filter_mask;
    int strategy;
};

// Palette images, and gray ones below 8 bits, get no filtering and the default strategy; the 8-bit
// RGB and 16-bit gray rows get all filters and Z_FILTERED. The zlib settings are the same for all
// rows.
TEST(Header, DefaultFiltersAndStrategyFollowTheFormat) {
    const DefaultCase cases[] = {{4, 3, LUMO_FILTER_NONE, Z_DEFAULT_STRATEGY},
                                 {8, 3, LUMO_FILTER_NONE, Z_DEFAULT_STRATEGY},
                                 {2, 0, LUMO_FILTER_NONE, Z_DEFAULT_STRATEGY},
                                 {8, 2, LUMO_FILTER_ALL, Z_FILTERED},
                                 {16, 0, LUMO_FILTER_ALL, Z_FILTERED}};
    for (const auto &c : cases) {
        Out o;
        ASSERT_TRUE(guarded(o.w.ctx, [&] {
            lumo_write_IHDR(o.w.ctx, 4, 4, c.bit_depth, c.color_type, 0, 0, 0);
        }));
        EXPECT_EQ(o.w.ctx->filter_mask, c.filter_mask) << c.bit_depth << "/" << c.color_type;
        EXPECT_EQ(o.w.ctx->zlib_strategy, c.strategy);
        EXPECT_EQ(o.w.ctx->zlib_level, Z_DEFAULT_COMPRESSION);
        EXPECT_EQ(o.w.ctx->zlib_mem_level, 8);
        EXPECT_EQ(o.w.ctx->zlib_window_bits, 15);
        EXPECT_EQ(o.w.ctx->zlib_method, 8);
    }
    // A filter set of the caller's own decides the strategy, and custom
    // settings survive the defaults.
    Out o;
    // The setters come before lumo_write_IHDR because that call fills in whatever was not set.
    ASSERT_TRUE(guarded(o.w.ctx, [&] {
        lumo_set_filter(o.w.ctx, 0, LUMO_FILTER_SUB);
        lumo_set_compression_level(o.w.ctx, 9);
        lumo_set_compression_mem_level(o.w.ctx, 9);
        lumo_write_IHDR(o.w.ctx, 4, 4, 4, 3, 0, 0, 0);
    }));
    EXPECT_EQ(o.w.ctx->filter_mask, LUMO_FILTER_SUB);
    // A 4-bit palette image would get Z_DEFAULT_STRATEGY by default, as the first row above shows.
    // With the Sub filter chosen it gets Z_FILTERED, so the strategy follows the filter mask and
    // not the colour type.
    EXPECT_EQ(o.w.ctx->zlib_strategy, Z_FILTERED);
    EXPECT_EQ(o.w.ctx->zlib_level, 9);
    EXPECT_EQ(o.w.ctx->zlib_mem_level, 9);
}

// The level in force when IHDR opens the stream is the one the image gets:
// compare with what zlib itself makes of the filtered rows at each level.
TEST(Header, CompressionLevelAppliesOnlyWhenSetBeforeTheHeader) {
    // Writes a 64x1 gray image and returns the data of its first IDAT. The argument decides
    // whether level 0 is set before or after the header, and nothing else differs.
    auto written_idat = [](bool before) {
        Out o;
        lumo_info *info = o.w.info;
        Bytes row(64);
        for (size_t i = 0; i < row.size(); ++i) row[i] = lumo_byte(i * 7 % 13);
        EXPECT_TRUE(guarded(o.w.ctx, [&] {
            lumo_set_IHDR(o.w.ctx, info, 64, 1, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
            // Fixing the filter to None makes the deflate input predictable: a zero filter byte
            // followed by the unchanged row.
            lumo_set_filter(o.w.ctx, 0, LUMO_FILTER_NONE);
            if (before) lumo_set_compression_level(o.w.ctx, 0);
            lumo_write_info(o.w.ctx, info);
            if (!before) lumo_set_compression_level(o.w.ctx, 0);
            lumo_write_row(o.w.ctx, row.data());
            lumo_write_end(o.w.ctx, info);
        })) << o.w.msg.error;
        for (auto &c : written_chunks(o.out.data))
            if (c.type == "IDAT") return c.data;
        return Bytes();
    };
    // One filter byte plus 64 samples gives the 65 bytes that go into the stream.
    Bytes filtered(65, 0);
    for (size_t i = 0; i < 64; ++i) filtered[i + 1] = lumo_byte(i * 7 % 13);
    EXPECT_EQ(written_idat(true), zlib_compress(filtered, 0));
    // Level 0 stores the bytes without compressing them. Set after lumo_write_info it comes too
    // late for the open stream, so the result has to differ from the stored form.
    EXPECT_NE(written_idat(false), zlib_compress(filtered, 0));
}

// ---- PLTE -------------------------------------------------------------------

TEST(Palette, EntriesAreWrittenAsRgbTriples) {
    Out o;
    const lumo_color pal[2] = {{1, 2, 3}, {250, 251, 252}};
    ASSERT_TRUE(guarded(o.w.ctx, [&] {
        lumo_write_IHDR(o.w.ctx, 1, 1, 8, 2, 0, 0, 0);
        // Drops the header bytes so that the comparison sees the palette chunk alone.
        o.out.data.clear();
        lumo_write_PLTE(o.w.ctx, pal, 2);
    }));
    EXPECT_EQ(o.w.ctx->palette_count, 2);
    EXPECT_TRUE(o.w.ctx->mode & LUMO_MODE_PLTE_DONE);
    const Bytes body = {'P', 'L', 'T', 'E', 1, 2, 3, 250, 251, 252};
    EXPECT_EQ(o.out.data,
              cat({be32(6), body, be32(static_cast<uint32_t>(crc32(0, body.data(), 10)))}));
}

// One palette request and its outcome. The colour type comes before the bit depth here, the
// reverse of HeaderCase, so rows cannot be copied between the tables.
struct PaletteCase {
    int color_type, bit_depth;
    lumo_uint_32 count;
    bool permit_empty;
    const char *error;
    const char *warning;
    bool written;
};

TEST(Palette, CountAndColourTypeChecks) {
    // A count of 0 or above 256 is an error for palette images and a warning for RGB types, where
    // the palette is optional. An empty palette passes once permitted, and gray types skip the
    // chunk with a warning even when the count is fine.
    const PaletteCase cases[] = {
        {2, 8, 257, false, nullptr, "Invalid number of colors in palette", false},
        {3, 8, 257, false, "Invalid number of colors in palette", nullptr, false},
        {3, 8, 0, false, "Invalid number of colors in palette", nullptr, false},
        {6, 8, 0, false, nullptr, "Invalid number of colors in palette", false},
        {3, 8, 0, true, nullptr, nullptr, true},
        {0, 8, 4, false, nullptr, "Ignoring request to write a PLTE chunk in grayscale PNG", false},
        {4, 8, 4, false, nullptr, "Ignoring request to write a PLTE chunk in grayscale PNG", false},
        {3, 8, 256, false, nullptr, nullptr, true},
    };
    // 257 entries, so that even the refused count of 257 has real memory behind it.
    static lumo_color pal[257];
    for (const auto &c : cases) {
        Out o;
        if (c.permit_empty) lumo_permit_empty_plte(o.w.ctx, 1);
        const bool ok = guarded(o.w.ctx, [&] {
            lumo_write_IHDR(o.w.ctx, 1, 1, c.bit_depth, c.color_type, 0, 0, 0);
            o.out.data.clear();
            lumo_write_PLTE(o.w.ctx, pal, c.count);
        });
        const std::string what = std::to_string(c.color_type) + "/" + std::to_string(c.count);
        EXPECT_EQ(ok, c.error == nullptr) << what;
        if (c.error) {
            EXPECT_EQ(o.w.msg.error, c.error) << what;
        }
        const std::vector<std::string> warned =
            c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        // Comparing the whole list also catches a warning that was not expected.
        EXPECT_EQ(o.w.msg.warnings, warned) << what;
        // The frame takes 12 bytes and each entry 3: 256 colours give 780 bytes, the permitted
        // empty palette 12, and a skipped or refused one 0.
        EXPECT_EQ(o.out.data.size(), c.written ? 12 + 3 * c.count : 0) << what;
    }
}

// The CRC policy is the reader's: on write every chunk gets its true CRC.
TEST(ChunkFraming, ReadSideCrcPolicyLeavesWrittenCrcsIntact) {
    const lumo_byte name[4] = {'t', 'E', 's', 't'};
    const lumo_byte data[3] = {1, 2, 3};
    const lumo_byte typed[7] = {'t', 'E', 's', 't', 1, 2, 3};
    Out o;
    // Turns checking off for both classes of chunk, the strongest case for showing that the
    // written CRC does not depend on it.
    lumo_set_crc_action(o.w.ctx, LUMO_CRC_ACT_NO_CHECK, LUMO_CRC_ACT_NO_CHECK);
    ASSERT_TRUE(guarded(o.w.ctx, [&] { lumo_write_chunk(o.w.ctx, name, data, 3); }));
    EXPECT_EQ(o.out.data, cat({be32(3), {'t', 'E', 's', 't', 1, 2, 3},
                               be32(static_cast<uint32_t>(crc32(0, typed, 7)))}));
}
