// test_colour_conformance.cpp -- compositing and gamma against values computed from an independent decoder
//
// libspng decodes each file to RGBA8 (or RGBA16) with tRNS applied; the
// expected pixels are then computed here, independently of the library:
// a straight-alpha composite with the same rounding as our 8-bit blend, and
// gamma correction by a table computed from the file's gAMA.  libspng
// itself does neither, so only its plain expansion is relied on.  Where a
// 16-bit image is compared at 8 bits the two sides reduce 16 to 8 bits
// differently (we composite or correct at 16 bits and then drop the low
// byte; libspng drops it first), so those cases allow a difference of one.
#include "support/colour_decode.h"
#include "support/guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if LUMO_HAVE_SPNG
#include <spng.h>
#endif

using namespace lumo_test;

namespace {

#if LUMO_HAVE_SPNG

struct Oracle {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    std::vector<uint8_t> rgba;  // 4 samples per pixel, 8 or 16 bits (host order)
};

bool oracle_decode(const Bytes &png, int fmt, Oracle &o) {
    spng_ctx *ctx = spng_ctx_new(0);
    if (!ctx) return false;
    bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0;
    spng_ihdr ihdr{};
    size_t size = 0;
    ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, fmt, &size) == 0;
    if (ok) {
        o.rgba.resize(size);
        ok = spng_decode_image(ctx, o.rgba.data(), size, fmt, SPNG_DECODE_TRNS) == 0;
    }
    o.width = ihdr.width;
    o.height = ihdr.height;
    o.bit_depth = ihdr.bit_depth;
    o.color_type = ihdr.color_type;
    spng_ctx_free(ctx);
    return ok;
}

unsigned blend8_ref(unsigned f, unsigned b, unsigned a) {
    if (a == 255) return f;
    if (a == 0) return b;
    return (f * a + b * (255 - a) + 127) / 255;  // round to nearest
}

Bytes file(const std::string &name) { return read_file(data_path("pngsuite/" + name)); }

struct BgCase {
    const char *name;
    bool own_bkgd;  // the file has bKGD
};
const BgCase bg_cases[] = {{"bgai4a08.png", false}, {"bgai4a16.png", false}, {"bgan6a08.png", false},
                           {"bgan6a16.png", false}, {"bgbn4a08.png", true},  {"bggn4a16.png", true},
                           {"bgwn6a08.png", true},  {"bgyn6a16.png", true}};

// Composites over `bg8` (8-bit red, green, blue) and compares with the
// oracle.  `setup` makes the request; `gray_out` says the rows stay gray.
void check_composite(const char *name, const Decoded &d, const Oracle &o, const unsigned bg8[3],
                     bool gray_out) {
    ASSERT_TRUE(d.ok) << name << " " << d.msg.error;
    ASSERT_EQ(d.bit_depth, 8) << name;
    const unsigned ch = gray_out ? 1 : 3;
    ASSERT_EQ(unsigned(d.channels), ch) << name;
    const int tolerance = o.bit_depth == 16 ? 1 : 0;
    for (uint32_t y = 0; y < o.height; ++y)
        for (uint32_t x = 0; x < o.width; ++x) {
            const uint8_t *px = &o.rgba[(size_t(y) * o.width + x) * 4];
            for (unsigned c = 0; c < ch; ++c) {
                const int want = int(blend8_ref(px[c], bg8[c], px[3]));
                const int got = d.pixels[size_t(y) * d.rowbytes + x * ch + c];
                ASSERT_LE(std::abs(got - want), tolerance)
                    << name << " at " << x << "," << y << " channel " << c;
            }
        }
}

TEST(ColourConformance, BackgroundImagesOverTheirOwnBackground) {
    for (const BgCase &c : bg_cases) {
        if (!c.own_bkgd) continue;
        const Bytes png = file(c.name);
        Oracle o;
        ASSERT_TRUE(oracle_decode(png, SPNG_FMT_RGBA8, o)) << c.name;
        unsigned bg8[3] = {0, 0, 0};
        const Decoded d = decode_png(png, [&](lumo_structp ctx, lumo_infop info) {
            lumo_color_16 *bg = nullptr;
            ASSERT_TRUE(lumo_get_bKGD(ctx, info, &bg));
            const int shift = info->bit_depth == 16 ? 8 : 0;
            bg8[0] = bg->red >> shift;
            bg8[1] = bg->green >> shift;
            bg8[2] = bg->blue >> shift;
            lumo_set_background(ctx, bg, LUMO_BG_GAMMA_FILE, 1, 1.0);
            lumo_set_strip_16(ctx);
        });
        check_composite(c.name, d, o, bg8, (o.color_type & 2) == 0);
    }
}

TEST(ColourConformance, BackgroundImagesOverACallerColour) {
    for (const BgCase &c : bg_cases) {
        const Bytes png = file(c.name);
        Oracle o;
        ASSERT_TRUE(oracle_decode(png, SPNG_FMT_RGBA8, o)) << c.name;
        const unsigned bg8[3] = {0x30, 0x90, 0xE0};
        const Decoded d = decode_png(png, [&](lumo_structp ctx, lumo_infop info) {
            const unsigned scale = info->bit_depth == 16 ? 257 : 1;
            lumo_color_16 bg{};
            bg.red = lumo_uint_16(bg8[0] * scale);
            bg.green = lumo_uint_16(bg8[1] * scale);
            bg.blue = lumo_uint_16(bg8[2] * scale);
            lumo_set_background(ctx, &bg, LUMO_BG_GAMMA_SCREEN, 0, 1.0);
            lumo_set_gray_to_rgb(ctx);  // a colour background needs colour rows
            lumo_set_strip_16(ctx);
        });
        check_composite(c.name, d, o, bg8, false);
    }
}

TEST(ColourConformance, GammaImagesToScreenGamma22) {
    int checked = 0;
    for (const std::string &path : pngsuite_files(false)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (name[0] != 'g') continue;
        const Bytes png = read_file(path);
        Oracle o;
        ASSERT_TRUE(oracle_decode(png, SPNG_FMT_RGBA8, o)) << name;
        double file_gamma = 0;
        const Decoded d = decode_png(png, [&](lumo_structp ctx, lumo_infop info) {
            ASSERT_TRUE(lumo_get_gAMA(ctx, info, &file_gamma));
            lumo_set_gamma(ctx, 2.2, file_gamma);
            lumo_set_expand(ctx);
            lumo_set_strip_16(ctx);
        });
        ASSERT_TRUE(d.ok) << name << " " << d.msg.error;
        // The table, from the gamma values as the library stores them.
        const double g = double(float(file_gamma)), s = double(float(2.2));
        const bool corrected = std::fabs(2.2 * file_gamma - 1.0) > 0.05;
        uint8_t table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = corrected ? uint8_t(std::pow(i / 255.0, 1.0 / (g * s)) * 255.0 + 0.5) : uint8_t(i);
        const unsigned ch = unsigned(d.channels);
        ASSERT_EQ(d.bit_depth, 8);
        const int tolerance = o.bit_depth == 16 ? 1 : 0;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x)
                for (unsigned c = 0; c < ch; ++c) {
                    const int want = table[o.rgba[(size_t(y) * o.width + x) * 4 + c]];
                    const int got = d.pixels[size_t(y) * d.rowbytes + x * ch + c];
                    ASSERT_LE(std::abs(got - want), tolerance) << name << " at " << x << "," << y;
                }
        ++checked;
    }
    EXPECT_GE(checked, 18);
}

// 16-bit images with transparency expanded to RGBA16 (no gamma): the
// expansion to an alpha channel matches the oracle exactly.
TEST(ColourConformance, SixteenBitTransparencyToRgba16) {
    for (const char *name : {"basn4a16.png", "basn6a16.png", "tbbn2c16.png", "tbgn2c16.png",
                             "tbwn0g16.png", "basi6a16.png"}) {
        const Bytes png = file(name);
        Oracle o;
        ASSERT_TRUE(oracle_decode(png, SPNG_FMT_RGBA16, o)) << name;
        const Decoded d = decode_png(png, [](lumo_structp ctx, lumo_infop) {
            lumo_set_expand(ctx);
            lumo_set_gray_to_rgb(ctx);
        });
        ASSERT_TRUE(d.ok) << name;
        ASSERT_EQ(d.channels, 4) << name;
        ASSERT_EQ(d.bit_depth, 16);
        for (size_t i = 0; i < size_t(o.width) * o.height * 4; ++i) {
            uint16_t want;
            std::memcpy(&want, &o.rgba[2 * i], 2);
            const size_t y = i / (size_t(o.width) * 4), rest = i % (size_t(o.width) * 4);
            const uint8_t *p = &d.pixels[y * d.rowbytes + 2 * rest];
            ASSERT_EQ(unsigned(p[0] << 8 | p[1]), want) << name << " sample " << i;
        }
    }
}

#else
TEST(ColourConformance, OracleUnavailable) { GTEST_SKIP() << "libspng not installed"; }
#endif

}  // namespace
