// test_conformance_rows.cpp -- every PngSuite image decoded here equals libspng's decoding
//
// libspng is used as a black box: spng_ctx_new, spng_set_png_buffer,
// spng_get_ihdr, spng_decoded_image_size, spng_decode_image, spng_ctx_free.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/guard.h"
#include "support/pixels.h"

#ifdef LUMO_HAVE_SPNG
#include <spng.h>
#endif

using namespace lumo_test;

namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

struct Decoded {
    bool ok = false;
    std::string error;
    lumo_uint_32 width = 0, height = 0, rowbytes = 0;
    int bit_depth = 0, color_type = 0, channels = 0, interlace = 0;
    Bytes pixels;  // height rows of rowbytes
};

// What a caller asks of the library before the rows; runs between
// lumo_read_info and lumo_read_update_info.
using Requests = void (*)(lumo_structp, lumo_infop);

void no_requests(lumo_structp, lumo_infop) {}

// The layout the record announces for the rows.
void take_layout(Decoded &d, lumo_structp c, lumo_infop info) {
    d.width = lumo_get_image_width(c, info);
    d.height = lumo_get_image_height(c, info);
    d.rowbytes = lumo_get_rowbytes(c, info);
    d.bit_depth = lumo_get_bit_depth(c, info);
    d.color_type = lumo_get_color_type(c, info);
    d.channels = lumo_get_channels(c, info);
    d.interlace = lumo_get_interlace_type(c, info);
}

// The whole sequential read with library de-interlacing.  The pixel buffer
// is made outside the guarded calls, so an error leaves nothing to leak.
Decoded decode_lumo(const Bytes &png, Requests requests) {
    Decoded d;
    Reader r;
    MemoryInput in;
    in.data = png;
    use_memory_input(r.ctx, &in);
    lumo_structp c = r.ctx;
    lumo_infop info = r.info;
    lumo_infop end = r.end_info;
    if (!guarded(c, [&] {
            lumo_read_info(c, info);
            lumo_set_interlace_handling(c);
            requests(c, info);
            lumo_read_update_info(c, info);
        })) {
        d.error = r.msg.error;
        return d;
    }
    take_layout(d, c, info);
    d.pixels.assign(size_t(d.rowbytes) * d.height, 0);
    std::vector<lumo_bytep> rows(d.height);
    for (size_t y = 0; y < d.height; ++y) rows[y] = d.pixels.data() + y * d.rowbytes;
    d.ok = guarded(c, [&] {
        lumo_read_image(c, rows.data());
        lumo_read_end(c, end);
    });
    d.error = r.msg.error;
    return d;
}

// Clears the bits past the last pixel of every row, which no decoder defines.
void clear_padding(Bytes &pixels, size_t width, unsigned pixel_depth, size_t rowbytes) {
    const unsigned used = unsigned(width * pixel_depth % 8);
    if (used == 0) return;
    for (size_t at = rowbytes - 1; at < pixels.size(); at += rowbytes)
        pixels[at] &= uint8_t(0xFF00u >> used);
}

#ifdef LUMO_HAVE_SPNG
struct Oracle {
    bool ok = false;
    spng_ihdr ihdr{};
    Bytes pixels;
};

Oracle decode_spng(const Bytes &png, int fmt, int flags) {
    Oracle o;
    spng_ctx *s = spng_ctx_new(0);
    if (!s) return o;
    size_t size = 0;
    if (spng_set_png_buffer(s, png.data(), png.size()) == 0 && spng_get_ihdr(s, &o.ihdr) == 0 &&
        spng_decoded_image_size(s, fmt, &size) == 0) {
        o.pixels.resize(size);
        o.ok = spng_decode_image(s, o.pixels.data(), size, fmt, flags) == 0;
    }
    spng_ctx_free(s);
    return o;
}
#endif

}  // namespace

#ifdef LUMO_HAVE_SPNG

// The file's own layout (SPNG_FMT_RAW: packed samples, 16-bit big-endian,
// de-interlaced) with no transformation but de-interlacing.
TEST(Conformance, RawRowsMatchLibspng) {
    int compared = 0;
    for (const auto &path : pngsuite_files(false)) {
        const std::string name = base_name(path);
        const Bytes png = read_file(path);
        Oracle o = decode_spng(png, SPNG_FMT_RAW, 0);
        ASSERT_TRUE(o.ok) << name << ": libspng refused a valid image";
        Decoded d = decode_lumo(png, no_requests);
        ASSERT_TRUE(d.ok) << name << ": " << d.error;
        ASSERT_EQ(d.pixels.size(), o.pixels.size()) << name;
        const unsigned pd = unsigned(d.bit_depth * d.channels);
        clear_padding(d.pixels, d.width, pd, d.rowbytes);
        clear_padding(o.pixels, d.width, pd, d.rowbytes);
        EXPECT_TRUE(d.pixels == o.pixels) << name;
        ++compared;
    }
    EXPECT_GT(compared, 150);
}

// Without library de-interlacing the rows arrive pass by pass, each pass as
// its own sub-image at its own width, and empty passes are passed over.
TEST(Conformance, InterlacedPassRowsInOrder) {
    int compared = 0;
    for (const auto &path : pngsuite_files(false)) {
        const std::string name = base_name(path);
        const Bytes png = read_file(path);
        Oracle o = decode_spng(png, SPNG_FMT_RAW, 0);
        if (!o.ok || o.ihdr.interlace_method == 0) continue;
        Reader r;
        MemoryInput in;
        in.data = png;
        use_memory_input(r.ctx, &in);
        lumo_structp c = r.ctx;
        lumo_infop info = r.info;
        ASSERT_TRUE(guarded(c, [&] { lumo_read_info(c, info); })) << name;
        const unsigned pd = unsigned(lumo_get_bit_depth(c, info) * lumo_get_channels(c, info));
        const size_t w = o.ihdr.width, h = o.ihdr.height, full = row_bytes(w, pd);
        Bytes row(full);
        for (int pass = 0; pass < 7; ++pass) {
            const size_t pw = pass_cols(w, pass), ph = pass_rows(h, pass);
            if (pw == 0 || ph == 0) continue;
            for (size_t y = 0; y < ph; ++y) {
                ASSERT_EQ(int(c->pass), pass) << name;
                ASSERT_TRUE(guarded(c, [&] { lumo_read_row(c, row.data(), nullptr); }))
                    << name << ": " << r.msg.error;
                ASSERT_EQ(c->row_info.width, pw) << name << " pass " << pass;
                const size_t iy = size_t(lumo_pass_ystart[pass]) + y * size_t(lumo_pass_yinc[pass]);
                for (size_t x = 0; x < pw; ++x) {
                    const size_t ix =
                        size_t(lumo_pass_start[pass]) + x * size_t(lumo_pass_inc[pass]);
                    ASSERT_EQ(get_pixel(row.data(), x, pd),
                              get_pixel(o.pixels.data() + iy * full, ix, pd))
                        << name << " pass " << pass << " at " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(int(c->pass), 7) << name;
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// Layout transformations against SPNG_FMT_RGBA8 with tRNS as alpha:
// expansion, gray to RGB, 16-to-8 and an opaque filler as each image needs.
// Both libraries reduce 16-bit samples by keeping the high byte and apply
// neither gamma nor sBIT here, so every sample must be equal.  (Where they
// differ -- gamma, background -- other tests compare other things.)
void rgba8_requests(lumo_structp c, lumo_infop info) {
    const int ct = lumo_get_color_type(c, info);
    const bool trns = lumo_get_valid(c, info, LUMO_INFO_tRNS) != 0;
    if (ct == 3 || lumo_get_bit_depth(c, info) < 8 || trns) lumo_set_expand(c);
    if (ct == 0 || ct == 4) lumo_set_gray_to_rgb(c);
    if (lumo_get_bit_depth(c, info) == 16) lumo_set_strip_16(c);
    if (!(ct & 4) && !trns) lumo_set_filler(c, 0xFF, LUMO_FILLER_AFTER);
}

// The whole-image read with a transform mask.
Decoded decode_whole(const Bytes &png, int mask) {
    Decoded d;
    Reader r;
    MemoryInput in;
    in.data = png;
    use_memory_input(r.ctx, &in);
    d.ok = guarded(r.ctx, [&] { lumo_read_lumo(r.ctx, r.info, mask, nullptr); });
    d.error = r.msg.error;
    if (!d.ok) return d;
    const lumo_infop info = r.info;
    take_layout(d, r.ctx, info);
    for (lumo_uint_32 y = 0; y < info->height; ++y)
        d.pixels.insert(d.pixels.end(), info->row_pointers[y],
                        info->row_pointers[y] + info->rowbytes);
    return d;
}

// Row by row with the requests each image needs, and by the mask alone
// through the whole-image read: the same RGBA8 as libspng's.
TEST(Conformance, Rgba8MatchesLibspng) {
    constexpr int rgba8_mask =
        LUMO_XFORM_EXPAND | LUMO_XFORM_STRIP_16 | LUMO_XFORM_GRAY_TO_RGB | LUMO_XFORM_ADD_ALPHA;
    int compared = 0;
    for (const auto &path : pngsuite_files(false)) {
        const std::string name = base_name(path);
        const Bytes png = read_file(path);
        Oracle o = decode_spng(png, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        ASSERT_TRUE(o.ok) << name;
        const Decoded ways[] = {decode_lumo(png, rgba8_requests), decode_whole(png, rgba8_mask)};
        for (const Decoded &d : ways) {
            const std::string label = name + (&d == ways ? " (requests)" : " (mask)");
            ASSERT_TRUE(d.ok) << label << ": " << d.error;
            ASSERT_EQ(d.channels, 4) << label;
            ASSERT_EQ(d.bit_depth, 8) << label;
            ASSERT_EQ(d.rowbytes, 4 * d.width) << label;
            ASSERT_EQ(d.pixels.size(), o.pixels.size()) << label;
            EXPECT_TRUE(d.pixels == o.pixels) << label;
        }
        // A filler adds the fourth channel without changing the colour type;
        // the mask's opaque alpha is named as alpha.
        EXPECT_EQ(ways[1].color_type, LUMO_COLOR_TYPE_RGB_ALPHA) << name;
        ++compared;
    }
    EXPECT_GT(compared, 150);
}

#endif  // LUMO_HAVE_SPNG

// Every deliberately broken PngSuite file ends in an error raised through
// the library's error path; the sanitizer build checks that nothing leaks
// once the context is destroyed.
TEST(Conformance, CorruptFilesEndInError) {
    int seen = 0;
    for (const auto &path : pngsuite_files(true)) {
        Decoded d = decode_lumo(read_file(path), no_requests);
        EXPECT_FALSE(d.ok) << base_name(path);
        EXPECT_FALSE(d.error.empty()) << base_name(path);
        ++seen;
    }
    EXPECT_GT(seen, 10);
}
