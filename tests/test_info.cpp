// test_info.cpp -- the image information record: ownership, release and every accessor
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/core.h"
#include "info/info.h"
#include "support/guard.h"
#include "support/internal.h"

using namespace lumo_test;

namespace {

// A block from the library's allocator holding `text`, so that the library
// may own it.
char *library_string(lumo_structp ctx, const char *text) {
    // The copy comes from this context's allocator, so whoever ends up owning it releases it with
    // lumo_free on the same context, as the iCCP test does with its caller_name.
    return lumo::detail::lumo_copy_string(ctx, text);
}

// Rows allocated like the library's own, each row marked with its index.
lumo_bytepp library_rows(lumo_structp ctx, lumo_uint_32 height, lumo_uint_32 width) {
    // One block holds the row pointers and each row is a block of its own, the shape free_rows
    // takes apart.
    auto rows = static_cast<lumo_bytepp>(lumo_malloc(ctx, height * sizeof(lumo_bytep)));
    for (lumo_uint_32 y = 0; y < height; ++y) {
        rows[y] = static_cast<lumo_bytep>(lumo_malloc(ctx, width));
        // memset keeps the low byte of the index, so marks are distinct for up to 256 rows. Row 2
        // holds nothing but 2s, which is how the rows test sees that its rows outlived a call.
        std::memset(rows[y], int(y), width);
    }
    return rows;
}

// The rows go first because the array holds the only pointers to them. The height must be the one
// given to library_rows: the array carries neither a count nor a terminator.
void free_rows(lumo_structp ctx, lumo_bytepp rows, lumo_uint_32 height) {
    for (lumo_uint_32 y = 0; y < height; ++y) lumo_free(ctx, rows[y]);
    lumo_free(ctx, rows);
}

// Appends n plain entries to the record. n must be 0 to 16, the size of both arrays here.
// text_length stays 0 on purpose: the library measures the text itself, as the capacity test shows
// when it reads back 9 for "some text".
void set_texts(lumo_structp ctx, lumo_infop info, int n) {
    lumo_text entries[16] = {};
    static const char *keys[] = {"Title",       "Author",        "Comment",    "Source",
                                 "Software",    "Warning",       "Disclaimer", "Copyright",
                                 "Description", "Creation Time", "K10",        "K11",
                                 "K12",         "K13",           "K14",        "K15"};
    for (int i = 0; i < n; ++i) {
        entries[i].compression = LUMO_TEXT_PLAIN;
        // The entry's fields are plain char pointers, hence the casts on string literals. The
        // entries array dies with this call, so the tests rely on the record keeping copies.
        entries[i].key = const_cast<char *>(keys[i]);
        entries[i].text = const_cast<char *>("some text");
    }
    lumo_set_text(ctx, info, entries, n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Record lifecycle and ownership

TEST(InfoRecord, NewRecordIsEmptyAndDestroyClearsThePointer) {
    Reader r;
    ASSERT_TRUE(r.ctx && r.info);
    // All 32 bits are asked for at once, so a result of 0 means that no item at all is marked as
    // present.
    EXPECT_EQ(lumo_get_valid(r.ctx, r.info, 0xffffffffu), 0u);
    EXPECT_EQ(lumo_get_rows(r.ctx, r.info), nullptr);
    // Comparing the bytes covers the fields that have no getter too, such as the ownership mask
    // and the capacities.
    const lumo_info zero{};
    EXPECT_EQ(std::memcmp(r.info, &zero, sizeof zero), 0);

    lumo_infop extra = lumo_create_info_struct(r.ctx);
    ASSERT_NE(extra, nullptr);
    // Two entries give the destroy call below something to release besides the record itself.
    set_texts(r.ctx, extra, 2);
    lumo_destroy_info_struct(r.ctx, &extra);
    EXPECT_EQ(extra, nullptr);
    lumo_destroy_info_struct(r.ctx, &extra);  // already null: nothing
    EXPECT_EQ(lumo_create_info_struct(nullptr), nullptr);
}

// Releasing one entry empties its slot but keeps the count, so the indexes of the other entries
// still hold. The ownership bit stays as well, since the remaining entries still have to be
// released later.
TEST(InfoRecord, FreeingOneTextEntryThenAll) {
    Reader r;
    set_texts(r.ctx, r.info, 4);
    ASSERT_EQ(r.info->text_count, 4);
    lumo_free_data(r.ctx, r.info, LUMO_FREE_TEXT, 2);
    EXPECT_EQ(r.info->text[2].key, nullptr);
    EXPECT_NE(r.info->text[1].key, nullptr);
    EXPECT_EQ(r.info->text_count, 4);
    EXPECT_TRUE(r.info->free_mask & LUMO_FREE_TEXT);
    // Out of range entries are left alone.
    lumo_free_data(r.ctx, r.info, LUMO_FREE_TEXT, 4);
    lumo_free_data(r.ctx, r.info, LUMO_FREE_TEXT, -7);
    // Index -1 stands for the whole list. Array, count, capacity and ownership bit must go
    // together: a count left at 4 beside a null array would send the next reader through a null
    // pointer.
    lumo_free_data(r.ctx, r.info, LUMO_FREE_TEXT, -1);
    EXPECT_EQ(r.info->text, nullptr);
    EXPECT_EQ(r.info->text_count, 0);
    EXPECT_EQ(r.info->text_capacity, 0);
    EXPECT_FALSE(r.info->free_mask & LUMO_FREE_TEXT);
}

// Ownership is kept per item, so a release of everything skips what the caller has taken over and
// still frees the rest. The skipped palette also stays valid and keeps its count of 3.
TEST(InfoRecord, CallerOwnedItemSurvivesFreeAll) {
    Reader r;
    const lumo_color colors[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    lumo_set_PLTE(r.ctx, r.info, colors, 3);
    set_texts(r.ctx, r.info, 1);
    lumo_data_freer(r.ctx, r.info, LUMO_FREER_CALLER, LUMO_FREE_PLTE);
    // The pointer is saved before the release, so that the entries can be read through it
    // afterwards. Had the library freed them, that read would touch released memory.
    lumo_color *palette = r.info->palette;
    lumo_free_data(r.ctx, r.info, LUMO_FREE_ALL, -1);
    EXPECT_EQ(r.info->palette, palette);
    EXPECT_EQ(r.info->palette_count, 3);
    EXPECT_TRUE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_PLTE));
    EXPECT_EQ(r.info->text, nullptr);  // still the library's: released
    EXPECT_EQ(palette[2].blue, 9);
    // Handed back, the library releases it (the sanitizer build sees a leak
    // or a double free otherwise).
    lumo_data_freer(r.ctx, r.info, LUMO_FREER_LIBRARY, LUMO_FREE_PLTE);
    lumo_free_data(r.ctx, r.info, LUMO_FREE_PLTE, -1);
    EXPECT_EQ(r.info->palette, nullptr);
    EXPECT_EQ(r.ctx->palette, nullptr);  // the context's copy does not dangle
}

TEST(InfoRecord, UnknownFreerWarnsAndChangesNothing) {
    Reader r;
    set_texts(r.ctx, r.info, 1);
    // One text entry puts at least one bit in the mask, so a call that wrongly cleared the whole
    // of LUMO_FREE_ALL would show as a change.
    const lumo_uint_32 before = r.info->free_mask;
    for (int freer : {0, 3}) {
        lumo_data_freer(r.ctx, r.info, freer, LUMO_FREE_ALL);
        EXPECT_EQ(r.info->free_mask, before);
    }
    ASSERT_EQ(r.msg.warnings.size(), 2u);
    EXPECT_EQ(r.msg.warnings[0], "Unknown freer parameter in lumo_data_freer.");
}

TEST(InfoRecord, SetRowsWithTheSameAndADifferentPointer) {
    Reader r;
    // lumo_set_rows takes no count, so the height of 3 set here is what tells the library how many
    // rows to release. It must match the three rows allocated below.
    lumo_set_IHDR(r.ctx, r.info, 4, 3, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    lumo_bytepp owned = library_rows(r.ctx, 3, 4);
    lumo_set_rows(r.ctx, r.info, owned);
    // Setting rows does not hand them over: this call does. Without it they would remain the
    // caller's, as with caller_rows at the end of the test.
    lumo_data_freer(r.ctx, r.info, LUMO_FREER_LIBRARY, LUMO_FREE_ROWS);
    EXPECT_TRUE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_IDAT));

    lumo_set_rows(r.ctx, r.info, owned);  // same pointer: nothing released
    EXPECT_EQ(lumo_get_rows(r.ctx, r.info), owned);
    EXPECT_EQ(owned[2][3], 2);
    EXPECT_TRUE(r.info->free_mask & LUMO_FREE_ROWS);

    lumo_byte row0[4] = {}, row1[4] = {}, row2[4] = {};
    lumo_bytep mine[3] = {row0, row1, row2};
    // A different pointer ends the library's ownership along with the old rows. If the bit stayed
    // set, the next release would try to free this array and its rows, which live on the stack.
    lumo_set_rows(r.ctx, r.info, mine);  // releases the library's rows
    EXPECT_EQ(lumo_get_rows(r.ctx, r.info), mine);
    EXPECT_FALSE(r.info->free_mask & LUMO_FREE_ROWS);
    EXPECT_TRUE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_IDAT));
    // Teardown must leave the caller's stack rows alone.
    lumo_free_data(r.ctx, r.info, LUMO_FREE_ALL, -1);
    EXPECT_EQ(lumo_get_rows(r.ctx, r.info), mine);

    lumo_infop other = lumo_create_info_struct(r.ctx);
    // Null rows leave the image data bit clear, so the bit tells a reader that there is a row
    // array to use.
    lumo_set_rows(r.ctx, other, nullptr);
    EXPECT_FALSE(lumo_get_valid(r.ctx, other, LUMO_INFO_IDAT));
    lumo_bytepp caller_rows = library_rows(r.ctx, 1, 1);
    lumo_set_rows(r.ctx, other, caller_rows);
    lumo_destroy_info_struct(r.ctx, &other);
    free_rows(r.ctx, caller_rows, 1);  // still the caller's after destroy
}

TEST(InfoRecord, InvalidHidesButTeardownStillReleases) {
    Reader r;
    const lumo_color colors[2] = {{1, 1, 1}, {2, 2, 2}};
    lumo_set_PLTE(r.ctx, r.info, colors, 2);
    lumo_set_sCAL(r.ctx, r.info, 1, 2.5, 3.5);
    // Only the valid bit is cleared. The pointer and the ownership bit remain, because teardown
    // goes by ownership: clearing them here would leak the palette.
    lumo_set_invalid(r.ctx, r.info, LUMO_INFO_PLTE);
    EXPECT_FALSE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_PLTE));
    EXPECT_NE(r.info->palette, nullptr);

    // Taken after the palette was hidden, so the release of sCAL must clear the sCAL bit alone.
    // The ownership mask has to end as it stood here, although lumo_data_freer names sCAL in
    // between.
    const lumo_uint_32 valid = r.info->valid, owned = r.info->free_mask;
    lumo_data_freer(r.ctx, r.info, LUMO_FREER_LIBRARY, LUMO_FREE_SCAL);
    lumo_free_data(r.ctx, r.info, LUMO_FREE_SCAL, -1);
    EXPECT_EQ(r.info->valid, valid & ~LUMO_INFO_sCAL);
    EXPECT_EQ(r.info->free_mask, owned);
    // The palette is released by the Reader's destroy, under the sanitizer.
}

TEST(InfoRecord, DestroyingARecordReleasesTheKeepList) {
    Reader r;
    // An entry is five bytes, four letters and a keep value, and the count passed below is in
    // entries. The fifth byte given here does not matter: the call writes its own keep value over
    // it, as the append test shows.
    const lumo_byte list[] = "abCd\0";
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_ALWAYS, list, 1);
    ASSERT_EQ(r.ctx->keep_list_count, 1u);
    lumo_infop other = lumo_create_info_struct(r.ctx);
    // The list lives in the context, yet destroying a record empties it even though r.info is
    // still alive. Code that destroys one record and goes on reading must set its keep list again.
    lumo_destroy_info_struct(r.ctx, &other);
    EXPECT_EQ(r.ctx->keep_list_count, 0u);
    EXPECT_EQ(r.ctx->keep_list, nullptr);
}

TEST(InfoRecord, ReinitReplacesATooSmallRecord) {
    Reader r;
    lumo_infop info = lumo_create_info_struct(r.ctx);
    info->width = 7;
    // With the full size the record comes back zeroed, so the width of 7 is gone. The call takes
    // the address of the pointer because it may have to put another record in its place.
    lumo::detail::lumo_info_reinit(&info, sizeof(lumo_info));
    EXPECT_EQ(info->width, 0u);
    // A size of 16 is smaller than the record, the case in which a new one is needed. The pointer
    // must come back usable and the record empty, since it is read and destroyed right after.
    lumo::detail::lumo_info_reinit(&info, 16);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->valid, 0u);
    lumo_destroy_info_struct(r.ctx, &info);
}

// ---------------------------------------------------------------------------
// Header

TEST(InfoHeader, ChecksRunInOrder) {
    // Several rows break more than one rule, and the text expected shows which check comes first.
    // Width 0 with depth 3 reports the size, depth 3 with type 7 reports the depth, and interlace
    // 2 with compression 1 and filter 1 reports the interlace method.
    struct Case {
        lumo_uint_32 width, height;
        int depth, type, interlace, compression, filter;
        const char *error;
    } cases[] = {
        {0, 1, 3, 0, 0, 0, 0, "Image width or height is zero in IHDR"},
        {1, 0, 8, 0, 0, 0, 0, "Image width or height is zero in IHDR"},
        {0x80000000u, 1, 3, 0, 0, 0, 0, "Invalid image size in IHDR"},
        {1, 0x80000000u, 8, 0, 0, 0, 0, "Invalid image size in IHDR"},
        {1, 1, 3, 7, 0, 0, 0, "Invalid bit depth in IHDR"},
        {1, 1, 0, 0, 0, 0, 0, "Invalid bit depth in IHDR"},
        {1, 1, 8, 1, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 8, 5, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 8, 7, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 8, -1, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 16, 3, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 4, 2, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 2, 4, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 1, 6, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 8, 0, 2, 1, 1, "Unknown interlace method in IHDR"},
        {1, 1, 8, 0, -1, 0, 0, "Unknown interlace method in IHDR"},
        {1, 1, 8, 0, 0, 1, 1, "Unknown compression method in IHDR"},
        {1, 1, 8, 0, 0, 0, 1, "Unknown filter method in IHDR"},
    };
    for (const auto &c : cases) {
        Reader r;
        // A good 5 x 6 header goes in first, so that a refused one can be seen to leave the stored
        // values alone. A fresh Reader for each row keeps the error text from an earlier case out
        // of the comparison.
        lumo_set_IHDR(r.ctx, r.info, 5, 6, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        const bool ok = guarded(r.ctx, [&] {
            lumo_set_IHDR(r.ctx, r.info, c.width, c.height, c.depth, c.type, c.interlace,
                          c.compression, c.filter);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.msg.error, c.error)
            << c.width << "x" << c.height << " depth " << c.depth << " type " << c.type;
        EXPECT_EQ(r.info->width, 5u);  // refused headers store nothing
        EXPECT_EQ(r.info->height, 6u);
    }
}

// Row bytes are the bits of a row rounded up: 9 pixels of 1 bit take 2 bytes, and 5 pixels of 4
// bits take 20 bits, so 3 bytes. At 64 bits a pixel, 268435455 pixels give 2147483640 bytes; one
// pixel more reaches 2^31 and yields 0 with a warning.
TEST(InfoHeader, DerivedValuesDoNotWrap) {
    struct Case {
        lumo_uint_32 width;
        int depth, type;
        int channels, pixel_depth;
        lumo_uint_32 rowbytes;
        bool warns;
    } cases[] = {
        {9, 1, 0, 1, 1, 2, false},
        {3, 16, 2, 3, 48, 18, false},
        {5, 4, 3, 1, 4, 3, false},
        {7, 8, 4, 2, 16, 14, false},
        {268435455u, 16, 6, 4, 64, 268435455u * 8, false},
        {268435456u, 16, 6, 4, 64, 0, true},
        {536870912u, 8, 0, 1, 8, 536870912u, false},
        {0x7fffffffu, 1, 0, 1, 1, 268435456u, false},
    };
    for (const auto &c : cases) {
        Reader r;
        // A row too wide to process is no error: the call returns, stores the width and leaves 0
        // as the row bytes. Code that sizes buffers from that value has to expect the 0.
        ASSERT_TRUE(guarded(r.ctx, [&] {
            lumo_set_IHDR(r.ctx, r.info, c.width, 1, c.depth, c.type, LUMO_INTERLACE_NONE,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        }));
        EXPECT_EQ(r.info->channels, c.channels) << c.width;
        EXPECT_EQ(r.info->pixel_depth, c.pixel_depth) << c.width;
        EXPECT_EQ(lumo_get_rowbytes(r.ctx, r.info), c.rowbytes) << c.width;
        EXPECT_EQ(r.info->width, c.width);
        // Compared both ways, so the rows just under the limit must stay silent too. 536870912
        // pixels of 8 bits are 2^32 bits, which would wrap to 0 if the product were kept in 32
        // bits.
        EXPECT_EQ(
            r.msg.has_warning("Width too large to process image data; rowbytes will overflow."),
            c.warns)
            << c.width;
    }
}

TEST(InfoHeader, GetIHDR) {
    Reader r;
    lumo_uint_32 w = 0, h = 0;
    // The filter starts at -1 because the value stored is 0: a getter that wrote nothing could not
    // pass.
    int depth = 0, type = 0, filter = -1;
    // The 0 comes from the null color type pointer, not from the absent header: the empty record
    // further down returns 1 once all four of width, height, depth and type are asked for.
    // Interlace, compression and filter may be null.
    EXPECT_EQ(lumo_get_IHDR(r.ctx, r.info, &w, &h, &depth, nullptr, nullptr, nullptr, nullptr), 0u);
    lumo_set_IHDR(r.ctx, r.info, 300, 200, 16, LUMO_COLOR_TYPE_RGB, LUMO_INTERLACE_ADAM7,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    EXPECT_EQ(lumo_get_IHDR(r.ctx, r.info, &w, &h, &depth, &type, nullptr, nullptr, &filter), 1u);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 200u);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(filter, 0);
    EXPECT_EQ(lumo_get_interlace_type(r.ctx, r.info), 1);
    EXPECT_TRUE(r.msg.warnings.empty());

    // A width the caller forced past the limit is reported, not refused.
    r.info->width = 0x20000000u;
    EXPECT_EQ(lumo_get_IHDR(r.ctx, r.info, &w, &h, &depth, &type, nullptr, nullptr, nullptr), 1u);
    EXPECT_TRUE(r.msg.has_warning("Width too large for liblumo to process image data."));
    // A record without a header has no bytes per pixel to divide by.
    lumo_infop empty = lumo_create_info_struct(r.ctx);
    EXPECT_EQ(lumo_get_IHDR(r.ctx, empty, &w, &h, &depth, &type, nullptr, nullptr, nullptr), 1u);
    lumo_destroy_info_struct(r.ctx, &empty);
}

// ---------------------------------------------------------------------------
// Palette, transparency, histogram

TEST(InfoPalette, SetTwiceKeepsOnePaletteAndTheContextCopy) {
    // The context points at the record's palette instead of holding a second copy, so each
    // replacement has to move both pointers. A context left on the first palette would read
    // released memory.
    Reader r;
    const lumo_color first[2] = {{1, 2, 3}, {4, 5, 6}};
    const lumo_color second[3] = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}};
    lumo_set_PLTE(r.ctx, r.info, first, 2);
    lumo_set_PLTE(r.ctx, r.info, second, 3);
    lumo_color *palette = nullptr;
    int count = 0;
    EXPECT_EQ(lumo_get_PLTE(r.ctx, r.info, &palette, &count), LUMO_INFO_PLTE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(palette[2].red, 7);
    EXPECT_EQ(r.ctx->palette, r.info->palette);
    EXPECT_EQ(r.ctx->palette_count, 3);
    // The record's own palette given back.
    lumo_set_PLTE(r.ctx, r.info, r.info->palette, 2);
    EXPECT_EQ(r.info->palette[1].green, 8);
    EXPECT_EQ(r.info->palette_count, 2);
}

TEST(InfoPalette, OversizedOrNegativeCountsAreRefused) {
    Reader r;
    static lumo_color big[300] = {};
    const lumo_color two[2] = {{1, 1, 1}, {2, 2, 2}};
    lumo_set_PLTE(r.ctx, r.info, two, 2);
    // 257 is the first count past the 256 a palette can hold. Each refusal warns and leaves the
    // earlier two entries in place, which makes 3 warnings here and 5 after the two bad
    // transparency counts.
    for (int n : {257, 300, -1}) {
        lumo_set_PLTE(r.ctx, r.info, big, n);
        EXPECT_EQ(r.info->palette_count, 2) << n;
    }
    EXPECT_EQ(r.msg.warnings.size(), 3u);
    const lumo_byte alpha[2] = {0, 128};
    lumo_set_tRNS(r.ctx, r.info, alpha, 257, nullptr);
    lumo_set_tRNS(r.ctx, r.info, alpha, -3, nullptr);
    EXPECT_FALSE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_tRNS));
    EXPECT_EQ(r.msg.warnings.size(), 5u);
    // The full 256 entries are always there, whatever the count.
    lumo_set_PLTE(r.ctx, r.info, big, 256);
    EXPECT_EQ(r.info->palette_count, 256);
    lumo_set_tRNS(r.ctx, r.info, alpha, 2, nullptr);
    // Two alpha values were given, so entry 1 is 128 and the entries past the count read as 255,
    // fully opaque. A pixel index beyond the count therefore still finds a defined value.
    EXPECT_EQ(r.info->trans[255], 255);
    EXPECT_EQ(r.info->trans[1], 128);
}

TEST(InfoPalette, TransparencyForPaletteAndGrayImages) {
    Reader r;
    lumo_set_IHDR(r.ctx, r.info, 1, 1, 8, LUMO_COLOR_TYPE_PALETTE, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    const lumo_byte alpha[3] = {10, 20, 30};
    lumo_set_tRNS(r.ctx, r.info, alpha, 3, nullptr);
    EXPECT_EQ(r.ctx->trans, r.info->trans);
    EXPECT_EQ(r.info->trans_count, 3);
    lumo_byte *trans = nullptr;
    int count = 0;
    lumo_color_16 *color = nullptr;
    EXPECT_EQ(lumo_get_tRNS(r.ctx, r.info, &trans, nullptr, nullptr), LUMO_INFO_tRNS);
    EXPECT_EQ(trans[2], 30);
    // The return value depends on the color type. For a palette image the single transparent color
    // does not count, so asking for it alone gives 0, although the pointer is still set to the
    // record's field.
    EXPECT_EQ(lumo_get_tRNS(r.ctx, r.info, nullptr, nullptr, &color), 0u);
    EXPECT_EQ(color, &r.info->trans_color);

    Reader g;
    lumo_set_IHDR(g.ctx, g.info, 1, 1, 16, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    lumo_color_16 value{};
    value.gray = 1234;
    lumo_set_tRNS(g.ctx, g.info, nullptr, 0, &value);
    // A gray image has one transparent value and no alpha list, so the count becomes 1 even though
    // 0 was passed.
    EXPECT_EQ(g.info->trans_count, 1);
    // The pointer is given a non-null value first, so that the null the getter writes for a gray
    // image can be told from a pointer it never touched.
    trans = reinterpret_cast<lumo_byte *>(&value);
    EXPECT_EQ(lumo_get_tRNS(g.ctx, g.info, &trans, nullptr, nullptr), 0u);
    EXPECT_EQ(trans, nullptr);
    trans = reinterpret_cast<lumo_byte *>(&value);
    EXPECT_EQ(lumo_get_tRNS(g.ctx, g.info, &trans, &count, nullptr), LUMO_INFO_tRNS);
    EXPECT_EQ(trans, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(lumo_get_tRNS(g.ctx, g.info, nullptr, nullptr, &color), LUMO_INFO_tRNS);
    EXPECT_EQ(color->gray, 1234);

    // Releasing the alpha values leaves no dangling context copy.
    lumo_free_data(r.ctx, r.info, LUMO_FREE_TRNS, -1);
    EXPECT_EQ(r.ctx->trans, nullptr);
    EXPECT_FALSE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_tRNS));
}

TEST(InfoPalette, HistogramNeedsAPalette) {
    Reader r;
    const lumo_uint_16 hist[3] = {5, 6, 7};
    // The call has no count: a histogram has one entry per palette color, so its size comes from
    // the palette. With none set the size would be 0, and the call warns and stores nothing.
    // Callers must set the palette first.
    lumo_set_hIST(r.ctx, r.info, hist);
    EXPECT_TRUE(r.msg.has_warning("Palette size 0, hIST allocation skipped."));
    EXPECT_FALSE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_hIST));
    const lumo_color colors[3] = {};
    lumo_set_PLTE(r.ctx, r.info, colors, 3);
    lumo_set_hIST(r.ctx, r.info, hist);
    // The old block is the source here, so it must be copied before its release. The context
    // shares the record's pointer, as with the palette, and has to follow the new block.
    lumo_set_hIST(r.ctx, r.info, r.info->hist);  // its own copy, given back
    lumo_uint_16 *got = nullptr;
    EXPECT_EQ(lumo_get_hIST(r.ctx, r.info, &got), LUMO_INFO_hIST);
    EXPECT_EQ(got[2], 7);
    EXPECT_EQ(got, r.ctx->hist);
}

TEST(InfoPalette, BackgroundAndSigBitAreTheRecordsOwnStorage) {
    Reader r;
    lumo_color_16 bg{};
    bg.red = 100;
    lumo_set_bKGD(r.ctx, r.info, &bg);
    lumo_color_16 *got = nullptr;
    EXPECT_EQ(lumo_get_bKGD(r.ctx, r.info, &got), LUMO_INFO_bKGD);
    // The getter hands out a pointer into the record, so a write through it changes the background
    // itself. The pointer must not be freed, and it is good only as long as the record.
    got->red = 200;
    EXPECT_EQ(r.info->background.red, 200);
    lumo_color_8 bits{1, 2, 3, 4, 5};
    lumo_set_sBIT(r.ctx, r.info, &bits);
    lumo_color_8 *sb = nullptr;
    EXPECT_EQ(lumo_get_sBIT(r.ctx, r.info, &sb), LUMO_INFO_sBIT);
    EXPECT_EQ(sb->alpha, 5);
}

// ---------------------------------------------------------------------------
// Colour space

TEST(InfoColorSpace, FloatToFixedRounding) {
    // The values fit scaling by 100000, adding 0.5 and cutting toward zero. 0.454544 gives 45454.9
    // and so 45454, while -0.45455 gives -45454.5 and so -45454, not -45455. Values out of range
    // stop at the ends of the 32-bit type, and NaN becomes 0.
    struct Case {
        double value;
        lumo_fixed_point fixed;
    } cases[] = {
        {0.45455, 45455},   {0.45454999804496765, 45455}, {0.454544, 45454},         {-0.000001, 0},
        {-0.45455, -45454}, {1e300, 2147483647},          {-1e300, -2147483647 - 1}, {NAN, 0},
    };
    for (const auto &c : cases) {
        Reader r;
        lumo_set_gAMA(r.ctx, r.info, c.value);
        lumo_fixed_point got = 0;
        EXPECT_EQ(lumo_get_gAMA_fixed(r.ctx, r.info, &got), LUMO_INFO_gAMA);
        EXPECT_EQ(got, c.fixed) << c.value;
        // The first and last of the eight chromaticities carry the value, to show that they go
        // through the same conversion as gamma.
        lumo_set_cHRM(r.ctx, r.info, c.value, 0, 0, 0, 0, 0, 0, c.value);
        EXPECT_EQ(r.info->white_x_fixed, c.fixed);
        EXPECT_EQ(r.info->blue_y_fixed, c.fixed);
    }
}

TEST(InfoColorSpace, GammaBothForms) {
    Reader r;
    lumo_set_gAMA(r.ctx, r.info, 0.45455);
    double gamma = 0;
    EXPECT_EQ(lumo_get_gAMA(r.ctx, r.info, &gamma), LUMO_INFO_gAMA);
    // The record keeps gamma as a float, so what comes back is 0.45455 rounded to float and
    // widened again. Comparing with the double 0.45455 would fail.
    EXPECT_EQ(gamma, double(0.45455f));
    EXPECT_EQ(lumo_get_gAMA(r.ctx, r.info, nullptr), 0u);
    EXPECT_TRUE(r.msg.warnings.empty());

    // A gamma of zero draws a warning but is stored and marked valid all the same, so code that
    // divides by gamma must check for it.
    lumo_set_gAMA_fixed(r.ctx, r.info, 0);
    EXPECT_EQ(r.info->gamma, 0.0f);
    EXPECT_TRUE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_gAMA));
    ASSERT_EQ(r.msg.warnings.size(), 1u);
    EXPECT_EQ(r.msg.warnings[0], "Setting gamma=0");
    lumo_set_gAMA_fixed(r.ctx, r.info, 220000);
    EXPECT_EQ(r.info->gamma, 2.2f);
}

TEST(InfoColorSpace, SRGBAloneAndWithGammaAndChromaticities) {
    Reader r;
    // The plain setter records the intent and nothing else. The combined setter below also fills
    // in gamma and the chromaticities, replacing whatever the record held for them.
    lumo_set_sRGB(r.ctx, r.info, 2);
    EXPECT_EQ(lumo_get_valid(r.ctx, r.info, LUMO_INFO_gAMA | LUMO_INFO_cHRM), 0u);
    int intent = -1;
    EXPECT_EQ(lumo_get_sRGB(r.ctx, r.info, &intent), LUMO_INFO_sRGB);
    EXPECT_EQ(intent, 2);

    lumo_set_sRGB_gAMA_and_cHRM(r.ctx, r.info, 0);
    EXPECT_EQ(r.info->srgb_intent, 0);
    EXPECT_EQ(r.info->gamma_fixed, 45455);
    // White, red, green and blue, x before y, in units of 1/100000: 31270 is 0.3127.
    const lumo_fixed_point expected[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    lumo_fixed_point got[8] = {};
    EXPECT_EQ(lumo_get_cHRM_fixed(r.ctx, r.info, &got[0], &got[1], &got[2], &got[3], &got[4],
                                  &got[5], &got[6], &got[7]),
              LUMO_INFO_cHRM);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(lumo_get_valid(r.ctx, r.info, LUMO_INFO_gAMA | LUMO_INFO_cHRM | LUMO_INFO_sRGB),
              LUMO_INFO_gAMA | LUMO_INFO_cHRM | LUMO_INFO_sRGB);

    double red_x = 0, red_y = 0;
    // Each output may be null on its own, and a call that asks for only some of the values still
    // reports the chunk as present.
    EXPECT_EQ(lumo_get_cHRM(r.ctx, r.info, nullptr, nullptr, &red_x, &red_y, nullptr, nullptr,
                            nullptr, nullptr),
              LUMO_INFO_cHRM);
    EXPECT_EQ(red_x, double(0.64f));
    EXPECT_EQ(red_y, double(0.33f));
}

TEST(InfoColorSpace, ICCPGivenTheRecordsOwnNameAndProfile) {
    Reader r;
    const lumo_byte profile[5] = {1, 2, 3, 4, 5};
    lumo_set_iCCP(r.ctx, r.info, "sRGB profile", 0, profile, 5);
    // Name and profile both point into the record, so both must be copied before either old block
    // is released.
    lumo_set_iCCP(r.ctx, r.info, r.info->iccp_name, 0, r.info->iccp_profile, 5);
    char *name = nullptr;
    lumo_byte *got = nullptr;
    lumo_uint_32 length = 0;
    int compression = -1;
    EXPECT_EQ(lumo_get_iCCP(r.ctx, r.info, &name, &compression, &got, &length), LUMO_INFO_iCCP);
    EXPECT_STREQ(name, "sRGB profile");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(got[4], 5);
    EXPECT_EQ(compression, 0);
    EXPECT_EQ(lumo_get_iCCP(r.ctx, r.info, &name, &compression, nullptr, &length), 0u);

    // Caller-owned blocks are dropped from the record, not released.
    char *caller_name = library_string(r.ctx, "mine");
    lumo_data_freer(r.ctx, r.info, LUMO_FREER_CALLER, LUMO_FREE_ICCP);
    // Both pointers are saved before the next call, which drops them from the record without
    // freeing them. The caller owns them now, and with no pointer left they would leak.
    char *old_name = r.info->iccp_name;
    lumo_byte *old_profile = r.info->iccp_profile;
    lumo_set_iCCP(r.ctx, r.info, caller_name, 0, profile, 2);
    EXPECT_STREQ(r.info->iccp_name, "mine");
    // The name is copied even though it came from the library's allocator, so the caller still has
    // to free its own block.
    EXPECT_NE(r.info->iccp_name, caller_name);
    lumo_free(r.ctx, caller_name);
    lumo_free(r.ctx, old_name);
    lumo_free(r.ctx, old_profile);

    lumo_set_iCCP(r.ctx, r.info, nullptr, 0, profile, 2);  // ignored
    EXPECT_EQ(r.info->iccp_profile_length, 2u);
}

// ---------------------------------------------------------------------------
// Physical layout

TEST(InfoPhysical, DerivedGetters) {
    // Only unit 1 gives pixels per meter, but the aspect ratio, y over x, needs no unit: 1 by 2
    // gives 2. The common density is 0 unless both axes agree, and an x of 0 gives an aspect of 0
    // instead of a division by zero.
    struct Case {
        lumo_uint_32 x, y;
        int unit;
        lumo_uint_32 x_ppm, y_ppm, ppm;
        float aspect;
    } cases[] = {
        {2835, 2835, 1, 2835, 2835, 2835, 1.0f},
        {1, 2, 0, 0, 0, 0, 2.0f},
        {0, 5, 1, 0, 5, 0, 0.0f},
        {3000, 2000, 1, 3000, 2000, 0, float(2000.0 / 3000.0)},
    };
    for (const auto &c : cases) {
        Reader r;
        lumo_set_pHYs(r.ctx, r.info, c.x, c.y, c.unit);
        EXPECT_EQ(lumo_get_x_pixels_per_meter(r.ctx, r.info), c.x_ppm);
        EXPECT_EQ(lumo_get_y_pixels_per_meter(r.ctx, r.info), c.y_ppm);
        EXPECT_EQ(lumo_get_pixels_per_meter(r.ctx, r.info), c.ppm);
        EXPECT_EQ(lumo_get_pixel_aspect_ratio(r.ctx, r.info), c.aspect);
    }
    Reader r;
    EXPECT_EQ(lumo_get_pixel_aspect_ratio(r.ctx, r.info), 0.0f);
    int unit = -1;
    EXPECT_EQ(lumo_get_pHYs(r.ctx, r.info, nullptr, nullptr, &unit), 0u);
    lumo_set_pHYs(r.ctx, r.info, 1, 1, 1);
    EXPECT_EQ(lumo_get_pHYs(r.ctx, r.info, nullptr, nullptr, &unit), LUMO_INFO_pHYs);
    EXPECT_EQ(unit, 1);
    // The chunk is present, yet the result is 0 because nothing was asked for. The return value
    // speaks of what was handed out, so it is no test for presence; lumo_get_valid is.
    EXPECT_EQ(lumo_get_pHYs(r.ctx, r.info, nullptr, nullptr, nullptr), 0u);

    // Unit 0 counts pixels and unit 1 microns. A getter for the other unit returns 0, which looks
    // the same as a true offset of 0.
    lumo_set_oFFs(r.ctx, r.info, -5, 7, 0);
    EXPECT_EQ(lumo_get_x_offset_pixels(r.ctx, r.info), -5);
    EXPECT_EQ(lumo_get_y_offset_pixels(r.ctx, r.info), 7);
    EXPECT_EQ(lumo_get_x_offset_microns(r.ctx, r.info), 0);
    lumo_set_oFFs(r.ctx, r.info, 10, 20, 1);
    EXPECT_EQ(lumo_get_y_offset_microns(r.ctx, r.info), 20);
    EXPECT_EQ(lumo_get_x_offset_pixels(r.ctx, r.info), 0);

    int su = 0;
    double sw = 0, sh = 0;
    lumo_set_sCAL(r.ctx, r.info, 2, 0.5, 0.25);
    // All three outputs are needed here: one null pointer makes the call return 0 although the
    // chunk is set.
    EXPECT_EQ(lumo_get_sCAL(r.ctx, r.info, &su, &sw, nullptr), 0u);
    EXPECT_EQ(lumo_get_sCAL(r.ctx, r.info, &su, &sw, &sh), LUMO_INFO_sCAL);
    EXPECT_EQ(sh, 0.25);
}

TEST(InfoPhysical, PCALCopiesAndReplaces) {
    Reader r;
    // Without parameters there is still an array holding just the closing null, so a loop that
    // runs up to the null works without looking at the count.
    lumo_set_pCAL(r.ctx, r.info, "none", 0, 1, 0, 0, "unit", nullptr);
    ASSERT_NE(r.info->pcal_params, nullptr);
    EXPECT_EQ(r.info->pcal_params[0], nullptr);

    char p0[] = "1.5", p1[] = "-2e3";
    char *params[] = {p0, p1};
    lumo_set_pCAL(r.ctx, r.info, "temperature", -10, 500, 1, 2, "K", params);
    // Again from the record's own strings: they must survive their release.
    lumo_set_pCAL(r.ctx, r.info, r.info->pcal_purpose, -10, 500, 1, 2, r.info->pcal_units,
                  r.info->pcal_params);
    char *purpose = nullptr, *units = nullptr, **got = nullptr;
    lumo_int_32 x0 = 0, x1 = 0;
    int type = 0, n = 0;
    EXPECT_EQ(lumo_get_pCAL(r.ctx, r.info, &purpose, &x0, &x1, &type, &n, &units, &got),
              LUMO_INFO_pCAL);
    EXPECT_STREQ(purpose, "temperature");
    EXPECT_STREQ(units, "K");
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(got[0], "1.5");
    EXPECT_STREQ(got[1], "-2e3");
    EXPECT_EQ(got[2], nullptr);
    EXPECT_EQ(x0, -10);
    EXPECT_EQ(type, 1);
    EXPECT_NE(got[0], p0);

    // The chunk stores its parameter count in one byte, so 255 is the most it can hold. The
    // refusal must come before the array is read, because params has only two entries, and the
    // earlier calibration stays in place.
    lumo_set_pCAL(r.ctx, r.info, "x", 0, 0, 0, 256, "u", params);
    EXPECT_STREQ(r.info->pcal_purpose, "temperature");
    EXPECT_EQ(r.msg.warnings.size(), 1u);
}

// ---------------------------------------------------------------------------
// Text, time, suggested palettes, unknown chunks

TEST(InfoText, CapacityGrowsByEight) {
    Reader r;
    set_texts(r.ctx, r.info, 3);
    // Growth makes room for what is needed plus 8. The first call needs 3 and gets 11; the second
    // needs 3 + 10 = 13, more than 11, and gets 21.
    EXPECT_EQ(r.info->text_capacity, 11);
    set_texts(r.ctx, r.info, 10);
    EXPECT_EQ(r.info->text_capacity, 21);
    EXPECT_EQ(r.info->text_count, 13);
    // Index 10 is the eighth entry of the second call, after the three of the first, so its key is
    // keys[7].
    EXPECT_STREQ(r.info->text[10].key, "Copyright");
    EXPECT_STREQ(r.info->text[10].text, "some text");
    EXPECT_EQ(r.info->text[10].text_length, 9u);
    EXPECT_EQ(r.info->text[10].text, r.info->text[10].key + 10);
}

TEST(InfoText, EntriesAreStoredOrSkipped) {
    Reader r;
    lumo_text entries[5] = {};
    // The lengths passed are deliberately wrong, 99 for an empty text, because the library
    // measures the strings itself. An empty or null text is stored as plain even when compression
    // was asked for.
    entries[0] = {LUMO_TEXT_DEFLATED, const_cast<char *>("Empty"), const_cast<char *>(""), 99};
    entries[1] = {2, const_cast<char *>("International"), const_cast<char *>("x"), 1};
    entries[2] = {LUMO_TEXT_DEFLATED, const_cast<char *>("Packed"), const_cast<char *>("zz"), 0};
    entries[3] = {LUMO_TEXT_PLAIN, nullptr, const_cast<char *>("keyless"), 7};
    entries[4] = {LUMO_TEXT_DEFLATED, const_cast<char *>("Null"), nullptr, 0};
    lumo_set_text(r.ctx, r.info, entries, 5);
    // Five entries went in: the one without a key is skipped and the international one goes to a
    // list of its own, which leaves three.
    ASSERT_EQ(r.info->text_count, 3);
    EXPECT_EQ(r.info->text[0].compression, LUMO_TEXT_PLAIN);
    EXPECT_EQ(r.info->text[0].text_length, 0u);
    EXPECT_STREQ(r.info->text[1].key, "Packed");
    EXPECT_EQ(r.info->text[1].compression, LUMO_TEXT_DEFLATED);
    EXPECT_EQ(r.info->text[2].compression, LUMO_TEXT_PLAIN);
    EXPECT_STREQ(r.info->text[2].text, "");
    // Compression 2 was refused ("iTXt chunk not supported.") before
    // international text had a record; it is now an iTXt entry.
    EXPECT_TRUE(r.msg.warnings.empty());
    lumo_itxt *intl = nullptr;
    ASSERT_EQ(lumo_get_itxt(r.ctx, r.info, &intl, nullptr), 1u);
    EXPECT_STREQ(intl->key, "International");
    EXPECT_STREQ(intl->text, "x");
    EXPECT_EQ(intl->compression, LUMO_ITXT_DEFLATED);
    // The international entry remembers how many ordinary entries came before it, here just
    // "Empty", so the order across the two lists is not lost.
    EXPECT_EQ(intl->text_before, 1u);
    entries[1].compression = 3;  // no text chunk has that form
    lumo_set_text(r.ctx, r.info, entries + 1, 1);
    ASSERT_EQ(r.msg.warnings.size(), 1u);
    EXPECT_EQ(r.msg.warnings[0], "iTXt chunk not supported.");
    ASSERT_EQ(r.info->text_count, 3);

    // The record's own entries appended again, across a growth of the array.
    lumo_set_text(r.ctx, r.info, r.info->text, 3);
    lumo_set_text(r.ctx, r.info, r.info->text, 6);
    // The first call made room for all five entries it was given, 5 + 8 = 13, skipped ones
    // included. Counts of 6 and 12 fit in that; 18 does not, and 18 + 8 gives 26.
    EXPECT_EQ(r.info->text_capacity, 13);
    lumo_set_text(r.ctx, r.info, r.info->text + 6, 6);
    EXPECT_EQ(r.info->text_capacity, 26);
    EXPECT_EQ(r.info->text_count, 18);
    // The three original entries repeat in order, and 16 leaves 1 when divided by 3, so this is a
    // copy of entry 1.
    EXPECT_STREQ(r.info->text[16].key, "Packed");
    EXPECT_STREQ(r.info->text[16].text, "zz");

    Reader e;
    // Both outputs start with values from elsewhere, so that the 0 written for an empty record can
    // be seen.
    lumo_text *got = r.info->text;
    int n = 5;
    EXPECT_EQ(lumo_get_text(e.ctx, e.info, &got, &n), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lumo_get_text(r.ctx, r.info, &got, &n), 18u);
    EXPECT_EQ(n, 18);
}

TEST(InfoText, TimeIsIgnoredOnceWritten) {
    Reader r;
    lumo_time t{2001, 6, 8, 12, 30, 60};
    lumo_set_tIME(r.ctx, r.info, &t);
    lumo_time *got = nullptr;
    EXPECT_EQ(lumo_get_tIME(r.ctx, r.info, &got), LUMO_INFO_tIME);
    EXPECT_EQ(got->second, 60);
    // The mode bit is set by hand to put the context in the state after the chunk is written. From
    // then on a new time is dropped silently, and the first one stays.
    r.ctx->mode |= LUMO_MODE_tIME_WRITTEN;
    t.year = 2020;
    lumo_set_tIME(r.ctx, r.info, &t);
    EXPECT_EQ(r.info->mod_time.year, 2001);
}

TEST(InfoText, SuggestedPalettesAreCopied) {
    Reader r;
    // The fifth color lies past the count of 4 passed below and is there only to mark the end of
    // what belongs to the palette.
    lumo_sPLT_entry colors[5] = {{1, 2, 3, 4, 5},
                                 {6, 7, 8, 9, 10},
                                 {11, 12, 13, 14, 15},
                                 {16, 17, 18, 19, 20},
                                 {0xdead, 0, 0, 0, 0}};
    lumo_sPLT_t palette{const_cast<char *>("four"), 16, colors, 4};
    lumo_set_sPLT(r.ctx, r.info, &palette, 1);
    lumo_sPLT_t *got = nullptr;
    ASSERT_EQ(lumo_get_sPLT(r.ctx, r.info, &got), 1u);
    EXPECT_NE(got->entries, colors);
    EXPECT_EQ(got->nentries, 4);
    EXPECT_EQ(std::memcmp(got->entries, colors, 4 * sizeof(lumo_sPLT_entry)), 0);
    EXPECT_STREQ(got->name, "four");
    EXPECT_EQ(got->depth, 16);

    // The source sits in the array that has to grow, so its contents must be copied before the old
    // array goes. Pointers from an earlier lumo_get_sPLT should be fetched again after such a
    // call.
    lumo_set_sPLT(r.ctx, r.info, r.info->splt_palettes, 1);  // its own, across a growth
    ASSERT_EQ(lumo_get_sPLT(r.ctx, r.info, &got), 2u);
    EXPECT_EQ(got[1].entries[3].frequency, 20);
    lumo_set_sPLT(r.ctx, r.info, nullptr, 0);
    EXPECT_TRUE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_sPLT));

    ASSERT_EQ(lumo_get_sPLT(r.ctx, r.info, &got), 2u);
    // As with text, releasing one palette empties its slot and leaves the count at 2, so a loop
    // over the list has to expect a null name. Index -1 removes the list and clears the valid bit.
    lumo_free_data(r.ctx, r.info, LUMO_FREE_SPLT, 0);
    EXPECT_EQ(got[0].name, nullptr);
    EXPECT_EQ(lumo_get_sPLT(r.ctx, r.info, &got), 2u);
    lumo_free_data(r.ctx, r.info, LUMO_FREE_SPLT, -1);
    EXPECT_EQ(lumo_get_sPLT(r.ctx, r.info, &got), 0u);
    EXPECT_FALSE(lumo_get_valid(r.ctx, r.info, LUMO_INFO_sPLT));
}

TEST(InfoText, UnknownChunksRecordWhereTheyWereMet) {
    Reader r;
    lumo_byte data[3] = {1, 2, 3};
    lumo_unknown_chunk chunks[2] = {};
    std::memcpy(chunks[0].name, "prVt", 5);
    chunks[0].data = data;
    chunks[0].size = 3;
    // This location is ignored. The setter takes the place from the context's mode, which is why
    // the mode bits are set before the call.
    chunks[0].location = 0x77;
    std::memcpy(chunks[1].name, "abcdX", 5);  // not terminated: four letters kept
    r.ctx->mode |= LUMO_MODE_IHDR_DONE | LUMO_MODE_PLTE_DONE;
    lumo_set_unknown_chunks(r.ctx, r.info, chunks, 2);
    lumo_unknown_chunk *got = nullptr;
    ASSERT_EQ(lumo_get_unknown_chunks(r.ctx, r.info, &got), 2u);
    EXPECT_EQ(got[0].location, LUMO_MODE_IHDR_DONE | LUMO_MODE_PLTE_DONE);
    EXPECT_EQ(got[0].data[2], 3);
    EXPECT_NE(got[0].data, data);
    EXPECT_STREQ(reinterpret_cast<char *>(got[1].name), "abcd");
    EXPECT_EQ(got[1].data, nullptr);

    // With two chunks stored, index 2 is the first past the end. It and -1 are passed over without
    // a word.
    lumo_set_unknown_chunk_location(r.ctx, r.info, 2, LUMO_MODE_IDAT_BEGUN);
    lumo_set_unknown_chunk_location(r.ctx, r.info, -1, LUMO_MODE_IDAT_BEGUN);
    EXPECT_EQ(got[1].location, LUMO_MODE_IHDR_DONE | LUMO_MODE_PLTE_DONE);
    // The location is kept in a single byte, so 0x104 loses its high bit and reads back as 0x04.
    lumo_set_unknown_chunk_location(r.ctx, r.info, 1, 0x104);
    EXPECT_EQ(got[1].location, 0x04);

    lumo_free_data(r.ctx, r.info, LUMO_FREE_UNKNOWN, 0);
    EXPECT_EQ(got[0].data, nullptr);
    EXPECT_TRUE(r.info->free_mask & LUMO_FREE_UNKNOWN);
}

TEST(InfoKeep, FlagsWithoutAList) {
    struct Case {
        int keep;
        bool keep_unknown, always;
    } cases[] = {{3, true, true}, {2, true, false}, {1, false, false}, {0, false, false}};
    for (const auto &c : cases) {
        Reader r;
        // Both flags are switched on beforehand, so the rows for 1 and 0 show that the call clears
        // them and does not merely leave them unset.
        r.ctx->flags |= LUMO_FLAG_KEEP_UNKNOWN | LUMO_FLAG_KEEP_UNKNOWN_ALWAYS;
        lumo_set_keep_unknown_chunks(r.ctx, c.keep, nullptr, 0);
        EXPECT_EQ((r.ctx->flags & LUMO_FLAG_KEEP_UNKNOWN) != 0, c.keep_unknown) << c.keep;
        EXPECT_EQ((r.ctx->flags & LUMO_FLAG_KEEP_UNKNOWN_ALWAYS) != 0, c.always) << c.keep;
        EXPECT_EQ(r.ctx->keep_list_count, 0u);
    }
}

TEST(InfoKeep, ListAppendsEveryCall) {
    Reader r;
    lumo_byte list[] = "abCd\x09zzZz\x09";
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_NEVER, list, 2);
    // "abCd" is already listed, but the call adds another entry with its own keep value instead of
    // changing the first. Three entries of five bytes make the 15 compared below.
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_IF_SAFE, list, 1);
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_IF_SAFE, nullptr, 3);  // no list: nothing
    ASSERT_EQ(r.ctx->keep_list_count, 3u);
    // The literal is split because a hex escape takes in every hex digit after it: written
    // together, the \x01 would swallow the "abCd" that follows.
    EXPECT_EQ(std::memcmp(r.ctx->keep_list,
                          "abCd\x01zzZz\x01"
                          "abCd\x02",
                          15),
              0);
    EXPECT_TRUE(lumo_test::core_state(r.ctx).free_me & LUMO_FREE_LIST);
    // With a list the keep value goes into the entries only. The same value without a list would
    // set this flag for unknown chunks in general.
    EXPECT_EQ(r.ctx->flags & LUMO_FLAG_KEEP_UNKNOWN, 0u);
}

TEST(InfoKeep, UserChunkCallbackAndEmptyPalettePermission) {
    Reader r;
    int token = 0;
    auto fn = [](lumo_structp, lumo_unknown_chunk *) { return 1; };
    lumo_set_read_user_chunk_fn(r.ctx, &token, fn);
    EXPECT_EQ(lumo_get_user_chunk_ptr(r.ctx), &token);
    // The plus turns the lambda into the plain function pointer that the context stores, so the
    // two can be compared.
    EXPECT_EQ(r.ctx->read_user_chunk_fn, +fn);
    EXPECT_EQ(lumo_get_user_chunk_ptr(nullptr), nullptr);

    // A bit other than the lowest is set first, to show that the call leaves it alone. Only the
    // lowest bit of the argument counts: 3 switches the permission on, 2 switches it off.
    r.ctx->empty_plte_permitted = 0x10;
    lumo_permit_empty_plte(r.ctx, 3);
    EXPECT_EQ(r.ctx->empty_plte_permitted, 0x11);
    lumo_permit_empty_plte(r.ctx, 2);
    EXPECT_EQ(r.ctx->empty_plte_permitted, 0x10);
}

TEST(InfoRecord, NullContextOrRecordIsQuiet) {
    Reader r;
    lumo_color *palette = nullptr;
    int n = 3;
    EXPECT_EQ(lumo_get_PLTE(nullptr, r.info, &palette, &n), 0u);
    EXPECT_EQ(lumo_get_valid(r.ctx, nullptr, LUMO_INFO_PLTE), 0u);
    // Even without a context the count is set to 0, so a loop that runs to it does nothing.
    EXPECT_EQ(lumo_get_text(nullptr, r.info, nullptr, &n), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lumo_get_sPLT(r.ctx, nullptr, nullptr), 0u);
    EXPECT_EQ(lumo_get_signature(nullptr, r.info), nullptr);
    // An all-zero header would be an error with a context. Without one there is nowhere to raise
    // it, so the null test has to come before the checks.
    lumo_set_IHDR(nullptr, r.info, 0, 0, 0, 0, 0, 0, 0);
    lumo_set_text(r.ctx, nullptr, nullptr, 3);
    lumo_free_data(nullptr, r.info, LUMO_FREE_ALL, -1);
    lumo_data_freer(r.ctx, nullptr, 7, 0);
    lumo_set_keep_unknown_chunks(nullptr, 3, nullptr, 0);
    lumo_infop info = r.info;
    // Without a context the record is neither released nor its pointer cleared, so it can still be
    // released later through its own context.
    lumo_destroy_info_struct(nullptr, &info);
    EXPECT_EQ(info, r.info);
    EXPECT_TRUE(r.msg.warnings.empty());
}
