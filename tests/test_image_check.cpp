// test_image_check.cpp -- the Adler-32 check of image data, which the library keeps itself
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/core.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "support/push.h"
#include "support/tiers.h"

using namespace lumo_test;

namespace {

// A 40 x 30 RGB image whose stream is cut so that its last IDAT holds
// `last_piece` bytes: the four check bytes straddle chunks when it is below 4.
Bytes image_png(const Bytes &stream, size_t last_piece) {
    PngBuilder b;
    b.ihdr(40, 30, 8, 2);
    const size_t cut = stream.size() - last_piece;
    b.chunk("IDAT", Bytes(stream.begin(), stream.begin() + long(cut)));
    b.chunk("IDAT", Bytes(stream.begin() + long(cut), stream.end()));
    return b.iend().bytes();
}

const Bytes &pixels() {
    static const Bytes p = pattern_bytes(40 * 30 * 3, 7);
    return p;
}

Bytes image_stream() {
    return zlib_compress(filtered_image(pixels(), 40, 30, 24, false, {0, 1, 2, 3, 4}));
}

}  // namespace

// Every length around the vector step and the reduction block, from a start
// value other than 1, at every tier of kernels.
TEST(ImageCheck, Adler32MatchesZlib) {
    const Bytes data = pattern_bytes(300000, 3);
    const Bytes ones(70000, 0xff);  // the largest sums the lanes can meet
    Reader r;
    for_each_tier(r.ctx, [&](unsigned tier) {
        for (const Bytes *src : {&data, &ones})
            for (size_t n : {0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000,
                             32768, 32768 * 2 + 17, 65521,
                             int(src->size())}) {
                if (n > src->size()) continue;
                const uLong want = adler32(0x12345678u % 65521, src->data(), uInt(n));
                EXPECT_EQ(lumo::detail::lumo_adler32(r.ctx, 0x12345678u % 65521, src->data(), n),
                          want)
                    << n << " bytes, tier " << tier;
            }
    });
}

// The check is met wherever its four bytes lie, and a wrong one fails as
// zlib reports it, sequentially and pushed (whole and a byte at a time).
TEST(ImageCheck, StreamCheckValue) {
    const Bytes good = image_stream();
    Bytes bad = good;
    bad.back() ^= 1;
    struct Case {
        const char *what;
        Bytes png;
        const char *sequential_error;  // empty: decodes
        const char *pushed_error;
    };
    const Case cases[] = {
        {"check in one chunk", image_png(good, 100), "", ""},
        {"check split 2 + 2 over chunks", image_png(good, 2), "", ""},
        {"check alone in the last chunk", image_png(good, 4), "", ""},
        {"wrong check", image_png(bad, 100), "incorrect data check", "incorrect data check"},
        {"wrong check split over chunks", image_png(bad, 1), "incorrect data check",
         "incorrect data check"},
    };
    for (const Case &k : cases) {
        for (bool transforms : {false, true}) {
            const Decoded seq = decode_sequential(k.png, transforms);
            EXPECT_EQ(seq.ok, *k.sequential_error == 0) << k.what;
            EXPECT_EQ(seq.error, k.sequential_error) << k.what;
            for (size_t piece : {size_t(1), k.png.size()}) {
                const Decoded pushed = decode_pushed(pieces_of(k.png, piece), transforms);
                EXPECT_EQ(pushed.error, k.pushed_error) << k.what << ", pieces of " << piece;
                if (seq.ok) {
                    EXPECT_EQ(pushed.image, seq.image) << k.what;
                }
            }
        }
    }
}

// After the image the stream serves compressed text again, and zlib checks
// that: a zTXt with a wrong check value is dropped, as before the image.
TEST(ImageCheck, TextAfterTheImageIsCheckedByZlib) {
    Bytes text = zlib_compress(str_bytes("hello"));
    text.back() ^= 1;
    Bytes ztxt = str_bytes("Comment");
    ztxt.push_back(0);
    ztxt.push_back(0);
    ztxt.insert(ztxt.end(), text.begin(), text.end());
    PngBuilder b;
    b.ihdr(40, 30, 8, 2).idat(filtered_image(pixels(), 40, 30, 24, false, {4}));
    const Bytes png = b.chunk("zTXt", ztxt).iend().bytes();
    Reader r;
    MemoryInput in{png};
    use_memory_input(r.ctx, &in);
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    Bytes out(40 * 30 * 3);
    std::vector<lumo_bytep> rows(30);
    for (size_t y = 0; y < 30; ++y) rows[y] = out.data() + y * 120;
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_read_info(ctx, info);
        lumo_read_image(ctx, rows.data());
        lumo_read_end(ctx, info);
    })) << r.msg.error;
    EXPECT_EQ(out, pixels());
    EXPECT_EQ(r.msg.all_warnings(),
              "incorrect data check\nData error in compressed datastream in zTXt chunk\n");
}
