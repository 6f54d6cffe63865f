// test_write_conformance.cpp -- PngSuite images written back with every filter and interlacing
//
// Each valid PngSuite image is decoded to its raw samples by the library,
// then written with each single filter and with all five, plain, with
// library Adam7 interlacing and with the caller supplying the passes.  Every
// output must pass `pngcheck -q` and decode, with the library and with
// libspng's SPNG_FMT_RAW, to exactly the original samples.  libspng is used
// as a black box: spng_ctx_new, spng_set_png_buffer, spng_get_ihdr,
// spng_decoded_image_size, spng_decode_image, spng_ctx_free.
#include "support/guard.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/raw_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace lumo_test;

namespace {

enum class Mode { plain, library_adam7, caller_adam7 };

// The pixels of one Adam7 pass, packed as rows of that pass.
Bytes pass_pixels(const RawImage &im, int pass, size_t *cols, size_t *rows) {
    static const int xs[7] = {0, 4, 0, 2, 0, 1, 0}, xi[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int ys[7] = {0, 0, 4, 0, 2, 0, 1}, yi[7] = {8, 8, 8, 4, 4, 2, 2};
    *cols = pass_cols(im.width, pass);
    *rows = pass_rows(im.height, pass);
    const size_t n = row_bytes(*cols, im.pixel_depth);
    Bytes out(n * *rows, 0);
    for (size_t y = 0; y < *rows; ++y)
        for (size_t x = 0; x < *cols; ++x)
            set_pixel(out.data() + y * n, x, im.pixel_depth,
                      get_pixel(im.pixels.data() + (ys[pass] + y * yi[pass]) * im.rowbytes,
                                xs[pass] + x * xi[pass], im.pixel_depth));
    return out;
}

bool write_image(const RawImage &im, int filters, Mode mode, Bytes *png, std::string *error) {
    Writer w;
    MemoryOutput out;
    use_memory_output(w.ctx, &out);
    lumo_structp c = w.ctx;
    lumo_infop info = w.info;
    std::vector<lumo_bytep> rows(im.height);
    for (size_t y = 0; y < im.height; ++y)
        rows[y] = const_cast<lumo_bytep>(im.pixels.data() + y * im.rowbytes);
    std::vector<Bytes> passes(7);
    std::vector<size_t> pass_h(7), pass_n(7);
    if (mode == Mode::caller_adam7)
        for (int p = 0; p < 7; ++p) {
            size_t cols;
            passes[p] = pass_pixels(im, p, &cols, &pass_h[p]);
            pass_n[p] = row_bytes(cols, im.pixel_depth);
            if (cols == 0) pass_h[p] = 0;
        }
    const bool ok = guarded(c, [&] {
        lumo_set_IHDR(c, info, im.width, im.height, im.bit_depth, im.color_type,
                      mode == Mode::plain ? LUMO_INTERLACE_NONE : LUMO_INTERLACE_ADAM7,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        if (!im.palette.empty()) lumo_set_PLTE(c, info, im.palette.data(), int(im.palette.size()));
        lumo_set_filter(c, 0, filters);
        lumo_write_info(c, info);
        if (mode == Mode::caller_adam7) {
            for (int p = 0; p < 7; ++p)
                for (size_t y = 0; y < pass_h[p]; ++y)
                    lumo_write_row(c, passes[p].data() + y * pass_n[p]);
        } else {
            lumo_write_image(c, rows.data());
        }
        lumo_write_end(c, info);
    });
    *error = w.msg.error;
    *png = out.data;
    return ok;
}

}  // namespace

TEST(WriteConformance, PngSuiteRoundTripsWithEveryFilterAndInterlacing) {
    PngcheckBatch batch;
    ASSERT_TRUE(batch.ok());
    const int filter_sets[] = {0, 1, 2, 3, 4, LUMO_FILTER_ALL};
    const Mode modes[] = {Mode::plain, Mode::library_adam7, Mode::caller_adam7};
    int images = 0;
    for (const auto &path : pngsuite_files(false)) {
        const std::string name = base_name(path);
        const RawImage im = decode_lumo(read_file(path));
        ASSERT_TRUE(im.ok) << name << ": " << im.error;
#ifdef LUMO_HAVE_SPNG
        Bytes oracle;
        ASSERT_TRUE(decode_spng(read_file(path), im, &oracle)) << name;
        ASSERT_TRUE(oracle == im.pixels) << name << ": the library's decoding differs from libspng's";
#endif
        for (int f : filter_sets)
            for (Mode m : modes) {
                const std::string what = name + " filters " + std::to_string(f) + " mode " +
                                         std::to_string(int(m));
                Bytes png;
                std::string error;
                ASSERT_TRUE(write_image(im, f, m, &png, &error)) << what << ": " << error;
                int interlace = -1;
                const std::string fault = round_trip_fault(im, png, &interlace);
                ASSERT_EQ(fault, "") << what;
                EXPECT_EQ(interlace, m == Mode::plain ? 0 : 1) << what;
                batch.add(name, png);
            }
        EXPECT_TRUE(batch.check_and_clear()) << name;
        ++images;
    }
    EXPECT_GT(images, 150);
}
