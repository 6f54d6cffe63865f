// test_image_area.cpp -- the inflated rows' area: one-call inflate, rows unfiltered there
//
// The sequential reader gets an IDAT of a few kilobytes in one piece and
// may inflate it in one call; with a compression buffer of a few bytes, the
// same datastream always goes through the streaming engine.  Sound or
// damaged, the two must end alike: the same rows, record and error.
//
// Rows are unfiltered in that area as they come, and those the caller
// takes whole go straight from there to the caller's row; a row of an
// unknown filter type hands the rest back to the row-by-row unfiltering,
// which the push reader always does.
#include <gtest/gtest.h>

#include <string>

#include "support/counted.h"
#include "support/push.h"

namespace lumo_test {
namespace {

struct Image {
    uint32_t width, height;
    Bytes filtered;  // filter byte first in every row
};

// RGBA rows under every filter type.  `busy` fills every byte; otherwise most
// rows are zero, which compresses to a sliver, as flat artwork does.
Image make_image(uint32_t width, uint32_t height, bool busy) {
    Image im{width, height, {}};
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        im.filtered.push_back(uint8_t(y % 5));
        for (uint32_t x = 0; x < width * 4; ++x) {
            seed = seed * 1103515245u + 12345u;
            if (busy)
                im.filtered.push_back(uint8_t(seed >> 16));
            else
                im.filtered.push_back(y % 37 == 0 || (x / 4) % 97 == y % 97 ? uint8_t(x * 7 + y) : 0);
        }
    }
    return im;
}

const bool one_call_build = std::string(lumo_get_inflate_engine()).find("libdeflate") !=
                            std::string::npos;

// The zlib stream of the image, damaged or not, and the image's height as
// the header states it.
struct Damage {
    const char *name;
    void (*apply)(Bytes &stream, uint32_t &height);
    bool split;  // the stream over two IDAT chunks
};

const Damage damages[] = {
    {"sound", [](Bytes &, uint32_t &) {}, false},
    {"over two chunks", [](Bytes &, uint32_t &) {}, true},
    {"bad check value", [](Bytes &z, uint32_t &) { z.back() ^= 1; }, false},
    {"check value cut", [](Bytes &z, uint32_t &) { z.resize(z.size() - 3); }, false},
    {"data cut", [](Bytes &z, uint32_t &) { z.resize(z.size() - 9); }, false},
    {"bytes after the end", [](Bytes &z, uint32_t &) { z.insert(z.end(), {1, 2, 3}); }, false},
    {"middle byte flipped", [](Bytes &z, uint32_t &) { z[z.size() / 2] ^= 0x5a; }, false},
    {"header check", [](Bytes &z, uint32_t &) { z[1] ^= 1; }, false},
    // zlib's order of checks: window size, then the preset dictionary.
    {"window size", [](Bytes &z, uint32_t &) { z[0] = 0x88, z[1] = 0x1c; }, false},
    {"preset dictionary",
     [](Bytes &z, uint32_t &) {
         z[1] = 0xbb;  // 0x78bb: level 2, FDICT, a multiple of 31
         z.insert(z.begin() + 2, {0, 0, 0, 1});
     },
     false},
    {"more rows than the header", [](Bytes &, uint32_t &h) { --h; }, false},
    {"fewer rows than the header", [](Bytes &, uint32_t &h) { ++h; }, false},
};

Bytes datastream(const Image &im, const Damage &d) {
    Bytes z = zlib_compress(im.filtered, 9);
    uint32_t height = im.height;
    d.apply(z, height);
    PngBuilder b;
    b.ihdr(im.width, height, 8, 6);
    if (d.split) {
        b.chunk("IDAT", Bytes(z.begin(), z.begin() + z.size() / 2));
        b.chunk("IDAT", Bytes(z.begin() + z.size() / 2, z.end()));
    } else {
        b.chunk("IDAT", z);
    }
    return b.iend().bytes();
}

struct Size {
    const char *name;
    uint32_t width, height;
    bool busy;
};

// Small enough for the inflate-ahead area; larger than it (the whole
// image's own block); rows that hardly compress.
const Size sizes[] = {
    {"16x16", 16, 16, true},
    {"300x300 flat", 300, 300, false},
    {"40x40 busy", 40, 40, true},
};

// Every row through lumo_read_image, with the compression buffer given.
Decoded decode(const Bytes &file, lumo_uint_32 zbuf_size) {
    Decoded out;
    Reader r;
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    lumo_set_compression_buffer_size(r.ctx, zbuf_size);
    std::vector<lumo_bytep> rows;
    out.ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        lumo_read_update_info(r.ctx, r.info);
        out.image.assign(lumo_get_image_height(r.ctx, r.info),
                         Bytes(lumo_get_rowbytes(r.ctx, r.info), 0));
        for (Bytes &row : out.image) rows.push_back(row.data());
        lumo_read_image(r.ctx, rows.data());
        lumo_read_end(r.ctx, r.info);
    });
    out.error = r.msg.error;
    out.record = describe_record(r.ctx, r.info);
    return out;
}

TEST(OneCall, EndsAsTheStreamingEngineDoes) {
    for (const Size &s : sizes) {
        const Image im = make_image(s.width, s.height, s.busy);
        for (const Damage &d : damages) {
            SCOPED_TRACE(std::string(s.name) + ", " + d.name);
            const Bytes file = datastream(im, d);
            ASSERT_LT(file.size(), size_t(LUMO_ZBUF_SIZE) + 100) << "not one piece";
            const Decoded want = decode(file, 7);
            const Decoded got = decode(file, LUMO_ZBUF_SIZE);
            EXPECT_EQ(got.ok, want.ok);
            EXPECT_EQ(got.error, want.error);
            EXPECT_EQ(got.record, want.record);
            ASSERT_EQ(got.image.size(), want.image.size());
            for (size_t y = 0; y < want.image.size(); ++y)
                ASSERT_EQ(got.image[y], want.image[y]) << "row " << y;
            if (d.name == std::string("sound")) {
                EXPECT_TRUE(got.ok) << got.error;
            }
        }
    }
}

// Reads every row into fresh rows, through lumo_read_image or row by row.
Bytes read_rows(CountedReader &r, const Bytes &file, bool whole) {
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    Bytes pixels;
    const bool ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        lumo_read_update_info(r.ctx, r.info);
        const size_t rowbytes = lumo_get_rowbytes(r.ctx, r.info);
        const uint32_t height = lumo_get_image_height(r.ctx, r.info);
        pixels.assign(rowbytes * height, 0);
        std::vector<lumo_bytep> rows(height);
        for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowbytes;
        if (whole)
            lumo_read_image(r.ctx, rows.data());
        else
            for (lumo_bytep row : rows) lumo_read_row(r.ctx, row, nullptr);
        lumo_read_end(r.ctx, r.info);
    });
    EXPECT_TRUE(ok) << r.msg.error;
    return pixels;
}

// What the one call costs in memory: nothing beyond the inflate-ahead area
// for a small image, whose streaming engine state it saves; the whole
// image's filtered rows for a large one, and only when the caller reads the
// whole image.
TEST(OneCall, MemoryFollowsWhatTheCallerHolds) {
    if (!one_call_build) GTEST_SKIP() << "this build inflates image data in one way only";
    const Image small = make_image(16, 16, true);
    const Image large = make_image(300, 300, false);
    const Bytes small_file = datastream(small, damages[0]);
    const Bytes large_file = datastream(large, damages[0]);

    {
        CountedReader r;
        read_rows(r, small_file, true);
        EXPECT_LT(r.mem.peak, 48u * 1024) << "the streaming engine was set up";
    }
    Bytes by_rows, whole;
    size_t rows_peak = 0;
    {
        CountedReader r;
        by_rows = read_rows(r, large_file, false);
        rows_peak = r.mem.peak;
        EXPECT_LT(rows_peak, large.filtered.size());
    }
    {
        CountedReader r;
        whole = read_rows(r, large_file, true);
        EXPECT_GE(r.mem.peak, large.filtered.size());
    }
    EXPECT_EQ(whole, by_rows);
    // Cut into chunks of the compression buffer's size, as encoders do, the
    // first chunk is not the stream: no block is taken on the chance.
    const Image larger = make_image(1000, 1000, false);
    const Bytes cut_file = PngBuilder()
                               .ihdr(1000, 1000, 8, 6)
                               .idat(larger.filtered, LUMO_ZBUF_SIZE, 9)
                               .iend()
                               .bytes();
    {
        CountedReader r;
        read_rows(r, cut_file, true);
        EXPECT_LT(r.mem.peak, 1024u * 1024) << "a block was taken for a stream of many chunks";
    }
}

// A caller's allocator that refuses the whole image's block: the stream is
// then inflated streaming, with the same rows.
void *refusing_malloc(lumo_structp ctx, lumo_uint_32 size) {
    return size >= 300000 ? nullptr : counted_malloc(ctx, size);
}

TEST(OneCall, RefusedBlockFallsBackToStreaming) {
    const Image large = make_image(300, 300, false);
    const Bytes file = datastream(large, damages[0]);
    const Decoded want = decode(file, 7);
    ASSERT_TRUE(want.ok);
    CountedReader r;
    lumo_set_mem_fn(r.ctx, &r.mem, refusing_malloc, counted_free);
    const Bytes got = read_rows(r, file, true);
    Bytes flat;
    for (const Bytes &row : want.image) flat.insert(flat.end(), row.begin(), row.end());
    EXPECT_EQ(got, flat);
}

// A row of an unknown filter type (warned of, then taken as it is) at
// places that matter: the first row, the second, the first after the area
// was refilled, the last; every other row under a filter that reads the
// row above.
TEST(AreaRows, UnknownFilterHandsBackTheRowAbove) {
    for (const Size &s : {sizes[0], sizes[2], Size{"300x300 busy", 300, 300, true}}) {
        Image im = make_image(s.width, s.height, s.busy);
        const size_t stride = im.filtered.size() / im.height;
        for (uint32_t y = 0; y < im.height; ++y) im.filtered[y * stride] = uint8_t(2 + y % 3);
        for (uint32_t bad : {0u, 1u, 110u, s.height / 2, s.height - 1}) {
            if (bad >= s.height) continue;
            SCOPED_TRACE(std::string(s.name) + ", unknown filter at row " + std::to_string(bad));
            Image damaged = im;
            damaged.filtered[bad * stride] = 7;
            const Bytes file = PngBuilder()
                                   .ihdr(s.width, s.height, 8, 6)
                                   .idat(damaged.filtered)
                                   .iend()
                                   .bytes();
            const Decoded want = decode_pushed(pieces_of(file, 1), false);
            const Decoded got = decode(file, LUMO_ZBUF_SIZE);
            ASSERT_TRUE(want.ok) << want.error;
            EXPECT_TRUE(got.ok) << got.error;
            ASSERT_EQ(got.image.size(), want.image.size());
            for (size_t y = 0; y < want.image.size(); ++y)
                ASSERT_EQ(got.image[y], want.image[y]) << "row " << y;
        }
    }
}

}  // namespace
}  // namespace lumo_test
