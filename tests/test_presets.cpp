// test_presets.cpp -- the compression presets and the parallel encode: exact round trips, one zlib stream, thread-count independence
//
// Every preset writes every valid PngSuite image, whole and row by row, on
// no thread and on three; the file must pass `pngcheck -q` and decode
// through our reader and through libspng (SPNG_FMT_RAW) to exactly the
// samples given.  The image data of the fast preset and of the strips is
// inflated by zlib itself and compared with the filtered rows the scalar
// reference filter makes, so a fault in a strip's joint (its flush, its
// dictionary, the combined check value) shows as a zlib error or a wrong
// byte.  The strip encode must write the same bytes for 1, 2, 3 and 8
// threads.
#include "support/guard.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/raw_image.h"
#include "support/written_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace lumo_test;

namespace {

constexpr int kPresets[] = {LUMO_PRESET_DEFAULT, LUMO_PRESET_FAST, LUMO_PRESET_SMALL,
                            LUMO_PRESET_BEST};

struct Settings {
    int preset = -1;   // -1: none
    int threads = 0;   // lumo_set_encode_threads
    bool rows = false; // one row at a time instead of lumo_write_image
    int level = -1;    // explicit calls after the preset
    int filters = -1;
    bool interlace = false;
    bool status = false;  // a write-status callback, which keeps the rows from being read in place
};

bool write_with(const RawImage &im, const Settings &s, Bytes *png, std::string *error) {
    WriteCapture cap;
    lumo_structp c = cap.ctx();
    lumo_infop info = cap.info();
    std::vector<lumo_bytep> rows(im.height);
    for (size_t y = 0; y < im.height; ++y)
        rows[y] = const_cast<lumo_bytep>(im.pixels.data() + y * im.rowbytes);
    const bool ok = guarded(c, [&] {
        if (s.preset >= 0) lumo_set_compression_preset(c, s.preset);
        if (s.threads) lumo_set_encode_threads(c, s.threads);
        if (s.status) lumo_set_write_status_fn(c, [](lumo_structp, lumo_uint_32, int) {});
        if (s.level >= 0) lumo_set_compression_level(c, s.level);
        if (s.filters >= 0) lumo_set_filter(c, 0, s.filters);
        lumo_set_IHDR(c, info, im.width, im.height, im.bit_depth, im.color_type,
                      s.interlace ? LUMO_INTERLACE_ADAM7 : LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        if (!im.palette.empty()) lumo_set_PLTE(c, info, im.palette.data(), int(im.palette.size()));
        lumo_write_info(c, info);
        if (s.rows) {
            const int passes = lumo_set_interlace_handling(c);
            for (int p = 0; p < passes; ++p)
                for (size_t y = 0; y < im.height; ++y) lumo_write_row(c, rows[y]);
        } else {
            lumo_write_image(c, rows.data());
        }
        lumo_write_end(c, info);
    });
    *error = cap.w.msg.error;
    *png = cap.out.data;
    return ok;
}

// An image of this layout whose samples are still to be filled in.
RawImage raw_layout(lumo_uint_32 width, lumo_uint_32 height, int bit_depth, int color_type) {
    RawImage im;
    im.ok = true;
    im.width = width;
    im.height = height;
    im.bit_depth = bit_depth;
    im.color_type = color_type;
    im.pixel_depth = unsigned(bit_depth) * channels_of(color_type);
    im.rowbytes = lumo_uint_32(row_bytes(width, im.pixel_depth));
    return im;
}

// Samples that compress neither too well nor not at all: gradients, a
// repeating motif and noise, in 8-bit RGBA.
RawImage synthetic(lumo_uint_32 width, lumo_uint_32 height) {
    RawImage im = raw_layout(width, height, 8, LUMO_COLOR_TYPE_RGB_ALPHA);
    const Bytes noise = pattern_bytes(size_t(width) * height, 23);
    im.pixels.resize(size_t(im.rowbytes) * height);
    for (lumo_uint_32 y = 0; y < height; ++y)
        for (lumo_uint_32 x = 0; x < width; ++x) {
            uint8_t *p = &im.pixels[size_t(y) * im.rowbytes + x * 4];
            const uint8_t n = noise[size_t(y) * width + x] & 7;
            p[0] = uint8_t(x + n);
            p[1] = uint8_t(y * 3 + ((x / 16 + y / 16) % 2) * 64);
            p[2] = uint8_t((x ^ y) + n);
            p[3] = 255;
        }
    return im;
}

// The rows with the Sub filter, as the scalar reference makes them.
Bytes sub_filtered(const RawImage &im) {
    const unsigned bpp = (im.pixel_depth + 7) / 8;
    Bytes out;
    Bytes row(im.rowbytes + 1);
    const Bytes zero(im.rowbytes, 0);
    for (size_t y = 0; y < im.height; ++y) {
        filter_row_ref(1, im.pixels.data() + y * im.rowbytes, zero.data(), row.data() + 1,
                       im.rowbytes, bpp);
        row[0] = 1;
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::string describe(const std::string &name, const Settings &s) {
    return name + " preset " + std::to_string(s.preset) + " threads " + std::to_string(s.threads) +
           (s.rows ? " by rows" : " whole") + (s.interlace ? " interlaced" : "");
}

}  // namespace

TEST(Presets, EveryPresetRoundTripsEveryPngSuiteImage) {
    PngcheckBatch batch;
    ASSERT_TRUE(batch.ok());
    int images = 0;
    for (const auto &path : pngsuite_files(false)) {
        const std::string name = base_name(path);
        const RawImage im = decode_lumo(read_file(path));
        ASSERT_TRUE(im.ok) << name << ": " << im.error;
        for (int preset : kPresets)
            for (int threads : {0, 3})
                for (bool rows : {false, true}) {
                    Settings s;
                    s.preset = preset;
                    s.threads = threads;
                    s.rows = rows;
                    s.interlace = im.interlace != 0;
                    const std::string what = describe(name, s);
                    Bytes png;
                    std::string error;
                    ASSERT_TRUE(write_with(im, s, &png, &error)) << what << ": " << error;
                    ASSERT_EQ(round_trip_fault(im, png), "") << what;
                    batch.add(name, png);
                }
        EXPECT_TRUE(batch.check_and_clear()) << name;
        ++images;
    }
    EXPECT_GT(images, 150);
}

// An image of several strips (about 640 KiB filtered): the strip encode
// for 1, 2, 3 and 8 threads, under the fast preset (ISA-L, or zlib where
// it is missing) and under zlib settings, and the fast preset on one stream.
TEST(Presets, StripsAreOneZlibStreamWhateverTheThreadCount) {
    const RawImage im = synthetic(640, 256);
    const Bytes filtered = sub_filtered(im);
    // The workers' per-row choice among every filter, against the writer's
    // own on one stream.
    Bytes chosen_serially;
    {
        Bytes png;
        std::string error;
        ASSERT_TRUE(write_with(im, {-1, 0, false, 6, LUMO_FILTER_ALL, false}, &png, &error));
        chosen_serially = inflated_idat(written_chunks(png));
    }
    struct Case {
        const char *what;
        Settings s;
        const Bytes &filtered;
    };
    const Case cases[] = {
        {"fast, one stream", {LUMO_PRESET_FAST, 0, false, -1, -1, false}, filtered},
        {"fast, strips", {LUMO_PRESET_FAST, 1, false, -1, -1, false}, filtered},
        {"zlib level 6 with Sub, strips", {-1, 1, false, 6, LUMO_FILTER_SUB, false}, filtered},
        {"default preset at zlib level 3, strips",
         {LUMO_PRESET_DEFAULT, 1, false, 3, -1, false},
         filtered},
        {"every filter, strips", {-1, 1, false, 6, LUMO_FILTER_ALL, false}, chosen_serially},
    };
    for (const Case &c : cases) {
        Bytes first;
        for (int threads : {1, 2, 3, 8}) {
            Settings s = c.s;
            if (s.threads) s.threads = threads;
            Bytes png;
            std::string error;
            ASSERT_TRUE(write_with(im, s, &png, &error)) << c.what << ": " << error;
            ASSERT_EQ(round_trip_fault(im, png), "") << c.what;
            // zlib's inflate, with its own Adler-32 check, over the IDATs.
            bool ok = false;
            const auto chunks = written_chunks(png, &ok);
            ASSERT_TRUE(ok) << c.what;
            EXPECT_TRUE(inflated_idat(chunks) == c.filtered) << c.what << " on " << threads;
            if (first.empty())
                first = png;
            else
                EXPECT_TRUE(png == first) << c.what << ": " << threads << " threads differ from 1";
            if (!c.s.threads) break;
        }
    }
}

// lumo_write_image's rows are read in place by the strips' workers unless
// a per-row callback needs them one at a time, when they are collected
// first: the two must make the same file.  The shapes put strip boundaries and the 32 KiB dictionary inside
// rows, across many short rows, across rows near the widest read in place
// and across rows too wide for it (collected even when whole); a 1-bit
// image has rows of a few bytes per pixel group.
TEST(Presets, StripsFromTheCallersRowsMatchCollectedRows) {
    const auto gray1 = [](lumo_uint_32 width, lumo_uint_32 height) {
        RawImage im = raw_layout(width, height, 1, LUMO_COLOR_TYPE_GRAY);
        im.pixels = pattern_bytes(size_t(im.rowbytes) * height, 5);
        return im;
    };
    struct Shape {
        const char *what;
        RawImage im;
    };
    const Shape shapes[] = {
        {"640 x 256 RGBA", synthetic(640, 256)},
        {"2 x 40000 RGBA", synthetic(2, 40000)},
        {"16383 x 7 RGBA", synthetic(16383, 7)},
        {"17000 x 6 RGBA", synthetic(17000, 6)},
        {"9000 x 300 gray 1-bit", gray1(9000, 300)},
    };
    const Settings settings[] = {
        {LUMO_PRESET_FAST, 1, false, -1, -1, false},
        {-1, 1, false, 6, LUMO_FILTER_ALL, false},
        {-1, 1, false, 1, LUMO_FILTER_NONE | LUMO_FILTER_PAETH, false},
    };
    for (const Shape &sh : shapes)
        for (const Settings &base : settings) {
            Settings with_status = base;
            with_status.status = true;
            Bytes collected;
            std::string error;
            ASSERT_TRUE(write_with(sh.im, with_status, &collected, &error)) << sh.what << ": " << error;
            ASSERT_EQ(round_trip_fault(sh.im, collected), "") << describe(sh.what, with_status);
            for (int threads : {1, 3, 8}) {
                Settings whole = base;
                whole.threads = threads;
                Bytes png;
                ASSERT_TRUE(write_with(sh.im, whole, &png, &error)) << sh.what << ": " << error;
                EXPECT_TRUE(png == collected) << describe(sh.what, whole);
            }
        }
}

// Explicit calls after a preset win; a preset after them replaces them.
TEST(Presets, LaterCallsWin) {
    const RawImage im = synthetic(64, 48);
    const auto write = [&](const Settings &s) {
        Bytes png;
        std::string error;
        EXPECT_TRUE(write_with(im, s, &png, &error)) << error;
        return png;
    };
    Settings seed;  // nothing set
    Settings fast_then_zlib;
    fast_then_zlib.preset = LUMO_PRESET_FAST;
    fast_then_zlib.level = 6;
    fast_then_zlib.filters = LUMO_FILTER_ALL;
    Settings plain_level6;
    plain_level6.level = 6;
    EXPECT_TRUE(write(fast_then_zlib) == write(plain_level6));
    // The seed default is zlib's level 6 with every filter.
    EXPECT_TRUE(write(seed) == write(plain_level6));

    // A level before the preset is replaced by it.
    Settings small;
    small.preset = LUMO_PRESET_SMALL;
    WriteCapture a, b;
    Bytes before_png;
    std::vector<lumo_bytep> rows(im.height);
    for (size_t y = 0; y < im.height; ++y)
        rows[y] = const_cast<lumo_bytep>(im.pixels.data() + y * im.rowbytes);
    ASSERT_TRUE(guarded(a.ctx(), [&] {
        lumo_set_compression_level(a.ctx(), 1);
        lumo_set_filter(a.ctx(), 0, LUMO_FILTER_PAETH);
        lumo_set_compression_preset(a.ctx(), LUMO_PRESET_SMALL);
        lumo_set_IHDR(a.ctx(), a.info(), im.width, im.height, 8, LUMO_COLOR_TYPE_RGB_ALPHA,
                      LUMO_INTERLACE_NONE, LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_write_info(a.ctx(), a.info());
        lumo_write_image(a.ctx(), rows.data());
        lumo_write_end(a.ctx(), a.info());
    }));
    EXPECT_TRUE(a.out.data == write(small));
    // The presets differ from one another and from the seed default.
    EXPECT_FALSE(write(small) == write(seed));

    // An unknown preset warns and changes nothing.
    ASSERT_TRUE(guarded(b.ctx(), [&] { lumo_set_compression_preset(b.ctx(), 4); }));
    ASSERT_EQ(b.w.msg.warnings.size(), 1u);
    EXPECT_EQ(b.w.msg.warnings[0], "Unknown compression preset");
}
