// test_inflate_engine.cpp -- the image-data engines: zlib's results at every split, and the build's
// choice
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "core/inflate_engine.h"
#include "inflate_outcome.h"
#include "support/pixels.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

// Deflate data written bit by bit, for streams no compressor makes: fixed
// Huffman blocks with chosen literals and matches, stored blocks, bad types.
class Deflate {
  public:
    Deflate &bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) put((value >> i) & 1);
        return *this;
    }
    Deflate &fixed_block(bool last) { return bits(last, 1).bits(1, 2); }
    Deflate &literal(uint8_t c) { return c < 144 ? code(0x30 + c, 8) : code(0x190 + c - 144, 9); }
    // A match of length 3..10 at a distance of 1..32768, in a fixed block.
    Deflate &match(int length, int distance) {
        code(length - 3 + 1, 7);  // symbols 257..264
        static const int base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int d = 29;
        while (base[d] > distance) --d;
        code(uint32_t(d), 5);
        return bits(uint32_t(distance - base[d]), d >= 4 ? d / 2 - 1 : 0);
    }
    Deflate &end_of_block() { return code(0, 7); }
    Deflate &stored_block(const Bytes &data, bool last) {
        bits(last, 1).bits(0, 2);
        while (nbits_ % 8) put(0);
        bits(uint32_t(data.size()), 16).bits(uint32_t(~data.size()) & 0xffff, 16);
        for (uint8_t b : data) bits(b, 8);
        return *this;
    }
    // The zlib header before the data, and optionally bytes after it.
    Bytes stream(const Bytes &after = {}) const {
        Bytes out = {0x78, 0x01};
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        out.insert(out.end(), after.begin(), after.end());
        return out;
    }

  private:
    Deflate &code(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1);
        return *this;
    }
    void put(uint32_t bit) {
        if (nbits_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() |= uint8_t(bit << (nbits_ % 8));
        ++nbits_;
    }
    Bytes bytes_;
    size_t nbits_ = 0;
};

struct Case {
    const char *name;
    Bytes stream;
    const char *text;  // zlib's text for the failure, or "" when there is none
};

std::vector<Case> cases() {
    const Bytes rows = filtered_image(pattern_bytes(64 * 40 * 3, 5), 64, 40, 24, false, {0, 1, 4});
    const Bytes good = zlib_compress(rows);
    Bytes bad_check = good;
    bad_check.back() ^= 1;
    Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    Bytes noisy = good;
    noisy[noisy.size() / 3] ^= 0x40;  // whatever zlib makes of it, ISA-L must too
    Deflate near;
    near.fixed_block(true);
    for (int i = 0; i < 10; ++i) near.literal(uint8_t('a' + i));
    // Enough after the match for ISA-L's fast loop, which copies a match
    // before it checks its distance.
    near.match(5, 11);
    for (int i = 0; i < 300; ++i) near.literal('z');
    near.end_of_block();
    Deflate type3;
    type3.fixed_block(false).literal('a').literal('b').end_of_block().bits(1, 1).bits(3, 2);
    std::vector<Case> table = {
        {"whole image stream", good, ""},
        {"three bytes after the end", cat({good, {1, 2, 3}}), ""},
        {"one byte after the end", cat({good, {0}}), ""},
        {"cut in half", cut, ""},
        {"wrong check value", bad_check, "incorrect data check"},
        {"one byte damaged", noisy, nullptr},
        {"header check", cat({{0x78, 0x9d}, Bytes(good.begin() + 2, good.end())}),
         "incorrect header check"},
        {"header method", cat({{0x77, 0x85}, Bytes(good.begin() + 2, good.end())}),
         "unknown compression method"},
        {"header window", cat({{0x88, 0x98}, Bytes(good.begin() + 2, good.end())}),
         "invalid window size"},
        {"preset dictionary", cat({{0x78, 0xbb, 0, 0, 0, 1}, Bytes(good.begin() + 2, good.end())}),
         ""},
        {"preset dictionary id cut short", {0x78, 0xbb, 0, 0}, ""},
        {"distance before the start", near.stream({0, 0, 0, 0}), "invalid distance too far back"},
        {"block type 3 after a block", type3.stream({0, 0, 0, 0}), "invalid block type"},
        {"header alone", {0x78, 0x9c}, ""},
    };
    // ISA-L reads ahead a few bytes at a time: where the stream ends in its
    // reading decides whether it took the bytes after it.
    for (size_t rows = 1; rows <= 12; ++rows) {
        const Bytes small =
            zlib_compress(filtered_image(pattern_bytes(9 * rows, 3), 3, rows, 24, false, {0, 2}));
        table.push_back({"a byte after a short stream", cat({small, {7}}), ""});
        table.push_back({"two bytes after a short stream", cat({small, {7, 7}}), ""});
    }
    return table;
}

const size_t in_steps[] = {1, 2, 3, 7, 64, 4096, size_t(-1)};
const size_t out_steps[] = {1, 5, 300, 65536};

std::vector<const lumo::detail::lumo_inflate_engine *> engines() {
    return {
        &lumo::detail::lumo_zlib_engine,
#if LUMO_HAVE_ISAL
            &lumo::detail::lumo_isal_engine
#endif
    };
}

std::string describe(const lumo_fuzz::InflateOutcome &o) {
    return std::to_string(o.out.size()) + " bytes, code " + std::to_string(o.code) + " \"" +
           o.text + "\"" + (o.left_after_end ? ", input left" : "");
}

}  // namespace

// Every engine, however the input and the output are cut, gives what zlib
// gives with the whole stream at once: the bytes, the end, the failure and
// its text, and whether input was left after the end.
TEST(InflateEngine, EveryEngineAtEverySplitGivesZlibsResult) {
    for (const Case &c : cases()) {
        const auto want = lumo_fuzz::inflate_with(lumo::detail::lumo_zlib_engine, c.stream.data(),
                                                  c.stream.size(), c.stream.size(), 1u << 20);
        if (c.text != nullptr) {
            EXPECT_EQ(want.text, c.text) << c.name;
        }
        for (const auto *engine : engines())
            for (size_t in : in_steps)
                for (size_t out : out_steps) {
                    const auto got =
                        lumo_fuzz::inflate_with(*engine, c.stream.data(), c.stream.size(), in, out);
                    EXPECT_TRUE(got.out == want.out && got.code == want.code &&
                                got.text == want.text && got.left_after_end == want.left_after_end)
                        << c.name << ", " << engine->name() << ", input by " << in << ", output by "
                        << out << ": " << describe(got) << ", zlib " << describe(want);
                }
    }
}

// The one difference left: a distance too far back after more than 16 KB
// of compressed data that hardly compresses.  ISA-L's output then runs on
// by that match, never more than its length, and fails the same way.
TEST(InflateEngine, FarDistanceAfterIncompressibleStartRunsOnByOneMatchAtMost) {
    Deflate d;
    d.stored_block(pattern_bytes(20000, 9), false).fixed_block(true).literal('a');
    d.match(10, 30000);
    for (int i = 0; i < 300; ++i) d.literal('z');
    d.end_of_block();
    const Bytes s = d.stream({0, 0, 0, 0});
    const auto want =
        lumo_fuzz::inflate_with(lumo::detail::lumo_zlib_engine, s.data(), s.size(), s.size(), 4096);
    EXPECT_EQ(want.text, "invalid distance too far back");
    EXPECT_EQ(want.out.size(), 20001u);
    for (const auto *engine : engines()) {
        const auto got = lumo_fuzz::inflate_with(*engine, s.data(), s.size(), 512, 4096);
        EXPECT_EQ(got.text, want.text) << engine->name();
        ASSERT_GE(got.out.size(), want.out.size()) << engine->name();
        EXPECT_LE(got.out.size() - want.out.size(), 10u) << engine->name();
        EXPECT_TRUE(std::equal(want.out.begin(), want.out.end(), got.out.begin()))
            << engine->name();
    }
}

// The build names its engine, and that is the one image data goes through.
TEST(InflateEngine, TheBuildNamesItsEngine) {
    const std::string name = lumo_get_inflate_engine();
    EXPECT_EQ(name, lumo::detail::lumo_image_engine().name());
#if LUMO_INFLATE_ISAL
    EXPECT_EQ(name.rfind("isa-l ", 0), 0u) << name;
#else
    EXPECT_EQ(name, std::string("zlib ") + ZLIB_VERSION);
#endif
}
