// test_interlace.cpp -- widening pass rows and merging them under column masks, every pixel depth
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "read/read.h"
#include "support/guard.h"
#include "support/internal.h"
#include "support/pixels.h"

using namespace lumo_test;
using lumo::detail::lumo_combine_row;
using lumo::detail::lumo_do_read_interlace;

namespace {

// A read context with a row buffer for an image of `width` pixels at up to
// 64 bits, the way row set-up sizes it, and row_info describing a pass row.
struct RowCtx {
    Reader r;
    explicit RowCtx(lumo_uint_32 width) {
        lumo_structp ctx = r.ctx;
        ctx->width = width;
        const lumo_uint_32 size = ((width + 7) & ~7u) * 8 + 8 + 1;
        ctx->row_buf = static_cast<lumo_bytep>(lumo_malloc(ctx, size));
        std::memset(ctx->row_buf, 0xEE, size);
        lumo_test::read_state(ctx).row_buf_size = size;
    }
    void set_row(const Bytes &pixels, lumo_uint_32 w, unsigned depth, int pass, bool swap) {
        lumo_structp ctx = r.ctx;
        std::memcpy(ctx->row_buf + 1, pixels.data(), pixels.size());
        ctx->row_info.width = w;
        ctx->row_info.pixel_depth = lumo_byte(depth);
        ctx->row_info.rowbytes = lumo_uint_32(row_bytes(w, depth));
        ctx->pass = lumo_byte(pass);
        ctx->transformations = swap ? LUMO_TR_PACKSWAP : 0;
    }
    void widen() {
        lumo_structp ctx = r.ctx;
        ASSERT_TRUE(guarded(ctx, [&] { lumo_do_read_interlace(ctx); })) << r.msg.error;
    }
    void combine(Bytes &dst, int mask) {
        lumo_structp ctx = r.ctx;
        ASSERT_TRUE(guarded(ctx, [&] { lumo_combine_row(ctx, dst.data(), mask); })) << r.msg.error;
    }
    const lumo_byte *row() const { return r.ctx->row_buf + 1; }
};

const unsigned all_depths[] = {1, 2, 4, 8, 16, 24, 32, 48, 64};

uint64_t pixel_max(unsigned depth) { return depth >= 64 ? ~0ull : (1ull << depth) - 1; }

}  // namespace

// Widening against the definition: pixel i * s + k of the result is pass
// pixel i, for every depth, pass and pixel order, on widths that leave a
// partial byte and a partial group.
TEST(ReadInterlace, WidenMatchesDefinition) {
    for (unsigned depth : all_depths)
        for (int swap = 0; swap < 2; ++swap)
            for (int pass = 0; pass < 6; ++pass) {
                const lumo_uint_32 width = 29;
                const lumo_uint_32 w = lumo_uint_32(pass_cols(width, pass));
                RowCtx c(width);
                Bytes src = pattern_bytes(row_bytes(w, depth), depth + 17 * pass + swap);
                c.set_row(src, w, depth, pass, swap != 0);
                c.widen();
                const unsigned s = unsigned(lumo_pass_inc[pass]);
                ASSERT_EQ(c.r.ctx->row_info.width, w * s);
                ASSERT_EQ(c.r.ctx->row_info.rowbytes, row_bytes(w * s, depth));
                for (size_t x = 0; x < size_t(w) * s; ++x)
                    ASSERT_EQ(get_pixel(c.row(), x, depth, swap),
                              get_pixel(src.data(), x / s, depth, swap))
                        << "depth " << depth << " pass " << pass << " swap " << swap << " x " << x;
            }
}

// Merging against the definition: the columns of the mask come from the
// row, every other pixel keeps its old value, and the bits past the last
// pixel of a packed row are cleared.
TEST(ReadInterlace, CombineMatchesDefinition) {
    const int masks[] = {0x80, 0x08, 0x88, 0x22, 0xAA, 0x55, 0x0F, 0x33, 0x01};
    for (unsigned depth : all_depths)
        for (int swap = 0; swap < 2; ++swap)
            for (lumo_uint_32 width : {1u, 5u, 8u, 13u}) {
                for (int mask : masks) {
                    RowCtx c(width);
                    const size_t n = row_bytes(width, depth);
                    Bytes src = pattern_bytes(n, depth * 3 + width);
                    c.set_row(src, width, depth, 6, swap != 0);
                    const Bytes before = pattern_bytes(n, depth * 7 + width + 1);
                    Bytes dst = before;
                    c.combine(dst, mask);
                    Bytes expect = before;
                    for (size_t x = 0; x < width; ++x)
                        if (mask & (0x80 >> (x % 8)))
                            set_pixel(expect.data(), x, depth,
                                      get_pixel(src.data(), x, depth, swap), swap);
                    if (depth < 8)
                        for (size_t x = width; x < n * 8 / depth; ++x)
                            set_pixel(expect.data(), x, depth, 0, swap);
                    ASSERT_EQ(dst, expect) << "depth " << depth << " swap " << swap << " width "
                                           << width << " mask " << mask;
                }
            }
}

// The whole round: every pass row widened and merged with its pass mask
// rebuilds the image row; with the display masks every pass leaves each
// pixel equal to the pixel of the pass that stands for its block.
TEST(ReadInterlace, PassesRebuildTheRow) {
    for (unsigned depth : all_depths)
        for (int swap = 0; swap < 2; ++swap) {
            const lumo_uint_32 width = 21;
            RowCtx c(width);
            Bytes image(row_bytes(width, depth));
            const Bytes noise = pattern_bytes(width * 8, depth);
            for (size_t x = 0; x < width; ++x)
                set_pixel(image.data(), x, depth, noise[x * 8] & pixel_max(depth), swap);
            Bytes row(image.size(), 0), display(image.size(), 0);
            for (int pass = 0; pass < 7; ++pass) {
                const lumo_uint_32 w = lumo_uint_32(pass_cols(width, pass));
                if (w == 0) continue;
                Bytes sub(row_bytes(w, depth), 0);
                for (size_t i = 0; i < w; ++i)
                    set_pixel(
                        sub.data(), i, depth,
                        get_pixel(image.data(), lumo_pass_start[pass] + i * lumo_pass_inc[pass],
                                  depth, swap),
                        swap);
                c.set_row(sub, w, depth, pass, swap != 0);
                if (pass <= 5) c.widen();
                c.combine(display, lumo_pass_dsp_mask[pass]);
                c.combine(row, lumo_pass_mask[pass]);
                // Display pixel x shows the latest pass pixel at or left of it
                // within its block of this pass's step.
                const size_t s = size_t(lumo_pass_inc[pass]);
                for (size_t x = 0; x < width; ++x) {
                    if (!(lumo_pass_dsp_mask[pass] & (0x80 >> (x % 8)))) continue;
                    const size_t src_x = size_t(lumo_pass_start[pass]) + (x / s) * s;
                    ASSERT_EQ(get_pixel(display.data(), x, depth, swap),
                              get_pixel(image.data(), src_x, depth, swap))
                        << "depth " << depth << " pass " << pass << " x " << x;
                }
            }
            EXPECT_EQ(row, image) << "depth " << depth << " swap " << swap;
        }
}

TEST(ReadInterlace, OneBitPassZeroRowBecomesBlocksOfEight) {
    for (int swap = 0; swap < 2; ++swap) {
        RowCtx c(24);
        c.set_row({uint8_t(swap ? 0x05 : 0xA0)}, 3, 1, 0, swap != 0);
        c.widen();
        const Bytes expect = {0xFF, 0x00, 0xFF};  // a byte of equal bits is its own mirror
        EXPECT_EQ(Bytes(c.row(), c.row() + 3), expect);
        EXPECT_EQ(c.r.ctx->row_info.width, 24u);
    }
}

TEST(ReadInterlace, SixtyFourBitPixelsDuplicatedInPassFive) {
    RowCtx c(4);
    Bytes src = pattern_bytes(16, 5);
    c.set_row(src, 2, 64, 5, false);
    c.widen();
    const lumo_byte *r = c.row();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, std::memcmp(r + i * 8, src.data() + (i / 2) * 8, 8)) << i;
}

TEST(ReadInterlace, FullMaskCopiesImageWidthAtCurrentDepth) {
    RowCtx c(5);
    c.set_row({0x12, 0x34, 0x56}, 5, 4, 6, false);
    Bytes dst = {0, 0, 0, 0x77};
    c.combine(dst, 0xFF);
    EXPECT_EQ(dst, (Bytes{0x12, 0x34, 0x56, 0x77}));  // 3 bytes, no more
}

// A pass-3 row of 2-bit pixels touches only columns 2 and 6 of each group.
TEST(ReadInterlace, TwoBitMaskChangesOnlyItsPixels) {
    RowCtx c(8);
    c.set_row({0xFF, 0xFF}, 8, 2, 6, false);
    Bytes dst = {0x00, 0x00};
    c.combine(dst, 0x22);
    EXPECT_EQ(dst, (Bytes{0x0C, 0x0C}));
}

// Pass 6 has step 1: nothing to widen.
TEST(ReadInterlace, PassSixIsNotWidened) {
    RowCtx c(3);
    c.set_row({1, 2, 3}, 3, 8, 6, false);
    c.widen();
    EXPECT_EQ(c.r.ctx->row_info.width, 3u);
    EXPECT_EQ(Bytes(c.row(), c.row() + 3), (Bytes{1, 2, 3}));
}
