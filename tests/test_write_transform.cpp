// test_write_transform.cpp -- the write-side sequence, packing and significant-bit scaling
#include "support/guard.h"
#include "transform/transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace lumo::detail;
using Bytes = std::vector<uint8_t>;

// Builds a record whose fields agree with each other, which spares the tests from working out
// pixel_depth and rowbytes by hand.
lumo_row_info row_info(uint32_t width, unsigned ct, unsigned depth, unsigned channels) {
    lumo_row_info ri{};
    ri.width = width;
    ri.color_type = uint8_t(ct);
    ri.bit_depth = uint8_t(depth);
    ri.channels = uint8_t(channels);
    ri.pixel_depth = uint8_t(depth * channels);
    // Bits are rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, so 2 bytes. The product
    // is taken in 64 bits because width * pixel_depth can exceed 32.
    ri.rowbytes = uint32_t((uint64_t(width) * ri.pixel_depth + 7) / 8);
    return ri;
}

// Scalar packing: pixel i lands at bit i * depth from the top of the row.
Bytes ref_pack(const Bytes &px, unsigned depth) {
    Bytes out((px.size() * depth + 7) / 8, 0);
    for (size_t i = 0; i < px.size(); ++i) {
        // Depth 1 asks whether the byte is non-zero, while 2 and 4 keep the low bits. A 4 is thus
        // 1 at depth 1 and 0 at depth 2.
        const unsigned v = depth == 1 ? (px[i] != 0) : (px[i] & ((1u << depth) - 1));
        // The shift counts down from the high end of the byte. At depth 2, pixel 1 is shifted by 8
        // - 2 - 2 = 4 and pixel 3 by 0. The OR relies on out starting as zeros.
        out[i * depth / 8] |= uint8_t(v << (8 - depth - (i * depth) % 8));
    }
    return out;
}

// Scalar scaling of one sample of `sig` significant bits (v < 2^sig): output
// bit k from the top is bit (k mod sig) from the top of the significant bits.
unsigned ref_scale(unsigned v, unsigned sig, unsigned depth) {
    unsigned out = 0;
    for (unsigned k = 0; k < depth; ++k) {
        // Repeats the significant bits until the depth is filled. For v = 0x10 with 5 bits the
        // pattern 10000 is followed by its own start 100, giving 10000100 = 0x84.
        const unsigned bit = (v >> (sig - 1 - k % sig)) & 1;
        out |= bit << (depth - 1 - k);
    }
    return out;
}

TEST(WritePack, ByteCases) {
    // In the 2-bit case 3, 0, 1, 2 become 11 00 01 10 = 0xC6, and the fifth pixel opens a second
    // byte, 11 followed by zeros = 0xC0.
    struct Case {
        unsigned depth;
        Bytes in, out;
    } cases[] = {
        {1, {0, 5, 0, 255, 1, 0, 0, 0, 1}, {0x58, 0x80}},  // any non-zero byte is a 1
        {2, {3, 0, 1, 2, 3}, {0xC6, 0xC0}},
        {4, {0x1F, 0x02, 0x03}, {0xF2, 0x30}},  // only the low nibble counts
    };
    for (const Case &c : cases) {
        Bytes row = c.in;
        lumo_row_info ri = row_info(uint32_t(row.size()), 0, 8, 1);
        lumo_do_pack(&ri, row.data(), c.depth);
        // Packing works in place and shortens rowbytes, so the comparison stops there. Bytes
        // beyond it are left over from the unpacked row.
        EXPECT_EQ(Bytes(row.begin(), row.begin() + ri.rowbytes), c.out) << "depth " << c.depth;
        EXPECT_EQ(ri.bit_depth, c.depth);
        EXPECT_EQ(ri.pixel_depth, c.depth);
    }
}

TEST(WritePack, MatchesReferenceAndLeavesOtherTargetsAlone) {
    // The seed is fixed, so a failing case comes back with the same bytes.
    std::mt19937 rng(99);
    for (unsigned depth : {1u, 2u, 4u})
        for (uint32_t w : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 31u}) {
            Bytes px(w);
            for (auto &b : px) b = uint8_t(rng());
            Bytes row = px;
            // Keeps one byte in the buffer at width 0, so that data() points to real storage. The
            // record still says 0 pixels.
            row.resize(std::max<size_t>(w, 1));
            lumo_row_info ri = row_info(w, 0, 8, 1);
            lumo_do_pack(&ri, row.data(), depth);
            EXPECT_EQ(Bytes(row.begin(), row.begin() + ri.rowbytes), ref_pack(px, depth));
        }
    // Targets 8 and 16 are not packing: the record must not announce a
    // row longer than the one held.
    for (unsigned target : {8u, 16u}) {
        Bytes row = {1, 2, 3};
        lumo_row_info ri = row_info(3, 0, 8, 1);
        lumo_do_pack(&ri, row.data(), target);
        EXPECT_EQ(ri.rowbytes, 3u);
        EXPECT_EQ(ri.bit_depth, 8);
        EXPECT_EQ(row, (Bytes{1, 2, 3}));
    }
}

TEST(WriteShift, ByteCases) {
    struct Case {
        unsigned ct, depth, channels;
        // The counts stand in the order red, green, blue, gray, alpha: the gray cases fill the
        // fourth and the RGBA case the first three and the fifth. In the 2-bit gray case one
        // significant bit is spread over both, so 01 00 01 01 becomes 11 00 11 11 = 0xCF.
        lumo_color_8 sig;
        Bytes in, out;
    } cases[] = {
        {0, 8, 1, {0, 0, 0, 5, 0}, {0x1F, 0x10}, {0xFF, 0x84}},
        {0, 2, 1, {0, 0, 0, 1, 0}, {0x45}, {0xCF}},  // pixels 1 0 1 1
        {0, 4, 1, {0, 0, 0, 3, 0}, {0x73}, {0xF6}},  // pixels 7 and 3
        {0, 16, 1, {0, 0, 0, 12, 0}, {0x0F, 0xFF}, {0xFF, 0xFF}},
        {2, 8, 3, {5, 6, 5, 0, 0}, {0x1F, 0x3F, 0x10}, {0xFF, 0xFF, 0x84}},
        // A count of 0 or above the depth leaves that channel whole.
        {6, 8, 4, {0, 9, 4, 0, 4}, {0x12, 0x34, 0x0A, 0x05}, {0x12, 0x34, 0xAA, 0x55}},
        {0, 8, 1, {0, 0, 0, 0, 0}, {0x1F}, {0x1F}},
        {0, 4, 1, {0, 0, 0, 200, 0}, {0x73}, {0x73}},
        {3, 8, 1, {1, 1, 1, 1, 1}, {0x01}, {0x01}},  // palette rows are never scaled
    };
    for (const Case &c : cases) {
        Bytes row = c.in;
        // The width follows from the byte count, so a case must hold whole pixels: 4 bytes of RGBA
        // are one pixel, one byte of 4-bit gray is two.
        lumo_row_info ri = row_info(uint32_t(row.size() * 8 / (c.depth * c.channels)), c.ct, c.depth,
                                    c.channels);
        lumo_do_shift(&ri, row.data(), &c.sig);
        EXPECT_EQ(row, c.out) << "ct " << c.ct << " depth " << c.depth;
    }
}

TEST(WriteShift, MatchesReference) {
    std::mt19937 rng(5);
    for (unsigned depth : {2u, 4u, 8u, 16u})
        for (unsigned sig = 1; sig <= depth; ++sig) {
            // 24 samples end on a byte boundary at each of the tested depths, 6 bytes at depth 2,
            // so there are no unused bits to account for.
            const unsigned count = 24;
            std::vector<unsigned> v(count);
            // Keeps v below 2^sig, which ref_scale requires. The sample sits in the low bits,
            // where the scaling expects it.
            for (auto &x : v) x = rng() % (1u << sig);
            Bytes row((count * depth + 7) / 8, 0);
            for (unsigned i = 0; i < count; ++i) {
                if (depth == 16) {
                    // 16-bit samples are stored high byte first, as PNG has them.
                    row[2 * i] = uint8_t(v[i] >> 8);
                    row[2 * i + 1] = uint8_t(v[i]);
                } else {
                    row[i * depth / 8] |= uint8_t(v[i] << (8 - depth - (i * depth) % 8));
                }
            }
            lumo_row_info ri = row_info(count, 0, depth, 1);
            const lumo_color_8 s{0, 0, 0, uint8_t(sig), 0};
            lumo_do_shift(&ri, row.data(), &s);
            for (unsigned i = 0; i < count; ++i) {
                const unsigned got = depth == 16 ? (row[2 * i] << 8) | row[2 * i + 1]
                                                 : (row[i * depth / 8] >> (8 - depth - (i * depth) % 8)) &
                                                       ((1u << depth) - 1);
                // When sig equals depth the reference returns v itself, so full-depth samples must
                // come through unchanged.
                ASSERT_EQ(got, ref_scale(v[i], sig, depth)) << "depth " << depth << " sig " << sig;
            }
        }
}

// The sequence runs on the context's row buffer; the tests lend it one and
// take it back before the context is destroyed.
struct Pipeline : ::testing::Test {
    lumo_test::Writer w;
    Bytes buf;
    Bytes run(const Bytes &row, lumo_row_info ri) {
        // The pixels start at byte 1, since the writer's row buffer keeps byte 0 for the filter
        // type.
        buf.assign(row.size() + 1, 0);
        std::copy(row.begin(), row.end(), buf.begin() + 1);
        w.ctx->row_buf = buf.data();
        w.ctx->row_info = ri;
        lumo_do_write_transformations(w.ctx);
        // buf belongs to the fixture's vector. Left in the context, the pointer would be freed a
        // second time when the context is destroyed.
        w.ctx->row_buf = nullptr;
        // The transformations may shorten the row, so the length comes from the updated record and
        // not from the input.
        return Bytes(buf.begin() + 1, buf.begin() + 1 + w.ctx->row_info.rowbytes);
    }
    // Sets the file's pixel layout directly, without writing a header. The record given to run
    // describes the caller's layout, which may be wider.
    void header(unsigned ct, unsigned depth) {
        w.ctx->color_type = uint8_t(ct);
        w.ctx->bit_depth = uint8_t(depth);
    }
};

TEST_F(Pipeline, AlphaFirstAndInvertedComesOutLastAndStraight) {
    ASSERT_NE(w.ctx, nullptr);
    header(6, 8);
    lumo_set_swap_alpha(w.ctx);
    lumo_set_invert_alpha(w.ctx);
    // Alpha moves from first to last and is inverted: 0xFF - 0x10 = 0xEF. The second pixel turns
    // 0xF0 into 0x0F.
    EXPECT_EQ(run({0x10, 1, 2, 3, 0xF0, 4, 5, 6}, row_info(2, 6, 8, 4)),
              (Bytes{1, 2, 3, 0xEF, 4, 5, 6, 0x0F}));
    header(4, 16);
    // The requests stay on the context, so the new layout goes through the same steps. The 16-bit
    // alpha 0x0001 is inverted as a whole to 0xFFFE and follows the gray sample.
    EXPECT_EQ(run({0x00, 0x01, 0xAA, 0xBB}, row_info(1, 4, 16, 2)), (Bytes{0xAA, 0xBB, 0xFF, 0xFE}));
}

TEST_F(Pipeline, FillerFirstBgrBecomesRgb) {
    ASSERT_NE(w.ctx, nullptr);
    header(2, 8);
    lumo_set_filler(w.ctx, 0, LUMO_FILLER_BEFORE);
    lumo_set_bgr(w.ctx);
    // The filler request widens the caller's layout to 4 channels while the file keeps 3.
    EXPECT_EQ(w.ctx->user_channels, 4);
    // Each input pixel is filler, blue, green, red. The 0xEE is dropped and the rest reversed, so
    // 3, 2, 1 leaves as 1, 2, 3.
    const Bytes out = run({0xEE, 3, 2, 1, 0xEE, 6, 5, 4}, row_info(2, 2, 8, 4));
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6}));
    // The record has to follow the pixels: with the filler gone it must describe 3 channels and 24
    // bits.
    EXPECT_EQ(w.ctx->row_info.channels, 3);
    EXPECT_EQ(w.ctx->row_info.pixel_depth, 24);
}

TEST_F(Pipeline, PackswapWithPackingWritesWhatPackingAlone) {
    ASSERT_NE(w.ctx, nullptr);
    header(0, 2);
    lumo_set_packing(w.ctx);
    // With packing the caller gives a byte per pixel, so there is no order of pixels within a byte
    // for packswap to undo.
    EXPECT_EQ(w.ctx->user_bit_depth, 8);
    const Bytes caller = {3, 0, 1, 2, 3};
    const Bytes alone = run(caller, row_info(5, 0, 8, 1));
    lumo_set_packswap(w.ctx);
    // If the swap were still applied, the packed bytes would come out with their pixels reversed,
    // and 0xC6 would read 0x93.
    EXPECT_EQ(run(caller, row_info(5, 0, 8, 1)), alone);
    EXPECT_EQ(alone, (Bytes{0xC6, 0xC0}));
}

TEST_F(Pipeline, SwapPrecedesShiftAndMonoSeesPackedRow) {
    ASSERT_NE(w.ctx, nullptr);
    header(0, 16);
    lumo_set_swap(w.ctx);
    const lumo_color_8 sig{0, 0, 0, 12, 0};
    lumo_set_shift(w.ctx, &sig);
    // Little-endian 0x0FFF with 12 significant bits: swapped, then scaled.
    EXPECT_EQ(run({0xFF, 0x0F}, row_info(1, 0, 16, 1)), (Bytes{0xFF, 0xFF}));

    // A second context is used because the first still carries the swap and shift requests.
    lumo_test::Writer m;
    ASSERT_NE(m.ctx, nullptr);
    m.ctx->color_type = LUMO_COLOR_TYPE_GRAY;
    m.ctx->bit_depth = 1;
    lumo_set_packing(m.ctx);
    lumo_set_invert_mono(m.ctx);
    Bytes row = {0, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    Bytes b(row.size() + 1, 0);
    std::copy(row.begin(), row.end(), b.begin() + 1);
    m.ctx->row_buf = b.data();
    m.ctx->row_info = row_info(10, 0, 8, 1);
    lumo_do_write_transformations(m.ctx);
    m.ctx->row_buf = nullptr;
    // The order shows in the result. Ten pixels pack to 0x30 0xC0 and invert to 0xCF 0x3F, unused
    // bits included. Inverting the bytes first would make them 0xFF and 0xFE, both non-zero, and
    // they would pack as ones throughout.
    EXPECT_EQ(Bytes(b.begin() + 1, b.begin() + 3), (Bytes{0xCF, 0x3F}));  // packed, then inverted
}

// The caller's callback runs first and sees its own layout.
void widen_check(lumo_structp ctx, lumo_row_info *ri, lumo_bytep row) {
    // The pointer is the one the test registered with lumo_set_user_transform_info, an int that
    // must outlive the run.
    auto *seen = static_cast<int *>(lumo_get_user_transform_ptr(ctx));
    *seen = ri->channels;
    // Changes the caller's row in place, so the test can find the value again in the output.
    row[0] = 0x42;
}

TEST_F(Pipeline, UserCallbackFirst) {
    ASSERT_NE(w.ctx, nullptr);
    header(2, 8);
    int seen = 0;
    lumo_set_write_user_transform_fn(w.ctx, widen_check);
    lumo_set_user_transform_info(w.ctx, &seen, 0, 0);
    lumo_set_filler(w.ctx, 0, LUMO_FILLER_AFTER);
    // The callback's 0x42 survives and the filler 9 is gone, which means the filler was removed
    // after the callback had run. It saw 4 channels for the same reason.
    EXPECT_EQ(run({1, 2, 3, 9}, row_info(1, 2, 8, 4)), (Bytes{0x42, 2, 3}));
    EXPECT_EQ(seen, 4);
    lumo_do_write_transformations(nullptr);  // a null context is ignored
}

}  // namespace
