// test_image_end.cpp -- damage after the last row: every row first, then the error, or a warning
//
// Files met in practice carry junk after a complete zlib stream, a wrong or
// missing check value after complete pixel data, or the last IDAT written
// twice.  By default each stays the error it always was, raised only once
// every row has reached the caller; under LUMO_END_ACT_WARN it is a warning
// and the image is complete.  Both readers, the push reader fed whole and a
// byte at a time.
#include <gtest/gtest.h>

#include <cstring>

#include "support/guard.h"
#include "support/push.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

constexpr uint32_t width = 64, height = 64;

// Rows that do not compress to nothing, so the reader inflates well ahead
// of the row asked for.
Bytes pixels() {
    Bytes p(width * height);
    uint32_t s = 12345;
    for (auto &b : p) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 24) & 0x3f;
    }
    return p;
}

std::vector<Bytes> expected_rows() {
    const Bytes p = pixels();
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < height; ++y)
        rows.emplace_back(p.begin() + long(y * width), p.begin() + long((y + 1) * width));
    return rows;
}

Bytes stream() { return zlib_compress(unfiltered_rows(pixels(), width)); }

Bytes text() { return cat({str_bytes("k"), Bytes{0}, str_bytes("v")}); }

PngBuilder headed() {
    PngBuilder b;
    b.ihdr(width, height, 8, 0);
    return b;
}

struct DamageCase {
    const char *name;
    Bytes png;
    std::string sequential_error;  // today's texts, by reader
    std::string push_error;
    std::string bytewise_error;
    std::string warning;  // under LUMO_END_ACT_WARN
};

std::vector<DamageCase> damage_cases() {
    const Bytes z = stream();
    Bytes bad_check = z;
    bad_check.back() ^= 1;
    const Bytes no_check(z.begin(), z.end() - 4);
    return {
        {"junk after the stream in the last IDAT",
         headed().chunk("IDAT", cat({z, Bytes{1, 2}})).iend().bytes(), "Extra compressed data",
         "Extra compressed data", "Extra compression data", "Extra compressed data"},
        {"wrong check value", headed().chunk("IDAT", bad_check).iend().bytes(),
         "incorrect data check", "incorrect data check", "incorrect data check",
         "incorrect data check"},
        {"wrong check value in an IDAT of its own",
         headed()
             .chunk("IDAT", Bytes(bad_check.begin(), bad_check.end() - 4))
             .chunk("IDAT", Bytes(bad_check.end() - 4, bad_check.end()))
             .iend()
             .bytes(),
         "incorrect data check", "incorrect data check", "incorrect data check",
         "incorrect data check"},
        {"missing check value", headed().chunk("IDAT", no_check).iend().bytes(),
         "Not enough image data", "Not enough compressed data", "Not enough compressed data",
         "Image data stream has no end"},
        {"missing check value before text",
         headed().chunk("IDAT", no_check).chunk("tEXt", text()).iend().bytes(),
         "Not enough image data", "Not enough compressed data", "Not enough compressed data",
         "Image data stream has no end"},
        {"last IDAT written twice", headed().chunk("IDAT", z).chunk("IDAT", z).iend().bytes(),
         "Too many IDAT's found", "Extra compression data", "Extra compression data",
         "Too many IDAT's found"},
        {"IDAT with data after text after the image data",
         headed().chunk("IDAT", z).chunk("tEXt", text()).chunk("IDAT", z).iend().bytes(),
         "Too many IDAT's found", "Too many IDAT's found", "Too many IDAT's found",
         "Too many IDAT's found"},
    };
}

struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<Bytes> rows;  // the rows the caller was handed, in order
    int end_calls = 0;
};

int rows_reported = 0;
void count_row(lumo_structp, lumo_uint_32, int) { ++rows_reported; }

// Row by row: a row is the caller's once lumo_read_row has filled it and
// the status callback has reported it.
Outcome read_sequential(const Bytes &png, int action) {
    Outcome out;
    Reader r;
    MemoryInput in{png, 0};
    use_memory_input(r.ctx, &in);
    rows_reported = 0;
    lumo_set_read_status_fn(r.ctx, count_row);
    std::vector<Bytes> rows(height, Bytes(width, 0xee));
    out.ok = guarded(r.ctx, [&] {
        lumo_set_image_end_action(r.ctx, action);
        lumo_read_info(r.ctx, r.info);
        lumo_read_update_info(r.ctx, r.info);
        for (uint32_t y = 0; y < height; ++y) lumo_read_row(r.ctx, rows[y].data(), nullptr);
        lumo_read_end(r.ctx, r.end_info);
    });
    rows.resize(size_t(rows_reported));
    out.rows = rows;
    out.error = r.msg.error;
    out.warnings = r.msg.warnings;
    return out;
}

Outcome read_pushed(const Bytes &png, int action, size_t piece) {
    Outcome out;
    Reader r;
    PushedImage seen;
    install_push_callbacks(r.ctx, &seen);
    std::vector<Bytes> pieces = pieces_of(png, piece == 0 ? png.size() : piece);
    out.ok = guarded(r.ctx, [&] { lumo_set_image_end_action(r.ctx, action); }) &&
             push_pieces(r.ctx, r.info, pieces);
    for (const Delivery &d : seen.deliveries) out.rows.push_back(d.bytes);
    out.error = r.msg.error;
    out.warnings = r.msg.warnings;
    out.end_calls = seen.end_calls;
    return out;
}

// lumo_read_lumo, the whole image in one call.
Outcome read_whole(const Bytes &png, int action) {
    Outcome out;
    Reader r;
    MemoryInput in{png, 0};
    use_memory_input(r.ctx, &in);
    out.ok = guarded(r.ctx, [&] {
        lumo_set_image_end_action(r.ctx, action);
        lumo_read_lumo(r.ctx, r.info, LUMO_XFORM_IDENTITY, nullptr);
    });
    if (out.ok) {
        lumo_bytepp rows = lumo_get_rows(r.ctx, r.info);
        for (uint32_t y = 0; y < height; ++y) out.rows.emplace_back(rows[y], rows[y] + width);
    }
    out.error = r.msg.error;
    out.warnings = r.msg.warnings;
    return out;
}

struct ReaderRun {
    const char *reader;
    Outcome outcome;
    std::string default_error;
};

std::vector<ReaderRun> runs(const DamageCase &c, int action) {
    return {{"sequential", read_sequential(c.png, action), c.sequential_error},
            {"push whole", read_pushed(c.png, action, 0), c.push_error},
            {"push byte by byte", read_pushed(c.png, action, 1), c.bytewise_error}};
}

}  // namespace

TEST(ImageEnd, DefaultRaisesTodaysErrorAfterEveryRow) {
    const std::vector<Bytes> expected = expected_rows();
    for (const DamageCase &c : damage_cases()) {
        for (const ReaderRun &run : runs(c, LUMO_END_ACT_ERROR)) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.reader);
            EXPECT_FALSE(run.outcome.ok);
            EXPECT_EQ(run.outcome.error, run.default_error);
            EXPECT_EQ(run.outcome.rows, expected);
        }
    }
}

TEST(ImageEnd, WarnActionCompletesTheImageWithOneWarning) {
    const std::vector<Bytes> expected = expected_rows();
    for (const DamageCase &c : damage_cases()) {
        std::vector<ReaderRun> all = runs(c, LUMO_END_ACT_WARN);
        all.push_back({"lumo_read_lumo", read_whole(c.png, LUMO_END_ACT_WARN), {}});
        for (const ReaderRun &run : all) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.reader);
            EXPECT_TRUE(run.outcome.ok) << run.outcome.error;
            EXPECT_EQ(run.outcome.warnings, std::vector<std::string>{c.warning});
            EXPECT_EQ(run.outcome.rows, expected);
        }
        EXPECT_EQ(all[1].outcome.end_calls, 1) << c.name;
        EXPECT_EQ(all[2].outcome.end_calls, 1) << c.name;
    }
}

// An empty IDAT after the stream's end carries nothing: never an error,
// never a warning, wherever it comes and however many there are.
TEST(ImageEnd, EmptyIdatAfterTheStreamIsPassedOver) {
    const Bytes z = stream();
    const Bytes files[] = {
        headed().chunk("IDAT", z).chunk("IDAT", {}).iend().bytes(),
        headed().chunk("IDAT", z).chunk("tEXt", text()).chunk("IDAT", {}).iend().bytes(),
        headed().chunk("IDAT", z).chunk("IDAT", {}).chunk("IDAT", {}).chunk("IDAT", {}).iend().bytes(),
    };
    for (const Bytes &png : files) {
        for (int action : {LUMO_END_ACT_ERROR, LUMO_END_ACT_WARN}) {
            for (const ReaderRun &run : runs({"empty IDAT", png, {}, {}, {}, {}}, action)) {
                SCOPED_TRACE(run.reader);
                EXPECT_TRUE(run.outcome.ok) << run.outcome.error;
                EXPECT_TRUE(run.outcome.warnings.empty());
                EXPECT_EQ(run.outcome.rows, expected_rows());
            }
        }
    }
}

// Damage inside the rows stays an error under either action.
TEST(ImageEnd, DamageBeforeTheLastRowStaysAnError) {
    const Bytes z = stream();
    const Bytes filtered = unfiltered_rows(pixels(), width);
    const Bytes short_stream =
        zlib_compress(Bytes(filtered.begin(), filtered.begin() + long((width + 1) * (height - 1))));
    const Bytes cut(z.begin(), z.begin() + long(z.size() / 2));
    for (int action : {LUMO_END_ACT_ERROR, LUMO_END_ACT_WARN}) {
        EXPECT_EQ(read_sequential(headed().chunk("IDAT", short_stream).iend().bytes(), action).error,
                  "Not enough image data");
        EXPECT_EQ(read_pushed(headed().chunk("IDAT", cut).iend().bytes(), action, 1).error,
                  "Not enough compressed data");
        EXPECT_EQ(read_sequential(headed().chunk("IDAT", cut).iend().bytes(), action).error,
                  "Not enough image data");
    }
}

TEST(ImageEnd, ActionNeedsALiveReadContext) {
    Writer w;
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_set_image_end_action(w.ctx, LUMO_END_ACT_WARN); }));
    EXPECT_EQ(w.msg.error, "lumo_set_image_end_action called with a write context");
    lumo_set_image_end_action(nullptr, LUMO_END_ACT_WARN);  // nothing, silently
}
