// test_read_pipeline.cpp -- read set-up and the row pipeline over whole images
#include "support/colour_decode.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "transform/transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumo_test;
using namespace lumo::detail;

namespace {

// When the path has no slash, find_last_of returns npos and adding 1 wraps to 0, so substr yields
// the whole string and the failure messages still show a name.
std::string base(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// Picks the background for a request set. A bKGD colour is passed as a file-gamma colour with the
// expand argument set to 1, because it is stored in the image's own format and may be a palette
// index. Images without bKGD get a fixed screen-gamma colour with expand 0. Both branches request
// a background, so compositing is exercised either way.
void background_from_file(lumo_structp ctx, lumo_infop info) {
    lumo_color_16 *bg = nullptr;
    if (lumo_get_bKGD(ctx, info, &bg))
        lumo_set_background(ctx, bg, LUMO_BG_GAMMA_FILE, 1, 1.0);
    else {
        // Value-initialised so that index starts at 0. The three colour samples differ, so the
        // fallback is not a gray colour, while gray images take the 90 from the gray field.
        lumo_color_16 c{};
        c.red = c.gray = 90;
        c.green = 140;
        c.blue = 200;
        lumo_set_background(ctx, &c, LUMO_BG_GAMMA_SCREEN, 0, 1.0);
    }
}

// Request sets covering every step of the pipeline, alone and together.
struct Requests {
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything. Whatever a
    // request set needs has to come from its two arguments, a local or a static.
    void (*apply)(lumo_structp, lumo_infop);
};
// To cover another combination, add an entry here; the loop in
// AnnouncedLayoutIsDeliveredForEveryRequestSet picks it up. The name is printed when a check
// fails, so keep it distinct.
const Requests request_sets[] = {
    {"expand", [](lumo_structp c, lumo_infop) { lumo_set_expand(c); }},
    {"gamma", [](lumo_structp c, lumo_infop) { lumo_set_gamma(c, 2.2, 0.45455); }},
    {"background", background_from_file},
    {"background+expand+gamma",
     [](lumo_structp c, lumo_infop i) {
         lumo_set_expand(c);
         lumo_set_gamma(c, 2.2, 0.6);
         background_from_file(c, i);
     }},
    {"gray+gamma+background",
     [](lumo_structp c, lumo_infop i) {
         // Negative weights ask for the default ones, without a warning.
         lumo_set_rgb_to_gray(c, LUMO_GRAY_ACTION_NONE, -1, -1);
         lumo_set_gamma(c, 2.2, 0.7);
         background_from_file(c, i);
     }},
    {"gray+strip_alpha+strip16+shift",
     [](lumo_structp c, lumo_infop) {
         // Weights are in units of 1/100000, so 30000 and 50000 leave 20000 for blue. The sum
         // stays below 100000; a larger one would be rejected in favour of the defaults.
         lumo_set_rgb_to_gray_fixed(c, LUMO_GRAY_ACTION_WARN, 30000, 50000);
         lumo_set_strip_alpha(c);
         lumo_set_strip_16(c);
         // This local is gone before any row is decoded. That works because lumo_set_shift keeps
         // the values in a struct inside the context rather than a pointer to s.
         lumo_color_8 s{5, 6, 5, 3, 4};
         lumo_set_shift(c, &s);
     }},
    {"gray_to_rgb+filler+background",
     [](lumo_structp c, lumo_infop i) {
         lumo_set_gray_to_rgb(c);
         lumo_set_filler(c, 0xAB, LUMO_FILLER_AFTER);
         background_from_file(c, i);
         // Gamma is requested after the background here, whereas the sets above ask for it first.
         // The setters just record requests, so both call orders should give a usable pipeline.
         lumo_set_gamma(c, 2.2, 1.0);
     }},
    {"gray_to_rgb+packing",
     [](lumo_structp c, lumo_infop) {
         lumo_set_gray_to_rgb(c);
         // Packing has an effect on images below 8 bits per sample and is ignored for the others.
         // It is also what lets low-depth gray reach RGB in this set, which does not ask for
         // expansion.
         lumo_set_packing(c);
         lumo_set_packswap(c);
         lumo_set_invert_mono(c);
     }},
    {"dither full",
     [](lumo_structp c, lumo_infop) {
         // Static storage keeps the palette valid after the lambda returns, so the pointer handed
         // to lumo_set_dither cannot dangle while rows are being decoded.
         static lumo_color pal[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
         lumo_color *p = pal;
         lumo_set_expand(c);
         lumo_set_strip_16(c);
         lumo_set_strip_alpha(c);
         lumo_set_dither(c, p, 4, 4, nullptr, 1);
     }},
    {"dither index+shift",
     [](lumo_structp c, lumo_infop i) {
         lumo_color *pal = nullptr;
         int n = 0;
         // Dithering is requested just for images that carry a palette. The rest of the suite runs
         // through this set with the shift alone.
         if (lumo_get_PLTE(c, i, &pal, &n)) {
             // Starts out null because the result of lumo_get_hIST is not tested, and a palette
             // image need not have a histogram.
             lumo_uint_16 *hist = nullptr;
             lumo_get_hIST(c, i, &hist);
             lumo_set_dither(c, pal, n, 5, hist, 0);
         }
         lumo_color_8 s{3, 3, 3, 3, 3};
         lumo_set_shift(c, &s);
     }},
    {"everything",
     [](lumo_structp c, lumo_infop i) {
         lumo_set_expand(c);
         lumo_set_gray_to_rgb(c);
         lumo_set_gamma(c, 1.8, 0.45455);
         background_from_file(c, i);
         lumo_set_strip_16(c);
         lumo_set_bgr(c);
         lumo_set_swap_alpha(c);
         lumo_set_invert_alpha(c);
         lumo_set_filler(c, 7, LUMO_FILLER_BEFORE);
     }},
    {"opaque alpha, inverted and swapped",
     [](lumo_structp c, lumo_infop) {
         lumo_set_expand(c);
         lumo_set_gray_to_rgb(c);
         lumo_set_opaque_alpha(c);
         lumo_set_invert_alpha(c);
         lumo_set_swap_alpha(c);
     }},
    {"opaque alpha, then a filler replacing it",
     [](lumo_structp c, lumo_infop) {
         // Two requests compete for the alpha position here: the opaque alpha comes first, then a
         // filler byte that is placed before the colour samples.
         lumo_set_opaque_alpha(c);
         lumo_set_filler(c, 0x11, LUMO_FILLER_BEFORE);
     }},
    {"alpha kept, swapped",
     [](lumo_structp c, lumo_infop) {
         lumo_set_expand(c);
         lumo_set_rgb_to_gray(c, LUMO_GRAY_ACTION_NONE, 0.3, 0.6);
         lumo_set_gamma(c, 2.2, 0.45);
         lumo_set_swap(c);
         lumo_set_swap_alpha(c);
         lumo_set_invert_alpha(c);
     }},
};

// Every request set on every valid PngSuite image: the read finishes, and
// the layout the record announced is the layout of the rows delivered.
TEST(ReadPipeline, AnnouncedLayoutIsDeliveredForEveryRequestSet) {
    for (const std::string &path : pngsuite_files(false)) {
        // Read once per image and decoded anew for each request set, so no context state carries
        // over from one set to the next.
        const Bytes png = read_file(path);
        for (const Requests &rq : request_sets) {
            const Decoded d = decode_png(png, rq.apply);
            // ASSERT ends the whole test at the first failed read, since the layout fields mean
            // nothing after one. The layout checks use EXPECT, so one run can list several
            // mismatches.
            ASSERT_TRUE(d.ok) << base(path) << " [" << rq.name << "] " << d.msg.error;
            const lumo_row_info &ri = d.last_row;
            // last_row is the layout record as it stood after the last row was transformed; the
            // fields on the right were announced before. A caller sizes its buffers from the
            // announced values, so a disagreement would mean misread or overrun rows.
            EXPECT_EQ(ri.color_type, d.color_type) << base(path) << " [" << rq.name << "]";
            EXPECT_EQ(ri.bit_depth, d.bit_depth) << base(path) << " [" << rq.name << "]";
            EXPECT_EQ(ri.channels, d.channels) << base(path) << " [" << rq.name << "]";
            EXPECT_EQ(ri.pixel_depth, d.pixel_depth) << base(path) << " [" << rq.name << "]";
        }
    }
}

// Palette images with tRNS and a background: the set-up composites the
// palette, so expanded rows are the composited palette colours, once.
TEST(ReadPipeline, PaletteWithTransparencySameExpandedOrNot) {
    for (const char *name : {"tbbn3p08.png", "tbgn3p08.png", "tbwn3p08.png", "tbyn3p08.png",
                             "tp1n3p08.png", "tm3n3p02.png"}) {
        for (bool gamma : {false, true}) {
            const Bytes png = read_file(data_path(std::string("pngsuite/") + name));
            // Returns the set-up callback for one decode. The inner lambda must capture by value,
            // because expand is a parameter of the outer one and no longer exists when decode_png
            // makes the call.
            auto setup = [&](bool expand) {
                return [=](lumo_structp c, lumo_infop i) {
                    if (expand) lumo_set_expand(c);
                    // The factor 1.3 moves the product of the two gammas to about 1.3. With plain
                    // 0.45455 it would be about 1, within the 0.05 tolerance, and lumo_set_gamma
                    // would not enable the correction.
                    if (gamma) lumo_set_gamma(c, 2.2, 0.45455 * 1.3);
                    background_from_file(c, i);
                };
            };
            const Decoded indexed = decode_png(png, setup(false));
            const Decoded expanded = decode_png(png, setup(true));
            ASSERT_TRUE(indexed.ok && expanded.ok) << name;
            ASSERT_EQ(indexed.color_type, 3);
            // Type 2 is RGB without alpha: the transparency has been used up by compositing, so
            // expansion must not add an alpha channel.
            ASSERT_EQ(expanded.color_type, 2) << name;
            ASSERT_EQ(expanded.bit_depth, 8);
            // Fully transparent entries show the display background.
            ASSERT_GT(indexed.palette.size(), 0u);
            const unsigned bit_depth = unsigned(indexed.bit_depth);
            for (lumo_uint_32 y = 0; y < indexed.height; ++y)
                for (lumo_uint_32 x = 0; x < indexed.width; ++x) {
                    // Indices may be packed several to a byte, so get_pixel extracts x from the
                    // start of its row using the bit depth. The expanded rows need no such step,
                    // with 3 bytes per pixel.
                    const unsigned idx = unsigned(get_pixel(&indexed.pixels[y * indexed.rowbytes], x, bit_depth));
                    ASSERT_LT(idx, indexed.palette_count);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(expanded.pixels[y * expanded.rowbytes + 3 * x + c], indexed.palette[3 * idx + c])
                            << name << " gamma " << gamma << " at " << x << "," << y;
                }
        }
    }
}

TEST(ReadPipeline, FullyTransparentPaletteEntriesShowTheBackground) {
    // tbbn3p08: entry alpha 0 exists; without gamma it becomes the bKGD colour.
    const Bytes png = read_file(data_path("pngsuite/tbbn3p08.png"));
    // Filled in by the set-up callback, where the context and info are at hand, and compared after
    // the decode has finished.
    lumo_color_16 want{};
    const Decoded d = decode_png(png, [&](lumo_structp c, lumo_infop i) {
        background_from_file(c, i);
        lumo_byte *trans = nullptr;
        int n = 0;
        lumo_get_tRNS(c, i, &trans, &n, nullptr);
        lumo_color_16 *bg = nullptr;
        lumo_get_bKGD(c, i, &bg);
        want = *bg;
        // The index field is reused to remember which palette entry to check. There is no break,
        // so with several fully transparent entries the last one wins.
        for (int k = 0; k < n; ++k)
            if (trans[k] == 0) want.index = lumo_byte(k);
    });
    ASSERT_TRUE(d.ok);
    // Background samples are 16-bit fields while palette entries are bytes, so the low byte is
    // what the palette must hold.
    EXPECT_EQ(d.palette[3 * want.index], want.red & 0xFF);
    EXPECT_EQ(d.palette[3 * want.index + 1], want.green & 0xFF);
    EXPECT_EQ(d.palette[3 * want.index + 2], want.blue & 0xFF);
}

// Both the palette set-up and the expanded rows could apply the shift. Going from 8 to 4
// significant bits turns 255 into 15; a second shift would turn 15 into 0, and the expanded pixels
// would no longer match the palette.
TEST(ReadPipeline, PaletteShiftAppliedOnce) {
    const Bytes png = read_file(data_path("pngsuite/basn3p08.png"));
    auto run = [&](bool expand) {
        return decode_png(png, [=](lumo_structp c, lumo_infop) {
            // Written straight into the context so that the result does not depend on whether the
            // image has an sBIT chunk.
            c->sig_bit = {4, 4, 4, 4, 0};
            lumo_color_8 s{4, 4, 4, 4, 8};
            lumo_set_shift(c, &s);
            if (expand) lumo_set_expand(c);
        });
    };
    const Decoded indexed = run(false), expanded = run(true);
    ASSERT_TRUE(indexed.ok && expanded.ok);
    for (size_t i = 0; i < indexed.palette.size(); ++i) ASSERT_LT(indexed.palette[i], 16);
    // Looks at the first row and the red sample, which is enough to show a double shift. Indices
    // are 8 bits wide here, so pixels[x] is the index itself.
    for (lumo_uint_32 x = 0; x < indexed.width; ++x) {
        const unsigned idx = indexed.pixels[x];
        EXPECT_EQ(expanded.pixels[3 * x], indexed.palette[3 * idx]) << x;
    }
}

TEST(ReadPipeline, BackgroundIndexOutsideThePalette) {
    const Bytes png = read_file(data_path("pngsuite/basn3p02.png"));
    const Decoded d = decode_png(png, [](lumo_structp c, lumo_infop) {
        lumo_color_16 bg{};
        // A 2-bit image has at most 4 palette entries, so 200 cannot be looked up. The expand
        // argument of 1 is what asks for the lookup; the read must then warn, fall back on the
        // given colour and carry on.
        bg.index = 200;
        // Larger than 255, so the fallback colour does not fit an 8-bit sample as it stands.
        bg.red = 0x1FF;
        lumo_set_background(c, &bg, LUMO_BG_GAMMA_SCREEN, 1, 1.0);
        lumo_set_expand(c);
        lumo_set_gamma(c, 2.2, 0.45455 * 1.2);
    });
    EXPECT_TRUE(d.ok) << d.msg.error;
    EXPECT_TRUE(d.msg.has_warning("Background palette index out of range; using the given colour"))
        << d.msg.all_warnings();
}

// Gray below 8 bits asked for RGB without expansion or packing: the rows
// stay gray, and so does the announcement.
TEST(ReadPipeline, GrayToRgbBelowEightBits) {
    const Bytes png = read_file(data_path("pngsuite/basn0g02.png"));
    const Decoded plain = decode_png(png, [](lumo_structp c, lumo_infop) { lumo_set_gray_to_rgb(c); });
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.color_type, 0);
    EXPECT_EQ(plain.bit_depth, 2);
    const Decoded packed = decode_png(png, [](lumo_structp c, lumo_infop) {
        lumo_set_gray_to_rgb(c);
        // Packing widens the 2-bit samples to 8 bits, and from there gray can be copied into three
        // channels. The first two bytes of a row are then red and green of one pixel and must be
        // equal.
        lumo_set_packing(c);
    });
    ASSERT_TRUE(packed.ok);
    EXPECT_EQ(packed.color_type, 2);
    EXPECT_EQ(packed.bit_depth, 8);
    EXPECT_EQ(packed.pixels[0], packed.pixels[1]);
}

// A 16-bit image composited with gamma keeps 16-bit precision; asked to
// strip, it gets exactly the 8-bit display values of the tables.
TEST(ReadPipeline, SixteenBitCompositeKeepsPrecision) {
    const Bytes png = read_file(data_path("pngsuite/basn6a16.png"));
    auto setup = [](bool strip) {
        return [=](lumo_structp c, lumo_infop) {
            lumo_color_16 bg{};
            bg.red = 0x2000;
            bg.green = 0x8000;
            bg.blue = 0xF000;
            lumo_set_background(c, &bg, LUMO_BG_GAMMA_SCREEN, 0, 1.0);
            lumo_set_gamma(c, 2.2, 0.6);
            if (strip) lumo_set_strip_16(c);
        };
    };
    const Decoded full = decode_png(png, setup(false)), stripped = decode_png(png, setup(true));
    ASSERT_TRUE(full.ok && stripped.ok);
    EXPECT_EQ(full.color_type, 2);
    EXPECT_EQ(full.bit_depth, 16);
    // unequal counts samples whose two bytes differ. An 8-bit result merely widened to 16 bits
    // would repeat its byte, as in 0xAB becoming 0xABAB, so a high count shows real 16-bit
    // precision.
    size_t unequal = 0, close = 0;
    for (size_t i = 0; i + 1 < full.pixels.size(); i += 2) {
        unequal += full.pixels[i] != full.pixels[i + 1];
        // Samples are stored high byte first, and no byte swap was requested. Byte i is therefore
        // the high half, and i / 2 is the same sample in the stripped image.
        const int hi = full.pixels[i], s = stripped.pixels[i / 2];
        close += std::abs(hi - s) <= 1;
    }
    // Two bytes make a sample, so size / 8 means that more than a quarter of the samples must have
    // differing bytes.
    EXPECT_GT(unequal, full.pixels.size() / 8);
    // The stripped tables ignore the low 5 bits, so a blend may differ by one more.
    EXPECT_GE(close, full.pixels.size() / 2 - full.pixels.size() / 200);
}

// These are globals because user_row is passed as a plain function pointer and cannot capture. The
// address of calls also serves as the user pointer, which lets the callback check that it gets
// back what was registered.
lumo_row_info seen{};
int calls = 0;
void user_row(lumo_structp ctx, lumo_row_info *ri, lumo_bytep row) {
    ++calls;
    // Copied before the record is changed below, so the test can see the layout that reached the
    // callback.
    seen = *ri;
    EXPECT_EQ(lumo_get_user_transform_ptr(ctx), &calls);
    // Runs last: the caller sees the byte-swapped 16-bit samples.
    ri->bit_depth = 8;
    ri->channels = 2;
    // Writes one byte per pixel, well inside a row that arrived with 6 bytes per pixel.
    for (lumo_uint_32 i = 0; i < ri->width; ++i) row[i] = 0x5A;
}

TEST(ReadPipeline, UserCallbackRunsLastAndSetsTheLayout) {
    const Bytes png = read_file(data_path("pngsuite/basn2c16.png"));
    // Reset because the counter outlives the test; a repeated run in the same process would
    // otherwise start from 32.
    calls = 0;
    const Decoded d = decode_png(png, [](lumo_structp c, lumo_infop) {
        lumo_set_swap(c);
        lumo_set_read_user_transform_fn(c, user_row);
        lumo_set_user_transform_info(c, &calls, 0, 0);
    });
    ASSERT_TRUE(d.ok) << d.msg.error;
    EXPECT_EQ(calls, 32);
    EXPECT_EQ(seen.bit_depth, 16);
    EXPECT_EQ(seen.channels, 3);
    // Depth 0 and channels 0 keep what the callback set; rowbytes follows.
    EXPECT_EQ(d.last_row.bit_depth, 8);
    EXPECT_EQ(d.last_row.channels, 2);
    // 32 pixels of 2 channels at 8 bits make 64 bytes, down from the 192 of the incoming 16-bit
    // RGB row. The callback never sets rowbytes, so the pipeline has to recompute it.
    EXPECT_EQ(d.last_row.rowbytes, 64u);
}

TEST(ReadPipeline, MissingRowBuffer) {
    Reader r;
    r.ctx->row_buf = nullptr;
    // The row and pass are set to different non-zero values so that the message shows both, in the
    // right places.
    r.ctx->row_number = 5;
    r.ctx->pass = 2;
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_do_read_transformations(r.ctx, nullptr); }));
    EXPECT_EQ(r.msg.error, "NULL row buffer for row 5, pass 2");
}

// Expansion turns 2-bit gray into 8-bit gray, and the tRNS entry adds an alpha channel. That gives
// 2 channels of 8 bits, 16 bits per pixel and 5 * 16 / 8 = 10 bytes per row. The transparency
// count drops to 0, as the information now lives in the alpha samples.
TEST(ReadTransformInfo, ExpandedTwoBitGrayWithTransparency) {
    Reader r;
    lumo_structp ctx = r.ctx;
    ctx->width = 5;
    ctx->bit_depth = 2;
    ctx->color_type = LUMO_COLOR_TYPE_GRAY;
    ctx->trans_count = 1;
    ctx->transformations = LUMO_TR_EXPAND;
    r.info->width = 5;
    r.info->trans_count = 1;
    lumo_read_transform_info(ctx, r.info);
    EXPECT_EQ(r.info->color_type, 4);
    EXPECT_EQ(r.info->bit_depth, 8);
    EXPECT_EQ(r.info->channels, 2);
    EXPECT_EQ(r.info->pixel_depth, 16);
    EXPECT_EQ(r.info->rowbytes, 10u);
    EXPECT_EQ(r.info->trans_count, 0);
}

}  // namespace
