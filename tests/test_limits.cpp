// test_limits.cpp -- the caller's limits: forged headers, oversized chunks and inflation bombs cost
// little
//
// Memory is measured with a caller allocator that counts the live and peak
// bytes of everything a context allocates (zlib's state included), so each
// test states how much a hostile datastream may make the reader spend.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/counted.h"
#include "support/pixels.h"
#include "support/push.h"

namespace lumo_test {
namespace {

// ---- reading a datastream both ways -------------------------------------------

using Configure = void (*)(lumo_structp);

struct Outcome {
    bool ok = false;  // sequential: through lumo_read_end; push: no error raised
    std::string error;
    std::vector<std::string> warnings;
    std::vector<Bytes> image;
    std::string texts;  // "key=text;" for every text entry of both records
    bool iccp = false;
    int unknown = 0;
    int splt = 0;
    size_t peak = 0;
};

std::string texts_of(lumo_structp ctx, lumo_infop info) {
    lumo_text *t = nullptr;
    int n = 0;
    lumo_get_text(ctx, info, &t, &n);
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(t[i].key) + "=" + t[i].text + ";";
    return s;
}

void record_into(Outcome &o, CountedReader &r, lumo_infop end) {
    o.warnings = r.msg.warnings;
    o.error = r.msg.error;
    o.texts = texts_of(r.ctx, r.info) + (end ? texts_of(r.ctx, end) : "");
    o.iccp = lumo_get_valid(r.ctx, r.info, LUMO_INFO_iCCP) != 0;
    lumo_unknown_chunk *u = nullptr;
    o.unknown = lumo_get_unknown_chunks(r.ctx, r.info, &u);
    lumo_sPLT_t *p = nullptr;
    o.splt = int(lumo_get_sPLT(r.ctx, r.info, &p));
    o.peak = r.mem.peak;
}

// Header, every row, then the chunks after the image data.
Outcome read_sequential(const Bytes &png, Configure setup) {
    CountedReader r;
    Outcome o;
    MemoryInput in{png};
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    lumo_infop end = r.end_info;
    use_memory_input(ctx, &in);
    if (setup) setup(ctx);
    if (guarded(ctx, [&] {
            lumo_read_info(ctx, info);
            lumo_read_update_info(ctx, info);
        })) {
        o.image.assign(info->height, Bytes(lumo_get_rowbytes(ctx, info)));
        std::vector<lumo_bytep> rows;
        for (Bytes &row : o.image) rows.push_back(row.data());
        lumo_bytepp pointers = rows.data();
        o.ok = guarded(ctx, [&] {
            lumo_read_image(ctx, pointers);
            lumo_read_end(ctx, end);
        });
    }
    record_into(o, r, end);
    return o;
}

Outcome read_pushed(const Bytes &png, Configure setup, size_t piece) {
    CountedReader r;
    Outcome o;
    PushedImage seen;
    install_push_callbacks(r.ctx, &seen);
    if (setup) setup(r.ctx);
    std::vector<Bytes> pieces = pieces_of(png, piece ? piece : png.size());
    o.ok = push_pieces(r.ctx, r.info, pieces);
    o.image = seen.image;
    record_into(o, r, nullptr);
    return o;
}

// Sequential, pushed whole and pushed a byte at a time, named by way_name.
std::vector<Outcome> read_every_way(const Bytes &png, Configure setup) {
    return {read_sequential(png, setup), read_pushed(png, setup, 0), read_pushed(png, setup, 1)};
}

const char *way_name(size_t i) {
    return i == 0 ? "sequential" : i == 1 ? "pushed whole" : "pushed bytewise";
}

// ---- fixtures -----------------------------------------------------------------

constexpr uint32_t kSide = 4;
const Bytes kPixels = pattern_bytes(kSide * kSide, 11);

std::vector<Bytes> expected_image() {
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < kSide; ++y)
        rows.emplace_back(kPixels.begin() + y * kSide, kPixels.begin() + (y + 1) * kSide);
    return rows;
}

// A 4 x 4 8-bit gray image with the given chunks before and after its data.
Bytes gray_png(const std::vector<std::pair<const char *, Bytes>> &before,
               const std::vector<std::pair<const char *, Bytes>> &after = {}) {
    PngBuilder b;
    b.ihdr(kSide, kSide, 8, 0);
    for (const auto &[type, data] : before) b.chunk(type, data);
    b.idat(unfiltered_rows(kPixels, kSide));
    for (const auto &[type, data] : after) b.chunk(type, data);
    return b.iend().bytes();
}

Bytes ztxt(const std::string &key, const Bytes &stream) {
    return cat({str_bytes(key), Bytes{0, 0}, stream});
}

// An iCCP chunk whose profile is `size` bytes, its first four the size.
Bytes iccp(uint32_t size) {
    Bytes profile = be32(size);
    profile.resize(size, 7);
    return cat({str_bytes("icc"), Bytes{0, 0}, zlib_compress(profile)});
}

// Inflates a zlib stream into a small window, counting the bytes; -1 when
// the stream is not complete and valid (Adler-32 included).
int64_t inflated_size(const Bytes &stream) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return -1;
    Bytes window(1u << 20);
    zs.next_in = const_cast<Bytef *>(stream.data());
    zs.avail_in = uInt(stream.size());
    int64_t total = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
        zs.next_out = window.data();
        zs.avail_out = uInt(window.size());
        ret = inflate(&zs, Z_NO_FLUSH);
        total += int64_t(window.size() - zs.avail_out);
    }
    inflateEnd(&zs);
    return ret == Z_STREAM_END ? total : -1;
}

// ---- setters and getters --------------------------------------------------------

TEST(Limits, DefaultsSettersAndGetters) {
    Reader r;
    Writer w;
    for (lumo_structp ctx : {r.ctx, w.ctx}) {
        EXPECT_EQ(lumo_get_user_width_max(ctx), 1000000u);
        EXPECT_EQ(lumo_get_user_height_max(ctx), 8u << 20);
        EXPECT_EQ(lumo_get_chunk_malloc_max(ctx), 8u << 20);
        EXPECT_EQ(lumo_get_decompressed_chunk_max(ctx), 8u << 20);
        EXPECT_EQ(lumo_get_chunk_count_max(ctx), 1000u);
    }
    EXPECT_EQ(LUMO_USER_WIDTH_MAX, 1000000u);
    EXPECT_EQ(LUMO_USER_HEIGHT_MAX, 8u << 20);
    EXPECT_EQ(LUMO_USER_CHUNK_COUNT_MAX, 1000u);
    lumo_structp ctx = r.ctx;
    lumo_set_user_limits(ctx, 640, 480);
    lumo_set_chunk_malloc_max(ctx, 100);
    lumo_set_decompressed_chunk_max(ctx, 1);
    lumo_set_chunk_count_max(ctx, 7);
    EXPECT_EQ(lumo_get_chunk_count_max(ctx), 7u);
    EXPECT_EQ(lumo_get_user_width_max(ctx), 640u);
    EXPECT_EQ(lumo_get_user_height_max(ctx), 480u);
    EXPECT_EQ(lumo_get_chunk_malloc_max(ctx), 100u);
    EXPECT_EQ(lumo_get_decompressed_chunk_max(ctx), 1u);
    // 0 and values past the PNG limit lift the limit to what PNG allows.
    lumo_set_user_limits(ctx, 0, 0x80000000u);
    lumo_set_chunk_malloc_max(ctx, 0xffffffffu);
    lumo_set_decompressed_chunk_max(ctx, 0);
    lumo_set_chunk_count_max(ctx, 0);
    EXPECT_EQ(lumo_get_chunk_count_max(ctx), 0x7fffffffu);
    EXPECT_EQ(lumo_get_user_width_max(ctx), 0x7fffffffu);
    EXPECT_EQ(lumo_get_user_height_max(ctx), 0x7fffffffu);
    EXPECT_EQ(lumo_get_chunk_malloc_max(ctx), 0x7fffffffu);
    EXPECT_EQ(lumo_get_decompressed_chunk_max(ctx), 0x7fffffffu);
    // A null context is ignored.
    lumo_set_user_limits(nullptr, 1, 1);
    lumo_set_chunk_malloc_max(nullptr, 1);
    lumo_set_decompressed_chunk_max(nullptr, 1);
    lumo_set_chunk_count_max(nullptr, 1);
    EXPECT_EQ(lumo_get_chunk_count_max(nullptr), 0u);
    EXPECT_EQ(lumo_get_user_width_max(nullptr), 0u);
    EXPECT_EQ(lumo_get_user_height_max(nullptr), 0u);
    EXPECT_EQ(lumo_get_chunk_malloc_max(nullptr), 0u);
    EXPECT_EQ(lumo_get_decompressed_chunk_max(nullptr), 0u);
}

// ---- the header -------------------------------------------------------------------

struct HeaderCase {
    const char *name;
    uint32_t width, height;
    int bit_depth, color_type;
    uint32_t width_max, height_max;  // 0 0: the defaults
    const char *error;               // "" when the image decodes
};

const HeaderCase header_cases[] = {
    {"forged_2G_square", 0x7fffffffu, 0x7fffffffu, 16, 6, 0, 0,
     "Image width exceeds user limit in IHDR"},
    {"forged_2G_tall", 1, 0x7fffffffu, 16, 6, 0, 0, "Image height exceeds user limit in IHDR"},
    {"one_past_default_width", 1000001, 1, 8, 0, 0, 0, "Image width exceeds user limit in IHDR"},
    {"one_past_default_height", 1, LUMO_USER_HEIGHT_MAX + 1, 8, 0, 0, 0,
     "Image height exceeds user limit in IHDR"},
    {"forged_wide_and_tall_16bit", LUMO_USER_WIDTH_MAX + 1, LUMO_USER_HEIGHT_MAX, 16, 6, 0, 0,
     "Image width exceeds user limit in IHDR"},
    {"one_past_caller_width", 5, 4, 8, 0, 4, 4, "Image width exceeds user limit in IHDR"},
    {"one_past_caller_height", 4, 5, 8, 0, 4, 4, "Image height exceeds user limit in IHDR"},
    // Sizes PNG itself forbids keep the header's own message.
    {"beyond_png", 0x80000000u, 1, 8, 0, 0, 0, "Invalid image size in IHDR"},
    {"at_caller_limits", 4, 4, 8, 0, 4, 4, ""},
};

class Header : public testing::TestWithParam<HeaderCase> {};

// A forged header is refused before anything is sized from it: the reader
// never holds more than its own small state, in both modes.
TEST_P(Header, RefusedBeforeAnyLargeAllocation) {
    const HeaderCase &k = GetParam();
    const bool decodes = *k.error == 0;
    PngBuilder b;
    b.ihdr(k.width, k.height, k.bit_depth, k.color_type);
    b.idat(decodes ? unfiltered_rows(kPixels, kSide) : Bytes{0});
    const Bytes png = b.iend().bytes();
    static HeaderCase current;
    current = k;
    Configure setup = [](lumo_structp ctx) {
        if (current.width_max) lumo_set_user_limits(ctx, current.width_max, current.height_max);
    };
    std::vector<Outcome> runs = read_every_way(png, setup);
    for (const Outcome &o : runs) {
        EXPECT_EQ(o.error, k.error);
        EXPECT_EQ(o.ok, decodes);
        if (decodes) {
            EXPECT_EQ(o.image, expected_image());
        }
        EXPECT_LT(o.peak, 128u * 1024) << "peak bytes";
        RecordProperty("peak_bytes", std::to_string(o.peak));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Header, testing::ValuesIn(header_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- chunks held whole ---------------------------------------------------------------

struct ChunkCase {
    const char *name;
    Bytes png;
    uint32_t chunk_max, decompressed_max;  // 0: the default
    bool keep_unknown;
    std::vector<std::string> warnings;
    std::string texts;
    bool iccp;
    int unknown;
    const char *error;  // "" when the image decodes
};

std::vector<ChunkCase> chunk_cases() {
    const Bytes text100 = cat({str_bytes("key"), Bytes{0}, Bytes(96, 'a')});
    const Bytes text101 = cat({text100, Bytes{'a'}});
    const std::string kept100 = "key=" + std::string(96, 'a') + ";";
    const Bytes text1000 = Bytes(1000, 'z');
    const std::string kept1000 = "k=" + std::string(1000, 'z') + ";";
    return {
        {"tEXt_at_chunk_limit",
         gray_png({{"tEXt", text100}}),
         100,
         0,
         false,
         {},
         kept100,
         false,
         0,
         ""},
        {"tEXt_past_chunk_limit",
         gray_png({{"tEXt", text101}}),
         100,
         0,
         false,
         {"tEXt: chunk data exceeds user limit"},
         "",
         false,
         0,
         ""},
        {"tEXt_after_image_past_chunk_limit",
         gray_png({}, {{"tEXt", text101}}),
         100,
         0,
         false,
         {"tEXt: chunk data exceeds user limit"},
         "",
         false,
         0,
         ""},
        {"zTXt_past_chunk_limit",
         gray_png({{"zTXt", ztxt("k", Bytes(200, 1))}}),
         100,
         0,
         false,
         {"zTXt: chunk data exceeds user limit"},
         "",
         false,
         0,
         ""},
        {"iCCP_past_chunk_limit",
         gray_png({{"iCCP", iccp(4000)}}),
         10,
         0,
         false,
         {"iCCP: chunk data exceeds user limit"},
         "",
         false,
         0,
         ""},
        {"unknown_at_chunk_limit",
         gray_png({{"prIv", Bytes(100, 3)}}),
         100,
         0,
         true,
         {},
         "",
         false,
         1,
         ""},
        {"unknown_past_chunk_limit",
         gray_png({{"prIv", Bytes(101, 3)}}),
         100,
         0,
         true,
         {"prIv: chunk data exceeds user limit"},
         "",
         false,
         0,
         ""},
        // A critical chunk cannot be passed over: kept on request, but too long.
        {"critical_unknown_past_chunk_limit",
         gray_png({{"CRIT", Bytes(101, 3)}}),
         100,
         0,
         true,
         {},
         "",
         false,
         0,
         "CRIT: chunk data exceeds user limit"},
        // The palette is never held to a small limit.
        {"palette_under_small_limit",
         PngBuilder()
             .ihdr(kSide, kSide, 8, 3)
             .plte(Bytes(768, 9))
             .idat(unfiltered_rows(kPixels, kSide))
             .iend()
             .bytes(),
         16,
         0,
         false,
         {},
         "",
         false,
         0,
         ""},
        {"zTXt_at_inflate_limit",
         gray_png({{"zTXt", ztxt("k", zlib_compress(text1000))}}),
         0,
         1000,
         false,
         {},
         kept1000,
         false,
         0,
         ""},
        {"zTXt_past_inflate_limit",
         gray_png({{"zTXt", ztxt("k", zlib_compress(cat({text1000, Bytes{'z'}})))}}),
         0,
         1000,
         false,
         {"Decompressed data exceeds user limit in zTXt chunk"},
         "",
         false,
         0,
         ""},
        // The allowance is for the whole datastream: the second text
        // would pass what the first left of it.
        {"allowance_shared_by_chunks",
         gray_png({{"zTXt", ztxt("a", zlib_compress(Bytes(600, 'a')))},
                   {"zTXt", ztxt("b", zlib_compress(Bytes(600, 'b')))}}),
         0,
         1000,
         false,
         {"Decompressed data exceeds user limit in zTXt chunk"},
         "a=" + std::string(600, 'a') + ";",
         false,
         0,
         ""},
        {"iCCP_at_inflate_limit",
         gray_png({{"iCCP", iccp(1000)}}),
         0,
         1000,
         false,
         {},
         "",
         true,
         0,
         ""},
        {"iCCP_past_inflate_limit",
         gray_png({{"iCCP", iccp(1001)}}),
         0,
         1000,
         false,
         {"Decompressed data exceeds user limit in iCCP chunk"},
         "",
         false,
         0,
         ""},
    };
}

class HeldChunk : public testing::TestWithParam<ChunkCase> {};

// Past a limit an ancillary chunk is dropped with one warning and the image
// decodes; at the limit it is kept.  Sequential and push reads agree, pushed
// whole or a byte at a time.
TEST_P(HeldChunk, DroppedPastTheLimit) {
    const ChunkCase &k = GetParam();
    static ChunkCase current;
    current = k;
    Configure setup = [](lumo_structp ctx) {
        if (current.chunk_max) lumo_set_chunk_malloc_max(ctx, current.chunk_max);
        if (current.decompressed_max)
            lumo_set_decompressed_chunk_max(ctx, current.decompressed_max);
        if (!current.keep_unknown) return;
        lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
        const lumo_byte crit[5] = {'C', 'R', 'I', 'T', 0};
        lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, crit, 1);
    };
    const bool decodes = *k.error == 0;
    std::vector<Outcome> runs = read_every_way(k.png, setup);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(way_name(i));
        const Outcome &o = runs[i];
        EXPECT_EQ(o.error, k.error);
        EXPECT_EQ(o.ok, decodes);
        EXPECT_EQ(o.warnings, k.warnings);
        if (!decodes) continue;
        EXPECT_EQ(o.image, expected_image());
        // The push harness reads no end record: texts after the image are
        // in the main record there.
        EXPECT_EQ(o.texts, k.texts);
        EXPECT_EQ(o.iccp, k.iccp);
        EXPECT_EQ(o.unknown, k.unknown);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldChunk, testing::ValuesIn(chunk_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A text chunk claiming the largest length PNG allows: the push reader makes
// a text block before the data arrives, so without the limit the length
// field alone would cost 2 GB.  Skipped, it waits for the data with a small
// footprint; the sequential reader skips it too and ends at the missing
// bytes.
TEST(HeldChunk, ForgedTextLengthCostsNothing) {
    const Bytes png = PngBuilder()
                          .ihdr(kSide, kSide, 8, 0)
                          .chunk_with_length("tEXt", 0x7fffffffu, Bytes(70000, 'a'))
                          .bytes();
    for (size_t piece : {size_t(0), size_t(4096)}) {
        const Outcome o = read_pushed(png, nullptr, piece);
        EXPECT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.warnings, std::vector<std::string>{"tEXt: chunk data exceeds user limit"});
        EXPECT_LT(o.peak, 256u * 1024);
    }
    const Outcome o = read_sequential(png, nullptr);
    EXPECT_EQ(o.error, "Read Error");
    EXPECT_LT(o.peak, 256u * 1024);
}

// ---- tall images and forged heights ------------------------------------------------

// A 1 x 2,000,000 gray image: row y holds y % 251.  Its rows cost the
// row-by-row readers nothing more than a short image's do.
constexpr uint32_t kTall = 2000000;

Bytes tall_png() {
    Bytes filtered(size_t(kTall) * 2, 0);
    for (uint32_t y = 0; y < kTall; ++y) filtered[size_t(y) * 2 + 1] = lumo_byte(y % 251);
    return PngBuilder().ihdr(1, kTall, 8, 0).idat(filtered).iend().bytes();
}

// Counts the rows whose one pixel is not y % 251 (the push row callback's
// state, reached through the progressive pointer).
struct TallRows {
    uint32_t seen = 0;
    uint32_t wrong = 0;
};

void tall_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 y, int) {
    auto *t = static_cast<TallRows *>(lumo_get_progressive_ptr(ctx));
    ++t->seen;
    if (row == nullptr || row[0] != lumo_byte(y % 251)) ++t->wrong;
}

void tall_info(lumo_structp ctx, lumo_infop info) { lumo_read_update_info(ctx, info); }

TEST(TallImage, DecodesUnderTheDefaultLimitsInEveryReader) {
    const Bytes png = tall_png();
    {
        SCOPED_TRACE("sequential, row by row");
        CountedReader r;
        MemoryInput in{png};
        use_memory_input(r.ctx, &in);
        lumo_structp ctx = r.ctx;
        lumo_infop info = r.info;
        lumo_infop end = r.end_info;
        uint32_t wrong = 0;
        EXPECT_TRUE(guarded(ctx, [&] {
            lumo_read_info(ctx, info);
            lumo_byte row[8];
            for (uint32_t y = 0; y < kTall; ++y) {
                lumo_read_row(ctx, row, nullptr);
                if (row[0] != lumo_byte(y % 251)) ++wrong;
            }
            lumo_read_end(ctx, end);
        })) << r.msg.error;
        EXPECT_EQ(wrong, 0u);
        // The reader's own buffers do not grow with the height.
        EXPECT_LT(r.mem.peak, 256u * 1024);
    }
    for (size_t piece : {png.size(), size_t(4096)}) {
        SCOPED_TRACE("pushed in pieces of " + std::to_string(piece));
        CountedReader r;
        TallRows rows;
        lumo_set_progressive_read_fn(r.ctx, &rows, tall_info, tall_row, nullptr);
        std::vector<Bytes> pieces = pieces_of(png, piece);
        EXPECT_TRUE(push_pieces(r.ctx, r.info, pieces)) << r.msg.error;
        EXPECT_EQ(rows.seen, kTall);
        EXPECT_EQ(rows.wrong, 0u);
        EXPECT_LT(r.mem.peak, 256u * 1024);
    }
    {
        SCOPED_TRACE("whole, lumo_read_lumo");
        CountedReader r;
        MemoryInput in{png};
        use_memory_input(r.ctx, &in);
        lumo_structp ctx = r.ctx;
        lumo_infop info = r.info;
        EXPECT_TRUE(guarded(ctx, [&] { lumo_read_lumo(ctx, info, 0, nullptr); })) << r.msg.error;
        lumo_bytepp rows = lumo_get_rows(ctx, info);
        ASSERT_NE(rows, nullptr);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kTall; ++y)
            if (rows[y] == nullptr || rows[y][0] != lumo_byte(y % 251)) ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
}

// The one buffer the height sizes before any image data is lumo_read_lumo's
// array of row pointers.  A header one row past the limit is refused before
// it exists; a header at the limit with no image data costs that array and
// the reader's small state, nothing more, and ends at the missing data.
TEST(TallImage, ForgedHeightCostsAtMostTheRowPointerArray) {
    struct Case {
        uint32_t height;
        const char *error;
        size_t peak_below;
    };
    const size_t array = size_t(LUMO_USER_HEIGHT_MAX) * sizeof(lumo_bytep);
    const Case cases[] = {
        {LUMO_USER_HEIGHT_MAX + 1, "Image height exceeds user limit in IHDR", 128u * 1024},
        {LUMO_USER_HEIGHT_MAX, "Not enough image data", array + 256u * 1024},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.height);
        const Bytes png = PngBuilder().ihdr(1, k.height, 8, 0).idat(Bytes{0}).iend().bytes();
        CountedReader r;
        MemoryInput in{png};
        use_memory_input(r.ctx, &in);
        lumo_structp ctx = r.ctx;
        lumo_infop info = r.info;
        EXPECT_FALSE(guarded(ctx, [&] { lumo_read_lumo(ctx, info, 0, nullptr); }));
        EXPECT_EQ(r.msg.error, k.error);
        EXPECT_LT(r.mem.peak, k.peak_below);
        RecordProperty("peak_bytes_" + std::to_string(k.height), std::to_string(r.mem.peak));
    }
}

// ---- entries stored per kind ----------------------------------------------------------

struct CountCase {
    const char *name;
    std::vector<std::pair<const char *, Bytes>> before, after;
    uint32_t count_max;  // 0: the default
    std::string warning;
    size_t texts;  // text entries stored, both records
    int splt, unknown;
};

std::vector<std::pair<const char *, Bytes>> copies(const char *type, int n,
                                                   Bytes (*data)(int)) {
    std::vector<std::pair<const char *, Bytes>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(type, data(i));
    return out;
}

// A one-letter name with a number (appended, not concatenated: GCC 12
// misjudges the short string's copy).
std::string numbered(char letter, int i) {
    std::string name(1, letter);
    name.append(std::to_string(i));
    return name;
}

Bytes text_data(int i) { return cat({str_bytes(numbered('k', i)), Bytes{0, 't'}}); }
Bytes ztxt_data(int i) { return ztxt(numbered('z', i), zlib_compress(str_bytes("t"))); }
Bytes splt_data(int i) {
    return cat({str_bytes(numbered('p', i)), Bytes{0, 8, 1, 2, 3, 4, 0, 1}});
}
Bytes unknown_data(int i) { return Bytes(size_t(i % 3), 5); }

template <class T>
std::vector<T> joined(std::vector<T> a, const std::vector<T> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<CountCase> count_cases() {
    const std::string text = "Too many text chunks; the rest are dropped";
    return {
        {"tEXt_past_limit", copies("tEXt", 5, text_data), {}, 3, text, 3, 0, 0},
        {"tEXt_at_limit", copies("tEXt", 3, text_data), {}, 3, "", 3, 0, 0},
        // tEXt and zTXt fill one count, and the text after the image data
        // counts with the text before it.
        {"tEXt_and_zTXt_share_one_count",
         joined(copies("tEXt", 2, text_data), copies("zTXt", 2, ztxt_data)),
         copies("tEXt", 2, text_data), 3, text, 3, 0, 0},
        {"sPLT_past_limit", copies("sPLT", 4, splt_data), {}, 2,
         "Too many sPLT chunks; the rest are dropped", 0, 2, 0},
        {"unknown_past_limit", copies("prIv", 6, unknown_data), {}, 4,
         "Too many unknown chunks; the rest are dropped", 0, 0, 4},
        // Each kind has a count of its own.
        {"kinds_counted_apart",
         joined(joined(copies("tEXt", 2, text_data), copies("sPLT", 2, splt_data)),
                copies("prIv", 2, unknown_data)),
         {}, 2, "", 2, 2, 2},
        {"default_limit", copies("tEXt", 1001, text_data), {}, 0, text, 1000, 0, 0},
    };
}

class StoredCount : public testing::TestWithParam<CountCase> {};

// Past the limit the entries of that kind are dropped with one warning and
// the image decodes; the readers agree, pushed whole or a byte at a time.
TEST_P(StoredCount, StopsStoringAtTheLimit) {
    const CountCase &k = GetParam();
    static CountCase current;
    current = k;
    Configure setup = [](lumo_structp ctx) {
        if (current.count_max) lumo_set_chunk_count_max(ctx, current.count_max);
        lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
    };
    const Bytes png = gray_png(k.before, k.after);
    std::vector<Outcome> runs = read_every_way(png, setup);
    const std::vector<std::string> warnings =
        k.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.warning};
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(way_name(i));
        const Outcome &o = runs[i];
        EXPECT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.warnings, warnings);
        EXPECT_EQ(o.image, expected_image());
        EXPECT_EQ(size_t(std::count(o.texts.begin(), o.texts.end(), ';')), k.texts);
        EXPECT_EQ(o.splt, k.splt);
        EXPECT_EQ(o.unknown, k.unknown);
    }
    // The entries kept are the first ones.
    if (k.texts) {
        EXPECT_EQ(runs[0].texts.rfind("k0=t;", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StoredCount, testing::ValuesIn(count_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A chunk the caller's callback handles is not stored by the sequential
// reader and does not count.  (The push reader stores such a chunk all the
// same, which test_progressive pins down; it then counts as stored.)
TEST(StoredCount, HandledByTheCallbackDoesNotCount) {
    const Bytes png = gray_png(copies("prIv", 5, unknown_data));
    Configure setup = [](lumo_structp ctx) {
        lumo_set_chunk_count_max(ctx, 2);
        lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
        lumo_set_read_user_chunk_fn(ctx, nullptr, [](lumo_structp, lumo_unknown_chunk *) {
            return 1;
        });
    };
    const Outcome o = read_sequential(png, setup);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.warnings, std::vector<std::string>{});
    EXPECT_EQ(o.unknown, 0);
}

// ---- inflation bombs ---------------------------------------------------------------------

// A zTXt of about 1 MB that inflates to 1 GB (deflate cannot pack more than
// about 1032 bytes into one, so 1 GB needs a megabyte of data): inflation
// stops at the 8 MiB default, the chunk is dropped with one warning and the
// image decodes.  Peak memory is the chunk, the limit twice over (the
// growing block and its copy) and the reader's own state.
TEST(InflationBomb, GigabyteZtxtDroppedWithSmallPeak) {
    // Inflating the whole gigabyte to prove the fixture would take seconds;
    // the construction is proved on 16 MiB instead, the same units repeated
    // fewer times.
    ASSERT_EQ(inflated_size(zero_bomb(16)), int64_t(16) << 20);
    const Bytes bomb = zero_bomb(1024);
    ASSERT_LT(bomb.size(), 1100u * 1024);
    const Bytes png = gray_png({{"zTXt", ztxt("Comment", bomb)}});
    const size_t bound = 2 * bomb.size() + 2 * (8u << 20) + (256u << 10);
    std::vector<Outcome> runs = {read_sequential(png, nullptr), read_pushed(png, nullptr, 0),
                                 read_pushed(png, nullptr, 4096)};
    for (size_t i = 0; i < runs.size(); ++i) {
        const Outcome &o = runs[i];
        EXPECT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.warnings,
                  std::vector<std::string>{"Decompressed data exceeds user limit in zTXt chunk"});
        EXPECT_EQ(o.texts, "");
        EXPECT_EQ(o.image, expected_image());
        EXPECT_LT(o.peak, bound) << "peak bytes";
        RecordProperty("peak_bytes_" + std::to_string(i), std::to_string(o.peak));
    }
}

// The ratio at small sizes: a 1 kB zTXt inflating to 1 MiB, with a caller
// limit of 64 kB, costs a few times the limit.
TEST(InflationBomb, KilobyteZtxtUnderCallerLimit) {
    const Bytes bomb = zero_bomb(1);
    ASSERT_EQ(inflated_size(bomb), int64_t(1) << 20);
    ASSERT_LT(bomb.size(), 1100u);
    const Bytes png = gray_png(
        {{"zTXt", ztxt("Comment", bomb)}, {"iCCP", cat({str_bytes("icc"), Bytes{0, 0}, bomb})}});
    Configure setup = [](lumo_structp ctx) { lumo_set_decompressed_chunk_max(ctx, 64 * 1024); };
    std::vector<Outcome> runs = read_every_way(png, setup);
    for (const Outcome &o : runs) {
        EXPECT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.warnings,
                  (std::vector<std::string>{"Decompressed data exceeds user limit in zTXt chunk",
                                            "Decompressed data exceeds user limit in iCCP chunk"}));
        EXPECT_EQ(o.texts, "");
        EXPECT_FALSE(o.iccp);
        EXPECT_EQ(o.image, expected_image());
        EXPECT_LT(o.peak, 256u * 1024) << "peak bytes";
    }
}

// ---- corrupt files through the whole sequential read -----------------------------

void request_expand_strip_fill(lumo_structp ctx) {
    lumo_set_expand(ctx);
    lumo_set_strip_16(ctx);
    lumo_set_gray_to_rgb(ctx);
    lumo_set_filler(ctx, 0xff, LUMO_FILLER_AFTER);
}

void request_gamma_and_orders(lumo_structp ctx) {
    lumo_set_gamma(ctx, 2.2, 0.45455);
    lumo_set_bgr(ctx);
    lumo_set_swap_alpha(ctx);
    lumo_set_packing(ctx);
    lumo_set_swap(ctx);
}

void request_gray_and_strip(lumo_structp ctx) {
    lumo_set_tRNS_to_alpha(ctx);
    lumo_set_rgb_to_gray(ctx, LUMO_GRAY_ACTION_WARN, -1, -1);
    lumo_set_strip_alpha(ctx);
    lumo_set_invert_mono(ctx);
}

// Every corrupt PngSuite file read with transformations, every row and then
// lumo_read_end, ends in the library's error path (and, in the sanitizer
// build, without a fault or a leak).
TEST(CorruptSuite, EndsInErrorThroughReadEnd) {
    const Configure requests[] = {request_expand_strip_fill, request_gamma_and_orders,
                                  request_gray_and_strip};
    int seen = 0;
    for (const std::string &path : pngsuite_files(true)) {
        for (Configure request : requests) {
            SCOPED_TRACE(path);
            Reader r;
            MemoryInput in{read_file(path)};
            use_memory_input(r.ctx, &in);
            lumo_structp ctx = r.ctx;
            lumo_infop info = r.info;
            lumo_infop end = r.end_info;
            Bytes row;
            int passes = 1;
            if (guarded(ctx, [&] {
                    lumo_read_info(ctx, info);
                    request(ctx);
                    passes = lumo_set_interlace_handling(ctx);
                    lumo_read_update_info(ctx, info);
                }))
                row.resize(lumo_get_rowbytes(ctx, info));
            if (r.msg.errored) {
                ++seen;
                continue;
            }
            lumo_bytep target = row.data();
            const lumo_uint_32 height = info->height;
            EXPECT_FALSE(guarded(ctx, [&] {
                for (int p = 0; p < passes; ++p)
                    for (lumo_uint_32 y = 0; y < height; ++y) lumo_read_row(ctx, target, nullptr);
                lumo_read_end(ctx, end);
            }));
            EXPECT_FALSE(r.msg.error.empty());
            ++seen;
        }
    }
    EXPECT_EQ(seen, 14 * 3);
}

// ---- the record's arrays grow geometrically ------------------------------------

// Entries arrive one chunk at a time; if each arrival copied the whole array,
// the bytes allocated would grow with the square of the count (a file of
// 200,000 small chunks would take minutes).  Geometric growth keeps them
// within a small multiple of the final array.
TEST(RecordArrays, OneAtATimeCostsLinearMemoryTraffic) {
    constexpr int kEntries = 20000;
    struct Kind {
        const char *name;
        size_t entry_size;
        void (*add)(lumo_structp, lumo_infop, int);
        int (*count)(lumo_infop);
    };
    static const Kind kinds[] = {
        {"text", sizeof(lumo_text),
         [](lumo_structp ctx, lumo_infop info, int) {
             lumo_text t{};
             t.key = const_cast<char *>("k");
             t.text = const_cast<char *>("");
             lumo_set_text(ctx, info, &t, 1);
         },
         [](lumo_infop info) { return int(info->text_count); }},
        {"sPLT", sizeof(lumo_sPLT_t),
         [](lumo_structp ctx, lumo_infop info, int) {
             lumo_sPLT_t p{};
             p.name = const_cast<char *>("p");
             p.depth = 8;
             lumo_set_sPLT(ctx, info, &p, 1);
         },
         [](lumo_infop info) { return int(info->splt_palette_count); }},
        {"unknown", sizeof(lumo_unknown_chunk),
         [](lumo_structp ctx, lumo_infop info, int) {
             lumo_unknown_chunk u{};
             std::memcpy(u.name, "grAb", 5);
             lumo_set_unknown_chunks(ctx, info, &u, 1);
         },
         [](lumo_infop info) { return int(info->unknown_chunk_count); }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        CountedReader r;
        const size_t before = r.mem.total;
        for (int i = 0; i < kEntries; ++i) k.add(r.ctx, r.info, i);
        ASSERT_EQ(k.count(r.info), kEntries);
        // Per entry: its own small blocks (at most a few dozen bytes) plus
        // the array's share, which doubling bounds by a few entry sizes.
        EXPECT_LT(r.mem.total - before, size_t(kEntries) * (4 * k.entry_size + 64));
    }
}

}  // namespace
}  // namespace lumo_test
