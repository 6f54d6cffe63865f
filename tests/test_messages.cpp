// test_messages.cpp -- messages that name the fault: image data cut short, calls out of order
#include <gtest/gtest.h>

#include <string>

#include "support/guard.h"
#include "support/png_builder.h"
#include "support/push.h"

using namespace lumo_test;

namespace {

// A zlib stream that ends, correctly closed, after `kept` bytes of the
// filtered image data (all zeros: filter type None and black pixels), so
// the rest of the image is simply missing.
Bytes cut_short(uint32_t width, uint32_t height, int interlace, size_t kept) {
    return PngBuilder()
        .ihdr(width, height, 8, LUMO_COLOR_TYPE_GRAY, interlace)
        .chunk("IDAT", zlib_compress(Bytes(kept, 0)))
        .iend()
        .bytes();
}

// Wherever the stream ends before the image does, both readers say the
// data is missing, whether the rows were inflated ahead, straight into the
// row, or pushed a byte at a time.
TEST(Messages, ImageDataCutShortIsNotEnoughImageData) {
    struct Case {
        const char *what;
        Bytes png;
    } cases[] = {
        // One row of 6 pixels is longer than half the stream: inflated
        // straight into the row.
        {"inside the only row", cut_short(6, 1, LUMO_INTERLACE_NONE, 4)},
        {"inside the first row", cut_short(4, 3, LUMO_INTERLACE_NONE, 3)},
        {"inside a middle row", cut_short(4, 3, LUMO_INTERLACE_NONE, 7)},
        {"inside the last row", cut_short(4, 3, LUMO_INTERLACE_NONE, 12)},
        {"at a row's end before the last row", cut_short(4, 3, LUMO_INTERLACE_NONE, 10)},
        // Rows inflated ahead of the one asked for, the end met among them.
        {"inside a row, many rows ahead", cut_short(100, 50, LUMO_INTERLACE_NONE, 101 * 25 + 40)},
        {"inside a pass", cut_short(8, 8, LUMO_INTERLACE_ADAM7, 40)},
        {"before the last pass", cut_short(8, 8, LUMO_INTERLACE_ADAM7, 43)},
    };
    for (const Case &c : cases) {
        const Decoded sequential = decode_sequential(c.png, false);
        EXPECT_FALSE(sequential.ok) << c.what;
        EXPECT_EQ(sequential.error, "Not enough image data") << c.what << " (sequential)";
        for (size_t piece : {c.png.size(), size_t(1)}) {
            const Decoded pushed = decode_pushed(pieces_of(c.png, piece), false);
            EXPECT_FALSE(pushed.ok) << c.what;
            EXPECT_EQ(pushed.error, "Not enough image data")
                << c.what << " (pushed in pieces of " << piece << ")";
        }
    }
}

// The same zlib failure in the image data is the same message from both
// readers: zlib's own where zlib gives one (the push reader used to say
// "Decompression Error" for all of them), else the one fallback text.
TEST(Messages, ZlibFailureInImageDataIsOneTextForBothReaders) {
    const Bytes rows = unfiltered_rows(Bytes(16, 7), 4);
    Bytes bad_check = zlib_compress(rows);
    bad_check.back() ^= 1;
    Bytes bad_block = zlib_compress(rows);
    bad_block[2] |= 0x06;  // block type 3, which deflate does not define
    // A stream that asks for a preset dictionary: zlib stops without a message.
    const Bytes dictionary = {0x78, 0xbb, 0, 0, 0, 1, 3, 0};
    struct Case {
        const char *what;
        Bytes stream;
        const char *error;
    } cases[] = {
        {"broken header", {0x12, 0x34, 0x56}, "incorrect header check"},
        {"wrong check value", bad_check, "incorrect data check"},
        {"undefined block type", bad_block, "invalid block type"},
        {"preset dictionary", dictionary, "Decompression error"},
    };
    for (const Case &c : cases) {
        const Bytes png = PngBuilder()
                              .ihdr(4, 4, 8, LUMO_COLOR_TYPE_GRAY)
                              .chunk("IDAT", c.stream)
                              .iend()
                              .bytes();
        const Decoded sequential = decode_sequential(png, false);
        EXPECT_EQ(sequential.error, c.error) << c.what << " (sequential)";
        for (size_t piece : {png.size(), size_t(1), size_t(7)}) {
            const Decoded pushed = decode_pushed(pieces_of(png, piece), false);
            EXPECT_EQ(pushed.error, sequential.error) << c.what << " (pieces of " << piece << ")";
        }
    }
}

const Bytes &small_png() {
    static const Bytes png = PngBuilder()
                                 .ihdr(4, 2, 8, LUMO_COLOR_TYPE_GRAY)
                                 .idat(unfiltered_rows(Bytes(8, 7), 4))
                                 .iend()
                                 .bytes();
    return png;
}

// A call the caller made at the wrong time is named in the message.
TEST(Messages, CallsOutOfOrderSayWhatTheCallerDid) {
    struct Case {
        const char *what;
        void (*setup)(lumo_structp, lumo_infop);  // runs, and must succeed, first
        void (*call)(lumo_structp, lumo_infop);
        const char *error;
    } reads[] = {
        {"lumo_read_info twice", lumo_read_info, lumo_read_info,
         "lumo_read_info called after the header was read"},
        {"lumo_read_info after the whole image",
         [](lumo_structp c, lumo_infop i) { lumo_read_lumo(c, i, 0, nullptr); }, lumo_read_info,
         "lumo_read_info called after the header was read"},
        {"lumo_read_lumo after lumo_read_info", lumo_read_info,
         [](lumo_structp c, lumo_infop i) { lumo_read_lumo(c, i, 0, nullptr); },
         "lumo_read_lumo called after the header was read"},
    };
    for (const Case &c : reads) {
        Reader r;
        MemoryInput in{small_png()};
        use_memory_input(r.ctx, &in);
        ASSERT_TRUE(guarded(r.ctx, [&] { c.setup(r.ctx, r.info); }))
            << c.what << ": " << r.msg.error;
        EXPECT_FALSE(guarded(r.ctx, [&] { c.call(r.ctx, r.info); })) << c.what;
        EXPECT_EQ(r.msg.error, c.error) << c.what;
    }
    const Case writes[] = {
        {"lumo_write_info without a header", nullptr, lumo_write_info,
         "lumo_write_info called before lumo_set_IHDR"},
        {"lumo_write_info_before_PLTE without a header", nullptr, lumo_write_info_before_PLTE,
         "lumo_write_info_before_PLTE called before lumo_set_IHDR"},
        {"lumo_write_lumo without a header", nullptr,
         [](lumo_structp c, lumo_infop i) { lumo_write_lumo(c, i, 0, nullptr); },
         "lumo_write_lumo called before lumo_set_IHDR"},
    };
    for (const Case &c : writes) {
        Writer w;
        MemoryOutput out;
        use_memory_output(w.ctx, &out);
        EXPECT_FALSE(guarded(w.ctx, [&] { c.call(w.ctx, w.info); })) << c.what;
        EXPECT_EQ(w.msg.error, c.error) << c.what;
        EXPECT_TRUE(out.data.empty()) << c.what << ": bytes written before the refusal";
    }
}

}  // namespace
