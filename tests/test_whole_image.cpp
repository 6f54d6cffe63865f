// test_whole_image.cpp -- lumo_read_lumo and lumo_write_lumo against the step-by-step calls
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/guard.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

// Holds one decoded picture as plain copies, so the results of two reads can be compared after the
// Reader local to read_image is gone. The sizes describe the rows as delivered, after any
// transforms.
struct Image {
    lumo_uint_32 width = 0, height = 0, rowbytes = 0;
    int bit_depth = 0, color_type = 0, channels = 0;
    std::vector<Bytes> rows;
};

// The mask's meaning spelled out with the individual setters.
void request_step_by_step(lumo_structp ctx, lumo_infop info, int mask) {
    // Needs info already filled by lumo_read_info, because the EXPAND and SHIFT branches look at
    // the image itself. LUMO_XFORM_INVERT_ALPHA is not handled here; read_image requests it
    // earlier.
    if (mask & LUMO_XFORM_STRIP_16) lumo_set_strip_16(ctx);
    if (mask & LUMO_XFORM_STRIP_ALPHA) lumo_set_strip_alpha(ctx);
    if (mask & LUMO_XFORM_PACKING) lumo_set_packing(ctx);
    if (mask & LUMO_XFORM_PACKSWAP) lumo_set_packswap(ctx);
    // Expansion is requested only where it has something to do: samples under 8 bits, a palette,
    // or a tRNS chunk. An 8-bit RGB file without tRNS skips the call even with the bit set.
    if ((mask & LUMO_XFORM_EXPAND) &&
        (info->bit_depth < 8 || info->color_type == LUMO_COLOR_TYPE_PALETTE ||
         (info->valid & LUMO_INFO_tRNS)))
        lumo_set_expand(ctx);
    if (mask & LUMO_XFORM_INVERT_MONO) lumo_set_invert_mono(ctx);
    lumo_color_8 *sig = nullptr;
    // The shift needs the significant-bit counts from the file, so without an sBIT chunk sig stays
    // null and nothing is requested.
    if ((mask & LUMO_XFORM_SHIFT) && lumo_get_sBIT(ctx, info, &sig)) lumo_set_shift(ctx, sig);
    if (mask & LUMO_XFORM_BGR) lumo_set_bgr(ctx);
    if (mask & LUMO_XFORM_SWAP_ALPHA) lumo_set_swap_alpha(ctx);
    if (mask & LUMO_XFORM_SWAP_ENDIAN) lumo_set_swap(ctx);
    if (mask & LUMO_XFORM_GRAY_TO_RGB) lumo_set_gray_to_rgb(ctx);
    if (mask & LUMO_XFORM_ADD_ALPHA) lumo_set_opaque_alpha(ctx);
}

// Copies the header fields only and leaves rows empty for the caller to fill. Call it once the
// transforms have been applied to info, since rowbytes then sizes the row copies and buffers.
Image describe(lumo_infop info) {
    Image img;
    img.width = info->width;
    img.height = info->height;
    img.rowbytes = info->rowbytes;
    img.bit_depth = info->bit_depth;
    img.color_type = info->color_type;
    img.channels = info->channels;
    return img;
}

// Reads `file` one way or the other; false when the library raised an error.
bool read_image(const Bytes &file, int mask, bool whole, Image *out, std::string *error) {
    Reader r;
    // The context is given the address of this object, so it has to stay in scope until the last
    // read call.
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    bool ok;
    if (whole) {
        // The single call reads header, pixels and trailing chunks, and leaves the rows hanging
        // off r.info.
        ok = guarded(r.ctx, [&] { lumo_read_lumo(r.ctx, r.info, mask, nullptr); });
        if (ok) {
            *out = describe(r.info);
            // The library allocated these rows, so the record must be marked as their owner;
            // CallerRowsStayTheCallers checks the opposite case.
            EXPECT_TRUE(r.info->free_mask & LUMO_FREE_ROWS);
            EXPECT_TRUE(r.info->valid & LUMO_INFO_IDAT);
            // Copies each row's rowbytes bytes out, because the originals belong to r.info, which
            // does not outlive this function.
            for (lumo_uint_32 y = 0; y < out->height; ++y)
                out->rows.emplace_back(r.info->row_pointers[y],
                                       r.info->row_pointers[y] + out->rowbytes);
        }
    } else {
        Image &img = *out;
        lumo_bytepp rows = nullptr;
        // The stepwise read is split into two guarded calls because the row buffers can be sized
        // only after lumo_read_update_info has put the transformed rowbytes into info.
        ok = guarded(r.ctx, [&] {
            // Requested before lumo_read_info, unlike the other transforms, which wait until the
            // header is known.
            if (mask & LUMO_XFORM_INVERT_ALPHA) lumo_set_invert_alpha(r.ctx);
            lumo_read_info(r.ctx, r.info);
            request_step_by_step(r.ctx, r.info, mask);
            lumo_read_update_info(r.ctx, r.info);
        });
        if (ok) {
            img = describe(r.info);
            img.rows.assign(img.height, Bytes(img.rowbytes));
            std::vector<lumo_bytep> ptrs(img.height);
            // The pointers aim into the buffers of img.rows, so that vector must not be resized
            // before lumo_read_image has finished.
            for (lumo_uint_32 y = 0; y < img.height; ++y) ptrs[y] = img.rows[y].data();
            rows = ptrs.data();
            ok = guarded(r.ctx, [&] {
                lumo_read_image(r.ctx, rows);
                lumo_read_end(r.ctx, r.end_info);
            });
        }
    }
    // Callers that don't care about the message pass nullptr.
    if (error) *error = r.msg.error;
    return ok;
}

}  // namespace

TEST(WholeImageRead, MaskMatchesStepByStepRead) {
    struct Case {
        const char *file;
        int mask;
    } cases[] = {
        {"basn2c08.png", 0},
        {"basn3p02.png", LUMO_XFORM_EXPAND},
        {"basn2c08.png", LUMO_XFORM_EXPAND},  // RGB without tRNS: nothing to expand
        {"tbrn2c08.png", LUMO_XFORM_EXPAND},
        {"basn6a16.png", LUMO_XFORM_STRIP_16},
        {"basn0g01.png", LUMO_XFORM_PACKING},
        {"basn0g02.png", LUMO_XFORM_PACKING | LUMO_XFORM_PACKSWAP},
        {"cs3n2c16.png", LUMO_XFORM_SHIFT},  // with sBIT
        {"basn2c16.png", LUMO_XFORM_SHIFT},  // without sBIT: nothing requested
        {"basn2c16.png", LUMO_XFORM_SWAP_ENDIAN},
        {"basn6a08.png", LUMO_XFORM_BGR},
        {"basn6a08.png", LUMO_XFORM_INVERT_ALPHA},
        {"basn6a08.png", LUMO_XFORM_SWAP_ALPHA | LUMO_XFORM_STRIP_ALPHA},
        {"basn0g01.png", LUMO_XFORM_INVERT_MONO},
        {"basi3p04.png", LUMO_XFORM_EXPAND | LUMO_XFORM_BGR},
        {"basn0g08.png", LUMO_XFORM_GRAY_TO_RGB},
        {"basn4a16.png", LUMO_XFORM_GRAY_TO_RGB | LUMO_XFORM_SWAP_ENDIAN},
        {"basn0g04.png", LUMO_XFORM_ADD_ALPHA},  // below 8 bits: unchanged
        {"basn0g16.png", LUMO_XFORM_ADD_ALPHA | LUMO_XFORM_SWAP_ALPHA},
        {"tbrn2c08.png", LUMO_XFORM_EXPAND | LUMO_XFORM_ADD_ALPHA},  // tRNS is the alpha
        {"basn3p08.png", LUMO_XFORM_EXPAND | LUMO_XFORM_ADD_ALPHA | LUMO_XFORM_INVERT_ALPHA},
    };
    // Each case decodes the same bytes twice, once through the mask and once through the setters,
    // and requires the same layout and pixels.
    for (const auto &c : cases) {
        const Bytes file = read_file(data_path(std::string("pngsuite/") + c.file));
        Image whole, steps;
        std::string err;
        ASSERT_TRUE(read_image(file, c.mask, true, &whole, &err)) << c.file << ": " << err;
        ASSERT_TRUE(read_image(file, c.mask, false, &steps, &err)) << c.file << ": " << err;
        const std::string label = std::string(c.file) + " mask " + std::to_string(c.mask);
        EXPECT_EQ(whole.color_type, steps.color_type) << label;
        EXPECT_EQ(whole.bit_depth, steps.bit_depth) << label;
        EXPECT_EQ(whole.rowbytes, steps.rowbytes) << label;
        // Comparing the nested vectors also compares the number of rows and the length of each, so
        // a difference in height shows up here.
        EXPECT_EQ(whole.rows, steps.rows) << label;
    }
}

// The opaque alpha is all ones at the image's depth, comes after the colour
// samples, is named in the colour type, and is inverted like any alpha.
TEST(WholeImageRead, AddAlphaIsOpaqueAtEitherDepth) {
    // colour_bytes and alpha_bytes are per pixel in the output: 16-bit RGB has 3 samples of 2
    // bytes, giving 6, plus 2 for alpha.
    struct Case {
        const char *file;
        int mask;
        int color_type;
        size_t colour_bytes, alpha_bytes;
        lumo_byte alpha;
    } cases[] = {
        {"basn0g08.png", LUMO_XFORM_ADD_ALPHA, LUMO_COLOR_TYPE_GRAY_ALPHA, 1, 1, 0xff},
        {"basn0g16.png", LUMO_XFORM_ADD_ALPHA, LUMO_COLOR_TYPE_GRAY_ALPHA, 2, 2, 0xff},
        {"basn2c16.png", LUMO_XFORM_ADD_ALPHA, LUMO_COLOR_TYPE_RGB_ALPHA, 6, 2, 0xff},
        {"basn3p08.png", LUMO_XFORM_EXPAND | LUMO_XFORM_ADD_ALPHA, LUMO_COLOR_TYPE_RGB_ALPHA, 3, 1,
         0xff},
        {"basn2c08.png", LUMO_XFORM_ADD_ALPHA | LUMO_XFORM_INVERT_ALPHA, LUMO_COLOR_TYPE_RGB_ALPHA,
         3, 1, 0x00},
    };
    for (const auto &c : cases) {
        const Bytes file = read_file(data_path(std::string("pngsuite/") + c.file));
        Image img, plain;
        std::string err;
        ASSERT_TRUE(read_image(file, c.mask, true, &img, &err)) << c.file << ": " << err;
        // The reference image keeps only the EXPAND bit of the mask. The palette file thus becomes
        // RGB in both reads, and the two differ only by the added alpha and its inversion.
        ASSERT_TRUE(read_image(file, c.mask & LUMO_XFORM_EXPAND, true, &plain, &err)) << c.file;
        EXPECT_EQ(img.color_type, c.color_type) << c.file;
        const size_t pixel = c.colour_bytes + c.alpha_bytes;
        // Fatal on mismatch, because the loops below index by this pixel size. For 16-bit RGB it
        // is 6 + 2 = 8, so a row 32 pixels wide must take 256 bytes.
        ASSERT_EQ(img.rowbytes, img.width * pixel) << c.file;
        for (lumo_uint_32 y = 0; y < img.height; ++y)
            for (lumo_uint_32 x = 0; x < img.width; ++x) {
                // The two images advance by different strides: with 16-bit RGB, pixel 1 starts at
                // byte 8 here but at byte 6 in plain.
                const lumo_byte *px = img.rows[y].data() + x * pixel;
                const lumo_byte *colour = plain.rows[y].data() + x * c.colour_bytes;
                ASSERT_TRUE(std::equal(px, px + c.colour_bytes, colour)) << c.file;
                // A 16-bit alpha is checked byte by byte; both halves are 0xff, so byte order does
                // not matter.
                for (size_t k = 0; k < c.alpha_bytes; ++k)
                    ASSERT_EQ(px[c.colour_bytes + k], c.alpha) << c.file << " at " << x;
            }
    }
}

TEST(WholeImageRead, PackingGivesOnePixelPerByte) {
    const Bytes file = read_file(data_path("pngsuite/basn0g01.png"));
    Image packed, unpacked;
    ASSERT_TRUE(read_image(file, 0, true, &packed, nullptr));
    // LUMO_XFORM_PACKING spreads the samples out, so the image read with it is the unpacked one,
    // and mask 0 leaves eight pixels in a byte.
    ASSERT_TRUE(read_image(file, LUMO_XFORM_PACKING, true, &unpacked, nullptr));
    // Rounds up to whole bytes: 32 pixels need 4 bytes, 33 would need 5.
    EXPECT_EQ(packed.rowbytes, (packed.width + 7) / 8);
    EXPECT_EQ(unpacked.rowbytes, unpacked.width);
    // The leftmost pixel sits in the highest bit. For x = 10 that is byte 1 shifted right by 5.
    for (lumo_uint_32 x = 0; x < packed.width; ++x)
        EXPECT_EQ((packed.rows[0][x / 8] >> (7 - x % 8)) & 1, unpacked.rows[0][x]);
}

TEST(WholeImageRead, CallerRowsStayTheCallers) {
    const Bytes file = read_file(data_path("pngsuite/basn0g08.png"));
    Reader r;
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    // Sized for a 32 by 32 image at one byte per pixel, and filled with 0xEE so that a row left
    // unwritten can be recognised. Locals are destroyed in reverse order, so these buffers are
    // already gone when r is destroyed.
    std::vector<Bytes> rows(32, Bytes(32, 0xEE));
    std::vector<lumo_bytep> ptrs;
    for (auto &row : rows) ptrs.push_back(row.data());
    // Must come before the read, so that lumo_read_lumo finds rows in the record and decodes into
    // them.
    lumo_set_rows(r.ctx, r.info, ptrs.data());
    ASSERT_TRUE(guarded(r.ctx, [&] { lumo_read_lumo(r.ctx, r.info, 0, nullptr); }))
        << r.msg.error;
    // Compares the array address itself: the record must still point to the caller's array, not to
    // a replacement.
    EXPECT_EQ(r.info->row_pointers, ptrs.data());
    EXPECT_FALSE(r.info->free_mask & LUMO_FREE_ROWS);
    EXPECT_TRUE(r.info->valid & LUMO_INFO_IDAT);
    EXPECT_NE(rows[5], Bytes(32, 0xEE));  // the image went into the caller's rows
    // Destroying the record (at the end of the test) must leave them alone;
    // the sanitizer build would see a double free otherwise.
}

namespace {

// The metadata a round trip must keep.
std::string chunk_summary(lumo_structp ctx, lumo_infop info) {
    // Flattens the metadata into one string, so that a single comparison covers it and a failure
    // prints both sides.
    std::string s;
    char buf[160];
    // The IDAT bit is masked out because it tells whether pixels are present, not which metadata
    // is. The other valid bits stay in, so a chunk lost or gained shows even if its contents are
    // not listed below.
    std::snprintf(buf, sizeof buf, "IHDR %u %u %d %d %d valid %x\n", info->width, info->height,
                  info->bit_depth, info->color_type, info->interlace_type,
                  info->valid & ~LUMO_INFO_IDAT);
    s += buf;
    lumo_color *pal;
    int n;
    // The explicit length of 3 bytes per entry keeps zero bytes in the palette from cutting the
    // string short.
    if (lumo_get_PLTE(ctx, info, &pal, &n)) s += "PLTE " + std::string((char *)pal, n * 3) + "\n";
    lumo_byte *trans;
    lumo_color_16 *tc;
    if (lumo_get_tRNS(ctx, info, &trans, &n, &tc)) {
        // trans may be null, when transparency is given as a colour in tc and not as a table, so
        // its bytes are appended only if present.
        s += "tRNS " + std::to_string(n) + " " + std::to_string(tc->gray) + " " +
             std::to_string(tc->red) + (trans ? std::string((char *)trans, n) : "") + "\n";
    }
    lumo_fixed_point g;
    if (lumo_get_gAMA_fixed(ctx, info, &g)) s += "gAMA " + std::to_string(g) + "\n";
    lumo_text *text;
    // Starts at zero so the loop is skipped if the call reports no text.
    int nt = 0;
    lumo_get_text(ctx, info, &text, &nt);
    for (int i = 0; i < nt; ++i) s += std::string("text ") + text[i].key + "=" + text[i].text + "\n";
    return s;
}

}  // namespace

TEST(WholeImage, ReadThenWriteReproducesEveryValidPngSuiteImage) {
    const auto files = pngsuite_files(false);
    // An empty or truncated file list would let the loop pass without testing much, so a minimum
    // count is required first.
    ASSERT_GT(files.size(), 100u);
    for (const auto &path : files) {
        SCOPED_TRACE(path);
        const Bytes file = read_file(path);
        Reader r;
        MemoryInput in{file};
        use_memory_input(r.ctx, &in);
        ASSERT_TRUE(guarded(r.ctx, [&] { lumo_read_lumo(r.ctx, r.info, 0, nullptr); }))
            << r.msg.error;

        Writer w;
        MemoryOutput out;
        use_memory_output(w.ctx, &out);
        // The record filled by the reader is handed straight to the writer's context, so r has to
        // stay alive until the write is done.
        ASSERT_TRUE(guarded(w.ctx, [&] { lumo_write_lumo(w.ctx, r.info, 0, nullptr); }))
            << w.msg.error;

        Reader back;
        MemoryInput in2{out.data};
        use_memory_input(back.ctx, &in2);
        ASSERT_TRUE(guarded(back.ctx, [&] { lumo_read_lumo(back.ctx, back.info, 0, nullptr); }))
            << back.msg.error;
        EXPECT_EQ(chunk_summary(r.ctx, r.info), chunk_summary(back.ctx, back.info));
        // Fatal on mismatch, since the memcmp below reads r's rowbytes from both images.
        ASSERT_EQ(back.info->rowbytes, r.info->rowbytes);
        for (lumo_uint_32 y = 0; y < r.info->height; ++y)
            ASSERT_EQ(std::memcmp(r.info->row_pointers[y], back.info->row_pointers[y],
                                  r.info->rowbytes),
                      0)
                << "row " << y;
    }
}

TEST(WholeImageWrite, RecordWithoutRowsEndsInNoIdatError) {
    Writer w;
    MemoryOutput out;
    use_memory_output(w.ctx, &out);
    lumo_set_IHDR(w.ctx, w.info, 4, 4, 8, LUMO_COLOR_TYPE_GRAY, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    // Only the header was set, so the write has no pixel data to emit and must fail with an error
    // instead of finishing a file without an image.
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_write_lumo(w.ctx, w.info, 0, nullptr); }));
    EXPECT_EQ(w.msg.error, "No IDATs written into file");
}

TEST(WholeImageWrite, StripFillerDropsTheFirstByteOfEachPixel) {
    Writer w;
    MemoryOutput out;
    use_memory_output(w.ctx, &out);
    lumo_set_IHDR(w.ctx, w.info, 2, 1, 8, LUMO_COLOR_TYPE_RGB, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    // Two pixels of 4 bytes, filler first, though the header declares RGB with 3 samples. The
    // strip turns these 8 bytes into the 6 the file format expects.
    Bytes row = {0xAA, 1, 2, 3, 0xBB, 4, 5, 6};
    lumo_bytep rows[1] = {row.data()};
    lumo_set_rows(w.ctx, w.info, rows);
    ASSERT_TRUE(guarded(w.ctx, [&] {
        lumo_write_lumo(w.ctx, w.info, LUMO_XFORM_STRIP_FILLER, nullptr);
    })) << w.msg.error;
    Image img;
    // Reading back with mask 0 shows the bytes as stored in the file.
    ASSERT_TRUE(read_image(out.data, 0, true, &img, nullptr));
    EXPECT_EQ(img.rows[0], (Bytes{1, 2, 3, 4, 5, 6}));
}

namespace {

// Counts requested bytes, without the size header that peak_malloc adds: live is what is held now,
// peak the highest live has reached.
struct PeakCounter {
    size_t live = 0, peak = 0;
};

void *peak_malloc(lumo_structp ctx, lumo_uint_32 size) {
    auto *c = static_cast<PeakCounter *>(lumo_get_mem_ptr(ctx));
    // Puts the size in front of the block so peak_free can subtract it later. With an 8-byte
    // size_t, a request for 100 bytes allocates 108, counts 100 and returns the address 8 bytes
    // in.
    auto *block = static_cast<size_t *>(std::malloc(size + sizeof(size_t)));
    // A failed allocation leaves both counters untouched.
    if (!block) return nullptr;
    *block = size;
    c->live += size;
    c->peak = std::max(c->peak, c->live);
    return block + 1;
}

void peak_free(lumo_structp ctx, void *p) {
    // Steps back to the stored size, so p must be a pointer that peak_malloc returned.
    auto *block = static_cast<size_t *>(p) - 1;
    static_cast<PeakCounter *>(lumo_get_mem_ptr(ctx))->live -= *block;
    std::free(block);
}

// Leaves the failing library call by jumping to the point last saved in ctx->jmpbuf, so that point
// must still be active when an error is raised.
void record_error(lumo_structp ctx, const char *) { longjmp(ctx->jmpbuf, 1); }

}  // namespace

TEST(WholeImageRead, ForgedHeightCostsOnlyTheRowsItsDataFills) {
    // 1,000,000 rows of 1,000,000 gray pixels, within the default limits,
    // followed by the data of three rows.
    for (int interlace : {0, 1}) {
        const lumo_uint_32 side = 1000000;
        Bytes rows;
        for (int y = 0; y < 3; ++y) {
            rows.push_back(0);
            // Each row is filter byte 0 and then a million bytes of value y. Interlaced, a
            // first-pass row is only 125,001 bytes, so later filter bytes are taken from these
            // pixel values; 0, 1 and 2 are all valid PNG filter types.
            rows.insert(rows.end(), side, uint8_t(y));
        }
        const Bytes file = PngBuilder().ihdr(side, side, 8, 0, interlace).idat(rows).iend().bytes();
        // Declared before the context and passed as its memory pointer, since every allocation and
        // release updates it.
        PeakCounter count;
        lumo_structp ctx = lumo_create_read_struct_2(LUMO_LIBLUMO_VER_STRING, nullptr, record_error,
                                                     nullptr, &count, peak_malloc, peak_free);
        lumo_infop info = lumo_create_info_struct(ctx);
        MemoryInput in{file};
        use_memory_input(ctx, &in);
        // The read must fail, because the data ends long before the declared height is reached.
        EXPECT_FALSE(guarded(ctx, [&] { lumo_read_lumo(ctx, info, 0, nullptr); }));
        lumo_destroy_read_struct(&ctx, &info, nullptr);
        // Checked after the destroy call: rows allocated before the error jump must have been
        // released as well.
        EXPECT_EQ(count.live, 0u);
        // The row-pointer array (8 MB) and the 1 MB rows the data reached,
        // not a terabyte.  Interlaced, the first pass's rows are an eighth
        // as wide, so the same data reaches eight times as many rows.
        const size_t bound = interlace ? size_t(48) << 20 : size_t(24) << 20;
        EXPECT_LT(count.peak, bound) << "interlace " << interlace;
    }
}
