// test_simple_animation.cpp -- the simple interface's animations: whole decode, iterator, encode, limits, faults
//
// The composed frames are checked against lumo_compose_animation through
// the full interface on the apng tests' animations (every blend and dispose
// op, colour type and depth); encoding built frame lists and decoding them
// back must give the frames exactly, in every format and preset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <zlib.h>
#include <string>
#include <vector>

#include "support/apng_anims.h"
#include "support/png_builder.h"
#include "support/pngcheck.h"

namespace {

using namespace lumo_test;

// The four RGBA and BGRA layouts are the formats these tests expect to work for animations;
// LUMO_FORMAT_GRAY8 serves below as a format that must be refused with LUMO_ERR_ARGUMENT.
constexpr int kFormats[] = {LUMO_FORMAT_RGBA8, LUMO_FORMAT_BGRA8, LUMO_FORMAT_RGBA16,
                            LUMO_FORMAT_BGRA16};

bool is16(int format) { return format == LUMO_FORMAT_RGBA16 || format == LUMO_FORMAT_BGRA16; }

// A frame's sample c (RGBA order) of pixel i, whatever the format's layout.
unsigned sample(const void *pixels, int format, uint32_t flags, size_t i, int c) {
    // Only the colour samples swap places in the BGRA layouts: c = 0 reads position 2, c = 1 stays
    // at 1, c = 2 reads 0, and alpha (c = 3) stays last.
    const bool bgr = format == LUMO_FORMAT_BGRA8 || format == LUMO_FORMAT_BGRA16;
    const int at = bgr && c != 3 ? 2 - c : c;
    const auto *p = static_cast<const uint8_t *>(pixels);
    // The 8-bit case returns before flags is looked at, so a big-endian request must leave 8-bit
    // output unchanged for the comparisons to hold.
    if (!is16(format)) return p[4 * i + at];
    const uint8_t *s = p + 8 * i + 2 * at;
    if (flags & LUMO_DECODE_BIG_ENDIAN) return unsigned(s[0]) << 8 | s[1];
    // Without the big-endian flag a sample is in the host's byte order. Copying it out with memcpy
    // avoids an aligned 16-bit load from a byte pointer.
    uint16_t v;
    std::memcpy(&v, s, 2);
    return v;
}

// Every canvas of a decoded animation as RGBA samples.
std::vector<Canvas> canvases_of(const lumo_animation &a) {
    std::vector<Canvas> out;
    const size_t pixels = size_t(a.width) * a.height;
    for (lumo_uint_32 k = 0; k < a.frame_count; ++k) {
        Canvas c(pixels * 4);
        // Pixels are indexed straight through without a stride, so this works only for tightly
        // packed frames, as the decoder returns here. The padded frames of built_animation cannot
        // be read this way.
        for (size_t i = 0; i < pixels; ++i)
            for (int s = 0; s < 4; ++s) c[4 * i + s] = sample(a.frames[k].pixels, a.format, a.flags, i, s);
        out.push_back(std::move(c));
    }
    return out;
}

// ---- decoding against the full interface's composer -------------------------

class SimpleAnimation : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(SimpleAnimation, DecodeEqualsTheFullInterfacesComposition) {
    const Bytes png = build(GetParam().anim);
    for (int format : kFormats) {
        // The big-endian flag is tried with the 8-bit formats too, where it must make no
        // difference to the canvases.
        for (uint32_t flags : {0u, unsigned(LUMO_DECODE_BIG_ENDIAN)}) {
            SCOPED_TRACE("format " + std::to_string(format) + " flags " + std::to_string(flags));
            // The reference composition is run at the sample depth of the format under test, so
            // its values can be compared directly, with no scaling between 8 and 16 bits.
            ComposeRun run;
            ASSERT_TRUE(library_compose(png, is16(format) ? 16 : 8, run));
            lumo_animation a{};
            a.format = format;
            a.flags = flags;
            lumo_status st;
            ASSERT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &a, nullptr, &st), LUMO_OK)
                << st.message;
            EXPECT_EQ(a.width, run.width);
            EXPECT_EQ(a.height, run.height);
            EXPECT_EQ(a.plays, GetParam().anim.plays);
            // This has to be an ASSERT: the loop below indexes the reference delays by k and would
            // run past their end if the library returned extra frames.
            ASSERT_EQ(a.frame_count, run.composed.canvases.size());
            EXPECT_EQ(canvases_of(a), run.composed.canvases);
            for (lumo_uint_32 k = 0; k < a.frame_count; ++k) {
                EXPECT_EQ(a.frames[k].index, k);
                EXPECT_EQ(a.frames[k].delay_num, run.composed.delays[k].first);
                EXPECT_EQ(a.frames[k].delay_den, run.composed.delays[k].second);
                EXPECT_DOUBLE_EQ(a.frames[k].delay,
                                 double(run.composed.delays[k].first) / run.composed.delays[k].second);
            }
            // Freeing must also clear the frames pointer, so the record does not keep a dangling
            // pointer to released memory.
            lumo_animation_free(&a);
            EXPECT_EQ(a.frames, nullptr);
        }
    }
}

TEST_P(SimpleAnimation, IteratorGivesTheWholeDecodesFrames) {
    const Bytes png = build(GetParam().anim);
    // Two formats are enough to cover both sample depths and both channel orders.
    for (int format : {LUMO_FORMAT_RGBA8, LUMO_FORMAT_BGRA16}) {
        lumo_animation whole{};
        whole.format = format;
        ASSERT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &whole, nullptr, nullptr), LUMO_OK);
        // Opening an iterator fills this record's header fields, such as width and frame_size,
        // before any frame is asked for. The frames themselves arrive one at a time through f.
        lumo_animation head{};
        head.format = format;
        lumo_animation_iter *it = nullptr;
        ASSERT_EQ(lumo_animation_open_memory(png.data(), png.size(), &head, nullptr, nullptr, &it),
                  LUMO_OK);
        EXPECT_EQ(head.width, whole.width);
        EXPECT_EQ(head.frame_size, whole.frame_size);
        lumo_frame f{};
        lumo_uint_32 k = 0;
        int code;
        while ((code = lumo_animation_next(it, &f, nullptr)) == LUMO_OK) {
            // Stops the test before whole.frames[k] is read out of range if the iterator yields
            // more frames than the whole decode did.
            ASSERT_LT(k, whole.frame_count);
            // The pixels are compared before the next call, because f is reused for each frame.
            // The test never frees f.pixels itself; it only closes the iterator.
            EXPECT_EQ(std::memcmp(f.pixels, whole.frames[k].pixels, whole.frame_size), 0) << k;
            EXPECT_EQ(f.delay_num, whole.frames[k].delay_num);
            EXPECT_EQ(f.delay_den, whole.frames[k].delay_den);
            ++k;
        }
        EXPECT_EQ(code, LUMO_ANIMATION_END);
        EXPECT_EQ(k, whole.frame_count);
        // The end is sticky: asking again after the last frame gives LUMO_ANIMATION_END once more,
        // not an error or a restart.
        EXPECT_EQ(lumo_animation_next(it, &f, nullptr), LUMO_ANIMATION_END);
        lumo_animation_close(it);
        lumo_animation_free(&whole);
    }
}

// The composed frames, encoded again (cropped to what changes) and decoded,
// come back exactly: transparent regions, partial alpha, 16-bit samples.
TEST_P(SimpleAnimation, ComposedFramesEncodeAndDecodeBackExactly) {
    const Bytes png = build(GetParam().anim);
    for (int format : {LUMO_FORMAT_RGBA8, LUMO_FORMAT_RGBA16}) {
        lumo_animation a{};
        a.format = format;
        ASSERT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &a, nullptr, nullptr), LUMO_OK);
        void *data = nullptr;
        size_t size = 0;
        lumo_status st;
        // The decoded record goes to the encoder untouched, so whatever the decoder leaves in the
        // frames, strides and delays included, must be valid encoder input.
        ASSERT_EQ(lumo_encode_animation_memory(&data, &size, &a, nullptr, &st), LUMO_OK) << st.message;
        lumo_animation back{};
        back.format = format;
        EXPECT_EQ(lumo_decode_animation_memory(data, size, &back, nullptr, &st), LUMO_OK) << st.message;
        EXPECT_EQ(st.warning_count, 0u);
        EXPECT_EQ(back.plays, a.plays);
        ASSERT_EQ(back.frame_count, a.frame_count);
        // Every sample is compared, including the colour beneath fully transparent pixels, so an
        // encoder that cleared hidden colour would fail here.
        EXPECT_EQ(canvases_of(back), canvases_of(a));
        lumo_data_free(data);
        lumo_animation_free(&back);
        lumo_animation_free(&a);
    }
}

INSTANTIATE_TEST_SUITE_P(Apng, SimpleAnimation, ::testing::ValuesIn(compose_cases()),
                         [](const auto &info) { return info.param.name; });

// A PNG without animation chunks decodes as a one-frame animation with a delay of 0/100. Its
// pixels must match the still decoder byte for byte, and the sizes are asserted equal first so
// that memcmp stays within both buffers.
TEST(SimpleAnimationDecode, AStillImageIsOneFrameEqualToTheStillDecode) {
    const Bytes png = read_file(data_path("pngsuite/tbbn3p08.png"));
    lumo_image img{};
    img.format = LUMO_FORMAT_RGBA8;
    ASSERT_EQ(lumo_decode_memory(png.data(), png.size(), &img, nullptr, nullptr), LUMO_OK);
    lumo_animation a{};
    a.format = LUMO_FORMAT_RGBA8;
    ASSERT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &a, nullptr, nullptr), LUMO_OK);
    ASSERT_EQ(a.frame_count, 1u);
    EXPECT_EQ(a.frames[0].delay_num, 0u);
    EXPECT_EQ(a.frames[0].delay_den, 100u);
    ASSERT_EQ(a.frame_size, img.size);
    EXPECT_EQ(std::memcmp(a.frames[0].pixels, img.pixels, img.size), 0);
    lumo_animation_free(&a);
    lumo_image_free(&img);
}

// ---- encoding --------------------------------------------------------------

// Four frames of 5 x 3 in `format`: a gradient, a small change, the same
// again (a frame that changes nothing), and one mostly transparent.
struct Built {
    // anim.frames points into the frames vector, and each frame's pixels point into the buffers
    // held by pixels. Moving a Built keeps those heap buffers and so the pointers, but a copy
    // would still refer to the original's storage.
    lumo_animation anim{};
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<lumo_frame> frames;
};

Built built_animation(int format, uint32_t flags) {
    Built b;
    const uint32_t w = 5, h = 3;
    const size_t bytes = is16(format) ? 8 : 4;
    // Rows are 23 bytes apart in 8-bit formats and 43 in 16-bit ones. The odd stride puts 16-bit
    // samples at odd offsets, and the 0xEE filler would show up in the output if the encoder took
    // padding for pixels.
    const size_t stride = w * bytes + 3;  // padded rows
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> p(stride * h, 0xEE);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (size_t i = 0; i < bytes; ++i) {
                    // The value is cut to a byte when stored, so it wraps: at x = 3, y = 1, i = 0
                    // it is 190, and with the 101 added from frame 1 on it becomes 291, stored as
                    // 35. Since 101 is not a multiple of 256, every byte of that pixel changes.
                    unsigned v = 40 * x + 70 * y + 13 * unsigned(i);
                    if (k >= 1 && x == 3 && y == 1) v += 101;
                    // The last quarter of a pixel's bytes is alpha: byte 3 of 4, or bytes 6 and 7
                    // of 8. Columns 0 to 3 lose their alpha but keep their colour, while column 4
                    // stays as it was.
                    if (k == 3 && x < 4) v = i >= bytes * 3 / 4 ? 0 : v;  // alpha 0 over most of it
                    p[y * stride + x * bytes + i] = uint8_t(v);
                }
        b.pixels.push_back(std::move(p));
    }
    for (int k = 0; k < 4; ++k) {
        lumo_frame f{};
        f.pixels = b.pixels[k].data();
        f.stride = stride;
        // Each frame gets its own delay, 1/25 to 4/25, so frames that were swapped, merged or
        // dropped would be noticed even though frames 1 and 2 have equal pixels.
        f.delay_num = uint16_t(k + 1);
        f.delay_den = 25;
        b.frames.push_back(f);
    }
    b.anim.width = w;
    b.anim.height = h;
    b.anim.format = format;
    b.anim.flags = flags;
    b.anim.plays = 3;
    b.anim.frame_count = 4;
    // Set only after the loop has finished, because push_back can reallocate the vector and would
    // leave an earlier pointer dangling.
    b.anim.frames = b.frames.data();
    return b;
}

TEST(SimpleAnimationEncode, RoundTripIsExactInEveryFormatAndPreset) {
    for (int format : kFormats)
        for (int preset : {LUMO_PRESET_DEFAULT, LUMO_PRESET_FAST, LUMO_PRESET_SMALL, LUMO_PRESET_BEST}) {
            SCOPED_TRACE("format " + std::to_string(format) + " preset " + std::to_string(preset));
            const Built b = built_animation(format, 0);
            lumo_options o;
            lumo_options_init(&o);
            o.preset = preset;
            void *data = nullptr;
            size_t size = 0;
            lumo_status st;
            ASSERT_EQ(lumo_encode_animation_memory(&data, &size, &b.anim, &o, &st), LUMO_OK) << st.message;
            // The file is copied into a vector so the library's buffer can be released at once,
            // before later assertions that may leave the test early.
            const Bytes png(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
            lumo_data_free(data);
            expect_pngcheck_accepts(png, "simple_animation.png");
            lumo_animation back{};
            back.format = format;
            ASSERT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &back, nullptr, &st), LUMO_OK)
                << st.message;
            EXPECT_EQ(st.warning_count, 0u);
            ASSERT_EQ(back.frame_count, 4u);
            EXPECT_EQ(back.plays, 3u);
            // Decoded rows are packed while source rows carry three bytes of padding, so rows are
            // compared one by one over their pixel bytes: 20 in 8-bit formats, 40 in 16-bit ones.
            const size_t row = size_t(back.width) * (is16(format) ? 8 : 4);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(back.frames[k].delay_num, k + 1);
                EXPECT_EQ(back.frames[k].delay_den, 25);
                for (uint32_t y = 0; y < back.height; ++y)
                    EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(back.frames[k].pixels) + y * row,
                                          b.pixels[k].data() + y * b.frames[k].stride, row),
                              0)
                        << "frame " << k << " row " << y;
            }
            lumo_animation_free(&back);
        }
}

TEST(SimpleAnimationEncode, LaterFramesAreCroppedToWhatChanged) {
    const Built b = built_animation(LUMO_FORMAT_RGBA8, 0);
    void *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(lumo_encode_animation_memory(&data, &size, &b.anim, nullptr, nullptr), LUMO_OK);
    const Bytes png(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    lumo_data_free(data);
    // fcTL width, height, x, y of each frame, in file order.
    std::vector<std::array<uint32_t, 4>> got;
    // Walks the chunks from just after the 8-byte signature. A chunk takes 12 bytes besides its
    // data: length, type and CRC at 4 bytes each.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = get_be32(&png[at]);
        if (std::memcmp(&png[at + 4], "fcTL", 4) == 0) {
            const uint8_t *d = &png[at + 8];
            // The first four data bytes of fcTL are the sequence number, so width starts at d + 4.
            got.push_back({get_be32(d + 4), get_be32(d + 8), get_be32(d + 12), get_be32(d + 16)});
        }
        at += 12 + length;
    }
    // The first frame covers the whole canvas. The second holds only the changed pixel at (3, 1).
    // The third changes nothing but still needs a non-empty region to carry its delay, so it
    // becomes one pixel at the origin. The fourth spans columns 0 to 3 over all three rows, where
    // alpha dropped to 0.
    const std::vector<std::array<uint32_t, 4>> want = {
        {5, 3, 0, 0}, {1, 1, 3, 1}, {1, 1, 0, 0}, {4, 3, 0, 0}};
    EXPECT_EQ(got, want);
}

TEST(SimpleAnimationEncode, FilesBothWaysAndTheIteratorFromAFile) {
    const Built b = built_animation(LUMO_FORMAT_RGBA16, LUMO_DECODE_BIG_ENDIAN);
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const std::string path = "/tmp/lumo_simple_animation_" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(lumo_encode_animation_file(path.c_str(), &b.anim, nullptr, nullptr), LUMO_OK);
    lumo_animation whole{};
    whole.format = LUMO_FORMAT_RGBA16;
    // The flag has to match the one used for encoding for samples to return in the same byte
    // order. Here both the whole decode and the iterator ask for it, so their frames can be
    // compared as raw bytes.
    whole.flags = LUMO_DECODE_BIG_ENDIAN;
    ASSERT_EQ(lumo_decode_animation_file(path.c_str(), &whole, nullptr, nullptr), LUMO_OK);
    ASSERT_EQ(whole.frame_count, 4u);
    lumo_animation head{};
    head.format = LUMO_FORMAT_RGBA16;
    head.flags = LUMO_DECODE_BIG_ENDIAN;
    lumo_animation_iter *it = nullptr;
    ASSERT_EQ(lumo_animation_open_file(path.c_str(), &head, nullptr, nullptr, &it), LUMO_OK);
    EXPECT_EQ(head.frame_count, 4u);
    EXPECT_EQ(head.plays, 3u);
    lumo_frame f{};
    for (lumo_uint_32 k = 0; k < 4; ++k) {
        ASSERT_EQ(lumo_animation_next(it, &f, nullptr), LUMO_OK);
        EXPECT_EQ(std::memcmp(f.pixels, whole.frames[k].pixels, whole.frame_size), 0);
    }
    EXPECT_EQ(lumo_animation_next(it, &f, nullptr), LUMO_ANIMATION_END);
    lumo_animation_close(it);
    lumo_animation_free(&whole);
    std::remove(path.c_str());
}

TEST(SimpleAnimationEncode, BadRecordsAreRefused) {
    struct Case {
        const char *name;
        // Gets the frames vector as well as the record. Since anim.frames points at that vector's
        // elements, changing an element in place is seen by the encoder.
        void (*spoil)(lumo_animation &, std::vector<lumo_frame> &);
        int code;
    };
    // A stride of 4 is too short for a row of 5 pixels at 4 bytes, which needs 20. That is
    // reported as LUMO_ERR_BUFFER, whereas the other bad records give LUMO_ERR_ARGUMENT.
    const Case cases[] = {
        {"no frames", [](lumo_animation &a, std::vector<lumo_frame> &) { a.frame_count = 0; },
         LUMO_ERR_ARGUMENT},
        {"gray format", [](lumo_animation &a, std::vector<lumo_frame> &) { a.format = LUMO_FORMAT_GRAY8; },
         LUMO_ERR_ARGUMENT},
        {"zero width", [](lumo_animation &a, std::vector<lumo_frame> &) { a.width = 0; }, LUMO_ERR_ARGUMENT},
        {"a frame without pixels",
         [](lumo_animation &, std::vector<lumo_frame> &f) { f[2].pixels = nullptr; }, LUMO_ERR_ARGUMENT},
        {"a short stride", [](lumo_animation &, std::vector<lumo_frame> &f) { f[1].stride = 4; },
         LUMO_ERR_BUFFER},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so one case's damage does not carry over into the next.
        Built b = built_animation(LUMO_FORMAT_RGBA8, 0);
        c.spoil(b.anim, b.frames);
        // Starts as a non-null dummy so that the check below proves the failing call itself set
        // the pointer to null.
        void *data = reinterpret_cast<void *>(1);
        size_t size = 7;
        lumo_status st;
        EXPECT_EQ(lumo_encode_animation_memory(&data, &size, &b.anim, nullptr, &st), c.code) << c.name;
        EXPECT_EQ(data, nullptr) << c.name;
        EXPECT_NE(st.message[0], '\0') << c.name;
    }
}

// ---- limits and faults -------------------------------------------------------

Bytes encoded_four_frames() {
    const Built b = built_animation(LUMO_FORMAT_RGBA8, 0);
    void *data = nullptr;
    size_t size = 0;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns Bytes.
    EXPECT_EQ(lumo_encode_animation_memory(&data, &size, &b.anim, nullptr, nullptr), LUMO_OK);
    Bytes png(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    lumo_data_free(data);
    return png;
}

TEST(SimpleAnimationDecode, LimitsEndTheAnimationWithAWarning) {
    const Bytes png = encoded_four_frames();
    struct Case {
        lumo_uint_32 frames_max;
        unsigned long long pixels_max;
        lumo_uint_32 frames;
        const char *warning;
    };
    // The pixel allowance counts whole canvases of 5 x 3 = 15 pixels, not the cropped regions:
    // those add up to 15 + 1 + 1 + 12 = 29 and would all fit into 45, yet only three frames are
    // expected. Zero in both fields lets all four through, and limits met exactly, 4 frames and 60
    // pixels, give no warning.
    const Case cases[] = {{2, 0, 2, "frame limit"},
                          {0, 15 * 3, 3, "decoded-pixel allowance"},
                          {0, 0, 4, nullptr},
                          {4, 15 * 4, 4, nullptr}};
    for (const Case &c : cases) {
        lumo_options o;
        lumo_options_init(&o);
        o.frames_max = c.frames_max;
        o.animation_pixels_max = c.pixels_max;
        lumo_animation a{};
        a.format = LUMO_FORMAT_RGBA8;
        lumo_status st;
        // Reaching a limit is not a failure: the call returns LUMO_OK with the frames that fitted,
        // and only the warning tells that the animation was cut short.
        ASSERT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &a, &o, &st), LUMO_OK);
        EXPECT_EQ(a.frame_count, c.frames) << c.frames_max << " " << c.pixels_max;
        if (c.warning) {
            ASSERT_EQ(st.warning_count, 1u);
            EXPECT_NE(std::strstr(st.warnings[0].text, c.warning), nullptr) << st.warnings[0].text;
        } else {
            EXPECT_EQ(st.warning_count, 0u);
        }
        lumo_animation_free(&a);
    }
}

TEST(SimpleAnimationDecode, ADamagedFrameGivesCodeMessageAndLocation) {
    Bytes png = encoded_four_frames();
    // The second fdAT's zlib header spoiled (its CRC made good): the error
    // names that chunk and the row being decoded.
    size_t at = 8, fdat = 0;
    int seen = 0;
    while (at + 12 <= png.size()) {
        const uint32_t length = get_be32(&png[at]);
        // The counter goes up only on fdAT chunks, thanks to the short circuit. The first frame is
        // stored in IDAT and each later one here has a single fdAT, so the second fdAT belongs to
        // the third frame.
        if (std::memcmp(&png[at + 4], "fdAT", 4) == 0 && ++seen == 2) {
            fdat = at;
            // Eight bytes of length and type and four of sequence number come before the zlib
            // stream, so this is its first byte. Flipping these bits turns the method nibble from
            // 8, deflate, into 13, which zlib rejects.
            png[at + 12] ^= 0x55;
            // A PNG CRC covers the type and the data but not the length, hence length + 4 bytes
            // from the type on. It is stored big-endian right after the data.
            const uLong crc = crc32(0, &png[at + 4], uInt(length + 4));
            for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
            break;
        }
        at += 12 + length;
    }
    // Zero can stand for not found because no chunk starts before offset 8.
    ASSERT_NE(fdat, 0u);
    lumo_animation a{};
    a.format = LUMO_FORMAT_RGBA8;
    lumo_status st;
    EXPECT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &a, nullptr, &st), LUMO_ERR_DATA);
    EXPECT_EQ(st.code, LUMO_ERR_DATA);
    EXPECT_NE(st.message[0], '\0');
    EXPECT_STREQ(st.at.chunk, "fdAT");
    // The reported offset is where the chunk begins, at its length field, not the position of the
    // damaged byte.
    EXPECT_EQ(st.at.offset, (long long)fdat);
    EXPECT_EQ(st.at.row, 0);
    EXPECT_EQ(st.at.pass, -1);
    // The whole decode is all or nothing on an error: the two good frames before the damage are
    // not handed out, unlike when a limit is reached.
    EXPECT_EQ(a.frames, nullptr);
    EXPECT_EQ(a.frame_count, 0u);

    // The iterator gives the frames before, then the same failure, again.
    lumo_animation head{};
    head.format = LUMO_FORMAT_RGBA8;
    lumo_animation_iter *it = nullptr;
    // Opening succeeds because the damage lies in a later frame and is met only when that frame is
    // asked for.
    ASSERT_EQ(lumo_animation_open_memory(png.data(), png.size(), &head, nullptr, nullptr, &it), LUMO_OK);
    lumo_frame f{};
    int code = LUMO_OK;
    int frames = 0;
    while ((code = lumo_animation_next(it, &f, &st)) == LUMO_OK) ++frames;
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(code, LUMO_ERR_DATA);
    // A separate status record shows that the repeated call reports the failure in full again,
    // with the same message and location.
    lumo_status again;
    EXPECT_EQ(lumo_animation_next(it, &f, &again), LUMO_ERR_DATA);
    EXPECT_STREQ(again.message, st.message);
    EXPECT_EQ(again.at.offset, st.at.offset);
    lumo_animation_close(it);
}

TEST(SimpleAnimationDecode, BadArgumentsAndNoFile) {
    lumo_animation a{};
    a.format = LUMO_FORMAT_GRAY8;
    const Bytes png = encoded_four_frames();
    lumo_status st;
    EXPECT_EQ(lumo_decode_animation_memory(png.data(), png.size(), &a, nullptr, &st), LUMO_ERR_ARGUMENT);
    // A non-null dummy, never used as an iterator; it shows that a failed open resets the output
    // pointer to null.
    lumo_animation_iter *it = reinterpret_cast<lumo_animation_iter *>(&a);
    EXPECT_EQ(lumo_animation_open_memory(png.data(), png.size(), &a, nullptr, &st, &it), LUMO_ERR_ARGUMENT);
    EXPECT_EQ(it, nullptr);
    // The format is made valid again so that the next call fails because of the missing file and
    // not the format check.
    a.format = LUMO_FORMAT_RGBA8;
    EXPECT_EQ(lumo_decode_animation_file("/nonexistent/x.png", &a, nullptr, &st), LUMO_ERR_IO);
    EXPECT_EQ(lumo_animation_next(nullptr, nullptr, &st), LUMO_ERR_ARGUMENT);
    // Closing and freeing accept null and do nothing, so cleanup code needs no check of its own.
    lumo_animation_close(nullptr);
    lumo_animation_free(nullptr);
    // Truncated in the header: the open fails, nothing to close.
    EXPECT_EQ(lumo_animation_open_memory(png.data(), 20, &a, nullptr, &st, &it), LUMO_ERR_DATA);
    // Twenty bytes hold the signature, the IHDR length and type, and only the first 4 of its 13
    // data bytes.
    EXPECT_EQ(it, nullptr);
}

}  // namespace
