// test_bounds.cpp -- the worst a hostile datastream can cost each reader, against the header's bounds
//
// Each case builds the worst file we know for one bound and reads it through
// every reader entry point: lumo_read_info / lumo_read_row / lumo_read_end,
// lumo_read_lumo, and lumo_process_data given the file whole.  Memory is the
// peak of the caller allocator (zlib's state included), checked against the
// sum the header's table gives for that file.  Time is checked as a ratio:
// the hostile file's time per byte against that of a plain image file of
// about the same size, both read in the same test by the same reader, so
// the machine's speed and load cancel out; the factor allowed is generous
// (kTimeRatio, 50; the worst measured is about 25, for many tiny chunks,
// whose framing costs more per byte than copying a plain image, and a little
// less for the bombs and the largest header) because the point is to catch work that grows faster than
// the input, which shows as factors of hundreds at these sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/counted.h"
#include "support/pixels.h"
#include "support/png_builder.h"

namespace lumo_test {
namespace {

// The header's figures, restated for the checks.
constexpr size_t kStateBytes = 256u * 1024;  // context, records, zlib
constexpr double kTimeRatio = 50.0;

// The time bound is the optimised library's.  An unoptimised or sanitised
// build slows our own code many times but not zlib's inflating or libc's
// copying, which is nearly all a plain file costs, so there the ratio is
// recorded and not checked.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kCheckTime = true;
#else
constexpr bool kCheckTime = false;
#endif

enum class Reader { rows, whole, pushed };
const char *reader_name(Reader r) {
    return r == Reader::rows ? "lumo_read_row" : r == Reader::whole ? "lumo_read_lumo" : "pushed whole";
}
constexpr Reader kReaders[] = {Reader::rows, Reader::whole, Reader::pushed};

using Configure = void (*)(lumo_structp);

struct Cost {
    bool ok = false;
    std::string error;
    size_t peak = 0;
    double seconds = 0;
};

void push_info(lumo_structp ctx, lumo_infop info) { lumo_read_update_info(ctx, info); }
void push_row(lumo_structp, lumo_bytep, lumo_uint_32, int) {}

Cost read_once(const Bytes &png, Reader how, Configure setup) {
    CountedReader r;
    Cost c;
    MemoryInput in{png};
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    lumo_infop end = r.end_info;
    if (setup) setup(ctx);
    std::vector<lumo_byte> row;
    const auto start = std::chrono::steady_clock::now();
    switch (how) {
    case Reader::rows:
        use_memory_input(ctx, &in);
        c.ok = guarded(ctx, [&] {
            lumo_read_info(ctx, info);
            lumo_read_update_info(ctx, info);
            row.resize(lumo_get_rowbytes(ctx, info));
            const lumo_uint_32 passes = lumo_uint_32(lumo_set_interlace_handling(ctx));
            for (lumo_uint_32 p = 0; p < passes; ++p)
                for (lumo_uint_32 y = 0; y < info->height; ++y) lumo_read_row(ctx, row.data(), nullptr);
            lumo_read_end(ctx, end);
        });
        break;
    case Reader::whole:
        use_memory_input(ctx, &in);
        c.ok = guarded(ctx, [&] { lumo_read_lumo(ctx, info, 0, nullptr); });
        break;
    case Reader::pushed: {
        lumo_set_progressive_read_fn(ctx, nullptr, push_info, push_row, nullptr);
        lumo_bytep data = const_cast<lumo_bytep>(png.data());
        const lumo_uint_32 size = lumo_uint_32(png.size());
        c.ok = guarded(ctx, [&] { lumo_process_data(ctx, info, data, size); });
        break;
    }
    }
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.error = r.msg.error;
    c.peak = r.mem.peak;
    return c;
}

// The fastest of five reads of each file, the two taken in turn, so that a
// burst of load on a shared machine falls on both: the slower reads only
// add the machine's noise.
void read_best_pair(const Bytes &png, const Bytes &plain, Reader how, Configure setup, Cost *hostile,
                    Cost *reference) {
    *hostile = read_once(png, how, setup);
    *reference = read_once(plain, how, nullptr);
    for (int i = 0; i < 4; ++i) {
        hostile->seconds = std::min(hostile->seconds, read_once(png, how, setup).seconds);
        reference->seconds = std::min(reference->seconds, read_once(plain, how, nullptr).seconds);
    }
}

// A plain image of about `size` bytes: 8-bit gray noise, which deflate
// cannot shrink, so the file is mostly image data of its own size.
Bytes plain_png(size_t size) {
    constexpr uint32_t kWidth = 1024;
    const uint32_t height = uint32_t(std::max<size_t>(size / (kWidth + 8), 1));
    const Bytes pixels = pattern_bytes(size_t(kWidth) * height, 5);
    return PngBuilder().ihdr(kWidth, height, 8, 0).idat(unfiltered_rows(pixels, kWidth), 1u << 16).iend().bytes();
}

// A 4 x 4 gray image with `before` repeated `count` times ahead of its data.
constexpr uint32_t kSide = 4;
Bytes small_with(const char *type, const Bytes &data, size_t count, bool after = false) {
    PngBuilder b;
    b.ihdr(kSide, kSide, 8, 0);
    if (!after)
        for (size_t i = 0; i < count; ++i) b.chunk(type, data);
    b.idat(unfiltered_rows(pattern_bytes(kSide * kSide, 3), kSide));
    if (after)
        for (size_t i = 0; i < count; ++i) b.chunk(type, data);
    return b.iend().bytes();
}

void keep_unknown(lumo_structp ctx) { lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0); }
void keep_itxt_raw(lumo_structp ctx) {
    keep_unknown(ctx);
    lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, reinterpret_cast<const lumo_byte *>("iTXt"), 1);
}

// One worst case and the header's terms for it.
struct Worst {
    std::string name;
    Bytes png;
    Configure setup = nullptr;
    uint32_t width = kSide;        // for the row buffers
    size_t held = 0;               // largest chunk held whole
    size_t entries = 0;            // entries stored, all kinds
    size_t entry_bytes = 0;        // data bytes of each
    bool inflates = false;         // compressed chunks: the allowance
    size_t inflated = 0;           // bytes inflated (allowance or image data)
    size_t whole_rows_bytes = 0;   // lumo_read_lumo: the array and the rows reached
};

size_t bound_of(const Worst &w, Reader how) {
    const uint32_t n = LUMO_USER_CHUNK_COUNT_MAX;
    size_t b = kStateBytes + 6 * (size_t(w.width) * 8 + 1) + w.held;
    b += std::min(w.entries, size_t(3) * n) * (128 + w.entry_bytes);
    if (w.inflates) b += 2 * size_t(LUMO_USER_DECOMPRESSED_MAX);
    if (how == Reader::whole) b += w.whole_rows_bytes;
    return b;
}

constexpr size_t kMany = 200000;
constexpr size_t kEmptyIdats = 1000000;

std::vector<Worst> worst_cases() {
    std::vector<Worst> ws;
    const Bytes text = cat({str_bytes("k"), Bytes{0}, str_bytes("v")});
    const Bytes splt = cat({str_bytes("p"), Bytes{0, 8, 1, 2, 3, 4, 0, 1}});
    for (bool after : {false, true}) {
        const std::string where = after ? " after the image data" : "";
        ws.push_back({"many tEXt" + where, small_with("tEXt", text, kMany, after), nullptr, kSide,
                      text.size(), kMany, text.size()});
        ws.push_back({"many unknown kept" + where, small_with("prVt", Bytes{1}, kMany, after),
                      keep_unknown, kSide, 1, kMany, 1});
        ws.push_back({"many unknown skipped" + where, small_with("prVt", Bytes{1}, kMany, after)});
    }
    ws.push_back({"many sPLT", small_with("sPLT", splt, kMany), nullptr, kSide, splt.size(), kMany,
                  splt.size()});

    const Bytes stream = zlib_compress(unfiltered_rows(pattern_bytes(kSide * kSide, 3), kSide));
    {
        PngBuilder b;
        b.ihdr(kSide, kSide, 8, 0).chunk("IDAT", Bytes(stream.begin(), stream.begin() + 4));
        for (size_t i = 0; i < kEmptyIdats; ++i) b.chunk("IDAT", {});
        b.chunk("IDAT", Bytes(stream.begin() + 4, stream.end()));
        ws.push_back({"empty IDATs inside the image data", b.iend().bytes()});
    }
    {
        PngBuilder b;
        b.ihdr(kSide, kSide, 8, 0).chunk("IDAT", stream);
        for (size_t i = 0; i < kEmptyIdats; ++i) b.chunk("IDAT", {});
        ws.push_back({"empty IDATs after the stream", b.iend().bytes()});
    }

    // Bombs: 1 GiB of zeros in one chunk of each compressed kind, and a
    // thousand chunks of 1 MiB each.  iTXt inflates under the allowance as
    // zTXt does (it was an unknown chunk, kept whole or skipped, before the
    // reader decoded it); named in the keep list it is still kept whole as
    // its bytes, never inflated.
    const Bytes gib = zero_bomb(1024);
    const Bytes mib = zero_bomb(1);
    const Bytes ztxt = cat({str_bytes("k"), Bytes{0, 0}, gib});
    const Bytes iccp = cat({str_bytes("icc"), Bytes{0, 0}, gib});
    const Bytes itxt = cat({str_bytes("k"), Bytes{0, 1, 0, 0, 0}, gib});
    const Bytes small_ztxt = cat({str_bytes("k"), Bytes{0, 0}, mib});
    const size_t z = LUMO_USER_DECOMPRESSED_MAX;
    ws.push_back({"zTXt bomb", small_with("zTXt", ztxt, 1), nullptr, kSide, ztxt.size(), 1, z, true, z});
    ws.push_back({"iCCP bomb", small_with("iCCP", iccp, 1), nullptr, kSide, iccp.size(), 1, z, true, z});
    ws.push_back({"iTXt bomb", small_with("iTXt", itxt, 1), nullptr, kSide, itxt.size(), 1, z, true, z});
    ws.push_back({"iTXt bomb kept raw", small_with("iTXt", itxt, 1), keep_itxt_raw, kSide, itxt.size(),
                  1, itxt.size()});
    ws.push_back({"a thousand zTXt bombs", small_with("zTXt", small_ztxt, 1000), nullptr, kSide,
                  small_ztxt.size(), 1000, 1u << 20, true, z});

    // The largest header the limits pass, RGBA 16-bit, and one row of image
    // data (deflate's best ratio).  lumo_read_lumo pays the row pointers and
    // the rows the data reaches: one, or in pass 1 of an interlaced image
    // one per pass row the data fills, each a whole image row.
    const uint32_t w = LUMO_USER_WIDTH_MAX, h = LUMO_USER_HEIGHT_MAX;
    const size_t rowbytes = size_t(w) * 8;
    const Bytes one_row(rowbytes + 1, 0);
    for (int interlace : {0, 1}) {
        const size_t pass_row = (size_t(w) + 7) / 8 * 8 + 1;
        // The row after the last one filled is allocated before the data runs out.
        const size_t reached = (interlace ? one_row.size() / pass_row : 1) + 1;
        ws.push_back({interlace ? "largest header, interlaced, one row of data"
                                : "largest header, one row of data",
                      PngBuilder().ihdr(w, h, 16, 6, interlace).idat(one_row).iend().bytes(), nullptr, w,
                      0, 0, 0, false, one_row.size(), size_t(h) * sizeof(lumo_bytep) + reached * rowbytes});
    }
    return ws;
}

class Bound : public ::testing::TestWithParam<Reader> {};

// Memory within the header's sum for the file, time per byte (of input and
// of inflated data together) within kTimeRatio of a plain file's.
TEST_P(Bound, WorstCasesCostWhatTheHeaderStates) {
    const Reader how = GetParam();
    for (const Worst &w : worst_cases()) {
        SCOPED_TRACE(w.name);
        const size_t work = w.png.size() + w.inflated;
        const Bytes plain = plain_png(work);
        Cost c, p;
        read_best_pair(w.png, plain, how, w.setup, &c, &p);
        EXPECT_TRUE(p.ok) << p.error;
        const size_t bound = bound_of(w, how);
        EXPECT_LE(c.peak, bound);
        const double ratio = (c.seconds / double(work)) / (p.seconds / double(plain.size()));
        if (kCheckTime) {
            EXPECT_LE(ratio, kTimeRatio);
        }
        RecordProperty(w.name + " peak", std::to_string(c.peak));
        RecordProperty(w.name + " time ratio", std::to_string(ratio));
        printf("%-45s %-15s peak %10zu of %10zu  time ratio %5.1f  %s\n", w.name.c_str(),
               reader_name(how), c.peak, bound, ratio, c.ok ? "" : c.error.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, Bound, ::testing::ValuesIn(kReaders),
                         [](const auto &info) {
                             return std::string(info.param == Reader::rows    ? "rows"
                                                : info.param == Reader::whole ? "whole"
                                                                              : "pushed");
                         });

}  // namespace
}  // namespace lumo_test
