// test_write_rows.cpp -- row writing: Adam7 reduction, passes, IDAT cutting, flushing, limits
#include <gtest/gtest.h>

#include <utility>

#include "core/core.h"
#include "support/guard.h"
#include "support/internal.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/written_png.h"
#include "write/write.h"

using namespace lumo_test;
using namespace lumo::detail;

namespace {

using Out = WriteCapture;

// Gives the data length of the IDAT chunks in file order. A chunk with no data stays in the list
// as 0, so a test can tell an empty IDAT from a missing one.
std::vector<size_t> idat_sizes(const Bytes &png) {
    std::vector<size_t> s;
    for (const auto &c : written_chunks(png))
        if (c.type == "IDAT") s.push_back(c.data.size());
    return s;
}

// Writes a gray 8-bit image of the given rows; `before` runs after the header.
void write_gray(Out &o, const Bytes &pixels, uint32_t width, uint32_t height, bool interlaced,
                void (*before)(lumo_structp) = nullptr) {
    lumo_structp ctx = o.ctx();
    std::vector<lumo_bytep> rows(height);
    // One byte per pixel, so row y starts at y * width with no gap between rows. The cast is there
    // because the row pointer type is not const.
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<lumo_bytep>(pixels.data() + y * width);
    // An ASSERT in a helper ends the helper, not the test that called it. After a failure here the
    // test goes on with whatever was written up to that point.
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, o.w.info, width, height, 8, LUMO_COLOR_TYPE_GRAY, interlaced,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(ctx, o.w.info);
        // Settings made here come after the header and ahead of the first row, so a filter choice
        // or flush interval holds from row 0 on.
        if (before) before(ctx);
        // The caller hands over full-width rows even when interlaced is true. Splitting them into
        // passes is left to the library.
        lumo_write_image(ctx, rows.data());
        lumo_write_end(ctx, o.w.info);
    })) << o.w.msg.error;
}

}  // namespace

// ---- lumo_do_write_interlace -------------------------------------------------

TEST(WriteInterlace, EveryDepthAndPassMatchesTheReference) {
    for (unsigned depth : {1u, 2u, 4u, 8u, 16u, 24u, 32u, 48u, 64u})
        for (bool swapped : {false, true}) {
            // Pixel order within a byte matters only when a byte holds more than one pixel, so the
            // swapped variant runs for depths 1, 2 and 4.
            if (swapped && depth >= 8) continue;
            // Adam7 repeats every 8 columns. Widths up to 19 cover two whole blocks and part of a
            // third, and the low end covers an empty row and widths at which some passes have no
            // column.
            for (uint32_t width = 0; width <= 19; ++width)
                for (int pass = 0; pass < 7; ++pass) {
                    // The spare byte keeps the buffer non-empty at width 0. As pass stays below 7,
                    // width * 7 + pass is a different number for each pair of width and pass.
                    const Bytes src = pattern_bytes(row_bytes(width, depth) + 1, width * 7 + pass);
                    Bytes row = src;
                    // Depths above 8 are described as several 8-bit channels, 48 as six of them.
                    // The bit depth field says 8 even for smaller pixels, so the true pixel size
                    // stands in the last field.
                    lumo_row_info ri{width, uint32_t(row_bytes(width, depth)), 0, 8,
                                     lumo_byte(depth / 8 ? depth / 8 : 1), lumo_byte(depth)};
                    if (swapped)
                        lumo_do_write_interlace_packswapped(&ri, row.data(), pass);
                    else
                        lumo_do_write_interlace(&ri, row.data(), pass);
                    // The last pass takes whole rows, so its row must come back as it was: same
                    // width, start 0, step 1. The other passes shrink both width and rowbytes in
                    // the record.
                    const size_t cols = pass == 6 ? width : pass_cols(width, pass);
                    ASSERT_EQ(ri.width, cols);
                    ASSERT_EQ(ri.rowbytes, row_bytes(cols, depth));
                    const size_t start = pass == 6 ? 0 : lumo_pass_start[pass];
                    const size_t inc = pass == 6 ? 1 : lumo_pass_inc[pass];
                    // Pixel j of the reduced row must be source pixel start + j * inc. At width
                    // 13, pass 3 starts at column 2 with step 4, so output pixels 0, 1 and 2 are
                    // source columns 2, 6 and 10.
                    for (size_t j = 0; j < cols; ++j)
                        ASSERT_EQ(get_pixel(row.data(), j, depth, swapped),
                                  get_pixel(src.data(), start + j * inc, depth, swapped))
                            << "depth " << depth << " width " << width << " pass " << pass;
                    // A last partial byte keeps no stale bits.
                    if (depth < 8 && pass < 6 && cols * depth % 8) {
                        // The unused pixels of the last byte are cleared in a copy, and the byte
                        // must not change by it. With three 2-bit pixels kept, rowbytes is 1 and j
                        // runs over slot 3 alone, whose bits must already be 0.
                        Bytes clean = row;
                        for (size_t j = cols; j < (ri.rowbytes * 8) / depth; ++j)
                            set_pixel(clean.data(), j, depth, 0, swapped);
                        ASSERT_EQ(row[ri.rowbytes - 1], clean[ri.rowbytes - 1]);
                    }
                }
        }
}

// A case worked by hand, which does not lean on the helpers used by the reference test above.
TEST(WriteInterlace, OneBitWidthTenPassZeroKeepsPixelsZeroAndEight) {
    lumo_byte row[2] = {0x80, 0x80};  // pixels 0 and 8 set
    lumo_row_info ri{10, 2, 0, 1, 1, 1};
    lumo_do_write_interlace(&ri, row, 0);
    // Columns 0 and 8 belong to pass 0. Their two set bits move together to the top of the byte,
    // 1100 0000, and two pixels need one byte instead of two.
    EXPECT_EQ(row[0], 0xC0);
    EXPECT_EQ(ri.width, 2u);
    EXPECT_EQ(ri.rowbytes, 1u);
}

// ---- passes ----------------------------------------------------------------

TEST(WriteRows, CallerSuppliedPassesOfAFiveByThreeImage) {
    Out o;
    lumo_structp ctx = o.ctx();
    // Pass and width of the rows to come. Pass 2 is absent because it starts at image row 4 and
    // the image has 3 rows. Pass 5 appears twice, for image rows 0 and 2, each holding columns 1
    // and 3.
    const std::pair<int, uint32_t> expect[] = {{0, 1}, {1, 1}, {3, 1}, {4, 3},
                                               {5, 2}, {5, 2}, {6, 5}};
    Bytes row(5, 9);
    std::vector<std::pair<int, uint32_t>> seen;
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, o.w.info, 5, 3, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_ADAM7,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(ctx, o.w.info);
        // Interlace handling is not requested, so the caller passes rows already reduced to their
        // pass. Seven calls finish the image, where full rows for 7 passes of 3 rows would take
        // 21.
        for (int i = 0; i < 7; ++i) {
            lumo_write_row(ctx, row.data());
            // Read after the call, when ctx->pass has already moved on to the next row while
            // row_info still describes the row just written.
            seen.emplace_back(ctx->pass, ctx->row_info.width);
        }
    })) << o.w.msg.error;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(seen[i].second, expect[i].second) << i;
        // That is why the pass is compared with the entry after i. After the seventh row there is
        // no next entry, and the pass stands at 7, one past the last.
        EXPECT_EQ(seen[i].first, i + 1 < 7 ? expect[i + 1].first : 7) << i;
    }
    // Filter byte plus pixels of each of the seven rows.
    EXPECT_EQ(inflated_idat(written_chunks(o.out.data)).size(), 2u + 2 + 2 + 4 + 3 + 3 + 6);
    // The seven rows used up the image, so an eighth is refused even though lumo_write_end has not
    // been called.
    EXPECT_FALSE(guarded(ctx, [&] { lumo_write_row(ctx, row.data()); }));
    EXPECT_EQ(o.w.msg.error, "Too many rows written for the image");
}

TEST(WriteRows, LibraryInterlacingOfOnePixel) {
    Out o;
    const Bytes px = {77};
    write_gray(o, px, 1, 1, true);
    // Pass 0 carries the pixel; every other pass is skipped.
    EXPECT_EQ(inflated_idat(written_chunks(o.out.data)), Bytes({0, 77}));
    // The counter runs through the empty passes to 7 although one row was written. In a 1 by 1
    // image passes 1, 3 and 5 begin at columns 4, 2 and 1, and passes 2, 4 and 6 at rows 4, 2 and
    // 1, all outside it.
    EXPECT_EQ(o.ctx()->pass, 7);
}

// The arguments of one status callback: the position the writer has reached after a row, not that
// of the row just written.
struct StatusCall {
    uint32_t row;
    int pass;
};
// Kept outside the test because a lambda passed as a plain function pointer cannot capture. The
// test clears it for each height so that calls from the previous image do not count.
static std::vector<StatusCall> status_calls;

TEST(WriteRows, StatusCallbackSeesTheCountedRow) {
    // Height 9 ends right after row 8, the last row of pass 0, and height 10 has one more row that
    // pass 0 skips. The two therefore report different positions after the same row.
    for (uint32_t height : {9u, 10u}) {
        status_calls.clear();
        Out o;
        const Bytes px(height * 3, 5);
        write_gray(o, px, 3, height, true, [](lumo_structp ctx) {
            lumo_set_write_status_fn(ctx, [](lumo_structp, lumo_uint_32 r, int p) {
                status_calls.push_back({r, p});
            });
        });
        // Pass 0 holds rows 0 and 8: the callback after row 8 comes with
        // the next row's number in the same pass, or with pass 1.
        ASSERT_GE(status_calls.size(), 2u);
        // Rows are counted in the full image, so the first call, after row 0, says 1. Rows 1 to 7
        // are not in pass 0 and make no call, which leaves the second call to row 8.
        EXPECT_EQ(status_calls[0].row, 1u);
        EXPECT_EQ(status_calls[0].pass, 0);
        EXPECT_EQ(status_calls[1].row, height == 9 ? 0u : 9u) << height;
        EXPECT_EQ(status_calls[1].pass, height == 9 ? 1 : 0) << height;
        // Pass 0 of a 3-pixel-wide image; passes 1 and 3 have no columns.
        size_t expected = 0;
        // A pass adds one call per row it really writes. Pass 1 starts at column 4, beyond a width
        // of 3, so its rows must not be counted even though pass_rows is not zero.
        for (int p = 0; p < 7; ++p)
            if (pass_cols(3, p)) expected += pass_rows(height, p);
        EXPECT_EQ(status_calls.size(), expected) << height;
    }
}

TEST(WriteRows, UpStartsEveryPassAgainstAZeroRow) {
    // Up stores the difference from the row above, and the first row of a pass has a row of zeros
    // above it. Equal pixels thus give 200 - 0 = 200 once per pass and 200 - 200 = 0 afterwards. A
    // row left over from the pass before would show up as a wrong first row.
    Out o;
    const Bytes px(8 * 8, 200);
    write_gray(o, px, 8, 8, true, [](lumo_structp ctx) { lumo_set_filter(ctx, 0, LUMO_FILTER_UP); });
    const Bytes got = inflated_idat(written_chunks(o.out.data));
    // Walk the passes: the first row of each is the raw value, the rest 0.
    size_t at = 0;
    // In an 8 by 8 image no pass is empty. They hold 15 rows and 64 pixels in total, so the walk
    // must end at byte 79.
    for (int p = 0; p < 7; ++p) {
        const size_t w = pass_cols(8, p), h = pass_rows(8, p);
        for (size_t y = 0; y < h; ++y, at += w + 1) {
            // The byte ahead of each row is its filter type, and 2 is Up.
            ASSERT_EQ(got[at], 2);
            for (size_t x = 0; x < w; ++x) ASSERT_EQ(got[at + 1 + x], y == 0 ? 200 : 0) << p;
        }
    }
    EXPECT_EQ(at, got.size());
}

TEST(WriteRows, PackSwappedRowsAreInterlacedInTheirOwnOrder) {
    // 2-bit gray, 13 pixels a row, given with the first pixel in the low bits.
    const uint32_t w = 13, h = 5;
    // 13 pixels of 2 bits are 26 bits, so a row takes 4 bytes and leaves 6 bits unused.
    const size_t n = row_bytes(w, 2);
    const Bytes msb = pattern_bytes(n * h, 4);
    // Both copies start from zeros and get just the 13 real pixels, so the pattern's bits in the
    // unused part of the last byte do not reach the comparison.
    Bytes image(n * h, 0);
    Bytes lsb(n * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint64_t v = get_pixel(msb.data() + y * n, x, 2);
            // The same value goes to both layouts: pixel 0 sits in bits 7-6 of the first byte in
            // image and in bits 1-0 in lsb.
            set_pixel(image.data() + y * n, x, 2, v);
            set_pixel(lsb.data() + y * n, x, 2, v, true);
        }
    for (bool interlaced : {false, true}) {
        Out o;
        lumo_structp ctx = o.ctx();
        std::vector<lumo_bytep> rows(h);
        for (uint32_t y = 0; y < h; ++y) rows[y] = lsb.data() + y * n;
        ASSERT_TRUE(guarded(ctx, [&] {
            lumo_set_IHDR(ctx, o.w.info, w, h, 2, LUMO_COLOR_TYPE_GRAY, interlaced,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
            lumo_write_info(ctx, o.w.info);
            // Requested before the first row. Reducing a pass has to honour the caller's order
            // too: read from the high bits, the first byte would give pixel 3 where pixel 0 is
            // wanted.
            lumo_set_packswap(ctx);
            lumo_write_image(ctx, rows.data());
            lumo_write_end(ctx, o.w.info);
        })) << o.w.msg.error;
        // The file must hold the pixels first-in-high-bits, so the expected data is built from
        // image while the writer was given lsb.
        EXPECT_EQ(inflated_idat(written_chunks(o.out.data)), filtered_image(image, w, h, 2, interlaced))
            << "interlaced " << interlaced;
    }
}

// ---- IDAT cutting and flushing -------------------------------------------------

TEST(WriteRows, ThreeSmallRowsMakeOneIdatWrittenByTheLastRow) {
    Out o;
    lumo_structp ctx = o.ctx();
    Bytes row(4, 1);
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, o.w.info, 4, 3, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(ctx, o.w.info);
        lumo_write_row(ctx, row.data());
        lumo_write_row(ctx, row.data());
        // Two rows of 4 pixels plus a filter byte are 10 bytes of input, too little to fill the
        // compression buffer, so no IDAT has been started yet.
        EXPECT_FALSE(ctx->mode & LUMO_MODE_IDAT_BEGUN);
        lumo_write_row(ctx, row.data());
        // The last row finishes the compressed stream by itself. The data is out before
        // lumo_write_end is called.
        EXPECT_TRUE(ctx->mode & LUMO_MODE_IDAT_BEGUN);
        lumo_write_end(ctx, o.w.info);
    }));
    EXPECT_EQ(idat_sizes(o.out.data).size(), 1u);
}

TEST(WriteRows, EveryIdatButTheLastFillsTheCompressionBuffer) {
    for (uint32_t zbuf : {64u, 1000u, 8192u}) {
        Out o;
        // The size is set on the fresh context, before write_gray writes the header.
        lumo_set_compression_buffer_size(o.ctx(), zbuf);
        const Bytes px = pattern_bytes(200 * 120, 3);  // incompressible
        write_gray(o, px, 200, 120, false);
        const auto sizes = idat_sizes(o.out.data);
        // Makes sure the loop below has full chunks to look at. The input is 120 * 201 = 24120
        // bytes, more than two buffers even at the largest size, 8192.
        ASSERT_GT(sizes.size(), 2u);
        // The bound is written as i + 1 < size so that the last chunk, which may be shorter, is
        // left out.
        for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], zbuf) << i;
        EXPECT_GT(sizes.back(), 0u);
        EXPECT_LE(sizes.back(), zbuf);
        EXPECT_EQ(inflated_idat(written_chunks(o.out.data)).size(), 120u * 201);
    }
}

TEST(WriteRows, FlushIntervalOfOneGivesAnIdatPerRowButTheLast) {
    for (bool interlaced : {false, true}) {
        Out o;
        const uint32_t h = 6;
        const Bytes px(20 * h, 9);
        write_gray(o, px, 20, h, interlaced, [](lumo_structp ctx) { lumo_set_flush(ctx, 1); });
        size_t rows = 0;
        // Counts the rows that are really written. For 20 by 6 interlaced the passes hold 1, 1, 1,
        // 2, 1, 3 and 3 rows, 12 in total. Without interlacing it is 6.
        for (int p = 0; p < (interlaced ? 7 : 1); ++p)
            rows += interlaced ? (pass_cols(20, p) ? pass_rows(h, p) : 0) : h;
        const auto sizes = idat_sizes(o.out.data);
        // The last row's data leaves with the finished stream.
        EXPECT_EQ(sizes.size(), rows) << interlaced;
        for (size_t s : sizes) EXPECT_GT(s, 0u);
        // One flush follows each row but the last, so 12 written rows give 11 flushes and 6 rows
        // give 5.
        EXPECT_EQ(o.out.flushes, int(rows - 1)) << interlaced;
        EXPECT_NO_THROW(inflated_idat(written_chunks(o.out.data)));
    }
}

TEST(WriteRows, FlushOutsideTheRowsWritesNothing) {
    Bytes row(4, 1);
    size_t before_rows = 0, after_rows = 0;
    for (bool interlaced : {false, true}) {
        Out p;
        lumo_structp c = p.ctx();
        ASSERT_TRUE(guarded(c, [&] {
            lumo_set_IHDR(c, p.w.info, 4, 2, 8, LUMO_COLOR_TYPE_GRAY, interlaced,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
            lumo_write_info(c, p.w.info);
            // Taken after the header chunks, so growth seen after the flush can come from the
            // flush alone.
            before_rows = p.out.data.size();
            lumo_write_flush(c);
            EXPECT_EQ(p.out.data.size(), before_rows);
            // Returns the number of times the image must be passed in full: 7 when interlaced,
            // otherwise 1. The loop then makes 14 or 2 calls with full-width rows.
            const int passes = lumo_set_interlace_handling(c);
            for (int pass = 0; pass < passes; ++pass)
                for (int y = 0; y < 2; ++y) lumo_write_row(c, row.data());
            // By now the last row has ended the stream, so the flush that follows has nothing left
            // to send.
            after_rows = p.out.data.size();
            lumo_write_flush(c);
        })) << p.w.msg.error;
        EXPECT_EQ(p.out.data.size(), after_rows) << interlaced;
        // Neither call may reach the output's flush callback either, even though lumo_write_flush
        // was called twice.
        EXPECT_EQ(p.out.flushes, 0) << interlaced;
    }
}

// ---- refusals ----------------------------------------------------------------

TEST(WriteRows, RowsBeyondTheImageAreRefused) {
    for (bool interlaced : {false, true}) {
        Out o;
        const Bytes px(4 * 2, 3);
        // Here the image is complete and its end written, with the library doing the interlacing.
        // The extra row must meet the same refusal as caller-reduced rows do.
        write_gray(o, px, 4, 2, interlaced);
        lumo_structp ctx = o.ctx();
        Bytes row(4, 0);
        EXPECT_FALSE(guarded(ctx, [&] { lumo_write_row(ctx, row.data()); }));
        EXPECT_EQ(o.w.msg.error, "Too many rows written for the image");
    }
}

TEST(WriteRows, RowsBeforeTheHeaderAreRefused) {
    Out o;
    Bytes row(4, 0);
    // The context is new and lumo_write_info has not run, so there is no image size to judge a row
    // by.
    EXPECT_FALSE(guarded(o.ctx(), [&] { lumo_write_row(o.ctx(), row.data()); }));
    EXPECT_EQ(o.w.msg.error, "Image rows written before the header");
}

TEST(WriteRows, AStreamZlibRefusedFailsAtTheFirstRow) {
    Out o;
    lumo_structp ctx = o.ctx();
    Bytes row(4, 0);
    EXPECT_FALSE(guarded(ctx, [&] {
        // Method 9 draws a warning from the library but is still passed on. zlib knows method 8
        // alone, so setting up the stream fails.
        lumo_set_compression_method(ctx, 9);
        lumo_set_IHDR(ctx, o.w.info, 4, 1, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(ctx, o.w.info);
        lumo_write_row(ctx, row.data());
    }));
    EXPECT_TRUE(o.w.msg.has_warning("Only compression method 8 is supported by PNG"));
    EXPECT_EQ(o.w.msg.error, "zlib error");
    // The failed setup must not leave the stream marked active, as there is no usable deflate
    // state behind it.
    EXPECT_EQ(lumo_test::core_state(ctx).zstream_active, 0);
}

TEST(WriteRows, CallerRowsTooWideForThirtyTwoBitsAreRefusedBeforeAnyBuffer) {
    Out o;
    lumo_structp ctx = o.ctx();
    Bytes row(4, 0);
    EXPECT_FALSE(guarded(ctx, [&] {
        // The file row (2^31 bits) fits; with a filler byte per pixel the
        // caller's row is 2^32 bits.
        lumo_set_IHDR(ctx, o.w.info, 0x10000000u, 1, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(ctx, o.w.info);
        // Set directly to get a two-channel caller row. 2^28 pixels * 2 channels * 8 bits is 2^32,
        // which would wrap to 0 in 32 bits and pass for a tiny row.
        ctx->user_channels = 2;
        lumo_write_row(ctx, row.data());
    }));
    EXPECT_EQ(o.w.msg.error, "Out of Memory");
    // Still null, so the size was refused before a row buffer was allocated. The 4-byte row was
    // never read at its claimed width.
    EXPECT_EQ(ctx->row_buf, nullptr);
}

TEST(WriteRows, ATransformThatChangesTheLayoutIsRefused) {
    Out o;
    lumo_structp ctx = o.ctx();
    Bytes row(4, 0);
    EXPECT_FALSE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, o.w.info, 4, 1, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(ctx, o.w.info);
        // The callback changes the record and not the pixels: it claims 16 bits a pixel for an
        // image whose header says 8. Going on would filter and compress twice the bytes the file's
        // row has.
        lumo_set_write_user_transform_fn(ctx, [](lumo_structp, lumo_row_info *ri, lumo_bytep) {
            ri->channels = 2;
            ri->pixel_depth = 16;
            ri->rowbytes *= 2;
        });
        lumo_write_row(ctx, row.data());
    }));
    EXPECT_EQ(o.w.msg.error, "Transformed row does not match the image's pixel layout");
}

// Requests that widen the caller's rows, made once the row buffers exist,
// would have the next row copied past their end.
TEST(WriteRows, AWideningRequestAfterTheFirstRowIsRefused) {
    // An image format and the request that makes the caller's rows wider than the file's.
    struct Case {
        int bit_depth, color_type;
        void (*request)(lumo_structp);
    };
    // With 64 pixels, the filler takes an RGB row from 192 to 256 bytes, and packing takes a 1-bit
    // row from 8 to 64.
    const Case cases[] = {
        {8, 2, [](lumo_structp c) { lumo_set_filler(c, 0, LUMO_FILLER_AFTER); }},
        {1, 0, [](lumo_structp c) { lumo_set_packing(c); }},
    };
    for (const Case &k : cases) {
        Out o;
        lumo_structp ctx = o.ctx();
        // 512 bytes are more than either widened row needs, so the test's own row is long enough
        // before and after the request.
        Bytes row(64 * 8, 0);
        EXPECT_FALSE(guarded(ctx, [&] {
            lumo_set_IHDR(ctx, o.w.info, 64, 2, k.bit_depth, k.color_type, LUMO_INTERLACE_NONE,
                          LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
            lumo_write_info(ctx, o.w.info);
            lumo_write_row(ctx, row.data());
            // The first row has fixed the size of the buffers. The request comes after it and the
            // error must be raised by the end of the next row.
            k.request(ctx);
            lumo_write_row(ctx, row.data());
        }));
        EXPECT_EQ(o.w.msg.error,
                  "Row layout requested after the first row needs a larger row buffer");
    }
}
