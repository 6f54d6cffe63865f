// test_encoders.cpp -- byte layout, checks and messages of the ancillary and text chunk encoders
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/guard.h"
#include "support/internal.h"
#include "support/png_builder.h"
#include "write/write.h"

using namespace lumo_test;
using namespace lumo::detail;

namespace {

// One parsed chunk: the four-letter type and the payload, without the length and CRC fields around
// them.
struct Chunk {
    std::string type;
    Bytes data;
};

// Splits chunk bytes (no signature) into chunks, checking every length and CRC.
std::vector<Chunk> parse_chunks(const Bytes &b) {
    std::vector<Chunk> out;
    size_t pos = 0;
    while (pos < b.size()) {
        // A chunk costs 12 bytes besides its data: length, type and CRC, four each. The
        // expectation only records the failure, so the break below is needed to stop the reads
        // from running past the end.
        EXPECT_LE(pos + 12, b.size()) << "truncated chunk";
        if (pos + 12 > b.size()) break;
        const uint32_t len = lumo_get_uint_32(&b[pos]);
        EXPECT_LE(pos + 12 + len, b.size()) << "chunk length beyond the bytes written";
        if (pos + 12 + len > b.size()) break;
        Chunk c{std::string(b.begin() + pos + 4, b.begin() + pos + 8),
                Bytes(b.begin() + pos + 8, b.begin() + pos + 8 + len)};
        // A PNG CRC covers the type and the data but not the length, so it starts at pos + 4 and
        // spans 4 + len bytes.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &b[pos + 4], 4 + len));
        EXPECT_EQ(crc, lumo_get_uint_32(&b[pos + 8 + len])) << "bad CRC in " << c.type;
        out.push_back(std::move(c));
        pos += 12 + len;
    }
    return out;
}

// Unpacks a complete zlib stream of unknown size. The buffer starts at 1 MiB and grows fourfold
// for as long as zlib reports that the output does not fit.
Bytes inflate_all(const Bytes &z) {
    Bytes out(1 << 20);
    // Carries the capacity into the call and the number of bytes produced out of it.
    uLongf size = out.size();
    for (;;) {
        const int ret = uncompress(out.data(), &size, z.data(), z.size());
        if (ret != Z_BUF_ERROR) {
            EXPECT_EQ(ret, Z_OK);
            break;
        }
        out.resize(out.size() * 4);
        // The failed call may have overwritten size, so the new capacity must be set before trying
        // again.
        size = out.size();
    }
    out.resize(size);
    return out;
}

// Joins big-endian words into one payload; the eight cHRM values become 32 bytes this way.
Bytes be32s(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values) {
        Bytes b = be32(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

using Warnings = std::vector<std::string>;

// A write context whose output lands in memory, with the header state the
// encoders consult set directly.
struct EncoderFixture : ::testing::Test {
    Writer w;
    MemoryOutput out;
    // Runs before each test body. A failed assertion here keeps the body from running with a null
    // context.
    void SetUp() override {
        ASSERT_NE(w.ctx, nullptr);
        use_memory_output(w.ctx, &out);
    }
    // Opens the deflate stream the way a real write does, then forgets IHDR.
    void write_header(lumo_uint_32 zbuf_size = 0) {
        // Zero keeps the context's own buffer size. Tests pass a small one to make the compressed
        // data span several buffers, and it is set before the header is written because that opens
        // the stream.
        if (zbuf_size) lumo_set_compression_buffer_size(w.ctx, zbuf_size);
        ASSERT_TRUE(guarded(w.ctx, [&] { lumo_write_IHDR(w.ctx, 4, 4, 8, 0, 0, 0, 0); }));
        // Drops what the header call wrote, so that chunks() starts parsing at the first chunk the
        // test itself writes.
        out.data.clear();
        w.msg.warnings.clear();
    }
    std::vector<Chunk> chunks() const { return parse_chunks(out.data); }
};

// ---- byte-exact cases ---------------------------------------------------

struct ByteCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture; they use literals,
    // their own locals or the constants at namespace scope.
    void (*write)(lumo_structp);
    const char *type;  // null: nothing may be written
    Bytes data;
    Warnings warnings;
    // These three are copied into the context before the call. Rows give them by position after
    // the warnings, so a trailing "0, 2" means no palette and a bit depth of 2.
    int palette_count = 0;
    int user_bit_depth = 8;
    int empty_plte_permitted = 0;
};

// The fields are index, red, green, blue and gray. The sample 0x1234 has two different bytes, so a
// swapped byte order would show.
const lumo_color_16 kGray{0, 0, 0, 0, 0x1234};
const lumo_color_16 kRgb{0, 0x0102, 0x0304, 0x0506, 0};

// Passes 0 as the length; the rows still expect the whole string, so the length argument does not
// limit what is written.
void write_text(lumo_structp c, const char *key, const char *text) {
    lumo_write_tEXt(c, key, text, 0);
}

// Keyword variants, spelled out once.
const std::string k80(80, 'k');
// 81 characters with the space in position 79. Cutting to 79 leaves that space last, and it is
// then dropped, so 78 letters remain.
const std::string k80_space_at_79 = std::string(78, 'k') + " kk";

// Filled at start-up and uses k80, so it must stay below that string. The gamma rows pin down the
// rounding, which fits adding 0.5 and cutting the fraction: 1 / 2.2 gives 45454.55 + 0.5, hence
// 45455, while -0.5 gives -50000 + 0.5, hence -49999.
const ByteCase kByteCases[] = {
    {"gamma_45455", [](lumo_structp c) { lumo_write_gAMA(c, 0.45455); }, "gAMA", be32(45455), {}},
    {"gamma_float_45455", [](lumo_structp c) { lumo_write_gAMA(c, double(0.45455f)); }, "gAMA",
     be32(45455), {}},
    {"gamma_1_over_2_2", [](lumo_structp c) { lumo_write_gAMA(c, 1 / 2.2); }, "gAMA",
     be32(45455), {}},
    {"gamma_negative", [](lumo_structp c) { lumo_write_gAMA(c, -0.5); }, "gAMA",
     be32(static_cast<uint32_t>(-49999)), {}},
    {"srgb", [](lumo_structp c) { lumo_write_sRGB(c, 2); }, "sRGB", {2}, {}},
    {"srgb_bad_intent_still_written", [](lumo_structp c) { lumo_write_sRGB(c, 4); }, "sRGB", {4},
     {"Invalid sRGB rendering intent specified"}},
    {"chrm_white_31270_32900",
     [](lumo_structp c) { lumo_write_cHRM(c, 0.3127, 0.329, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06); },
     "cHRM", be32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}), {}},
    {"chrm_white_sum_exactly_one",
     [](lumo_structp c) { lumo_write_cHRM(c, 0.5, 0.5, 0.8, 0.2, 0, 0.8, 0, 0); }, "cHRM",
     be32s({50000, 50000, 80000, 20000, 0, 80000, 0, 0}), {}},
    {"chrm_bad_red",
     [](lumo_structp c) { lumo_write_cHRM(c, 0.3127, 0.329, 0.9, 0.1, 0.3, 0.6, 0.15, 0.06); },
     nullptr, {}, {"Invalid cHRM red point specified"}},
    {"chrm_bad_green",
     [](lumo_structp c) { lumo_write_cHRM(c, 0.3127, 0.329, 0.6, 0.3, 0.6, 0.6, 0.15, 0.06); },
     nullptr, {}, {"Invalid cHRM green point specified"}},
    {"chrm_bad_blue",
     [](lumo_structp c) { lumo_write_cHRM(c, 0.3127, 0.329, 0.6, 0.3, 0.3, 0.6, -0.1, 0.06); },
     nullptr, {}, {"Invalid cHRM blue point specified"}},
    {"sbit_rgba_alpha_0",
     [](lumo_structp c) {
         // The colour depths are fine; the zero alpha depth alone makes the whole chunk invalid,
         // since colour type 6 has an alpha channel.
         const lumo_color_8 s{8, 8, 8, 0, 0};
         lumo_write_sBIT(c, &s, 6);
     },
     nullptr, {}, {"Invalid sBIT depth specified"}},
    {"sbit_rgba",
     [](lumo_structp c) {
         // The fourth field is gray, which colour type 6 does not use: it may be zero here and is
         // left out of the four bytes written.
         const lumo_color_8 s{5, 6, 5, 0, 8};
         lumo_write_sBIT(c, &s, 6);
     },
     "sBIT", {5, 6, 5, 8}, {}},
    {"sbit_palette_up_to_8_at_depth_2",
     [](lumo_structp c) {
         // Palette colours are always 8 bits deep, so the limit is 8 and not the index depth of 2
         // that this row sets.
         const lumo_color_8 s{8, 7, 1, 0, 0};
         lumo_write_sBIT(c, &s, 3);
     },
     "sBIT", {8, 7, 1}, {}, 0, 2},
    {"sbit_gray_above_depth",
     [](lumo_structp c) {
         // For gray the limit is the image's own depth: 5 significant bits cannot come from 4-bit
         // samples.
         const lumo_color_8 s{0, 0, 0, 5, 0};
         lumo_write_sBIT(c, &s, 0);
     },
     nullptr, {}, {"Invalid sBIT depth specified"}, 0, 4},
    {"sbit_gray_alpha_16",
     [](lumo_structp c) {
         // Gray with alpha writes two bytes, gray first, and a depth of 16 raises the limit to 16.
         const lumo_color_8 s{0, 0, 0, 16, 3};
         lumo_write_sBIT(c, &s, 4);
     },
     "sBIT", {16, 3}, {}, 0, 16},
    {"trns_palette_more_than_palette",
     [](lumo_structp c) {
         // Three alpha values against a palette of two entries: the chunk is refused whole, not
         // cut to two.
         const lumo_byte a[3] = {1, 2, 3};
         lumo_write_tRNS(c, a, nullptr, 3, 3);
     },
     nullptr, {}, {"Invalid number of transparent colors specified"}, 2},
    {"trns_palette",
     [](lumo_structp c) {
         const lumo_byte a[2] = {0, 128};
         lumo_write_tRNS(c, a, nullptr, 2, 3);
     },
     "tRNS", {0, 128}, {}, 2},
    {"trns_alpha_channel", [](lumo_structp c) { lumo_write_tRNS(c, nullptr, &kGray, 1, 6); },
     nullptr, {}, {"Can't write tRNS with an alpha channel"}},
    {"trns_gray", [](lumo_structp c) { lumo_write_tRNS(c, nullptr, &kGray, 1, 0); }, "tRNS",
     {0x12, 0x34}, {}},
    {"trns_rgb", [](lumo_structp c) { lumo_write_tRNS(c, nullptr, &kRgb, 1, 2); }, "tRNS",
     {1, 2, 3, 4, 5, 6}, {}},
    {"bkgd_index_beyond_palette",
     [](lumo_structp c) {
         // Indices count from 0, so with four entries 4 is the first one out of range; the next
         // row accepts 3.
         const lumo_color_16 b{4, 0, 0, 0, 0};
         lumo_write_bKGD(c, &b, 3);
     },
     nullptr, {}, {"Invalid background palette index"}, 4},
    {"bkgd_last_index",
     [](lumo_structp c) {
         const lumo_color_16 b{3, 0, 0, 0, 0};
         lumo_write_bKGD(c, &b, 3);
     },
     "bKGD", {3}, {}, 4},
    {"bkgd_any_index_with_permitted_empty_palette",
     [](lumo_structp c) {
         // The palette is empty, so any index would be out of range, but the permission flag in
         // this row lifts the check.
         const lumo_color_16 b{9, 0, 0, 0, 0};
         lumo_write_bKGD(c, &b, 3);
     },
     "bKGD", {9}, {}, 0, 8, 1},
    {"bkgd_rgba", [](lumo_structp c) { lumo_write_bKGD(c, &kRgb, 6); }, "bKGD",
     {1, 2, 3, 4, 5, 6}, {}},
    {"bkgd_gray_alpha", [](lumo_structp c) { lumo_write_bKGD(c, &kGray, 4); }, "bKGD",
     {0x12, 0x34}, {}},
    {"hist_too_many",
     [](lumo_structp c) {
         // A histogram has to match the palette, and three counts for two entries are refused.
         const lumo_uint_16 h[3] = {1, 2, 3};
         lumo_write_hIST(c, h, 3);
     },
     nullptr, {}, {"Invalid number of histogram entries specified"}, 2},
    {"hist",
     [](lumo_structp c) {
         // Each count takes two bytes, high byte first, so 0xfffe becomes ff fe.
         const lumo_uint_16 h[2] = {0x0102, 0xfffe};
         lumo_write_hIST(c, h, 2);
     },
     "hIST", {1, 2, 0xff, 0xfe}, {}, 2},
    {"offs_bad_unit_still_written", [](lumo_structp c) { lumo_write_oFFs(c, -2, 7, 2); }, "oFFs",
     cat({be32(0xfffffffe), be32(7), {2}}), {"Unrecognized unit type for oFFs chunk"}},
    {"phys", [](lumo_structp c) { lumo_write_pHYs(c, 2835, 2834, 1); }, "pHYs",
     cat({be32(2835), be32(2834), {1}}), {}},
    {"phys_bad_unit_still_written", [](lumo_structp c) { lumo_write_pHYs(c, 1, 1, 5); }, "pHYs",
     cat({be32(1), be32(1), {5}}), {"Unrecognized unit type for pHYs chunk"}},
    {"pcal_17_bytes_units_without_zero",
     [](lumo_structp c) { lumo_write_pCAL(c, "hello", -1, 65536, 0, 0, "m", nullptr); }, "pCAL",
     cat({str_bytes("hello"), {0}, be32(0xffffffff), be32(65536), {0, 0}, str_bytes("m")}), {}},
    {"pcal_parameters_separated_by_zeros",
     [](lumo_structp c) {
         // Writable arrays, because the parameter list is passed as char pointers. A zero byte
         // goes before each parameter but none after the last, since the end of the chunk closes
         // it.
         char p1[] = "1", p2[] = "2.5e1";
         char *params[] = {p1, p2};
         lumo_write_pCAL(c, "temp", 0, 255, 1, 2, "K", params);
     },
     "pCAL",
     cat({str_bytes("temp"), {0}, be32(0), be32(255), {1, 2}, str_bytes("K"), {0},
          str_bytes("1"), {0}, str_bytes("2.5e1")}),
     {}},
    {"pcal_bad_equation_type_still_written",
     [](lumo_structp c) { lumo_write_pCAL(c, "x", 0, 1, 4, 0, "", nullptr); }, "pCAL",
     cat({str_bytes("x"), {0}, be32(0), be32(1), {4, 0}}),
     {"Unrecognized equation type for pCAL chunk"}},
    {"pcal_purpose_cleaning_to_nothing_is_not_written",
     [](lumo_structp c) { lumo_write_pCAL(c, "   ", 0, 1, 0, 0, "m", nullptr); }, nullptr, {},
     {"trailing spaces removed from keyword", "Zero length keyword",
      "Empty keyword in pCAL chunk"}},
    {"scal_38_bytes", [](lumo_structp c) { lumo_write_sCAL(c, 1, 1.5, 2); }, "sCAL",
     cat({{1}, str_bytes("1.500000000000e+00"), {0}, str_bytes("2.000000000000e+00")}), {}},
    {"time",
     [](lumo_structp c) {
         // 2026 is 0x07ea, written high byte first. A second of 60 is accepted because PNG allows
         // for leap seconds.
         const lumo_time t{2026, 12, 31, 23, 59, 60};
         lumo_write_tIME(c, &t);
     },
     "tIME", {0x07, 0xea, 12, 31, 23, 59, 60}, {}},
    {"time_minute_60",
     [](lumo_structp c) {
         // Unlike the seconds, the minutes stop at 59, so 60 here drops the whole chunk.
         const lumo_time t{2026, 1, 1, 0, 60, 0};
         lumo_write_tIME(c, &t);
     },
     nullptr, {}, {"Invalid time specified for tIME chunk"}},
    {"time_month_13",
     [](lumo_structp c) {
         const lumo_time t{2026, 13, 1, 0, 0, 0};
         lumo_write_tIME(c, &t);
     },
     nullptr, {}, {"Invalid time specified for tIME chunk"}},
    {"splt_depth_8_17_bytes",
     [](lumo_structp c) {
         // At depth 8 only the low byte of a sample is written, so 0x1ff becomes 0xff, while the
         // frequency keeps two bytes. That is 3 + 2 + 2 * 6 = 17 bytes in all.
         lumo_sPLT_entry e[2] = {{0x1ff, 2, 3, 255, 0x0102}, {4, 5, 6, 0, 7}};
         char name[] = "abc";
         const lumo_sPLT_t p{name, 8, e, 2};
         lumo_write_sPLT(c, &p);
     },
     "sPLT", cat({str_bytes("abc"), {0, 8}, {0xff, 2, 3, 255, 1, 2}, {4, 5, 6, 0, 0, 7}}), {}},
    {"splt_depth_16",
     [](lumo_structp c) {
         // At depth 16 the four samples and the frequency take two bytes each, ten per entry, and
         // 0x1ff survives in full.
         lumo_sPLT_entry e[1] = {{0x1ff, 2, 3, 0xffff, 9}};
         char name[] = "p";
         const lumo_sPLT_t p{name, 16, e, 1};
         lumo_write_sPLT(c, &p);
     },
     "sPLT", cat({str_bytes("p"), {0, 16}, {1, 0xff, 0, 2, 0, 3, 0xff, 0xff, 0, 9}}), {}},
    {"splt_empty_name",
     [](lumo_structp c) {
         // The name is checked before anything is written, so two warnings come out and no chunk.
         // The null entry list goes with a count of 0.
         char name[] = "";
         const lumo_sPLT_t p{name, 8, nullptr, 0};
         lumo_write_sPLT(c, &p);
     },
     nullptr, {}, {"zero length keyword", "Empty keyword in sPLT chunk"}},
    {"iccp_empty_profile",
     [](lumo_structp c) { lumo_write_iCCP(c, "sRGB profile", 0, nullptr, 0); }, "iCCP",
     cat({str_bytes("sRGB profile"), {0, 0}}), {}},
    {"iccp_no_name", [](lumo_structp c) { lumo_write_iCCP(c, nullptr, 0, nullptr, 0); }, nullptr,
     {}, {"Empty keyword in iCCP chunk"}},
    {"iccp_unknown_compression_still_deflate",
     [](lumo_structp c) { lumo_write_iCCP(c, "p", 1, nullptr, 0); }, "iCCP", {'p', 0, 0},
     {"Unknown compression type in iCCP chunk"}},
    {"text_keyword_cleaning_order",
     [](lumo_structp c) { write_text(c, "  Two   words ", "x"); }, "tEXt",
     str_bytes(std::string("Two words\0x", 11)),
     {"trailing spaces removed from keyword", "leading spaces removed from keyword",
      "extra interior spaces removed from keyword"}},
    {"text_keyword_0x7F_becomes_space", [](lumo_structp c) { write_text(c, "a\x7f" "b", ""); },
     "tEXt", str_bytes(std::string("a b\0", 4)), {"invalid keyword character 0x7F"}},
    {"text_keyword_0x0A_becomes_space", [](lumo_structp c) { write_text(c, "a\nb", ""); },
     "tEXt", str_bytes(std::string("a b\0", 4)), {"invalid keyword character 0x0A"}},
    {"text_keyword_latin1_kept", [](lumo_structp c) { write_text(c, "caf\xe9", "t"); }, "tEXt",
     str_bytes(std::string("caf\xe9\0t", 6)), {}},
    {"text_keyword_80_cut_to_79", [](lumo_structp c) { write_text(c, k80.c_str(), "t"); },
     "tEXt", cat({str_bytes(k80.substr(0, 79)), {0}, str_bytes("t")}),
     {"keyword length must be 1 - 79 characters"}},
    // The cut would leave the space between two words at the end.
    {"text_keyword_cut_drops_trailing_space",
     [](lumo_structp c) { write_text(c, k80_space_at_79.c_str(), "t"); }, "tEXt",
     cat({str_bytes(std::string(78, 'k')), {0}, str_bytes("t")}),
     {"keyword length must be 1 - 79 characters"}},
    {"text_keyword_only_spaces", [](lumo_structp c) { write_text(c, "   ", "t"); }, nullptr, {},
     {"trailing spaces removed from keyword", "Zero length keyword",
      "Empty keyword in tEXt chunk"}},
    {"text_keyword_null", [](lumo_structp c) { write_text(c, nullptr, "t"); }, nullptr, {},
     {"Empty keyword in tEXt chunk"}},
    {"text_keyword_empty", [](lumo_structp c) { write_text(c, "", "t"); }, nullptr, {},
     {"zero length keyword", "Empty keyword in tEXt chunk"}},
    {"text_empty_text", [](lumo_structp c) { write_text(c, "Title", ""); }, "tEXt",
     str_bytes(std::string("Title\0", 6)), {}},
    {"text_null_text", [](lumo_structp c) { write_text(c, "Title", nullptr); }, "tEXt",
     str_bytes(std::string("Title\0", 6)), {}},
    {"ztxt_empty_text_is_text", [](lumo_structp c) { lumo_write_zTXt(c, "Title", "", 0, 0); },
     "tEXt", str_bytes(std::string("Title\0", 6)), {}},
    {"ztxt_plain_is_text",
     [](lumo_structp c) { lumo_write_zTXt(c, " Title", "abc", 0, LUMO_TEXT_PLAIN); }, "tEXt",
     str_bytes(std::string("Title\0abc", 9)), {"leading spaces removed from keyword"}},
    {"ztxt_empty_keyword", [](lumo_structp c) { lumo_write_zTXt(c, "\x01", "abc", 0, 0); },
     nullptr, {},
     {"invalid keyword character 0x01", "trailing spaces removed from keyword",
      "Zero length keyword", "Empty keyword in zTXt chunk"}},
};

// EncoderFixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ByteExact : public EncoderFixture, public ::testing::WithParamInterface<ByteCase> {};

// Runs one row: puts the header state in place, calls the encoder, then compares warnings and
// bytes.
TEST_P(ByteExact, WritesExactChunkAndWarnings) {
    const ByteCase &c = GetParam();
    w.ctx->palette_count = static_cast<lumo_uint_16>(c.palette_count);
    w.ctx->user_bit_depth = static_cast<lumo_byte>(c.user_bit_depth);
    w.ctx->empty_plte_permitted = static_cast<lumo_byte>(c.empty_plte_permitted);
    ASSERT_TRUE(guarded(w.ctx, [&] { c.write(w.ctx); })) << w.msg.error;
    // Compares the whole list, so the order of the messages and the absence of extra ones count
    // too.
    EXPECT_EQ(w.msg.warnings, c.warnings);
    const auto got = chunks();
    if (c.type == nullptr) {
        // Looks at the raw output and not the parsed chunks, so even a lone chunk header would
        // fail the row.
        EXPECT_TRUE(out.data.empty());
        return;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, c.type);
    EXPECT_EQ(got[0].data, c.data);
}

INSTANTIATE_TEST_SUITE_P(Encoders, ByteExact, ::testing::ValuesIn(kByteCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EncoderFixture, ChrmBadWhitePointPrintsValuesToStandardError) {
    ::testing::internal::CaptureStderr();
    // 0.81 lies just above the 0.8 that the table accepts for red and green. A bad white point
    // prints the values in addition to warning, so the error stream is captured around the call.
    ASSERT_TRUE(guarded(w.ctx, [&] {
        lumo_write_cHRM(w.ctx, 0.81, 0.1, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
    }));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text and leaves the rest open.
    EXPECT_EQ(err.rfind("white_x=0.810000", 0), 0u) << err;
    EXPECT_EQ(w.msg.warnings, Warnings{"Invalid cHRM white point specified"});
    EXPECT_TRUE(out.data.empty());

    // A bad red point is only a warning: nothing on the standard error stream.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(guarded(w.ctx, [&] {
        lumo_write_cHRM(w.ctx, 0.3127, 0.329, 0.81, 0.1, 0.3, 0.6, 0.15, 0.06);
    }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(EncoderFixture, CheckKeywordHandsOutACleanedCopy) {
    // A non-null junk value: the checks below show that the call really sets the pointer. It must
    // never be read or freed.
    char *key = reinterpret_cast<char *>(1);
    lumo_uint_32 len = 0;
    // The leading space goes and the double space shrinks to one, so five characters become the
    // three of "a b".
    ASSERT_TRUE(guarded(w.ctx, [&] { len = lumo_check_keyword(w.ctx, " a  b", &key); }));
    ASSERT_EQ(len, 3u);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key, "a b");
    // The cleaned copy belongs to the caller, who has to release it with the same context.
    lumo_free(w.ctx, key);

    // key still holds the pointer just freed, so the null check below also shows that a missing
    // keyword resets it.
    ASSERT_TRUE(guarded(w.ctx, [&] { len = lumo_check_keyword(w.ctx, nullptr, &key); }));
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(key, nullptr);
}

// ---- compressed chunks --------------------------------------------------

Bytes random_text(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so every run compresses the same
    // text.
    std::mt19937 gen(seed);
    Bytes t(n);
    // Gives characters from '!' to 'z'. None is zero, so the text can also be passed as a C string
    // once a terminator is added.
    for (auto &c : t) c = static_cast<uint8_t>('!' + gen() % 90);
    return t;
}

TEST_F(EncoderFixture, ZtxtDecodesBackAndLeavesStreamReady) {
    // Compression needs the deflate stream that this opens; without it the call fails, as a later
    // test shows.
    write_header();
    ASSERT_TRUE(guarded(w.ctx, [&] { lumo_write_zTXt(w.ctx, "Comment", "hello hello hello", 0, 0); }));
    const auto got = chunks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, "zTXt");
    // The keyword, its zero separator and the compression method, nine bytes in all; the zlib
    // stream starts right after them.
    const Bytes head = cat({str_bytes("Comment"), {0, 0}});
    ASSERT_GT(got[0].data.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), got[0].data.begin()));
    EXPECT_EQ(inflate_all(Bytes(got[0].data.begin() + head.size(), got[0].data.end())),
              str_bytes("hello hello hello"));
    // Reset and pointed at the whole buffer, as the image rows expect it.
    EXPECT_EQ(w.ctx->zstream.next_out, w.ctx->zbuf);
    EXPECT_EQ(w.ctx->zstream.avail_out, w.ctx->zbuf_size);
    EXPECT_EQ(w.ctx->zstream.total_in, 0u);
    // No extra output pieces may stay attached to the context once the chunk is out.
    EXPECT_EQ(lumo_test::write_state(w.ctx).zbuf_spare, nullptr);
}

// Compressed forms from below one buffer to thousands of buffers: one chunk
// whose length counts every piece.
TEST_F(EncoderFixture, LongZtxtIsOneChunkCountingEveryPiece) {
    // A 64-byte buffer makes the compressed data spill over. With 90 equally likely characters,
    // text carries about 6.5 bits per byte, so 300000 bytes still need about 244000, close to 3800
    // buffers.
    write_header(64);
    for (size_t n : {10u, 63u, 64u, 65u, 5000u, 300000u}) {
        out.data.clear();
        Bytes text = random_text(n, static_cast<unsigned>(n));
        // Terminates the text for the C string interface. It has to come before the pointer is
        // taken, since growing the vector may move its storage.
        text.push_back(0);
        const char *t = reinterpret_cast<const char *>(text.data());
        ASSERT_TRUE(guarded(w.ctx, [&] { lumo_write_zTXt(w.ctx, "Long", t, 0, 0); }));
        const auto got = chunks();
        // The chunk length is written ahead of the data, so all pieces must be counted first. A
        // wrong total would show up in parse_chunks as a bad length or CRC.
        ASSERT_EQ(got.size(), 1u) << n;
        EXPECT_EQ(got[0].type, "zTXt");
        text.pop_back();
        // Skips "Long", the zero separator and the method byte: 4 + 1 + 1 = 6.
        EXPECT_EQ(inflate_all(Bytes(got[0].data.begin() + 6, got[0].data.end())), text) << n;
    }
    EXPECT_TRUE(w.msg.warnings.empty()) << w.msg.all_warnings();
}

TEST_F(EncoderFixture, ZtxtUnknownCompressionWarnsAndStillDeflates) {
    write_header();
    ASSERT_TRUE(guarded(w.ctx, [&] { lumo_write_zTXt(w.ctx, "k", "text", 0, 3); }));
    EXPECT_EQ(w.msg.warnings, Warnings{"Unknown compression type 3"});
    const auto got = chunks();
    ASSERT_EQ(got.size(), 1u);
    // Byte 0 is the keyword, byte 1 the separator and byte 2 the method. The unknown value 3 is
    // written as given, though the data after it is an ordinary zlib stream.
    EXPECT_EQ(got[0].data[2], 3);
    EXPECT_EQ(inflate_all(Bytes(got[0].data.begin() + 3, got[0].data.end())), str_bytes("text"));
}

TEST_F(EncoderFixture, IccpProfileDecodesBack) {
    write_header(128);
    const Bytes profile = random_text(1000, 7);
    ASSERT_TRUE(guarded(w.ctx, [&] {
        // The length is passed explicitly, so unlike the text tests the profile needs no
        // terminator.
        lumo_write_iCCP(w.ctx, "Photo", 0, profile.data(), static_cast<lumo_uint_32>(profile.size()));
    }));
    const auto got = chunks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, "iCCP");
    // Seven bytes: the five letters of the name, the separator and the compression method.
    EXPECT_EQ(Bytes(got[0].data.begin(), got[0].data.begin() + 7), cat({str_bytes("Photo"), {0, 0}}));
    EXPECT_EQ(inflate_all(Bytes(got[0].data.begin() + 7, got[0].data.end())), profile);
}

// A deflate stream that was never opened fails cleanly with zlib's error.
TEST_F(EncoderFixture, ZtxtWithoutOpenStreamIsZlibError) {
    // write_header is left out on purpose, so the stream was never opened; the failure has to
    // arrive as an error caught by guarded.
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_write_zTXt(w.ctx, "k", "text", 0, 0); }));
    EXPECT_EQ(w.msg.error, "zlib error");
}

// The output fails in the middle of a multi-piece chunk: the pieces are the
// context's, so destroying it frees them (the sanitizer build checks).
TEST_F(EncoderFixture, OutputErrorMidChunkLeaksNothing) {
    // The small buffer makes about 4000 bytes of text need many pieces, so some are still held
    // when the output fails.
    write_header(64);
    // Installed after the header, which still goes to memory. The first write of the zTXt chunk
    // then raises the error, and lumo_error does not return to the encoder.
    lumo_set_write_fn(
        w.ctx, nullptr,
        [](lumo_structp ctx, lumo_bytep, lumo_uint_32) { lumo_error(ctx, "Write Error"); },
        nullptr);
    const Bytes text = [] {
        Bytes t = random_text(4000, 3);
        t.push_back(0);
        return t;
    }();
    EXPECT_FALSE(guarded(w.ctx, [&] {
        lumo_write_zTXt(w.ctx, "k", reinterpret_cast<const char *>(text.data()), 0, 0);
    }));
    EXPECT_EQ(w.msg.error, "Write Error");
    // The counterpart of the null check after a successful write: the pieces are still attached
    // here, which shows that the error really struck while they were in use.
    EXPECT_NE(lumo_test::write_state(w.ctx).zbuf_spare, nullptr);
}

}  // namespace
