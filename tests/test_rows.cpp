// test_rows.cpp -- reading rows: set-up, inflating across IDAT chunks, counters, errors,
// interlacing
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "core/core.h"
#include "read/read.h"
#include "support/guard.h"
#include "support/pixels.h"

using namespace lumo_test;

namespace {

// A small image with a deterministic pattern.
struct Image {
    size_t width, height;
    int depth, color_type, interlace;
    Bytes pixels;  // full rows, packed
    unsigned pixel_depth() const { return unsigned(depth) * channels_of(color_type); }
    size_t rowbytes() const { return row_bytes(width, pixel_depth()); }
};

Image make_image(size_t w, size_t h, int depth, int color_type, int interlace = 0) {
    Image im{w, h, depth, color_type, interlace, {}};
    im.pixels = pattern_bytes(im.rowbytes() * h, unsigned(w * 31 + h * 7 + depth + color_type));
    // Indices stay inside a 4-entry palette; bits past the last pixel of a
    // row are zero, as a caller's zeroed buffer keeps them.
    const unsigned pd = im.pixel_depth();
    const size_t n = im.rowbytes();
    Bytes packed(n * h, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint64_t v = get_pixel(im.pixels.data() + y * n, x, pd);
            if (color_type == LUMO_COLOR_TYPE_PALETTE) v &= 3;
            set_pixel(packed.data() + y * n, x, pd, v);
        }
    im.pixels = packed;
    return im;
}

PngBuilder &head(PngBuilder &b, const Image &im) {
    b.ihdr(uint32_t(im.width), uint32_t(im.height), im.depth, im.color_type, im.interlace);
    if (im.color_type == LUMO_COLOR_TYPE_PALETTE)
        b.plte({0, 0, 0, 80, 80, 80, 160, 160, 160, 255, 255, 255});
    return b;
}

Bytes encode(const Image &im, const Bytes &filters = {0, 1, 2, 3, 4}, size_t piece = 1u << 20) {
    PngBuilder b;
    head(b, im)
        .idat(filtered_image(im.pixels, im.width, im.height, im.pixel_depth(), im.interlace != 0,
                             filters),
              piece)
        .iend();
    return b.bytes();
}

// A reader over a datastream in memory, with the read status calls recorded.
struct RowReader {
    Reader r;
    MemoryInput in;
    std::vector<std::pair<lumo_uint_32, int>> status;

    explicit RowReader(Bytes png) {
        in.data = std::move(png);
        use_memory_input(r.ctx, &in);
    }
    lumo_structp ctx() const { return r.ctx; }
    bool info() {
        lumo_structp c = r.ctx;
        lumo_infop i = r.info;
        return guarded(c, [&] { lumo_read_info(c, i); });
    }
    void watch_status() {
        // The status callback has no user pointer of its own; the io
        // pointer is the MemoryInput, which sits in this object.
        lumo_set_read_status_fn(r.ctx, [](lumo_structp c, lumo_uint_32 row, int pass) {
            auto *in = static_cast<MemoryInput *>(lumo_get_io_ptr(c));
            auto *self = reinterpret_cast<RowReader *>(reinterpret_cast<char *>(in) -
                                                       offsetof(RowReader, in));
            self->status.emplace_back(row, pass);
        });
    }
    bool row(uint8_t *row, uint8_t *display = nullptr) {
        lumo_structp c = r.ctx;
        return guarded(c, [&] { lumo_read_row(c, row, display); });
    }
    bool image(std::vector<uint8_t *> &rows) {
        lumo_structp c = r.ctx;
        return guarded(c, [&] { lumo_read_image(c, rows.data()); });
    }
    bool end() {
        lumo_structp c = r.ctx;
        lumo_infop i = r.end_info;
        return guarded(c, [&] { lumo_read_end(c, i); });
    }
};

// Reads every row of a non-interlaced image one at a time.
Bytes read_rows_one_by_one(RowReader &rr, size_t rowbytes, size_t height) {
    Bytes out(rowbytes * height, 0xCD);
    for (size_t y = 0; y < height; ++y)
        if (!rr.row(out.data() + y * rowbytes)) break;
    return out;
}

Bytes read_whole_image(RowReader &rr, size_t rowbytes, size_t height) {
    Bytes out(rowbytes * height, 0);
    std::vector<uint8_t *> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = out.data() + y * rowbytes;
    EXPECT_TRUE(rr.image(rows)) << rr.r.msg.error;
    return out;
}

struct Layout {
    int depth, color_type;
};
const Layout layouts[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0},  {16, 0}, {8, 2}, {16, 2},
                          {2, 3}, {8, 3}, {8, 4}, {16, 4}, {8, 6},  {16, 6}};

}  // namespace

// Every layout, every filter type (cycling row by row), row by row and as a
// whole image, interlaced or not, ends with no message.
TEST(Rows, EveryLayoutDecodesExactly) {
    for (const auto &l : layouts)
        for (int interlace = 0; interlace < 2; ++interlace) {
            const Image im = make_image(13, 11, l.depth, l.color_type, interlace);
            RowReader rr(encode(im));
            ASSERT_TRUE(rr.info()) << rr.r.msg.error;
            const Bytes got = interlace ? read_whole_image(rr, im.rowbytes(), im.height)
                                        : read_rows_one_by_one(rr, im.rowbytes(), im.height);
            EXPECT_EQ(got, im.pixels) << "depth " << l.depth << " type " << l.color_type
                                      << " interlace " << interlace << ": " << rr.r.msg.error;
            EXPECT_TRUE(rr.end()) << rr.r.msg.error;
            EXPECT_TRUE(rr.r.msg.warnings.empty()) << rr.r.msg.all_warnings();
            EXPECT_TRUE(rr.ctx()->mode & LUMO_MODE_IDAT_OVER);
        }
}

TEST(Rows, StatusCallbackCountsRowsThenReportsEnd) {
    const Image im = make_image(4, 10, 8, 0);
    RowReader rr(encode(im));
    rr.watch_status();
    ASSERT_TRUE(rr.info());
    read_rows_one_by_one(rr, im.rowbytes(), im.height);
    ASSERT_EQ(rr.status.size(), 10u);
    for (lumo_uint_32 i = 0; i < 10; ++i) EXPECT_EQ(rr.status[i], std::make_pair(i + 1, 0));
}

// Empty and one-byte IDAT chunks are passed over and joined.
TEST(Rows, StreamSplitIntoTinyChunksDecodesTheSame) {
    const Image im = make_image(9, 7, 8, 2);
    const Bytes z = zlib_compress(filtered_image(im.pixels, 9, 7, 24, false, {4}));
    PngBuilder b;
    head(b, im).chunk("IDAT", {});
    for (uint8_t byte : z) b.chunk("IDAT", {}).chunk("IDAT", {byte});
    b.iend();
    RowReader rr(b.bytes());
    ASSERT_TRUE(rr.info());
    EXPECT_EQ(read_rows_one_by_one(rr, im.rowbytes(), 7), im.pixels) << rr.r.msg.error;
    EXPECT_TRUE(rr.end()) << rr.r.msg.error;
}

TEST(Rows, BadFilterTypeWarnsAndLeavesRowAsInflated) {
    Bytes filtered = {5, 10, 20, 30, /* row 2 */ 1, 1, 1, 1};
    PngBuilder b;
    b.ihdr(3, 2, 8, 0).idat(filtered).iend();
    RowReader rr(b.bytes());
    ASSERT_TRUE(rr.info());
    Bytes got = read_rows_one_by_one(rr, 3, 2);
    EXPECT_TRUE(rr.r.msg.has_warning("Ignoring bad adaptive filter type"));
    EXPECT_EQ(got, (Bytes{0, 20, 30, 1, 2, 3}));
}

// Rows are read through set-up even with no caller buffers; they still count.
TEST(Rows, NullRowsDecodeAndCount) {
    const Image im = make_image(5, 3, 8, 0);
    RowReader rr(encode(im));
    rr.watch_status();
    ASSERT_TRUE(rr.info());
    ASSERT_TRUE(rr.row(nullptr));
    EXPECT_EQ(rr.ctx()->row_number, 1u);
    EXPECT_EQ(rr.status.size(), 1u);
    lumo_structp c = rr.ctx();
    const size_t pos = rr.in.pos;
    ASSERT_TRUE(guarded(c, [&] { lumo_read_rows(c, nullptr, nullptr, 2); }));
    EXPECT_EQ(rr.ctx()->row_number, 1u);  // both arrays null: nothing read
    EXPECT_EQ(rr.in.pos, pos);
}

TEST(Rows, SecondUpdateInfoWarnsAndStillDescribes) {
    const Image im = make_image(5, 3, 8, 0);
    RowReader rr(encode(im));
    ASSERT_TRUE(rr.info());
    lumo_structp c = rr.ctx();
    lumo_infop i = rr.r.info;
    ASSERT_TRUE(guarded(c, [&] { lumo_read_update_info(c, i); }));
    EXPECT_TRUE(rr.r.msg.warnings.empty());
    EXPECT_TRUE(c->flags & LUMO_FLAG_ROW_INIT_DONE);
    ASSERT_TRUE(guarded(c, [&] { lumo_read_update_info(c, i); }));
    EXPECT_TRUE(rr.r.msg.has_warning(
        "Ignoring extra lumo_read_update_info() call; row buffer not reallocated"));
    EXPECT_EQ(lumo_get_rowbytes(c, i), 5u);
}

struct ErrorCase {
    const char *what;
    Bytes png;
    const char *error;
};

// A datastream whose image data is 3 rows of 4 gray bytes, framed in
// several wrong ways.
TEST(Rows, StreamErrors) {
    const Bytes rows = {0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12};
    const Bytes z = zlib_compress(rows);
    Bytes z_trailing = z;
    z_trailing.push_back(0);
    const Bytes z_short = zlib_compress(Bytes(rows.begin(), rows.begin() + 10));
    const Bytes z_half = zlib_compress(Bytes(rows.begin(), rows.begin() + 12));
    Bytes with_extra_row = rows;
    with_extra_row.insert(with_extra_row.end(), {0, 1, 1, 1, 1});
    Bytes z_bad = z;
    z_bad[0] = 0x79;  // no longer a zlib header

    auto png = [](const Bytes &idat, bool second_idat = false) {
        PngBuilder b;
        b.ihdr(4, 3, 8, 0).chunk("IDAT", idat);
        if (second_idat) b.chunk("IDAT", {0});
        return b.iend().bytes();
    };
    const ErrorCase cases[] = {
        {"byte after the stream in the last IDAT", png(z_trailing), "Extra compressed data"},
        {"more image data than the image needs", png(zlib_compress(with_extra_row)),
         "Extra compressed data"},
        {"stream ends inside a row", png(z_half), "Not enough image data"},
        {"stream ends before the last row", png(z_short), "Not enough image data"},
        {"broken zlib header", png(z_bad), "incorrect header check"},
    };
    for (const auto &k : cases) {
        RowReader rr(k.png);
        ASSERT_TRUE(rr.info()) << k.what;
        Bytes out(12);
        bool ok = true;
        for (int y = 0; y < 3 && ok; ++y) ok = rr.row(out.data() + 4 * y);
        EXPECT_FALSE(ok) << k.what;
        EXPECT_EQ(rr.r.msg.error, k.error) << k.what;
    }
}

// Rows are inflated ahead of the one asked for; damage met there belongs
// to the row that reaches it.  A stored block holds rows 0 to 2 whole, then
// comes a block of the reserved type.
TEST(Rows, DamageAheadIsReportedAtItsRow) {
    Bytes z = {0x78, 0x01, 0x00, 15, 0, uint8_t(~15), 0xff};
    for (uint8_t y = 0; y < 3; ++y)
        for (uint8_t b : {uint8_t(0), y, uint8_t(2), uint8_t(3), uint8_t(4)}) z.push_back(b);
    z.push_back(0x06);  // not final, block type 3
    RowReader rr(PngBuilder().ihdr(4, 6, 8, 0).chunk("IDAT", z).iend().bytes());
    ASSERT_TRUE(rr.info());
    Bytes out(4);
    for (uint8_t y = 0; y < 3; ++y) {
        ASSERT_TRUE(rr.row(out.data())) << rr.r.msg.error;
        EXPECT_EQ(out, (Bytes{y, 2, 3, 4}));
    }
    EXPECT_FALSE(rr.row(out.data()));
    EXPECT_EQ(rr.r.msg.error, "invalid block type");
}

// Stream ended exactly with the last row, nothing left: no message; one row
// more finds IEND instead of data.
TEST(Rows, RowAfterLastRowIsNotEnoughData) {
    const Image im = make_image(4, 2, 8, 0);
    RowReader rr(encode(im));
    ASSERT_TRUE(rr.info());
    EXPECT_EQ(read_rows_one_by_one(rr, 4, 2), im.pixels);
    EXPECT_TRUE(rr.r.msg.error.empty());
    Bytes extra(4);
    EXPECT_FALSE(rr.row(extra.data()));
    EXPECT_EQ(rr.r.msg.error, "Not enough image data");
}

TEST(Rows, InterlacedRowAfterLastPassIsNotEnoughData) {
    const Image im = make_image(3, 3, 8, 0, 1);
    RowReader rr(encode(im));
    ASSERT_TRUE(rr.info());
    read_whole_image(rr, 3, 3);
    EXPECT_EQ(rr.ctx()->pass, 7);
    Bytes extra(3);
    EXPECT_FALSE(rr.row(extra.data()));
    EXPECT_EQ(rr.r.msg.error, "Not enough image data");
}

TEST(Rows, RowBeforeHeaderIsRefused) {
    RowReader rr(encode(make_image(4, 2, 8, 0)));
    Bytes out(4);
    EXPECT_FALSE(rr.row(out.data()));
    EXPECT_EQ(rr.r.msg.error, "Invalid attempt to read row data");
}

// 3x3 interlaced through lumo_read_image: 7 passes of 3 calls; only the rows
// of passes 0, 3, 4, 5 (two) and 6 are decoded, and every pixel lands once.
TEST(Rows, InterlacedThreeByThree) {
    const Image im = make_image(3, 3, 8, 0, 1);
    RowReader rr(encode(im));
    rr.watch_status();
    ASSERT_TRUE(rr.info());
    EXPECT_EQ(read_whole_image(rr, 3, 3), im.pixels);
    EXPECT_EQ(rr.status.size(), 6u);
    // The last decoded row is row 1 of pass 6; image row 2 is not in it.
    EXPECT_EQ(rr.status.back(), std::make_pair(lumo_uint_32(2), 6));
    EXPECT_EQ(rr.ctx()->pass, 7);
    EXPECT_TRUE(rr.end()) << rr.r.msg.error;
}

// Without library de-interlacing a 16x1 image gives the rows of passes 0, 1,
// 3 and 5 only (2, 4 and 6 have no rows), each at its own width.
TEST(Rows, InterlacedPassesWithoutDeinterlacing) {
    const Image im = make_image(16, 1, 8, 0, 1);
    RowReader rr(encode(im));
    rr.watch_status();
    ASSERT_TRUE(rr.info());
    const int passes[] = {0, 1, 3, 5};
    const size_t widths[] = {2, 2, 4, 8};
    for (int k = 0; k < 4; ++k) {
        const int pass = passes[k];
        EXPECT_EQ(rr.ctx()->pass, pass);
        Bytes out(16, 0xCD);
        ASSERT_TRUE(rr.row(out.data())) << rr.r.msg.error;
        EXPECT_EQ(rr.ctx()->row_info.width, widths[k]);
        for (size_t i = 0; i < widths[k]; ++i)
            EXPECT_EQ(out[i], im.pixels[lumo_pass_start[pass] + i * lumo_pass_inc[pass]]);
    }
    EXPECT_EQ(rr.ctx()->pass, 7);
    EXPECT_TRUE(rr.end()) << rr.r.msg.error;
}

// After pass 0 of an 8x8 image the display rows show its single pixel over
// the whole block, the sparse rows only at (0, 0).
TEST(Rows, DisplayRowsAfterFirstPass) {
    const Image im = make_image(8, 8, 8, 0, 1);
    RowReader rr(encode(im));
    ASSERT_TRUE(rr.info());
    lumo_structp c = rr.ctx();
    ASSERT_TRUE(guarded(c, [&] { EXPECT_EQ(lumo_set_interlace_handling(c), 7); }));
    Bytes rows(64, 0), display(64, 0);
    for (int y = 0; y < 8; ++y) ASSERT_TRUE(rr.row(rows.data() + 8 * y, display.data() + 8 * y));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(display[i], im.pixels[0]) << i;
        EXPECT_EQ(rows[i], i == 0 ? im.pixels[0] : 0) << i;
    }
}

// Packed pixels with the first pixel in the low bits survive widening.
TEST(Rows, InterlacedPackswap) {
    for (int depth : {1, 2, 4}) {
        const Image im = make_image(11, 9, depth, 0, 1);
        RowReader rr(encode(im));
        ASSERT_TRUE(rr.info());
        lumo_set_packswap(rr.ctx());
        const Bytes got = read_whole_image(rr, im.rowbytes(), im.height);
        for (size_t y = 0; y < im.height; ++y)
            for (size_t x = 0; x < im.width; ++x)
                ASSERT_EQ(get_pixel(got.data() + y * im.rowbytes(), x, unsigned(depth), true),
                          get_pixel(im.pixels.data() + y * im.rowbytes(), x, unsigned(depth)))
                    << "depth " << depth << " at " << x << "," << y;
    }
}

// A request that widens pixels after the buffers were sized would write
// past them; it is refused instead.
TEST(Rows, WideningRequestAfterSetUpIsRefused) {
    const Image im = make_image(6, 2, 1, 0);
    RowReader rr(encode(im));
    ASSERT_TRUE(rr.info());
    lumo_structp c = rr.ctx();
    ASSERT_TRUE(guarded(c, [&] { lumo_start_read_image(c); }));
    lumo_set_expand(c);
    lumo_set_gray_to_rgb(c);
    Bytes out(6 * 3);
    EXPECT_FALSE(rr.row(out.data()));
    EXPECT_EQ(rr.r.msg.error,
              "Transformation requested after row set-up needs a larger row buffer");
}

struct DepthCase {
    int color_type, bit_depth;
    unsigned trans_count;
    lumo_uint_32 transformations;
    unsigned user_depth, user_channels;
    unsigned expect;
};

TEST(RowSetUp, MaximumPixelDepth) {
    const DepthCase cases[] = {
        {3, 8, 1, LUMO_TR_EXPAND, 0, 0, 32},
        {3, 8, 0, LUMO_TR_EXPAND, 0, 0, 24},
        {0, 2, 0, LUMO_TR_PACKING, 0, 0, 8},
        {0, 2, 1, LUMO_TR_PACKING | LUMO_TR_EXPAND, 0, 0, 16},
        {2, 8, 1, LUMO_TR_EXPAND, 0, 0, 32},
        {2, 16, 1, LUMO_TR_EXPAND, 0, 0, 64},
        {0, 8, 0, LUMO_TR_GRAY_TO_RGB, 0, 0, 24},
        {0, 8, 0, LUMO_TR_GRAY_TO_RGB | LUMO_TR_FILLER, 0, 0, 32},
        {0, 16, 0, LUMO_TR_GRAY_TO_RGB, 0, 0, 48},
        {4, 8, 0, LUMO_TR_GRAY_TO_RGB, 0, 0, 32},
        {4, 16, 0, LUMO_TR_GRAY_TO_RGB, 0, 0, 64},
        {6, 16, 0, LUMO_TR_GRAY_TO_RGB, 0, 0, 64},
        {2, 16, 0, LUMO_TR_FILLER, 0, 0, 64},
        {3, 4, 0, LUMO_TR_FILLER, 0, 0, 32},
        {0, 8, 0, LUMO_TR_USER_TRANSFORM, 16, 4, 64},
        {0, 8, 0, 0, 16, 4, 8},  // the caller's depth counts only with its callback
    };
    for (const auto &k : cases) {
        Reader r;
        lumo_structp c = r.ctx;
        c->color_type = lumo_byte(k.color_type);
        c->bit_depth = lumo_byte(k.bit_depth);
        c->channels = lumo_byte(channels_of(k.color_type));
        c->pixel_depth = lumo_byte(k.bit_depth * c->channels);
        c->trans_count = lumo_uint_16(k.trans_count);
        c->transformations = k.transformations;
        c->user_transform_depth = lumo_byte(k.user_depth);
        c->user_transform_channels = lumo_byte(k.user_channels);
        EXPECT_EQ(lumo::detail::lumo_read_max_pixel_depth(c), k.expect)
            << "type " << k.color_type << " depth " << k.bit_depth << " tr " << k.transformations;
    }
}

// A 16-bit RGBA row of 268435456 pixels needs 2^31 bytes, past what a row
// may hold: the header decoder warns and set-up refuses the image.  A
// caller transform declaring 255 x 255 bits on a wide image would need a
// buffer past 32 bits.  Both widths pass only with the caller's width limit
// lifted.
TEST(RowSetUp, UnrepresentableBuffersAreRefused) {
    {
        PngBuilder b;
        b.ihdr(268435456u, 1, 16, 6).idat({0}).iend();
        RowReader rr(b.bytes());
        lumo_set_user_limits(rr.ctx(), 0, 0);
        ASSERT_TRUE(rr.info()) << rr.r.msg.error;
        lumo_structp c = rr.ctx();
        EXPECT_FALSE(guarded(c, [&] { lumo_start_read_image(c); }));
        EXPECT_EQ(rr.r.msg.error, "Rowbytes overflow in lumo_read_start_row");
    }
    {
        PngBuilder b;
        b.ihdr(3000000u, 1, 8, 0).idat({0}).iend();
        RowReader rr(b.bytes());
        lumo_set_user_limits(rr.ctx(), 0, 0);
        ASSERT_TRUE(rr.info()) << rr.r.msg.error;
        lumo_structp c = rr.ctx();
        lumo_set_read_user_transform_fn(c, [](lumo_structp, lumo_row_info *, lumo_bytep) {});
        lumo_set_user_transform_info(c, nullptr, 255, 255);
        EXPECT_FALSE(guarded(c, [&] { lumo_start_read_image(c); }));
        EXPECT_EQ(rr.r.msg.error, "Rowbytes overflow in lumo_read_start_row");
        EXPECT_EQ(c->row_buf, nullptr);
    }
}
