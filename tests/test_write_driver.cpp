// test_write_driver.cpp -- chunk order, text bookkeeping, unknown-chunk placement, settings
#include "core/core.h"
#include "support/guard.h"
#include "support/png_builder.h"
#include "support/written_png.h"
#include "write/write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace lumo_test;

namespace {

// A capture that can list its chunks. The output is parsed again on each call, so the list
// reflects what has been written up to then.
struct Out : WriteCapture {
    std::vector<WrittenChunk> chunks() const { return written_chunks(out.data); }
};

// Header, rows and end of a small image; `middle` runs between the header
// chunks and the rows.
bool write_small(Out &o, int color_type, const std::function<void()> &middle = {}) {
    // The caller must have set a 4x2 header in the record beforehand; this helper supplies the
    // palette if needed, the rows and the end.
    lumo_structp ctx = o.ctx();
    // 16 bytes cover four pixels of up to 4 bytes each. The value 1 is also a valid index into the
    // two-entry palette below.
    Bytes row(4 * 4, 1);
    return guarded(ctx, [&] {
        // The valid bit is tested so that a palette the caller has set is kept and not replaced by
        // the black and white one.
        if (color_type == LUMO_COLOR_TYPE_PALETTE && !(o.info()->valid & LUMO_INFO_PLTE)) {
            const lumo_color pal[2] = {{0, 0, 0}, {255, 255, 255}};
            lumo_set_PLTE(ctx, o.info(), pal, 2);
        }
        lumo_write_info(ctx, o.info());
        // The header chunks are already out at this point, so whatever `middle` adds to the record
        // can only be written by lumo_write_end.
        if (middle) middle();
        for (int y = 0; y < 2; ++y) lumo_write_row(ctx, row.data());
        lumo_write_end(ctx, o.info());
    });
}

// Sums up the text chunks by type and keyword, for example "tEXt:A IDAT zTXt:B". IDAT stays in as
// a marker that shows which texts come before the image data and which after; other types are
// skipped.
std::string text_chunks(const std::vector<WrittenChunk> &chunks) {
    std::string s;
    for (const auto &c : chunks) {
        if (c.type != "tEXt" && c.type != "zTXt" && c.type != "IDAT") continue;
        if (!s.empty()) s += ' ';
        s += c.type;
        if (c.type == "IDAT") continue;
        // The keyword: the bytes up to the first zero.
        s += ':';
        // The keyword is stored uncompressed in zTXt as well, so the same loop serves both types.
        for (const uint8_t b : c.data) {
            if (b == 0) break;
            s += char(b);
        }
    }
    return s;
}

}  // namespace

// Fills the record with nearly every kind of chunk the writer knows and checks the order in the
// file. That order is the writer's own: PLTE and tRNS are set before gAMA here, yet gAMA has to
// come out first.
TEST(WriteDriver, EveryChunkInItsPlace) {
    Out o;
    lumo_structp ctx = o.ctx();
    lumo_infop info = o.info();
    const lumo_color pal[2] = {{1, 2, 3}, {4, 5, 6}};
    const lumo_byte trans[2] = {0, 128};
    // One entry for each of the two palette colours; lumo_set_hIST is not given a count.
    const lumo_uint_16 hist[2] = {5, 6};
    const lumo_color_8 sbit = {8, 8, 8, 8, 8};
    lumo_color_16 bg{};
    // For a palette image the background is an index into the palette, so the other fields can
    // stay zero.
    bg.index = 1;
    lumo_time t = {2001, 6, 8, 12, 0, 0};
    lumo_sPLT_entry entries[1] = {{1, 2, 3, 4, 5}};
    lumo_sPLT_t splt[2] = {{const_cast<char *>("one"), 8, entries, 1},
                           {const_cast<char *>("two"), 16, entries, 1}};
    lumo_text text[2] = {{LUMO_TEXT_PLAIN, const_cast<char *>("Title"), const_cast<char *>("x"), 0},
                         {LUMO_TEXT_DEFLATED, const_cast<char *>("Comment"),
                          const_cast<char *>("y"), 0}};
    const lumo_byte profile[4] = {0, 1, 2, 3};
    char *params[1] = {const_cast<char *>("1.0")};
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, info, 4, 2, 8, LUMO_COLOR_TYPE_PALETTE, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_set_PLTE(ctx, info, pal, 2);
        lumo_set_tRNS(ctx, info, trans, 2, nullptr);
        lumo_set_gAMA(ctx, info, 0.45);
        lumo_set_sRGB(ctx, info, 0);
        lumo_set_iCCP(ctx, info, "icc", 0, profile, 4);
        lumo_set_sBIT(ctx, info, &sbit);
        lumo_set_cHRM(ctx, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
        lumo_set_bKGD(ctx, info, &bg);
        lumo_set_hIST(ctx, info, hist);
        lumo_set_oFFs(ctx, info, 1, 2, 0);
        lumo_set_pCAL(ctx, info, "cal", 0, 10, 0, 1, "m", params);
        lumo_set_sCAL(ctx, info, 1, 2.0, 3.0);
        lumo_set_pHYs(ctx, info, 100, 100, 1);
        lumo_set_tIME(ctx, info, &t);
        lumo_set_sPLT(ctx, info, splt, 2);
        lumo_set_text(ctx, info, text, 2);
    })) << o.w.msg.error;
    // The palette is already in the record, so write_small leaves it alone.
    ASSERT_TRUE(write_small(o, 3)) << o.w.msg.error;
    EXPECT_EQ(chunk_order(o.chunks()),
              "IHDR gAMA sRGB iCCP sBIT cHRM PLTE tRNS bKGD hIST oFFs pCAL sCAL pHYs tIME sPLT "
              "sPLT tEXt zTXt IDAT IEND");
    // Writing a text changes the compression field in the record itself to a done mark. Code that
    // reuses the record will find these marks in place of the original values.
    EXPECT_EQ(info->text[0].compression, LUMO_TEXT_PLAIN_DONE);
    EXPECT_EQ(info->text[1].compression, LUMO_TEXT_DEFLATED_DONE);
    for (const auto &c : o.chunks()) EXPECT_TRUE(c.crc_ok) << c.type;
}

// The part before PLTE is asked for three times, twice here and once more through lumo_write_info
// in write_small. The later calls must notice that it is done, so IHDR and gAMA appear once.
TEST(WriteDriver, BeforePlteThenInfoWritesTheHeaderOnce) {
    Out o;
    lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    ASSERT_TRUE(guarded(o.ctx(), [&] {
        lumo_set_gAMA(o.ctx(), o.info(), 0.5);
        lumo_write_info_before_PLTE(o.ctx(), o.info());
        lumo_write_info_before_PLTE(o.ctx(), o.info());
    }));
    ASSERT_TRUE(write_small(o, 0)) << o.w.msg.error;
    EXPECT_EQ(chunk_order(o.chunks()), "IHDR gAMA IDAT IEND");
}

TEST(WriteDriver, PaletteRules) {
    {
        // The image can do without the palette, so this is a warning and the rest of the file is
        // still written.
        Out o;  // a palette in a gray image's record is not written
        lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        const lumo_color pal[1] = {{1, 2, 3}};
        lumo_set_PLTE(o.ctx(), o.info(), pal, 1);
        ASSERT_TRUE(write_small(o, 0)) << o.w.msg.error;
        EXPECT_EQ(chunk_order(o.chunks()), "IHDR IDAT IEND");
        EXPECT_TRUE(o.w.msg.has_warning("Ignoring request to write a PLTE chunk in grayscale PNG"));
    }
    {
        Out o;  // a palette image needs one
        lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_PALETTE, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        // Calls lumo_write_info directly because write_small would supply the missing palette and
        // hide the error.
        EXPECT_FALSE(guarded(o.ctx(), [&] { lumo_write_info(o.ctx(), o.info()); }));
        EXPECT_EQ(o.w.msg.error, "Valid palette required for paletted images\n");
    }
}

// Inversion replaces each alpha a by 255 - a, so 0, 100, 255 become 255, 155, 0. It is done in
// place in the record, which therefore no longer holds the values that were set.
TEST(WriteDriver, PaletteAlphaIsInvertedInTheCallersRecord) {
    Out o;
    lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_PALETTE, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    const lumo_color pal[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const lumo_byte trans[3] = {0, 100, 255};
    ASSERT_TRUE(guarded(o.ctx(), [&] {
        lumo_set_PLTE(o.ctx(), o.info(), pal, 3);
        lumo_set_tRNS(o.ctx(), o.info(), trans, 3, nullptr);
        lumo_set_invert_alpha(o.ctx());
    }));
    ASSERT_TRUE(write_small(o, 3)) << o.w.msg.error;
    EXPECT_EQ(Bytes(o.info()->trans, o.info()->trans + 3), Bytes({255, 155, 0}));
    for (const auto &c : o.chunks()) {
        if (c.type == "tRNS") {
            EXPECT_EQ(c.data, Bytes({255, 155, 0}));
        }
    }
}

// Texts present at the start go out with the header chunks, and ones added later with the end. A
// is written by lumo_write_info, B by lumo_write_end, and neither appears twice.
TEST(WriteDriver, TextEntriesAreWrittenOnceAcrossInfoAndEnd) {
    Out o;
    lumo_structp ctx = o.ctx();
    lumo_infop info = o.info();
    lumo_set_IHDR(ctx, info, 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    lumo_text early[2] = {{LUMO_TEXT_PLAIN, const_cast<char *>("A"), const_cast<char *>("1"), 0},
                          {LUMO_TEXT_PLAIN, const_cast<char *>("Intl"), const_cast<char *>("2"), 0}};
    lumo_text late[1] = {{LUMO_TEXT_DEFLATED, const_cast<char *>("B"), const_cast<char *>("3"), 0}};
    ASSERT_TRUE(guarded(ctx, [&] { lumo_set_text(ctx, info, early, 2); }));
    // The entry goes in as plain text and its compression is then changed directly in the record.
    info->text[1].compression = 1;  // international text, which this writer cannot write
    // The second lumo_set_text adds to the list and does not replace it, so entries 0 and 1 keep
    // their places and their done marks.
    ASSERT_TRUE(write_small(o, 0, [&] { lumo_set_text(ctx, info, late, 1); })) << o.w.msg.error;
    EXPECT_EQ(text_chunks(o.chunks()), "tEXt:A IDAT zTXt:B");
    // Both lumo_write_info and lumo_write_end get this record, but the warning may come only once.
    EXPECT_EQ(std::count(o.w.msg.warnings.begin(), o.w.msg.warnings.end(),
                         "Unable to write international text\n"),
              1);
    // The entry is marked as done although nothing was written for it, which is what keeps the end
    // from warning a second time.
    EXPECT_EQ(info->text[1].compression, LUMO_TEXT_PLAIN_DONE);
}

// The time is written at the first chance after it has been set. Set before the header chunks it
// goes ahead of IDAT and is not repeated at the end; set after them it goes between IDAT and IEND.
TEST(WriteDriver, TimeGoesBeforeTheImageDataOrAfterItOnce) {
    lumo_time t = {2020, 1, 2, 3, 4, 5};
    {
        Out o;
        lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_set_tIME(o.ctx(), o.info(), &t);
        ASSERT_TRUE(write_small(o, 0)) << o.w.msg.error;
        EXPECT_EQ(chunk_order(o.chunks()), "IHDR tIME IDAT IEND");
    }
    {
        Out o;
        lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        ASSERT_TRUE(write_small(o, 0, [&] { lumo_set_tIME(o.ctx(), o.info(), &t); }));
        EXPECT_EQ(chunk_order(o.chunks()), "IHDR IDAT tIME IEND");
    }
}

// Covers where an unknown chunk goes and whether it is written at all. Location 1 puts it before
// PLTE, 3 between PLTE and IDAT, 13 and 15 after IDAT, and 0 drops it. A lower-case fourth letter
// marks a chunk as safe to copy: prIv is written without a rule, while prIV needs a keep-always
// setting.
TEST(WriteDriver, UnknownChunksByLocationAndKeepRules) {
    struct Case {
        const char *name;
        lumo_byte location;
        // A rule for this one name. LUMO_KEEP_NEVER drops even a safe chunk, and LUMO_KEEP_ALWAYS
        // lets an unsafe one through.
        int keep;  // -1: not listed
        // Sets keep-always as the general rule, without naming a chunk.
        bool keep_always_flag;
        const char *order;
    } cases[] = {
        {"prIv", 1, -1, false, "IHDR prIv PLTE IDAT IEND"},
        {"prIv", 3, -1, false, "IHDR PLTE prIv IDAT IEND"},
        {"prIv", 15, -1, false, "IHDR PLTE IDAT prIv IEND"},
        {"prIv", 13, -1, false, "IHDR PLTE IDAT prIv IEND"},
        {"prIv", 0, -1, false, "IHDR PLTE IDAT IEND"},
        {"prIV", 1, -1, false, "IHDR PLTE IDAT IEND"},  // not safe to copy
        {"prIV", 1, -1, true, "IHDR prIV PLTE IDAT IEND"},
        {"prIV", 1, LUMO_KEEP_ALWAYS, false, "IHDR prIV PLTE IDAT IEND"},
        {"prIv", 1, LUMO_KEEP_NEVER, false, "IHDR PLTE IDAT IEND"},
        {"prIv", 1, LUMO_KEEP_IF_SAFE, false, "IHDR prIv PLTE IDAT IEND"},
    };
    for (const auto &c : cases) {
        Out o;
        lumo_structp ctx = o.ctx();
        // A palette image is used because PLTE then appears in the file and tells locations 1 and
        // 3 apart.
        lumo_set_IHDR(ctx, o.info(), 4, 2, 8, LUMO_COLOR_TYPE_PALETTE, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_unknown_chunk u{};
        // Five bytes take in the four letters and the closing zero.
        std::memcpy(u.name, c.name, 5);
        lumo_byte data[2] = {7, 8};
        u.data = data;
        u.size = 2;
        ASSERT_TRUE(guarded(ctx, [&] {
            if (c.keep_always_flag) lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
            if (c.keep >= 0)
                lumo_set_keep_unknown_chunks(ctx, c.keep, reinterpret_cast<const lumo_byte *>(c.name), 1);
            lumo_set_unknown_chunks(ctx, o.info(), &u, 1);
            // Index 0 is the chunk just added, so this call has to follow lumo_set_unknown_chunks.
            lumo_set_unknown_chunk_location(ctx, o.info(), 0, c.location);
        })) << o.w.msg.error;
        ASSERT_TRUE(write_small(o, 3)) << o.w.msg.error;
        EXPECT_EQ(chunk_order(o.chunks()), c.order) << c.name << " at " << int(c.location);
        for (const auto &ch : o.chunks()) {
            if (ch.type == c.name) {
                EXPECT_EQ(ch.data, Bytes({7, 8}));
            }
        }
    }
}

// No row is written between the header and the end, so there is no IDAT and the end has to fail
// instead of closing a file without an image.
TEST(WriteDriver, EndWithoutImageDataFails) {
    Out o;
    lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    EXPECT_FALSE(guarded(o.ctx(), [&] {
        lumo_write_info(o.ctx(), o.info());
        lumo_write_end(o.ctx(), o.info());
    }));
    EXPECT_EQ(o.w.msg.error, "No IDATs written into file");
}

// The time is set after the header chunks, so an end given the record would write it, as the tIME
// test above shows. With a null record nothing but IEND follows the image data.
TEST(WriteDriver, EndWithoutRecordWritesOnlyIend) {
    Out o;
    lumo_time t = {2020, 1, 2, 3, 4, 5};
    lumo_set_IHDR(o.ctx(), o.info(), 4, 2, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    Bytes row(4, 1);
    ASSERT_TRUE(guarded(o.ctx(), [&] {
        lumo_write_info(o.ctx(), o.info());
        lumo_set_tIME(o.ctx(), o.info(), &t);
        lumo_write_row(o.ctx(), row.data());
        lumo_write_row(o.ctx(), row.data());
        lumo_write_end(o.ctx(), nullptr);
    }));
    EXPECT_EQ(chunk_order(o.chunks()), "IHDR IDAT IEND");
    // The image data counts as finished after the second and last row, even though the end was
    // given no record.
    EXPECT_TRUE(o.ctx()->mode & LUMO_MODE_IDAT_OVER);
}

// Bad values bring a warning, not an error, and are mostly stored as given. The exception is a
// window of 8 bits, which is raised to 9, or 2^9 = 512 bytes.
TEST(WriteDriver, CompressionSettersWarnAndStore) {
    const struct {
        int bits;
        const char *warning;
        int stored;
    } windows[] = {{8, "Compression window is being reset to 512", 9},
                   {7, "Only compression windows >= 256 supported by PNG", 7},
                   {16, "Only compression windows <= 32k supported by PNG", 16},
                   {12, nullptr, 12}};
    for (const auto &c : windows) {
        Writer w;
        lumo_set_compression_window_bits(w.ctx, c.bits);
        EXPECT_EQ(w.msg.warnings,
                  c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
            << c.bits;
        EXPECT_EQ(w.ctx->zlib_window_bits, c.stored);
        // The flag is set for rejected and accepted sizes alike: it records that the caller chose
        // a value, not that the value is good.
        EXPECT_TRUE(w.ctx->flags & LUMO_FLAG_ZLIB_CUSTOM_WINDOW_BITS);
    }
    Writer w;
    lumo_set_compression_method(w.ctx, 7);
    lumo_set_compression_strategy(w.ctx, 3);
    // The list holds a single entry, so the strategy call must not warn.
    EXPECT_EQ(w.msg.warnings, std::vector<std::string>{"Only compression method 8 is supported by PNG"});
    EXPECT_EQ(w.ctx->zlib_method, 7);
    EXPECT_EQ(w.ctx->zlib_strategy, 3);
    // The mask keeps the low five flag bits. This writer is a new one, so the window flag set in
    // the loop above must not appear here.
    EXPECT_EQ(w.ctx->flags & 0x1Fu, LUMO_FLAG_ZLIB_CUSTOM_METHOD | LUMO_FLAG_ZLIB_CUSTOM_STRATEGY);

    lumo_set_flush(w.ctx, 7);
    EXPECT_EQ(w.ctx->flush_interval, 7u);
    // A negative interval is stored as 0 and also replaces the 7 set before.
    lumo_set_flush(w.ctx, -5);
    EXPECT_EQ(w.ctx->flush_interval, 0u);
}
