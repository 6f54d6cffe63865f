// test_simple.cpp -- the simple interface: formats against the full interface, locations, round trips
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumo.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/pngcheck.h"
#include "support/written_png.h"

using namespace lumo_test;

namespace {

// What callers' tables and switch statements rely on.
static_assert(LUMO_FORMAT_AS_STORED == 0 && LUMO_FORMAT_BGRA16 == 10, "formats are 0 to 10");
// The round-trip test walks the presets with an int loop from LUMO_PRESET_DEFAULT to
// LUMO_PRESET_BEST, so the four values must stay consecutive and start at 0.
static_assert(LUMO_PRESET_DEFAULT == 0 && LUMO_PRESET_FAST == 1 && LUMO_PRESET_SMALL == 2 &&
                  LUMO_PRESET_BEST == 3,
              "the presets' values are shared with the full interface");
static_assert(LUMO_OK == 0, "success is zero");
// sizeof does not evaluate its operand, so no lumo_status is built here; only the array bounds are
// compared.
static_assert(sizeof(lumo_status{}.message) == LUMO_STATUS_TEXT &&
                  sizeof(lumo_status{}.warnings) / sizeof(lumo_status{}.warnings[0]) ==
                      LUMO_STATUS_WARNINGS,
              "the status's buffers are as documented");

// Indexed by the LUMO_FORMAT_ value, so the order must follow the enum. The names appear only in
// trace messages.
const char *const format_names[] = {"as_stored", "gray8",   "graya8", "rgb8",   "rgba8", "bgra8",
                                    "gray16",    "graya16", "rgb16",  "rgba16", "bgra16"};
// Bounds the format loops and must agree with the per-format tables below (shape, bytes_per_pixel,
// channels), which have eleven entries each. Loops that start at 1 leave out as_stored, which has
// no fixed layout.
constexpr int format_count = 11;

// Looks at the first byte in memory of the 16-bit value 1: it is 1 on a little-endian host and 0
// on a big-endian one. The copy through memcpy avoids any aliasing question.
bool little_endian() {
    const uint16_t probe = 1;
    uint8_t b;
    std::memcpy(&b, &probe, 1);
    return b == 1;
}

// What the full interface gives for a format, asked for the way its header
// documents the requests.  8-bit results for a 16-bit format are widened
// here (v * 257), which no request does.
struct Reference {
    // Stays false when a guarded step fails in full_decode, so callers must test it before they
    // use the other fields.
    bool ok = false;
    uint32_t width = 0, height = 0;
    size_t rowbytes = 0;
    Bytes pixels;
};

// Works in two guarded stages. The first reads the header and makes the requests, after which info
// describes the converted rows; only then can the pixel buffer be sized. The second reads the
// image into it. The format argument indexes the shape table without a bounds check, so it must be
// 0 to 10.
Reference full_decode(const Bytes &png, int format, bool big_endian) {
    static const struct {
        int channels, depth;
        bool colour, alpha, bgr;
    } shape[] = {{0, 0, false, false, false}, {1, 8, false, false, false}, {2, 8, false, true, false},
                 {3, 8, true, false, false},  {4, 8, true, true, false},   {4, 8, true, true, true},
                 {1, 16, false, false, false}, {2, 16, false, true, false}, {3, 16, true, false, false},
                 {4, 16, true, true, false},  {4, 16, true, true, true}};
    // Row 0 of the table has zero channels, which marks as_stored: no conversion is requested
    // beyond the byte order. Row 5, for example, reads 4 channels of 8 bits with colour, alpha and
    // BGR order, which is bgra8.
    const auto &f = shape[format];
    Reference ref;
    Reader r;
    MemoryInput in{png, 0};
    use_memory_input(r.ctx, &in);
    // Assigned inside the first guarded step and read after it, so it has to live outside the
    // lambda, which captures by reference.
    bool widen = false;
    std::vector<lumo_bytep> rows;
    ref.ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        const int ct = r.info->color_type, depth = r.info->bit_depth;
        const bool trns = lumo_get_valid(r.ctx, r.info, LUMO_INFO_tRNS) != 0;
        // PNG stores 16-bit samples high byte first, so a swap is needed only when the host's
        // order is wanted, the host is little-endian and the file itself has 16 bits. An 8-bit
        // file never swaps, even for a 16-bit format, because the widening below writes the wanted
        // order itself.
        const bool swap = !big_endian && little_endian() && depth == 16;
        if (f.channels == 0) {
            if (swap) lumo_set_swap(r.ctx);
        } else {
            // Indices, packed low-depth samples and tRNS have to become whole samples first; the
            // colour and alpha choices that follow assume this.
            if (ct == LUMO_COLOR_TYPE_PALETTE || depth < 8 || trns) lumo_set_expand(r.ctx);
            if (depth == 16 && f.depth == 8) lumo_set_strip_16(r.ctx);
            if (depth == 16 && f.depth == 16 && swap) lumo_set_swap(r.ctx);
            // True for files of 1, 2, 4 or 8 bits when the format wants 16. The rows then come out
            // of the engine with 8 bits a sample and are doubled after reading.
            widen = depth != 16 && f.depth == 16;
            // A palette file counts as colour here, since PNG's colour type 3 includes the colour
            // bit. A gray format therefore also asks for the conversion to gray on palette files.
            const bool colour = ct & LUMO_COLOR_MASK_COLOR;
            if (f.colour && !colour) lumo_set_gray_to_rgb(r.ctx);
            if (!f.colour && colour) lumo_set_rgb_to_gray_fixed(r.ctx, LUMO_GRAY_ACTION_NONE, -1, -1);
            // Transparency from tRNS counts as an alpha channel because the expansion above was
            // requested for it. An RGB file with a key colour thus needs no opaque alpha for
            // rgba8, and needs its alpha stripped for rgb8.
            const bool alpha = (ct & LUMO_COLOR_MASK_ALPHA) || trns;
            if (f.alpha && !alpha) lumo_set_opaque_alpha(r.ctx);
            if (!f.alpha && alpha) lumo_set_strip_alpha(r.ctx);
            if (f.bgr) lumo_set_bgr(r.ctx);
        }
        lumo_set_interlace_handling(r.ctx);
        // Must follow the requests: the rowbytes read below has to be that of the converted rows,
        // not of the rows in the file.
        lumo_read_update_info(r.ctx, r.info);
    });
    // After a failure info may be incomplete, so nothing is sized from it.
    if (!ref.ok) return ref;
    ref.width = r.info->width;
    ref.height = r.info->height;
    const size_t engine_row = r.info->rowbytes;
    // The buffer is laid out for the final rows. A row of 32 gray samples takes 32 bytes from the
    // engine and 64 once widened.
    ref.rowbytes = widen ? engine_row * 2 : engine_row;
    ref.pixels.assign(ref.rowbytes * ref.height, 0);
    // The pointers are spaced by the final row size, so before widening the engine fills just the
    // front half of each row.
    for (uint32_t y = 0; y < ref.height; ++y) rows.push_back(ref.pixels.data() + y * ref.rowbytes);
    lumo_bytepp image = rows.data();
    ref.ok = guarded(r.ctx, [&] {
        lumo_read_image(r.ctx, image);
        lumo_read_end(r.ctx, r.info);
    });
    if (widen)
        for (uint32_t y = 0; y < ref.height; ++y) {
            uint8_t *row = rows[y];
            // Widens in place from the last sample to the first. Sample i lands on bytes 2i and 2i
            // + 1, never below i, so samples still to be read are not overwritten; a forward loop
            // would destroy sample 1 while writing sample 0. The test i-- > 0 ends the loop at
            // zero without the unsigned index wrapping into the body.
            for (size_t i = engine_row; i-- > 0;) {
                // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xff
                // becomes 0xffff, so full scale stays full scale.
                const uint16_t v = uint16_t(row[i] * 257);
                if (big_endian) {
                    row[2 * i] = uint8_t(v >> 8);
                    row[2 * i + 1] = uint8_t(v);
                } else {
                    // Copies the value as the host holds it, which is what a request without the
                    // big-endian flag means, and needs no alignment of the row.
                    std::memcpy(row + 2 * i, &v, 2);
                }
            }
        }
    return ref;
}

// A read callback handing out at most 3 bytes at a time.
struct Trickle {
    // Borrowed, not owned: the bytes must outlive the decode call.
    const Bytes *data;
    size_t pos;
};
// Gives short reads on purpose, so the library has to call again until it has what it asked for:
// eight bytes arrive as 3, 3 and 2. At the end of the data the minimum is 0, which reports the end
// rather than an error.
long trickle(void *user, void *buffer, size_t size) {
    auto *t = static_cast<Trickle *>(user);
    size_t n = std::min<size_t>({size, 3, t->data->size() - t->pos});
    std::memcpy(buffer, t->data->data() + t->pos, n);
    t->pos += n;
    return long(n);
}

// Puts the four fields in one string, for example "IDAT@48 row 2 pass -1", so one comparison
// checks the whole place and a failure prints it whole.
std::string location(const lumo_location &at) {
    return std::string(at.chunk) + "@" + std::to_string(at.offset) + " row " +
           std::to_string(at.row) + " pass " + std::to_string(at.pass);
}

// ---- decoding ---------------------------------------------------------------

TEST(SimpleDecode, EveryFormatOfEverySuiteFileEqualsTheFullInterface) {
    int compared = 0;
    for (const std::string &name : pngsuite_files(false)) {
        const Bytes png = read_file(name);
        for (int format = 0; format < format_count; ++format) {
            // The 8-bit formats run with the flag as well. The reference ignores big_endian for
            // them, so this also checks that the flag has no effect there.
            for (bool big : {false, true}) {
                SCOPED_TRACE(name + " " + format_names[format] + (big ? " big-endian" : ""));
                const Reference ref = full_decode(png, format, big);
                ASSERT_TRUE(ref.ok);
                // Zeroed, so pixels is null and stride is 0: the library allocates the buffer and
                // picks the stride, which must come out as the packed row size.
                lumo_image img{};
                img.format = format;
                img.flags = big ? LUMO_DECODE_BIG_ENDIAN : 0;
                lumo_status st;
                ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st), LUMO_OK)
                    << st.message;
                EXPECT_EQ(img.width, ref.width);
                EXPECT_EQ(img.height, ref.height);
                EXPECT_EQ(img.stride, ref.rowbytes);
                ASSERT_EQ(img.size, ref.pixels.size());
                EXPECT_EQ(0, std::memcmp(img.pixels, ref.pixels.data(), img.size));
                lumo_image_free(&img);
                // A buffer the library allocated is released and the pointer cleared; compare the
                // caller's buffer further down, which must keep its pointer.
                EXPECT_EQ(img.pixels, nullptr);
                ++compared;
            }
        }
    }
    // Guards against a suite directory that is missing or nearly empty, where the loops would pass
    // without comparing much. Each file adds 11 formats times 2 byte orders, 22 in all, so
    // exceeding 1650 takes at least 76 files.
    EXPECT_GT(compared, 150 * format_count);
}

// The memory source serves as the yardstick for the file, stdio and callback sources. The file
// chosen is interlaced with 16-bit RGBA samples, so the pixels depend on several passes and a
// depth conversion.
TEST(SimpleDecode, EverySourceGivesTheSamePixels) {
    const std::string path = data_path("pngsuite/basi6a16.png");
    const Bytes png = read_file(path);
    lumo_image want{};
    want.format = LUMO_FORMAT_RGBA8;
    ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &want, nullptr, nullptr), LUMO_OK);
    // Copied out so that the library's image can be freed before the other sources run.
    const Bytes expected(static_cast<uint8_t *>(want.pixels),
                         static_cast<uint8_t *>(want.pixels) + want.size);
    lumo_image_free(&want);
    for (int source = 0; source < 3; ++source) {
        SCOPED_TRACE(source);
        lumo_image img{};
        img.format = LUMO_FORMAT_RGBA8;
        // Starts as something other than LUMO_OK, so a source number that no branch handles fails
        // the assertion instead of passing unnoticed.
        int code = -1;
        if (source == 0) code = lumo_decode_file(path.c_str(), &img, nullptr, nullptr);
        if (source == 1) {
            FILE *fp = std::fopen(path.c_str(), "rb");
            ASSERT_NE(fp, nullptr);
            code = lumo_decode_stdio(fp, &img, nullptr, nullptr);
            // The stream is opened and closed by the caller; the decode call only reads from it.
            std::fclose(fp);
        }
        Trickle t{&png, 0};
        // The state lives on this stack frame, which is enough because the callback is used only
        // during the call.
        if (source == 2) code = lumo_decode_callback(trickle, &t, &img, nullptr, nullptr);
        ASSERT_EQ(code, LUMO_OK);
        ASSERT_EQ(img.size, expected.size());
        EXPECT_EQ(0, std::memcmp(img.pixels, expected.data(), expected.size()));
        lumo_image_free(&img);
    }
}

// Follows the steps of a caller who owns the memory: a header-only call to learn the row size, a
// buffer of the caller's own stride, then the decode. An ordinary decode into library memory
// supplies the expected rows.
TEST(SimpleDecode, CallersBufferWithItsStrideAfterAHeaderCall) {
    for (const char *name : {"basn3p02.png", "basi0g16.png", "basn6a08.png"}) {
        SCOPED_TRACE(name);
        const Bytes png = read_file(data_path(std::string("pngsuite/") + name));
        for (int format : {LUMO_FORMAT_AS_STORED, LUMO_FORMAT_GRAY8, LUMO_FORMAT_RGB16}) {
            lumo_image whole{};
            whole.format = format;
            ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &whole, nullptr, nullptr), LUMO_OK);
            lumo_image head{};
            head.format = format;
            head.flags = LUMO_DECODE_HEADER_ONLY;
            // Fills in the sizes of the converted image, not of the file's own rows, since the
            // format is already set; that is why size must equal that of the full decode.
            ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &head, nullptr, nullptr), LUMO_OK);
            EXPECT_EQ(head.pixels, nullptr);
            EXPECT_EQ(head.width, whole.width);
            EXPECT_EQ(head.size, whole.size);
            // A stride with room to spare: the padding is left alone.
            const size_t stride = head.stride + 5;
            // The last row carries no padding. For a 32 by 32 image as gray8 the row is 32 bytes
            // and the stride 37, so the size is 31 * 37 + 32 = 1179 bytes.
            const size_t size = (head.height - 1) * stride + head.stride;
            // The fill value marks bytes the decoder should not touch; it is looked for again in
            // the padding below.
            Bytes mine(size, 0xa5);
            lumo_image img{};
            img.format = format;
            img.pixels = mine.data();
            img.stride = stride;
            ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, nullptr), LUMO_OK);
            EXPECT_EQ(img.size, size);
            for (uint32_t y = 0; y < img.height; ++y) {
                EXPECT_EQ(0, std::memcmp(mine.data() + y * stride,
                                         static_cast<uint8_t *>(whole.pixels) + y * whole.stride,
                                         whole.stride));
                // The buffer ends right after the last row's pixels, so looking for padding there
                // would read past its end.
                if (y + 1 < img.height) {
                    EXPECT_EQ(mine[y * stride + whole.stride], 0xa5);
                }
            }
            lumo_image_free(&img);  // the caller's buffer stays
            EXPECT_EQ(img.pixels, mine.data());
            // A stride short of a row is refused before any pixel is written.
            Bytes small(size, 0x5a);
            // Starts from a fresh structure, since the earlier call left its results and the other
            // buffer's pointer in this one.
            img = lumo_image{};
            img.format = format;
            img.pixels = small.data();
            // One byte less than a row needs, the largest stride that must be refused.
            img.stride = head.stride - 1;
            lumo_status st;
            EXPECT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st), LUMO_ERR_BUFFER);
            EXPECT_EQ(st.code, LUMO_ERR_BUFFER);
            // Compares the entire buffer with its fill, so a decoder that wrote some rows before
            // noticing the bad stride would fail.
            EXPECT_EQ(small, Bytes(size, 0x5a));
            lumo_image_free(&whole);
        }
    }
}

TEST(SimpleDecode, CompositeAndGammaAreTheFullInterfacesRequests) {
    // Over a background: every pixel opaque, and a transparent pixel is the
    // background itself.
    const Bytes png = read_file(data_path("pngsuite/tbrn2c08.png"));
    // The same options go to both decodes; only the flag differs. The plain image therefore also
    // shows that setting a background does nothing until compositing is asked for.
    lumo_options o;
    lumo_options_init(&o);
    o.background[0] = 0xffff;
    o.background[1] = 0;
    // Background components are 16-bit whatever the output depth: 0xffff comes out as 255 in an
    // 8-bit format, and 0x8080 as 128.
    o.background[2] = 0x8080;
    lumo_image plain{}, over{};
    plain.format = over.format = LUMO_FORMAT_RGBA8;
    over.flags = LUMO_DECODE_COMPOSITE;
    ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &plain, &o, nullptr), LUMO_OK);
    ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &over, &o, nullptr), LUMO_OK);
    const auto *p = static_cast<uint8_t *>(plain.pixels), *q = static_cast<uint8_t *>(over.pixels);
    int transparent = 0;
    for (size_t i = 0; i < plain.size; i += 4) {
        EXPECT_EQ(q[i + 3], 255);
        // This file has a key colour, which makes a pixel either wholly transparent or wholly
        // opaque. There are no blended values to work out: the pixel is either the background or
        // its own unchanged colour.
        if (p[i + 3] == 0) {
            ++transparent;
            EXPECT_EQ(q[i], 255);
            EXPECT_EQ(q[i + 1], 0);
            EXPECT_EQ(q[i + 2], 128);
        } else {
            EXPECT_EQ(0, std::memcmp(p + i, q + i, 3));
        }
    }
    // Without a single transparent pixel the background checks above would never have run.
    EXPECT_GT(transparent, 0);
    lumo_image_free(&plain);
    lumo_image_free(&over);
    // Gamma only when asked: a file with gAMA 1.0 is unchanged without it
    // and brightened by it.
    const Bytes g10 = read_file(data_path("pngsuite/g10n0g16.png"));
    lumo_image raw{}, corrected{};
    raw.format = corrected.format = LUMO_FORMAT_GRAY8;
    corrected.flags = LUMO_DECODE_GAMMA;
    ASSERT_EQ(lumo_decode_memory(g10.data(), g10.size(), &raw, nullptr, nullptr), LUMO_OK);
    ASSERT_EQ(lumo_decode_memory(g10.data(), g10.size(), &corrected, nullptr, nullptr), LUMO_OK);
    // The reference makes no gamma request, so equality shows that the file's gAMA chunk alone
    // changes nothing.
    const Reference ref = full_decode(g10, LUMO_FORMAT_GRAY8, false);
    EXPECT_EQ(0, std::memcmp(raw.pixels, ref.pixels.data(), raw.size));
    // Signed, because single differences may be negative. Only the sum over the image has to be
    // positive, not the change of each pixel.
    long brighter = 0;
    for (size_t i = 0; i < raw.size; ++i)
        brighter += static_cast<uint8_t *>(corrected.pixels)[i] - static_cast<uint8_t *>(raw.pixels)[i];
    EXPECT_GT(brighter, 0);
    lumo_image_free(&raw);
    lumo_image_free(&corrected);
}

TEST(SimpleDecode, EveryFormatWithCompositeAndGammaHasTheFormatsLayout) {
    // The requests for compositing and gamma change samples, never the
    // layout: every file gives exactly the format's rows with both.
    static const size_t bytes_per_pixel[] = {0, 1, 2, 3, 4, 4, 2, 4, 6, 8, 8};
    for (const std::string &name : pngsuite_files(false)) {
        const Bytes png = read_file(name);
        // Starts at 1 because as_stored has no fixed pixel size to compare with; its table entry
        // is a placeholder.
        for (int format = 1; format < format_count; ++format) {
            SCOPED_TRACE(name + " " + format_names[format]);
            lumo_image img{};
            img.format = format;
            img.flags = LUMO_DECODE_COMPOSITE | LUMO_DECODE_GAMMA;
            lumo_status st;
            ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st), LUMO_OK)
                << st.message;
            EXPECT_EQ(img.stride, size_t(img.width) * bytes_per_pixel[format]);
            // Composited: whatever alpha the format has is opaque.
            if (format == LUMO_FORMAT_RGBA8 || format == LUMO_FORMAT_GRAYA8) {
                // Alpha is the last byte of a pixel in both formats, so the walk starts one short
                // of the pixel size: bytes 3, 7, 11 for rgba8 and 1, 3, 5 for graya8.
                for (size_t i = bytes_per_pixel[format] - 1; i < img.size; i += bytes_per_pixel[format])
                    ASSERT_EQ(static_cast<uint8_t *>(img.pixels)[i], 255);
            }
            lumo_image_free(&img);
        }
    }
}

// Reads the same file through both interfaces and compares the records. The full interface needs
// only the chunks before the image data here, so no pixels are read on that side.
TEST(SimpleDecode, AsStoredMetadataCarriesThePaletteAndTransparency) {
    // A palette with tRNS, an RGB key colour, neither.
    for (const char *file : {"tbbn3p08.png", "tbrn2c08.png", "basn2c08.png"}) {
        SCOPED_TRACE(file);
        const Bytes png = read_file(data_path(std::string("pngsuite/") + file));
        // What the full interface reads, for comparison.
        Reader r;
        MemoryInput in{png, 0};
        use_memory_input(r.ctx, &in);
        lumo_color *palette = nullptr;
        // Both counts start at zero so that a file without the chunk compares as an empty list.
        int count = 0, num_trans = 0;
        lumo_byte *trans = nullptr;
        lumo_color_16 *key = nullptr;
        ASSERT_TRUE(guarded(r.ctx, [&] { lumo_read_info(r.ctx, r.info); }));
        lumo_get_PLTE(r.ctx, r.info, &palette, &count);
        const bool has_trns = lumo_get_tRNS(r.ctx, r.info, &trans, &num_trans, &key) != 0;
        lumo_image img{};
        img.format = LUMO_FORMAT_AS_STORED;
        img.flags = LUMO_DECODE_METADATA;
        ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, nullptr), LUMO_OK);
        const lumo_metadata &m = *img.metadata;
        ASSERT_EQ(m.palette_count, uint32_t(count));
        if (count) {
            // Compared as raw memory, so the simple interface's palette must have the same entry
            // layout as lumo_color.
            EXPECT_EQ(0, std::memcmp(m.palette, palette, sizeof(lumo_color) * size_t(count)));
        }
        EXPECT_EQ(m.trans_count, trans ? uint32_t(num_trans) : 0u);
        if (trans && num_trans) {
            EXPECT_EQ(0, std::memcmp(m.trans, trans, size_t(num_trans)));
        }
        // The two forms of tRNS are told apart by the pointer: a palette gives an array of alphas,
        // while a key colour leaves trans null and fills key.
        const bool keyed = has_trns && !trans;
        EXPECT_EQ((m.valid & LUMO_META_KEY) != 0, keyed);
        if (keyed) {
            EXPECT_EQ(m.key.red, key->red);
            EXPECT_EQ(m.key.blue, key->blue);
        }
        lumo_image_free(&img);
    }
}

// ---- failures -----------------------------------------------------------------

// The kinds of a decoded record's text entries as digits, in order.
std::string text_kinds(const lumo_metadata &m) {
    // One digit per entry, so a single string comparison checks both the number of entries and
    // their order. It works while the kinds stay below ten; tEXt shows as 0, zTXt as 1 and iTXt as
    // 2.
    std::string kinds;
    for (lumo_uint_32 i = 0; i < m.text_count; ++i) kinds += char('0' + m.text[i].kind);
    return kinds;
}

TEST(SimpleDecode, SuiteInternationalTextWithLanguageTags) {
    const struct {
        const char *file, *language, *title;  // title: the translated keyword of "Title"
    } files[] = {
        {"cten0g04", "en", "Title"},
        {"ctfn0g04", "fi", "Otsikko"},
        {"ctgn0g04", "el", "\xce\xa4\xce\xaf\xcf\x84\xce\xbb\xce\xbf\xcf\x82"},
        {"cthn0g04", "hi", "\xe0\xa4\xb6\xe0\xa5\x80\xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\x95"},
        {"ctjn0g04", "ja", "\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab"},
    };
    // The keywords stay in English in every one of these files; only the translated keyword and
    // the text vary with the language.
    const char *keys[] = {"Title", "Author", "Copyright", "Description", "Software", "Disclaimer"};
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        lumo_image img{};
        img.format = LUMO_FORMAT_GRAY8;
        img.flags = LUMO_DECODE_METADATA;
        lumo_status st;
        const std::string path = data_path(std::string("pngsuite/") + f.file + ".png");
        ASSERT_EQ(lumo_decode_file(path.c_str(), &img, nullptr, &st), LUMO_OK) << st.message;
        EXPECT_EQ(st.warning_count, 0u) << st.warnings[0].text;
        const lumo_metadata &m = *img.metadata;
        // An assertion rather than an expectation, because the loop below indexes six entries
        // without looking at text_count again.
        ASSERT_EQ(text_kinds(m), "222222");
        for (int i = 0; i < 6; ++i) {
            EXPECT_STREQ(m.text[i].keyword, keys[i]);
            EXPECT_STREQ(m.text[i].language, f.language);
            ASSERT_NE(m.text[i].translated_keyword, nullptr);
        }
        EXPECT_STREQ(m.text[0].translated_keyword, f.title);
        EXPECT_EQ(std::string(m.text[0].text, m.text[0].text_length), "PngSuite");
        // Searching backwards from position 0 can only match at the start, so a result of 0 means
        // the text begins with the name; what follows it differs between files.
        EXPECT_EQ(std::string(m.text[1].text).rfind("Willem van Schaik", 0), 0u) << m.text[1].text;
        lumo_image_free(&img);
    }
    // The Latin-1 sibling: tEXt then zTXt, no iTXt fields.
    lumo_image img{};
    img.flags = LUMO_DECODE_METADATA;
    const std::string path = data_path("pngsuite/ctzn0g04.png");
    ASSERT_EQ(lumo_decode_file(path.c_str(), &img, nullptr, nullptr), LUMO_OK);
    // The zero-initialised format is as_stored, which is enough here since only the metadata is
    // examined.
    EXPECT_EQ(text_kinds(*img.metadata), "001111");
    EXPECT_EQ(img.metadata->text[0].language, nullptr);
    lumo_image_free(&img);
}

TEST(SimpleDecode, TextAfterTheImageDataKeepsItsPlace) {
    // Builds the body of an uncompressed iTXt chunk. The first three zeros are the keyword's
    // terminator, the compression flag and the compression method; the next two end the language
    // tag and an empty translated keyword.
    const auto itxt = [](const char *key, const char *lang, const char *text) {
        return cat({str_bytes(key), Bytes{0, 0, 0}, str_bytes(lang), Bytes{0, 0}, str_bytes(text)});
    };
    const auto text = [](const char *key, const char *value) {
        return cat({str_bytes(key), Bytes{0}, str_bytes(value)});
    };
    PngBuilder b;
    b.ihdr(1, 1, 8, LUMO_COLOR_TYPE_GRAY);
    b.chunk("iTXt", itxt("A", "de", "eins")).chunk("tEXt", text("B", "zwei"));
    // The whole image is one row: filter byte 0 followed by a single gray sample. Two text chunks
    // stand before it and three after, so entries gathered at the end of the file have to be
    // appended in order.
    b.idat(Bytes{0, 7});
    // The two zeros are the keyword's terminator and the compression method; the zlib stream
    // follows directly.
    b.chunk("zTXt", cat({str_bytes("C"), Bytes{0, 0}, zlib_compress(str_bytes("drei"))}));
    b.chunk("iTXt", itxt("D", "fr", "quatre")).chunk("tEXt", text("E", "cinq")).iend();
    const Bytes &png = b.bytes();
    lumo_image img{};
    img.flags = LUMO_DECODE_METADATA;
    lumo_status st;
    ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st), LUMO_OK) << st.message;
    const lumo_metadata &m = *img.metadata;
    // Chunk order is iTXt, tEXt, zTXt, iTXt, tEXt. A reader that grouped entries by kind would
    // give another string.
    EXPECT_EQ(text_kinds(m), "20120");
    std::string seen;
    // A null language is written as a dash, so the comparison also proves that tEXt and zTXt
    // entries carry none.
    for (lumo_uint_32 i = 0; i < m.text_count; ++i)
        seen += std::string(m.text[i].keyword) + "=" + m.text[i].text + "/" +
                (m.text[i].language ? m.text[i].language : "-") + " ";
    EXPECT_EQ(seen, "A=eins/de B=zwei/- C=drei/- D=quatre/fr E=cinq/- ");
    lumo_image_free(&img);
}

TEST(SimpleDecode, EveryCorruptSuiteFileGivesACodeAMessageAndALocation) {
    for (const std::string &name : pngsuite_files(true)) {
        SCOPED_TRACE(name);
        const Bytes png = read_file(name);
        lumo_image img{};
        img.format = LUMO_FORMAT_RGBA8;
        lumo_status st;
        const int code = lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st);
        EXPECT_NE(code, LUMO_OK);
        EXPECT_EQ(st.code, code);
        EXPECT_NE(st.message[0], '\0');
        // The place must be a real one inside the file: a negative offset, which stands for no
        // location, fails here.
        EXPECT_GE(st.at.offset, 0) << st.message;
        EXPECT_LT(st.at.offset, (long long)png.size());
        // A failed decode leaves no buffer behind, which is why this loop never calls
        // lumo_image_free.
        EXPECT_EQ(img.pixels, nullptr);
    }
}

// One byte per pixel and no filter bytes; unfiltered_rows or filtered_image puts those in before
// the data goes into an IDAT.
Bytes gray_rows(uint32_t w, uint32_t h) { return pattern_bytes(size_t(w) * h, 7); }

TEST(SimpleDecode, ExactLocations) {
    // Offsets: signature 8, IHDR 25, so the chunk after IHDR starts at 33.
    // A bad filter byte is a warning (the row is taken as unfiltered), so
    // its place is the first warning's; the others are errors.
    struct Case {
        const char *name;
        Bytes png;
        const char *chunk;
        // The offset is that of the chunk's length field, and rows count from 0 in the image. A
        // row of -1 means the fault is not in the pixels, and a pass of -1 that the image is not
        // interlaced.
        long long offset, row;
        int pass;
        // Selects which location is checked below: the first warning's when true, otherwise the
        // error's.
        bool warning = false;
    };
    std::vector<Case> cases;
    {
        // A palette whose CRC is wrong: critical, so fatal where it stands.
        PngBuilder b;
        // The last argument makes the CRC wrong. The six bytes are two palette entries, so the
        // chunk is well formed apart from the CRC.
        b.ihdr(4, 2, 8, 3).chunk("PLTE", Bytes(6, 9), false);
        b.idat(unfiltered_rows(Bytes(8, 1), 4)).iend();
        cases.push_back({"PLTE CRC", b.bytes(), "PLTE", 33, -1, -1});
    }
    {
        // Filter type 7 on the third row.
        Bytes filtered = unfiltered_rows(gray_rows(8, 4), 8);
        // A row is a filter byte and 8 samples, 9 bytes, so the third row's filter byte is at
        // index 18.
        filtered[2 * 9] = 7;
        PngBuilder b;
        // The explicit length keeps the embedded zero, which a plain C string would end at. The
        // text chunk also moves the IDAT away from 33, so a fixed offset would be caught.
        b.ihdr(8, 4, 8, 0).chunk("tEXt", str_bytes(std::string("k\0v", 3))).idat(filtered).iend();
        // The text chunk takes 12 bytes of length, type and CRC plus 3 of data, which puts the
        // IDAT at 48. The third row is row 2.
        cases.push_back({"filter byte", b.bytes(), "IDAT", 33 + 12 + 3, 2, -1, true});
    }
    {
        // Interlaced: the first row of the third pass (image row 4) is bad.
        Bytes filtered = filtered_image(gray_rows(8, 8), 8, 8, 8, true);
        size_t at = 0;
        // Skips the first two passes. In an 8 by 8 image each has one row of one pixel, so with
        // its filter byte each takes 2 bytes and the third pass starts at index 4.
        for (int p = 0; p < 2; ++p) at += pass_rows(8, p) * (1 + pass_cols(8, p));
        filtered[at] = 9;
        PngBuilder b;
        b.ihdr(8, 8, 8, 0, 1).idat(filtered).iend();
        cases.push_back({"interlaced filter byte", b.bytes(), "IDAT", 33, 4, 2, true});
    }
    {
        // The image data stops after three whole rows: flushed there, cut
        // there, in an IDAT with a good CRC.
        const Bytes rows = unfiltered_rows(gray_rows(8, 6), 8);
        // Zeroed members make zlib use its own allocator.
        z_stream z{};
        deflateInit(&z, 6);
        Bytes out(1024);
        z.next_in = const_cast<Bytef *>(rows.data());
        // Only 27 of the 54 bytes are handed over: three rows of a filter byte and 8 samples.
        z.avail_in = 3 * 9;
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // Pushes out everything given so far on a byte boundary without ending the stream. The
        // three rows can be decoded in full, and then the data simply stops.
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        PngBuilder b;
        b.ihdr(8, 6, 8, 0).chunk("IDAT", out).iend();
        // Rows 0 to 2 are complete, so the first one missing is row 3.
        cases.push_back({"truncated IDAT", b.bytes(), "IDAT", 33, 3, -1});
        // The file itself ends inside the IDAT.
        Bytes cut = b.bytes();
        // Keeps the signature and IHDR (33 bytes), the length and type of the IDAT (8) and half of
        // its data, so the file ends before the chunk's CRC.
        cut.resize(33 + 8 + out.size() / 2);
        cases.push_back({"file ends in IDAT", cut, "IDAT", 33, 0, -1});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumo_image img{};
        img.format = LUMO_FORMAT_GRAY8;
        lumo_status st;
        const int code = lumo_decode_memory(c.png.data(), c.png.size(), &img, nullptr, &st);
        // A bad filter byte does not stop the decode, so those cases succeed and report through
        // the warnings instead.
        EXPECT_EQ(code, c.warning ? LUMO_OK : LUMO_ERR_DATA);
        const lumo_location &at = c.warning ? st.warnings[0].at : st.at;
        EXPECT_EQ(location(at), std::string(c.chunk) + "@" + std::to_string(c.offset) + " row " +
                                    std::to_string(c.row) + " pass " + std::to_string(c.pass))
            << st.message << st.warnings[0].text;
        EXPECT_NE(c.warning ? st.warnings[0].text[0] : st.message[0], '\0');
        if (c.warning) {
            EXPECT_EQ(st.warning_count, 1u);
        }
        lumo_image_free(&img);
    }
}

// One structure is reused throughout, so each failed call must also leave it fit for the next one.
TEST(SimpleDecode, CodesForEachKindOfFailure) {
    const Bytes png = read_file(data_path("pngsuite/basn2c08.png"));
    lumo_image img{};
    img.format = LUMO_FORMAT_RGB8;
    lumo_status st;
    EXPECT_EQ(lumo_decode_memory(png.data(), png.size(), nullptr, nullptr, &st), LUMO_ERR_ARGUMENT);
    // Any value outside 0 to 10 is refused as an argument error, before the data matters.
    img.format = 99;
    EXPECT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st), LUMO_ERR_ARGUMENT);
    img.format = LUMO_FORMAT_RGB8;
    EXPECT_EQ(lumo_decode_file("/nonexistent/x.png", &img, nullptr, &st), LUMO_ERR_IO);
    EXPECT_EQ(st.code, LUMO_ERR_IO);
    lumo_options o;
    lumo_options_init(&o);
    // The file is 32 pixels wide, so it is sound but over this limit. The fault is placed at the
    // IHDR, which starts right after the 8-byte signature.
    o.width_max = 16;
    EXPECT_EQ(lumo_decode_memory(png.data(), png.size(), &img, &o, &st), LUMO_ERR_LIMIT);
    EXPECT_STREQ(st.at.chunk, "IHDR");
    EXPECT_EQ(st.at.offset, 8);
    EXPECT_EQ(img.pixels, nullptr);
    // A callback that fails is an I/O failure, not damage.
    auto failing = [](void *, void *, size_t) -> long { return -1; };
    EXPECT_EQ(lumo_decode_callback(failing, nullptr, &img, nullptr, &st), LUMO_ERR_IO);
    // Not a PNG at all: the signature, at offset 0.
    const Bytes junk(40, 'x');
    // Forty bytes are more than a signature needs, so this is wrong content and not a file that is
    // too short.
    EXPECT_EQ(lumo_decode_memory(junk.data(), junk.size(), &img, nullptr, &st), LUMO_ERR_DATA);
    EXPECT_EQ(st.at.offset, 0);
    // No chunk has been reached yet, so its name is empty.
    EXPECT_STREQ(st.at.chunk, "");
}

TEST(SimpleDecode, WarningsAreCountedAndTheFirstKept) {
    // Five text chunks with bad CRCs: ancillary, so warned and dropped.
    PngBuilder b;
    b.ihdr(2, 2, 8, 0);
    // The final argument spoils the CRC while the contents remain a valid keyword and text.
    for (int i = 0; i < 5; ++i) b.chunk("tEXt", str_bytes(std::string("k\0v", 3)), false);
    b.idat(unfiltered_rows(Bytes(4, 3), 2)).iend();
    const Bytes png = b.bytes();
    lumo_image img{};
    img.format = LUMO_FORMAT_GRAY8;
    lumo_status st;
    ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, &st), LUMO_OK);
    // Counts the warnings raised, not those kept. The loop below reads each kept slot, so it
    // relies on LUMO_STATUS_WARNINGS being no more than the five raised here.
    EXPECT_EQ(st.warning_count, 5u);
    // Each kept warning says where: the tEXt chunks start at 33, 45, 57, ...
    for (int i = 0; i < LUMO_STATUS_WARNINGS; ++i) {
        EXPECT_NE(st.warnings[i].text[0], '\0');
        EXPECT_STREQ(st.warnings[i].at.chunk, "tEXt");
        // Each chunk is 12 bytes of framing and 3 of data, so they start 15 bytes apart: 33, 48,
        // 63 and so on.
        EXPECT_EQ(st.warnings[i].at.offset, 33 + 15 * i);
    }
    // The location of an error is unset after a success, even when there were warnings.
    EXPECT_EQ(st.at.offset, -1);
    lumo_image_free(&img);
}

// ---- encoding -----------------------------------------------------------------

struct Picture {
    const char *name;
    uint32_t width, height;
    // RGBA16 of pixel (x, y)
    void (*pixel)(uint32_t x, uint32_t y, uint16_t out[4]);
};

// The tests below pick pictures by index and state the expected layout for each, so new ones
// belong at the end. The pixel functions capture nothing, which lets them convert to plain
// function pointers.
const Picture pictures[] = {
    {"many colours with alpha", 13, 7,
     [](uint32_t x, uint32_t y, uint16_t o[4]) {
         o[0] = uint16_t(x * 5003 + y * 31);
         o[1] = uint16_t(y * 9001 + x);
         o[2] = uint16_t((x ^ y) * 4001);
         // Runs from 65535 down to 53529 at x = 12, y = 6, so alpha varies from pixel to pixel and
         // the picture cannot do without an alpha channel.
         o[3] = uint16_t(65535 - x * 1000 - y);
     }},
    {"four grays, one transparent", 9, 5,
     [](uint32_t x, uint32_t y, uint16_t o[4]) {
         // Opaque pixels take only 0, 0x5555 and 0xaaaa, which are codes 0, 1 and 2 of a 2-bit
         // gray.
         const uint16_t v = uint16_t(((x + y) % 3) * 0x5555);
         o[0] = o[1] = o[2] = v;
         o[3] = (x + y) % 4 == 3 ? 0 : 65535;
         // Transparent pixels are white, the one 2-bit level (code 3) that no opaque pixel uses.
         // That lets a key colour stand in for the whole alpha channel.
         if (o[3] == 0) o[0] = o[1] = o[2] = 0xffff;
     }},
    {"few colours", 40, 30,
     [](uint32_t x, uint32_t y, uint16_t o[4]) {
         // Red has two values, green three and blue one, which makes 6 opaque colours; the
         // half-transparent top row adds 2 more. Eight entries are too many for 2-bit indices and
         // fit 4-bit ones. The high and low bytes of each value are equal, so 8 bits hold them
         // exactly.
         o[0] = uint16_t((x % 2) * 0xff00 + (x % 2) * 0xff);
         o[1] = uint16_t((y % 3) * 0x1111);
         o[2] = 0x4040;
         o[3] = y == 0 ? 0x8080 : 0xffff;
     }},
};

// The picture in a format (8-bit formats take the high byte), rows packed.
Bytes in_format(const Picture &p, int format, bool big) {
    static const int channels[] = {0, 1, 2, 3, 4, 4, 1, 2, 3, 4, 4};
    const int n = channels[format];
    // Relies on the 16-bit formats being numbered last, from LUMO_FORMAT_GRAY16 up; 5 and 10 are
    // the two BGRA formats.
    const bool wide = format >= LUMO_FORMAT_GRAY16, bgr = format == 5 || format == 10;
    Bytes out;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            uint16_t s[4];
            p.pixel(x, y, s);
            uint16_t c[4];
            if (n <= 2) {
                // The gray formats take the green sample as their gray. Any channel would do,
                // since the test compares with these same bytes and not with a conversion from
                // colour.
                c[0] = s[1];
                c[1] = s[3];
            } else {
                c[0] = bgr ? s[2] : s[0];
                c[1] = s[1];
                c[2] = bgr ? s[0] : s[2];
                c[3] = s[3];
            }
            for (int i = 0; i < n; ++i) {
                if (!wide) {
                    // The 8-bit formats have no byte order, so big makes no difference to them.
                    out.push_back(uint8_t(c[i] >> 8));
                } else if (big) {
                    out.push_back(uint8_t(c[i] >> 8));
                    out.push_back(uint8_t(c[i]));
                } else {
                    uint8_t b[2];
                    // Copies the sample in the host's order, matching what the library expects
                    // without the big-endian flag.
                    std::memcpy(b, &c[i], 2);
                    out.insert(out.end(), b, b + 2);
                }
            }
        }
    return out;
}

// Encodes and decodes in the same format and byte order, so a reduction may change the file's
// layout but must be invisible in the pixels that come back. That makes 3 pictures, 10 formats, 4
// presets, 2 reductions and 2 byte orders: 480 round trips.
TEST(SimpleEncode, EveryFormatEveryPresetWithAndWithoutReductionRoundTrips) {
    for (const Picture &p : pictures)
        for (int format = 1; format < format_count; ++format)
            for (int preset = LUMO_PRESET_DEFAULT; preset <= LUMO_PRESET_BEST; ++preset)
                for (int reduce = 0; reduce < 2; ++reduce)
                    for (bool big : {false, true}) {
                        SCOPED_TRACE(std::string(p.name) + " " + format_names[format] + " preset " +
                                     std::to_string(preset) + (reduce ? " reduced" : "") +
                                     (big ? " big-endian" : ""));
                        const Bytes px = in_format(p, format, big);
                        lumo_image img{};
                        img.width = p.width;
                        img.height = p.height;
                        img.format = format;
                        // The decoding flag also tells the encoder how the samples it is given are
                        // ordered.
                        img.flags = big ? LUMO_DECODE_BIG_ENDIAN : 0;
                        // The member is not const because decoding writes through it; the buffer
                        // itself belongs to the test and is not released by lumo_image_free here.
                        img.pixels = const_cast<uint8_t *>(px.data());
                        lumo_options o;
                        lumo_options_init(&o);
                        o.preset = preset;
                        o.reduce = reduce;
                        void *data = nullptr;
                        size_t size = 0;
                        lumo_status st;
                        ASSERT_EQ(lumo_encode_memory(&data, &size, &img, &o, &st), LUMO_OK) << st.message;
                        lumo_image back{};
                        back.format = format;
                        back.flags = img.flags;
                        ASSERT_EQ(lumo_decode_memory(data, size, &back, nullptr, &st), LUMO_OK) << st.message;
                        ASSERT_EQ(back.size, px.size());
                        EXPECT_EQ(0, std::memcmp(back.pixels, px.data(), px.size()));
                        EXPECT_EQ(st.warning_count, 0u);
                        lumo_image_free(&back);
                        lumo_data_free(data);
                    }
}

TEST(SimpleEncode, ReductionPicksTheSmallestExactLayout) {
    // The reduction finds the smallest exact layout; the encoder keeps the
    // smaller of the two files, which depends on the preset's compressor, so
    // the file has either layout and is never larger than the unreduced one.
    struct Case {
        int picture, format;
        int color_type, bit_depth;  // the smallest exact layout
    } cases[] = {
        {1, LUMO_FORMAT_RGBA16, LUMO_COLOR_TYPE_GRAY, 2},
        {2, LUMO_FORMAT_RGBA8, LUMO_COLOR_TYPE_PALETTE, 4},
        {0, LUMO_FORMAT_RGBA16, LUMO_COLOR_TYPE_RGB_ALPHA, 16},
    };
    for (const Case &c : cases) {
        const Picture &p = pictures[c.picture];
        SCOPED_TRACE(p.name);
        const Bytes px = in_format(p, c.format, false);
        lumo_image img{};
        img.width = p.width;
        img.height = p.height;
        img.format = c.format;
        img.pixels = const_cast<uint8_t *>(px.data());
        lumo_layout l;
        // Asks for the layout first, which must be the one stated whatever the compressor later
        // makes of it.
        ASSERT_EQ(lumo_choose_layout(&img, &l), LUMO_OK);
        EXPECT_EQ(l.color_type, c.color_type);
        EXPECT_EQ(l.bit_depth, c.bit_depth);
        size_t sizes[2] = {};
        int layouts[2][2] = {};
        for (int reduce = 0; reduce < 2; ++reduce) {
            lumo_options o;
            lumo_options_init(&o);
            o.reduce = reduce;
            void *data = nullptr;
            ASSERT_EQ(lumo_encode_memory(&data, &sizes[reduce], &img, &o, nullptr), LUMO_OK);
            // With format left at as_stored, the header call reports the file's own colour type
            // and depth.
            lumo_image head{};
            head.flags = LUMO_DECODE_HEADER_ONLY;
            ASSERT_EQ(lumo_decode_memory(data, sizes[reduce], &head, nullptr, nullptr), LUMO_OK);
            layouts[reduce][0] = head.color_type;
            layouts[reduce][1] = head.bit_depth;
            lumo_data_free(data);
        }
        const int own_depth = c.format == LUMO_FORMAT_RGBA16 ? 16 : 8;
        // All three cases start from an RGBA format, so the file written without reduction must be
        // RGBA at the format's own depth.
        EXPECT_EQ(layouts[0][0], LUMO_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(layouts[0][1], own_depth);
        EXPECT_LE(sizes[1], sizes[0]);
        // An unchanged layout must give a file of the same size. The first picture always ends up
        // here, since its smallest exact layout is the one it came in.
        if (layouts[1][0] == layouts[0][0] && layouts[1][1] == layouts[0][1]) {
            EXPECT_EQ(sizes[1], sizes[0]);
        } else {
            EXPECT_EQ(layouts[1][0], c.color_type);
            EXPECT_EQ(layouts[1][1], c.bit_depth);
        }
    }
}

TEST(SimpleEncode, TheReductionIsCallableOnItsOwn) {
    // What the encoder chose, asked directly, and the rows it would write.
    const Picture &p = pictures[1];
    const Bytes px = in_format(p, LUMO_FORMAT_GRAYA8, false);
    lumo_image img{};
    img.width = p.width;
    img.height = p.height;
    img.format = LUMO_FORMAT_GRAYA8;
    img.pixels = const_cast<uint8_t *>(px.data());
    lumo_layout l;
    ASSERT_EQ(lumo_choose_layout(&img, &l), LUMO_OK);
    EXPECT_EQ(l.color_type, LUMO_COLOR_TYPE_GRAY);
    EXPECT_EQ(l.bit_depth, 2);
    EXPECT_EQ(l.has_key, 1);
    // Transparent pixels are white, and white at 2 bits is code 3.
    EXPECT_EQ(l.key.gray, 3);
    // One byte per sample, not packed to 2 bits: 9 bytes a row for 5 rows.
    Bytes rows(p.width * p.height, 0xee);
    ASSERT_EQ(lumo_layout_rows(&img, &l, rows.data(), p.width), LUMO_OK);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t *g = px.data() + 2 * (y * p.width + x);
            // Opaque grays are 0, 0x55 and 0xaa in 8 bits, so dividing by 0x55 gives codes 0, 1
            // and 2; transparent pixels must hold the key, 3.
            EXPECT_EQ(rows[y * p.width + x], g[1] == 0 ? 3 : g[0] / 0x55);
        }
    EXPECT_EQ(lumo_layout_rows(&img, &l, rows.data(), p.width - 1), LUMO_ERR_BUFFER);
    img.pixels = nullptr;
    EXPECT_EQ(lumo_choose_layout(&img, &l), LUMO_ERR_ARGUMENT);
}

TEST(SimpleEncode, AsStoredLowDepthsAndEverySink) {
    // 2-bit gray, packed rows: written as given (reduction finds nothing smaller).
    const Bytes px = {0x1b, 0xe4, 0x40, 0x6c, 0x93, 0x80};  // 5 pixels a row, 3 rows
    lumo_image img{};
    img.width = 5;
    img.height = 3;
    img.format = LUMO_FORMAT_AS_STORED;
    img.color_type = LUMO_COLOR_TYPE_GRAY;
    img.bit_depth = 2;
    img.stride = 2;
    img.pixels = const_cast<uint8_t *>(px.data());
    void *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(lumo_encode_memory(&data, &size, &img, nullptr, nullptr), LUMO_OK);
    const Bytes memory(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    lumo_data_free(data);
    lumo_image back{};
    ASSERT_EQ(lumo_decode_memory(memory.data(), memory.size(), &back, nullptr, nullptr), LUMO_OK);
    EXPECT_EQ(back.bit_depth, 2);
    ASSERT_EQ(back.size, 6u);
    // The padding bits after the last pixel are not the image's.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(static_cast<uint8_t *>(back.pixels)[2 * y], px[2 * y]);
        // Only the top two bits of a row's second byte belong to its fifth pixel.
        EXPECT_EQ(static_cast<uint8_t *>(back.pixels)[2 * y + 1] & 0xc0, px[2 * y + 1] & 0xc0);
    }
    lumo_image_free(&back);
    // The file, stdio and callback sinks give the same bytes.
    const std::string path = ::testing::TempDir() + "simple_sink.png";
    ASSERT_EQ(lumo_encode_file(path.c_str(), &img, nullptr, nullptr), LUMO_OK);
    // Byte equality with the memory result also requires that encoding the same image twice gives
    // the same file.
    EXPECT_EQ(read_file(path), memory);
    Bytes collected;
    auto collect = [](void *user, const void *d, size_t n) -> int {
        auto *b = static_cast<Bytes *>(user);
        b->insert(b->end(), static_cast<const uint8_t *>(d), static_cast<const uint8_t *>(d) + n);
        // Zero tells the encoder to go on; the refusing sink below returns -1, which must surface
        // as an I/O error.
        return 0;
    };
    ASSERT_EQ(lumo_encode_callback(collect, &collected, &img, nullptr, nullptr), LUMO_OK);
    EXPECT_EQ(collected, memory);
    auto refuse = [](void *, const void *, size_t) -> int { return -1; };
    lumo_status st;
    EXPECT_EQ(lumo_encode_callback(refuse, nullptr, &img, nullptr, &st), LUMO_ERR_IO);
    std::remove(path.c_str());
    // Layouts PNG has not: refused before anything is written.
    img.bit_depth = 3;
    EXPECT_EQ(lumo_encode_memory(&data, &size, &img, nullptr, &st), LUMO_ERR_ARGUMENT);
    img.bit_depth = 2;
    // The depth is back to a valid 2, so the refusal is for the colour type: the indices have no
    // palette, since this image carries no metadata.
    img.color_type = LUMO_COLOR_TYPE_PALETTE;
    EXPECT_EQ(lumo_encode_memory(&data, &size, &img, nullptr, &st), LUMO_ERR_ARGUMENT);
    img.color_type = LUMO_COLOR_TYPE_GRAY;
    // Five 2-bit pixels need 2 bytes, so a stride of 1 is too short.
    img.stride = 1;
    EXPECT_EQ(lumo_encode_memory(&data, &size, &img, nullptr, &st), LUMO_ERR_BUFFER);
    // The pointer still held the address freed earlier, so a null here shows that a failing call
    // resets it and the caller has nothing to free.
    EXPECT_EQ(data, nullptr);
}

TEST(SimpleEncode, MetadataRoundTrips) {
    const Bytes px(4 * 3, 200);
    lumo_meta_text text[2] = {};
    text[0].kind = LUMO_META_TEXT_tEXt;
    text[0].keyword = const_cast<char *>("Title");
    text[0].text = const_cast<char *>("A small gray square");
    text[0].text_length = std::strlen(text[0].text);
    const std::string long_text(500, 'z');
    text[1].kind = LUMO_META_TEXT_zTXt;
    text[1].keyword = const_cast<char *>("Comment");
    text[1].text = const_cast<char *>(long_text.c_str());
    text[1].text_length = long_text.size();
    Bytes profile(300);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7);
    // The size goes in big-endian, so 300 becomes 00 00 01 2c over the first four pattern bytes.
    // It has to agree with the length of the profile.
    const Bytes profile_size = be32(uint32_t(profile.size()));  // an ICC profile's first field
    std::copy(profile_size.begin(), profile_size.end(), profile.begin());
    lumo_metadata m{};
    // Text has no bit here; its presence is given by text_count alone.
    m.valid = LUMO_META_ICC | LUMO_META_GAMMA | LUMO_META_PHYS | LUMO_META_TIME | LUMO_META_CHRM;
    m.text = text;
    m.text_count = 2;
    m.icc_name = const_cast<char *>("test profile");
    m.icc_profile = profile.data();
    m.icc_size = uint32_t(profile.size());
    // Fixed point with five decimals: 45455 is 0.45455. The chromaticities below use the same
    // scale, so 31270 is 0.3127.
    m.gamma = 45455;
    const lumo_fixed_point chrm[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    std::memcpy(m.chrm, chrm, sizeof chrm);
    // The two axes differ so that swapping them would be noticed.
    m.phys_x = 2835;
    m.phys_y = 5670;
    m.phys_unit = 1;
    m.time = lumo_time{2026, 12, 25, 3, 30, 59};
    lumo_image img{};
    img.width = 4;
    img.height = 3;
    img.format = LUMO_FORMAT_GRAY8;
    img.pixels = const_cast<uint8_t *>(px.data());
    img.metadata = &m;
    void *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(lumo_encode_memory(&data, &size, &img, nullptr, nullptr), LUMO_OK);
    lumo_image back{};
    back.format = LUMO_FORMAT_GRAY8;
    back.flags = LUMO_DECODE_METADATA;
    lumo_status st;
    ASSERT_EQ(lumo_decode_memory(data, size, &back, nullptr, &st), LUMO_OK);
    EXPECT_EQ(st.warning_count, 0u) << st.warnings[0].text;
    // Released before the metadata is examined, so the decoded record must not point into the
    // PNG's bytes.
    lumo_data_free(data);
    ASSERT_NE(back.metadata, nullptr);
    const lumo_metadata &r = *back.metadata;
    // Requires the exact set of bits: an item lost and an item made up both fail.
    EXPECT_EQ(r.valid, m.valid);
    ASSERT_EQ(r.text_count, 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.text[i].kind, text[i].kind);
        EXPECT_STREQ(r.text[i].keyword, text[i].keyword);
        EXPECT_EQ(std::string(r.text[i].text, r.text[i].text_length), text[i].text);
    }
    EXPECT_STREQ(r.icc_name, "test profile");
    ASSERT_EQ(r.icc_size, profile.size());
    EXPECT_EQ(0, std::memcmp(r.icc_profile, profile.data(), profile.size()));
    EXPECT_EQ(r.gamma, 45455);
    EXPECT_EQ(0, std::memcmp(r.chrm, chrm, sizeof chrm));
    EXPECT_EQ(r.phys_x, 2835u);
    EXPECT_EQ(r.phys_y, 5670u);
    EXPECT_EQ(r.phys_unit, 1);
    EXPECT_EQ(r.time.year, 2026);
    EXPECT_EQ(r.time.second, 59);
    lumo_image_free(&back);
    EXPECT_EQ(back.metadata, nullptr);
    // The sRGB intent, alone (it stands instead of gAMA and cHRM).
    lumo_metadata s{};
    s.valid = LUMO_META_SRGB;
    s.srgb_intent = 2;
    img.metadata = &s;
    ASSERT_EQ(lumo_encode_memory(&data, &size, &img, nullptr, nullptr), LUMO_OK);
    // The earlier image has been freed, so the structure can be overwritten without losing a
    // buffer.
    back = lumo_image{};
    back.flags = LUMO_DECODE_METADATA;
    ASSERT_EQ(lumo_decode_memory(data, size, &back, nullptr, nullptr), LUMO_OK);
    EXPECT_TRUE(back.metadata->valid & LUMO_META_SRGB);
    EXPECT_EQ(back.metadata->srgb_intent, 2);
    lumo_image_free(&back);
    lumo_data_free(data);
}

// The chunk types of a PNG in order, an iTXt followed by its compression
// flag ("iTXt1" when deflated).
std::vector<std::string> chunk_sequence(const Bytes &png) {
    std::vector<std::string> seq;
    for (const WrittenChunk &c : written_chunks(png)) {
        seq.push_back(c.type);
        if (c.type != "iTXt") continue;
        // The first zero byte ends the keyword and the compression flag follows it. A chunk that
        // stops there gets a question mark instead of a digit.
        const auto key_end = std::find(c.data.begin(), c.data.end(), 0);
        seq.back() += key_end + 1 < c.data.end() ? char('0' + key_end[1]) : '?';
    }
    return seq;
}

TEST(SimpleEncode, EveryKindOfTextAndTheNewColourItemsRoundTrip) {
    // All samples are equal, so the RGB picture is really gray and the reduced run stores it with
    // another colour type. The colour items have to survive that change.
    const Bytes px(5 * 2 * 3, 90);
    const std::string long_utf8 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "J\xc3\xbcrgen ";  // 640 bytes: deflated
        return s;
    }();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + std::string(400, ' ') + "</x:xmpmeta>";
    const std::string latin1_long(300, 'q');
    struct Entry {
        int kind;
        const char *keyword, *text, *language, *translated;
        // Zero means the length is to be taken with strlen, which also gives the right answer for
        // the texts that really are empty.
        size_t length;
    };
    // Kinds interleaved, so a writer or reader that groups them by kind fails.
    const Entry entries[] = {
        {LUMO_META_TEXT_iTXt, "Title", "Kl\xc3\xa4nge", "de", "Titel", 0},
        {LUMO_META_TEXT_tEXt, "Author", "J\xfcrgen", nullptr, nullptr, 0},  // Latin-1
        {LUMO_META_TEXT_iTXt, "Comment", long_utf8.c_str(), "", "", long_utf8.size()},
        {LUMO_META_TEXT_zTXt, "Description", latin1_long.c_str(), nullptr, nullptr, latin1_long.size()},
        {LUMO_META_TEXT_iTXt, "XML:com.adobe.xmp", xmp.c_str(), "", "", xmp.size()},
        {LUMO_META_TEXT_tEXt, "Software", "", nullptr, nullptr, 0},
        {LUMO_META_TEXT_iTXt, "Warning", "", "ja", "\xe8\xad\xa6\xe5\x91\x8a", 0},
    };
    constexpr size_t n = sizeof entries / sizeof entries[0];
    lumo_meta_text text[n] = {};
    for (size_t i = 0; i < n; ++i) {
        text[i].kind = entries[i].kind;
        text[i].keyword = const_cast<char *>(entries[i].keyword);
        text[i].text = const_cast<char *>(entries[i].text);
        text[i].text_length = entries[i].length ? entries[i].length : std::strlen(entries[i].text);
        // Null for the tEXt and zTXt entries; the iTXt ones pass strings, some of them empty, and
        // must get strings back rather than null.
        text[i].language = const_cast<char *>(entries[i].language);
        text[i].translated_keyword = const_cast<char *>(entries[i].translated);
    }
    // A minimal big-endian TIFF block: the byte order mark, the number 42 and the offset 8, where
    // a directory with no entries and no successor follows.
    uint8_t exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    lumo_metadata m{};
    m.valid = LUMO_META_CICP | LUMO_META_MDCV | LUMO_META_CLLI | LUMO_META_EXIF | LUMO_META_GAMMA;
    m.text = text;
    m.text_count = n;
    m.gamma = 45455;
    const lumo_byte cicp[4] = {9, 16, 0, 1};  // BT.2100 primaries, PQ, full range
    std::memcpy(m.cicp, cicp, 4);
    // The ten values are all different, so fields that changed places on the way would show.
    m.mdcv = lumo_mdcv{35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450, 10000000, 50};
    m.max_cll = 40000000;
    m.max_fall = 0;  // unknown, still carried
    m.exif = exif;
    m.exif_size = sizeof exif;
    lumo_image img{};
    img.width = 5;
    img.height = 2;
    img.format = LUMO_FORMAT_RGB8;
    img.pixels = const_cast<uint8_t *>(px.data());
    img.metadata = &m;
    lumo_options o;
    lumo_options_init(&o);
    for (int reduce = 0; reduce < 2; ++reduce) {
        SCOPED_TRACE(reduce ? "reduced (to gray)" : "as given");
        o.reduce = reduce;
        void *data = nullptr;
        size_t size = 0;
        lumo_status st;
        ASSERT_EQ(lumo_encode_memory(&data, &size, &img, &o, &st), LUMO_OK) << st.message;
        EXPECT_EQ(st.warning_count, 0u) << st.warnings[0].text;
        const Bytes png(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        const std::vector<std::string> seq = chunk_sequence(png);
        std::vector<std::string> texts;
        for (const std::string &t : seq)
            if (t == "tEXt" || t == "zTXt" || t.rfind("iTXt", 0) == 0) texts.push_back(t);
        // Long international text deflated, XMP plain whatever its length.
        const std::vector<std::string> kinds = {"iTXt0", "tEXt", "iTXt1", "zTXt", "iTXt0", "tEXt", "iTXt0"};
        EXPECT_EQ(texts, kinds);
        // A type that is missing gives the length of the list, which can never be below the
        // position of IDAT, so the comparison below also fails for a chunk that was not written.
        const auto pos = [&](const char *type) {
            return std::find(seq.begin(), seq.end(), type) - seq.begin();
        };
        for (const char *type : {"cICP", "mDCv", "cLLi", "eXIf"}) EXPECT_LT(pos(type), pos("IDAT")) << type;
        expect_pngcheck_accepts(without_unknown_to_pngcheck(png), "simple_meta.png");

        lumo_image back{};
        back.format = LUMO_FORMAT_RGB8;
        back.flags = LUMO_DECODE_METADATA;
        ASSERT_EQ(lumo_decode_memory(data, size, &back, nullptr, &st), LUMO_OK) << st.message;
        lumo_data_free(data);
        EXPECT_EQ(st.warning_count, 0u) << st.warnings[0].text;
        ASSERT_NE(back.metadata, nullptr);
        const lumo_metadata &r = *back.metadata;
        EXPECT_EQ(r.valid, m.valid);
        ASSERT_EQ(r.text_count, n);
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(entries[i].keyword);
            const lumo_meta_text &t = r.text[i];
            EXPECT_EQ(t.kind, text[i].kind);
            EXPECT_STREQ(t.keyword, text[i].keyword);
            // An assertion, because the next two lines read the text by this length and one byte
            // past it.
            ASSERT_EQ(t.text_length, text[i].text_length);
            EXPECT_EQ(std::string(t.text, t.text_length), std::string(text[i].text, text[i].text_length));
            // The text is terminated beyond its counted length, so callers may also treat it as a
            // C string.
            EXPECT_EQ(t.text[t.text_length], '\0');
            if (t.kind == LUMO_META_TEXT_iTXt) {
                ASSERT_NE(t.language, nullptr);
                ASSERT_NE(t.translated_keyword, nullptr);
                EXPECT_STREQ(t.language, text[i].language);
                EXPECT_STREQ(t.translated_keyword, text[i].translated_keyword);
            } else {
                EXPECT_EQ(t.language, nullptr);
                EXPECT_EQ(t.translated_keyword, nullptr);
            }
        }
        EXPECT_EQ(0, std::memcmp(r.cicp, cicp, 4));
        EXPECT_EQ(0, std::memcmp(&r.mdcv, &m.mdcv, sizeof m.mdcv));
        EXPECT_EQ(r.max_cll, m.max_cll);
        EXPECT_EQ(r.max_fall, 0u);
        ASSERT_EQ(r.exif_size, sizeof exif);
        EXPECT_EQ(0, std::memcmp(r.exif, exif, sizeof exif));
        EXPECT_EQ(r.gamma, 45455);
        lumo_image_free(&back);
    }
    // What the writer refuses is left out with a warning, the rest written.
    m.valid = LUMO_META_CICP | LUMO_META_CLLI;
    m.cicp[2] = 1;  // a YCbCr matrix: not for RGB samples
    // The text is dropped as well, so the single warning expected below can only come from the
    // cICP item.
    m.text_count = 0;
    void *data = nullptr;
    size_t size = 0;
    lumo_status st;
    ASSERT_EQ(lumo_encode_memory(&data, &size, &img, &o, &st), LUMO_OK) << st.message;
    EXPECT_EQ(st.warning_count, 1u);
    lumo_image back{};
    back.flags = LUMO_DECODE_METADATA;
    ASSERT_EQ(lumo_decode_memory(data, size, &back, nullptr, nullptr), LUMO_OK);
    // Only the refused item is missing from the file. The Exif and gamma values are still in the
    // record, but their bits were cleared above, so they are not written.
    EXPECT_EQ(back.metadata->valid, LUMO_META_CLLI);
    lumo_image_free(&back);
    lumo_data_free(data);
}

}  // namespace
