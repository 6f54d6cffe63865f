// test_apng.cpp -- animated PNG: frames through both readers, composition, writing, hostile files
//
// Animations are built chunk by chunk from plain sample values
// (support/apng_anims.h), so the reader is checked against files the
// library's writer did not make; the expected canvases come from a
// reference composer written from the format's rules in floating point,
// independent of the library's integer formulation.  Written animations are read back through both readers,
// whole and a byte at a time.  ffmpeg, where installed, is a second,
// independent decoder of the composed canvases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/apng_anims.h"
#include "support/chunk_cases.h"
#include "support/failing_alloc.h"
#include "support/guard.h"
#include "support/png_builder.h"
#include "support/push.h"
#include "support/written_png.h"

namespace {

using namespace lumo_test;

// Fixture for the four suites below that take a ComposeCase: canvases, frames through both
// readers, a write and read-back round trip, and ffmpeg. A case added to compose_cases() therefore
// goes through all four.
class ComposeSemantics : public ::testing::TestWithParam<ComposeCase> {};

// Builds the file from the case and lets the library compose it, then sets each canvas and delay
// against reference_compose, which works from the same Anim rather than from the file. Both depths
// run, so 8-bit and 16-bit arithmetic are checked separately.
TEST_P(ComposeSemantics, CanvasesMatchTheReference) {
    const Anim &a = GetParam().anim;
    const Bytes png = build(a);
    for (unsigned depth : {8u, 16u}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        ComposeRun run;
        Messages m;
        ASSERT_TRUE(library_compose(png, depth, run, &m)) << m.error;
        EXPECT_TRUE(m.warnings.empty()) << m.all_warnings();
        const Composed want = reference_compose(a, depth);
        // A fatal check, because the loop below indexes both lists by the reference's count.
        ASSERT_EQ(run.composed.canvases.size(), want.canvases.size());
        for (size_t k = 0; k < want.canvases.size(); ++k) {
            EXPECT_EQ(run.composed.canvases[k], want.canvases[k]) << "frame " << k;
            EXPECT_EQ(run.composed.delays[k], want.delays[k]) << "frame " << k;
        }
    }
}

// GoogleTest expands the suite when it starts, so TEST_P bodies further down the file are covered
// by this one instantiation. The names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Apng, ComposeSemantics, ::testing::ValuesIn(compose_cases()),
                         [](const auto &info) { return info.param.name; });

// ---- frames through both readers ---------------------------------------

struct FrameRead {
    // Geometry and timing come from current_frame. The rows are filled in later, so a frame whose
    // data fails keeps its header with no rows.
    uint32_t w, h, x, y;
    uint16_t delay_num, delay_den;
    uint8_t dispose, blend;
    // One entry per frame row, cut to the frame's own width by row_bytes, in the sample packing of
    // the file.
    std::vector<Bytes> rows;
};

// The common result of read_pull and read_push, so that expect_frames and expect_outcome can judge
// either reader by the same rules.
struct AnimRead {
    bool ok = false;
    Messages msg;
    uint32_t num_frames = 0, num_plays = 0;
    bool animated = false, hidden = false;
    std::vector<Bytes> default_rows;  // the push reader: rows outside any frame
    std::vector<FrameRead> frames;
};

// Must be called once a frame has begun: after lumo_read_frame_head returns nonzero, or inside the
// frame start callback. The fields start at zero.
FrameRead current_frame(lumo_structp ctx, lumo_infop info) {
    FrameRead f{};
    lumo_get_next_frame_fcTL(ctx, info, &f.w, &f.h, &f.x, &f.y, &f.delay_num, &f.delay_den,
                             &f.dispose, &f.blend);
    return f;
}

// Rounds a row up to whole bytes: 3 pixels of 4 bits are 12 bits, and (12 + 7) / 8 gives 2. The
// cast comes before the multiplication so that a wide row can't overflow 32 bits.
size_t row_bytes(lumo_infop info, uint32_t width) {
    return (size_t(width) * info->pixel_depth + 7) / 8;
}

// Reads with the calls an application would make: info, animation queries, interlace handling,
// update, then a head and an image for each frame. Messages are copied out whether or not the read
// succeeded, so the hostile cases can inspect them.
AnimRead read_pull(const Bytes &png) {
    AnimRead out;
    Reader r;
    MemoryInput in{png};
    use_memory_input(r.ctx, &in);
    std::vector<Bytes> rows;
    std::vector<lumo_bytep> pointers;
    out.ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        out.animated = lumo_get_acTL(r.ctx, r.info, &out.num_frames, &out.num_plays) != 0;
        out.hidden = lumo_get_first_frame_is_hidden(r.ctx, r.info) != 0;
        // Interlace handling is set before the update, and the buffer is sized after it, from the
        // row size the updated info reports.
        lumo_set_interlace_handling(r.ctx);
        lumo_read_update_info(r.ctx, r.info);
        // One canvas-sized buffer serves each frame. That is enough because a frame reaching
        // outside the canvas is not served.
        rows.assign(r.info->height, Bytes(r.info->rowbytes));
        pointers.clear();
        // The pointers lead into the buffers of `rows`, so `rows` must not be resized while frames
        // are being read.
        for (Bytes &row : rows) pointers.push_back(row.data());
        while (lumo_read_frame_head(r.ctx, r.info)) {
            // The frame is stored before its image is read, so one whose data ends in an error
            // still counts as begun. The hostile cases rely on that count.
            out.frames.push_back(current_frame(r.ctx, r.info));
            FrameRead &f = out.frames.back();
            lumo_read_image(r.ctx, pointers.data());
            // A frame smaller than the canvas fills only the top left of the buffer. Copying f.h
            // rows of the frame's width leaves out whatever an earlier, larger frame left beyond
            // them.
            for (uint32_t y = 0; y < f.h; ++y)
                f.rows.emplace_back(rows[y].begin(), rows[y].begin() + row_bytes(r.info, f.w));
        }
        lumo_read_end(r.ctx, r.end_info);
    });
    out.msg = r.msg;
    return out;
}

// The push reader's view: rows collected into the image of the current
// frame, or into the default image outside frames.
struct PushCollect {
    // Must outlive the push, since the callbacks write their results through it.
    AnimRead *out;
    // Null until push_info stores it. The frame callbacks are handed no info pointer, so they take
    // it from here.
    lumo_infop info;
    bool in_frame = false;
    // Canvas-sized and reused from frame to frame without clearing; push_frame_end copies out the
    // part that belongs to the frame.
    std::vector<Bytes> image;
};

// The pointer must be the one registered with lumo_set_progressive_read_fn, and it must be a
// PushCollect, as the cast checks nothing.
PushCollect *collect_of(lumo_structp ctx) {
    return static_cast<PushCollect *>(lumo_get_progressive_ptr(ctx));
}

// Makes the same queries and settings, in the same order, as read_pull, so that both readers
// deliver rows in one format. The image is sized last because rowbytes is settled by the update.
void push_info(lumo_structp ctx, lumo_infop info) {
    PushCollect *c = collect_of(ctx);
    c->info = info;
    c->out->animated = lumo_get_acTL(ctx, info, &c->out->num_frames, &c->out->num_plays) != 0;
    c->out->hidden = lumo_get_first_frame_is_hidden(ctx, info) != 0;
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
    c->image.assign(info->height, Bytes(info->rowbytes, 0));
}

void push_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 row_number, int) {
    PushCollect *c = collect_of(ctx);
    // In an interlaced image a null row means that this pass brings nothing new for the row, so
    // what is already collected stays. The bounds test keeps row numbers within the image.
    if (row == nullptr || row_number >= c->image.size()) return;
    // An interlaced row carries the pixels of one pass and has to be merged with those of earlier
    // passes; a plain row replaces the old one outright.
    if (ctx->interlaced)
        lumo_progressive_combine_row(ctx, c->image[row_number].data(), row);
    else
        std::copy(row, row + c->image[row_number].size(), c->image[row_number].begin());
}

// Opens a new FrameRead with its header alone; push_row then gathers samples in the shared image,
// and push_frame_end moves them into this entry.
void push_frame_start(lumo_structp ctx, lumo_uint_32) {
    PushCollect *c = collect_of(ctx);
    if (!c->in_frame && c->out->frames.empty())
        c->out->default_rows = c->image;  // a hidden default image came first
    c->in_frame = true;
    c->out->frames.push_back(current_frame(ctx, c->info));
}

// Needs a preceding push_frame_start, since it fills the last frame in the list. It trims the rows
// exactly as read_pull does, which makes the two results comparable byte for byte.
void push_frame_end(lumo_structp ctx, lumo_uint_32) {
    PushCollect *c = collect_of(ctx);
    FrameRead &f = c->out->frames.back();
    for (uint32_t y = 0; y < f.h; ++y)
        f.rows.emplace_back(c->image[y].begin(), c->image[y].begin() + row_bytes(c->info, f.w));
    c->in_frame = false;
}

// `piece` is the number of bytes fed at a time: the file's size pushes it whole, and 1 puts a
// break between any two bytes, inside chunk lengths, types and CRCs too.
AnimRead read_push(const Bytes &png, size_t piece) {
    AnimRead out;
    Reader r;
    PushCollect collect{&out, nullptr, false, {}};
    lumo_set_progressive_read_fn(r.ctx, &collect, push_info, push_row, nullptr);
    lumo_set_progressive_frame_fn(r.ctx, push_frame_start, push_frame_end);
    std::vector<Bytes> pieces = pieces_of(png, piece);
    out.ok = push_pieces(r.ctx, r.info, pieces);
    out.msg = r.msg;
    return out;
}

// Compares a reading with the Anim the file was made from. A fatal check leaves only this
// function, so a caller goes on to its next reader, and `how` tells which one failed.
void expect_frames(const AnimRead &got, const Anim &a, const std::string &how) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(got.ok) << got.msg.error;
    EXPECT_TRUE(got.msg.warnings.empty()) << got.msg.all_warnings();
    EXPECT_TRUE(got.animated);
    EXPECT_EQ(got.num_frames, a.frames.size());
    EXPECT_EQ(got.num_plays, a.plays);
    EXPECT_EQ(got.hidden, a.hidden);
    // Fatal, as the loop indexes got.frames by the expected count.
    ASSERT_EQ(got.frames.size(), a.frames.size());
    for (size_t k = 0; k < a.frames.size(); ++k) {
        const FrameRead &f = got.frames[k];
        const Frame &w = a.frames[k];
        EXPECT_EQ(f.w, w.w) << k;
        EXPECT_EQ(f.h, w.h) << k;
        EXPECT_EQ(f.x, w.x) << k;
        EXPECT_EQ(f.y, w.y) << k;
        EXPECT_EQ(f.delay_num, w.delay_num) << k;
        // A delay denominator of 0 stands for 100 in the APNG format, and the library is expected
        // to report it already converted: 5/0 in the file is read as 5/100 of a second.
        EXPECT_EQ(f.delay_den, w.delay_den == 0 ? 100 : w.delay_den) << k;
        EXPECT_EQ(f.dispose, w.dispose) << k;
        EXPECT_EQ(f.blend, w.blend) << k;
        EXPECT_EQ(f.rows, file_rows(a, w)) << "frame " << k;
    }
}

// The byte by byte run covers chunks and compressed data that arrive in fragments, where the push
// reader has to keep its state between calls.
TEST_P(ComposeSemantics, FramesReadWholeAndByteByByteThroughBothReaders) {
    const Anim &a = GetParam().anim;
    const Bytes png = build(a);
    expect_frames(read_pull(png), a, "pull");
    expect_frames(read_push(png, png.size()), a, "push whole");
    expect_frames(read_push(png, 1), a, "push byte by byte");
}

// ---- writing -----------------------------------------------------------

struct WriteOptions {
    // Passed unchanged to lumo_set_filter. The default offers all filters; the round trip also
    // forces Paeth alone and no filter.
    int filters = LUMO_FILTER_ALL;
    int level = 6;
    lumo_uint_32 zbuf = 0;  // compression buffer size, 0 for the default
};

// Writes an Anim through the library's own writer. A failure is recorded here as a test failure,
// with the library's message, and the bytes written so far are still returned. The messages are
// also copied to `m` when it is not null.
Bytes write_anim(const Anim &a, const WriteOptions &o, Messages *m = nullptr) {
    WriteCapture wc;
    const bool ok = guarded(wc.ctx(), [&] {
        lumo_set_IHDR(wc.ctx(), wc.info(), a.width, a.height, a.bit_depth, a.color_type,
                      a.interlace, 0, 0);
        if (!a.plte.empty()) {
            std::vector<lumo_color> p;
            // Takes whole triples only: 7 palette bytes would give 2 entries and leave the last
            // byte out.
            for (size_t i = 0; i + 2 < a.plte.size(); i += 3)
                p.push_back({a.plte[i], a.plte[i + 1], a.plte[i + 2]});
            lumo_set_PLTE(wc.ctx(), wc.info(), p.data(), int(p.size()));
        }
        if (!a.trns.empty()) {
            lumo_color_16 c{};
            // The gray key is stored big-endian in two bytes, so {1, 4} becomes 1 * 256 + 4 = 260.
            if (a.color_type == 0) c.gray = lumo_uint_16((a.trns[0] << 8) | a.trns[1]);
            // A palette image passes one alpha byte per entry and their count, while other types
            // pass a single colour key, hence the count of 1.
            lumo_set_tRNS(wc.ctx(), wc.info(), a.color_type == 3 ? a.trns.data() : nullptr,
                          a.color_type == 3 ? int(a.trns.size()) : 1, &c);
        }
        lumo_set_filter(wc.ctx(), 0, o.filters);
        lumo_set_compression_level(wc.ctx(), o.level);
        if (o.zbuf) lumo_set_compression_buffer_size(wc.ctx(), o.zbuf);
        // The declared count has to match the frames written below, or lumo_write_end refuses the
        // stream. A hidden default image is not part of that count.
        lumo_set_acTL(wc.ctx(), wc.info(), lumo_uint_32(a.frames.size()), a.plays, a.hidden);
        lumo_write_info(wc.ctx(), wc.info());
        // 7 for an interlaced image and 1 otherwise. The caller sends all rows of the image once
        // per pass, and the library picks out what each pass needs.
        const int passes = lumo_set_interlace_handling(wc.ctx());
        auto rows_of = [&](const Frame &f) {
            std::vector<Bytes> rows = file_rows(a, f);
            for (int p = 0; p < passes; ++p)
                for (Bytes &row : rows) lumo_write_row(wc.ctx(), row.data());
        };
        // A hidden default image is written without a frame head or tail, and must come before the
        // first head.
        if (a.hidden) rows_of(a.default_image);
        for (const Frame &f : a.frames) {
            lumo_write_frame_head(wc.ctx(), wc.info(), f.w, f.h, f.x, f.y, f.delay_num, f.delay_den,
                                  f.dispose, f.blend);
            rows_of(f);
            lumo_write_frame_tail(wc.ctx(), wc.info());
        }
        lumo_write_end(wc.ctx(), wc.info());
    });
    if (m) *m = wc.w.msg;
    EXPECT_TRUE(ok) << wc.w.msg.error;
    return wc.out.data;
}

// A scratch file name of this process: suites run side by side (a second
// build's tests) must not share one.
std::string scratch(const std::string &name) {
    return ::testing::TempDir() + "lumo_apng_" + std::to_string(getpid()) + "_" + name;
}

// Returns true when pngcheck is not installed, so on such a machine the tests pass without this
// check.
bool pngcheck_passes(const Bytes &png) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) return true;
    const std::string path = scratch("check.png");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before pngcheck opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    const bool valid = std::system(("pngcheck -q " + path + " >/dev/null 2>&1").c_str()) == 0;
    std::remove(path.c_str());
    return valid;
}

// The three settings vary filter, compression level and buffer size; the last pairs stored data
// with a 16-byte buffer, which splits frames over many chunks. Each result must read back through
// both readers and compose to the reference canvases.
TEST_P(ComposeSemantics, WrittenAnimationsReadBackExactly) {
    Anim a = GetParam().anim;
    for (const WriteOptions &o : {WriteOptions{}, WriteOptions{LUMO_FILTER_PAETH, 9, 0},
                                  WriteOptions{LUMO_FILTER_NONE, 0, 16}}) {
        SCOPED_TRACE("filters " + std::to_string(o.filters) + " zbuf " + std::to_string(o.zbuf));
        const Bytes png = write_anim(a, o);
        EXPECT_TRUE(pngcheck_passes(png));
        expect_frames(read_pull(png), a, "pull");
        expect_frames(read_push(png, 1), a, "push byte by byte");
        ComposeRun run;
        ASSERT_TRUE(library_compose(png, 8, run));
        EXPECT_EQ(run.composed.canvases, reference_compose(a, 8).canvases);
    }
}

// fcTL and fdAT share one counter that starts at 0, while IDAT carries no number. So the first
// frame uses 0 for its fcTL, the second frame's fcTL is 1, and its fdAT pieces go on from 2.
TEST(ApngWrite, SequenceNumbersRunAcrossFcTLAndSplitFdAT) {
    Anim a = rgba_anim({solid(4, 4, 0, 0, red), solid(3, 3, 1, 1, green), solid(2, 2, 0, 0, red)});
    const Bytes png = write_anim(a, {LUMO_FILTER_NONE, 0, 16});
    bool ok = false;
    const std::vector<WrittenChunk> chunks = written_chunks(png, &ok);
    ASSERT_TRUE(ok);
    uint32_t expected = 0;
    int fdat = 0;
    for (const WrittenChunk &c : chunks) {
        if (c.type != "fcTL" && c.type != "fdAT") continue;
        // Both chunk types begin with the four-byte sequence number, so one read serves for
        // either.
        EXPECT_EQ(get_be32(c.data.data()), expected++) << c.type;
        fdat += c.type == "fdAT";
    }
    EXPECT_GT(fdat, 2);  // 16-byte pieces: each frame's data is split
    // rfind with position 0 matches only at the start, so this is a prefix test: the first frame's
    // fcTL has to stand before the image data.
    EXPECT_EQ(chunk_order(chunks).rfind("IHDR acTL fcTL IDAT ", 0), 0u) << chunk_order(chunks);
}

// One misuse of the writer. The steps run after lumo_write_info on a 4 x 4 RGBA canvas that
// declares two frames, and the named error has to stop them.
struct WriteRefusal {
    std::string name;
    std::function<void(lumo_structp, lumo_infop)> steps;
    std::string error;
};

// Starts a frame with a fixed delay of 1/10 second. The defaults place it at the origin with
// dispose and blend 0, so a case spells out only what it gets wrong.
void head(lumo_structp ctx, lumo_infop info, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0,
          uint8_t dispose = 0, uint8_t blend = 0) {
    lumo_write_frame_head(ctx, info, w, h, x, y, 1, 10, dispose, blend);
}

// 16 bytes hold one canvas row of 4 RGBA pixels. Narrower frames use the front of the same buffer.
void rows(lumo_structp ctx, uint32_t h) {
    Bytes row(16, 0);
    for (uint32_t y = 0; y < h; ++y) lumo_write_row(ctx, row.data());
}

TEST(ApngWrite, BadFramesAndShortStreamsAreRefused) {
    const std::vector<WriteRefusal> cases = {
        {"frame_outside_the_canvas",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 4);
             // Columns 2 to 4 on a canvas whose last column is 3: 2 + 3 = 5 exceeds the width of
             // 4.
             head(c, i, 3, 2, 2, 0);
         },
         "Animation frame lies outside the canvas"},
        {"zero_sized_frame",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 4);
             head(c, i, 0, 2);
         },
         "Animation frame has zero width or height"},
        {"offset_wrapping_32_bits",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 4);
             // In 32 bits 0xffffffff + 2 wraps to 1, which would pass a plain test of offset plus
             // width against 4.
             head(c, i, 2, 2, 0xffffffffu, 0);
         },
         "Animation frame lies outside the canvas"},
        {"unknown_dispose_op", [](lumo_structp c, lumo_infop i) { head(c, i, 4, 4, 0, 0, 3); },
         "Unknown dispose op in fcTL"},
        {"unknown_blend_op", [](lumo_structp c, lumo_infop i) { head(c, i, 4, 4, 0, 0, 0, 2); },
         "Unknown blend op in fcTL"},
        {"first_frame_smaller_than_the_canvas",
         [](lumo_structp c, lumo_infop i) { head(c, i, 2, 2); },
         "fcTL of the default image does not cover the canvas; animation ignored"},
        {"frame_head_before_the_rows_are_done",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 3);
             head(c, i, 2, 2);
         },
         "Frame rows missing"},
        {"more_frames_than_declared",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 4);
             head(c, i, 2, 2);
             rows(c, 2);
             // The third head against a declared count of two. The first two frames are complete,
             // so nothing else can be the cause.
             head(c, i, 2, 2);
         },
         "More frames written than acTL declares"},
        {"fewer_frames_than_declared",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 4);
             lumo_write_end(c, i);
         },
         "Fewer frames written than acTL declares"},
        {"stream_ends_inside_a_frame",
         [](lumo_structp c, lumo_infop i) {
             head(c, i, 4, 4);
             rows(c, 4);
             head(c, i, 2, 2);
             rows(c, 1);
             lumo_write_end(c, i);
         },
         "Frame rows missing"},
    };
    for (const WriteRefusal &t : cases) {
        SCOPED_TRACE(t.name);
        // A fresh writer for each case, since the one before it was stopped by an error.
        WriteCapture wc;
        const bool ok = guarded(wc.ctx(), [&] {
            lumo_set_IHDR(wc.ctx(), wc.info(), 4, 4, 8, 6, 0, 0, 0);
            lumo_set_acTL(wc.ctx(), wc.info(), 2, 0, 0);
            lumo_write_info(wc.ctx(), wc.info());
            t.steps(wc.ctx(), wc.info());
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(wc.w.msg.error, t.error);
    }
    // A frame count of zero is refused as soon as it is set, before any header or output exists.
    WriteCapture wc;
    EXPECT_FALSE(guarded(wc.ctx(), [&] { lumo_set_acTL(wc.ctx(), wc.info(), 0, 0, 0); }));
    EXPECT_EQ(wc.w.msg.error, "Invalid number of animation frames");
}

// ---- hostile animations ------------------------------------------------------

struct Hostile {
    std::string name;
    // Edits the chunk list of three_frames() in place, before it is serialized.
    std::function<void(std::vector<Chunk> &)> damage;
    size_t frames;           // frames served (pull and push)
    std::string warning;     // the one warning, empty for none
    std::string error = {};  // the error, empty for none
    bool animated = true;    // lumo_get_acTL's answer
};

// Three frames: the default image, then two fdAT frames (each one fdAT).
Anim three_frames() {
    // The chunks come out as IHDR, acTL, fcTL, IDAT, fcTL, fdAT, fcTL, fdAT, IEND, with sequence
    // numbers 0, 1, 2, 3, 4 over the fcTL and fdAT chunks. The hostile cases use these positions,
    // such as c[1] for acTL.
    return rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 1, 1, green), solid(1, 1, 3, 3, red)});
}

// `nth` counts from 0 and goes down only on a chunk of the right type, because && skips the
// decrement otherwise. With no match the result is the list's size, which callers don't test, so
// the chunk they ask for must exist.
size_t find(const std::vector<Chunk> &c, const std::string &type, int nth = 0) {
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].type == type && nth-- == 0) return i;
    return c.size();
}

// Overwrites four bytes without growing the vector, so at + 4 must not exceed its size.
void set_be32(Bytes &b, size_t at, uint32_t v) {
    const Bytes x = be32(v);
    std::copy(x.begin(), x.end(), b.begin() + long(at));
}

// Offsets into the data follow the APNG layout: acTL has its frame count at 0; fcTL has the
// sequence number at 0, width at 4, height at 8 and x offset at 12. Faults found up to the image
// data turn the animation off with no frames served, later ones in the chunk structure end it with
// a warning and keep the earlier frames, and broken frame data is an error.
std::vector<Hostile> hostile_cases() {
    return {
        {"well_formed", [](std::vector<Chunk> &) {}, 3, ""},
        {"actl_with_zero_frames", [](std::vector<Chunk> &c) { set_be32(c[1].data, 0, 0); }, 0,
         "Invalid acTL chunk; animation ignored", "", false},
        {"actl_too_short", [](std::vector<Chunk> &c) { c[1].data.resize(7); }, 0,
         "Invalid acTL chunk; animation ignored", "", false},
        {"second_actl", [](std::vector<Chunk> &c) { c.insert(c.begin() + 2, c[1]); }, 0,
         "Duplicate acTL chunk; animation ignored", "", false},
        {"fctl_before_idat_without_actl", [](std::vector<Chunk> &c) { c.erase(c.begin() + 1); }, 0,
         "fcTL before IDAT without acTL; animation ignored", "", false},
        {"default_frame_not_the_canvas",
         [](std::vector<Chunk> &c) { set_be32(c[find(c, "fcTL")].data, 4, 3); }, 0,
         "fcTL of the default image does not cover the canvas; animation ignored", "", false},
        {"fdat_before_idat",
         [](std::vector<Chunk> &c) {
             // Copied before the insertion, which shifts or reallocates the elements of the list.
             const Chunk fd = c[find(c, "fdAT")];
             c.insert(c.begin() + long(find(c, "IDAT")), fd);
         },
         0, "fdAT before IDAT; animation ignored", "", false},
        {"fctl_sequence_out_of_order",
         [](std::vector<Chunk> &c) { set_be32(c[find(c, "fcTL", 2)].data, 0, 9); }, 2,
         "Animation sequence number out of order; animation ends"},
        {"first_fdat_sequence_out_of_order",
         [](std::vector<Chunk> &c) { set_be32(c[find(c, "fdAT", 0)].data, 0, 7); }, 1,
         "Animation sequence number out of order; animation ends"},
        {"frame_outside_the_canvas",
         [](std::vector<Chunk> &c) { set_be32(c[find(c, "fcTL", 1)].data, 12, 3); }, 1,
         "Animation frame lies outside the canvas"},
        {"zero_sized_frame",
         [](std::vector<Chunk> &c) { set_be32(c[find(c, "fcTL", 2)].data, 8, 0); }, 2,
         "Animation frame has zero width or height"},
        {"fctl_wrong_length",
         [](std::vector<Chunk> &c) { c[find(c, "fcTL", 1)].data.push_back(0); }, 1,
         "Invalid fcTL chunk; animation ends"},
        {"frame_without_fdat",
         [](std::vector<Chunk> &c) { c.erase(c.begin() + long(find(c, "fdAT", 0))); }, 1,
         "Animation frame without fdAT; animation ends"},
        {"fewer_frames_than_actl", [](std::vector<Chunk> &c) { set_be32(c[1].data, 0, 5); }, 3,
         "Fewer animation frames than acTL declares"},
        {"fctl_after_the_last_frame", [](std::vector<Chunk> &c) { set_be32(c[1].data, 0, 2); }, 2,
         "fcTL after the last frame acTL declares; ignored"},
        {"frame_data_short",
         [](std::vector<Chunk> &c) {
             // The first four bytes, the sequence number, are kept so that only the compressed
             // data is at fault. The 2 x 2 RGBA frame needs 2 * (1 + 8) = 18 bytes once inflated
             // and gets 3.
             Bytes &d = c[find(c, "fdAT", 0)].data;
             const Bytes z = zlib_compress(Bytes(3, 0));  // one row of the 2 x 2 frame, short
             d.resize(4);
             d.insert(d.end(), z.begin(), z.end());
         },
         2, "", "Not enough image data"},
        {"frame_data_long",
         [](std::vector<Chunk> &c) {
             // This is the 1 x 1 frame, whose single row takes 1 filter byte and 4 sample bytes.
             // The stream inflates to 10 bytes where 5 are due.
             Bytes &d = c[find(c, "fdAT", 1)].data;
             const Bytes z = zlib_compress(Bytes(2 * 5, 0));  // two rows of a 1-pixel frame
             d.resize(4);
             d.insert(d.end(), z.begin(), z.end());
         },
         3, "", "Extra compressed data"},
        {"fdat_inside_a_frame_out_of_sequence",
         [](std::vector<Chunk> &c) {
             // The frame's data split over two fdAT, the second misnumbered.
             Bytes &d = c[find(c, "fdAT", 0)].data;
             // The first chunk keeps its number and six bytes of zlib data; the rest moves here
             // under number 99. It has to be built before `d` is cut, and `d` must not be used
             // after the insertion, which may move the chunks.
             Chunk second{"fdAT", cat({be32(99), Bytes(d.begin() + 10, d.end())})};
             d.resize(10);
             c.insert(c.begin() + long(find(c, "fdAT", 0)) + 1, second);
         },
         2, "", "fdAT sequence number out of order"},
        {"fdat_shorter_than_its_sequence_number",
         [](std::vector<Chunk> &c) { c[find(c, "fdAT", 0)].data.resize(2); }, 1, "",
         "fdAT chunk too short for its sequence number"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Hostile.
// Failures then show the case's name instead of raw bytes.
void PrintTo(const Hostile &h, std::ostream *os) { *os << h.name; }

// Runs each damaged file through two tests: one that asks for the animation and one that reads a
// plain image.
class HostileAnimation : public ::testing::TestWithParam<Hostile> {};

// Exact on purpose: a second warning, or a warning beside an expected error, fails the case just
// as a missing one does.
void expect_outcome(const AnimRead &got, const Hostile &h, const std::string &how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(got.ok, h.error.empty()) << got.msg.error;
    EXPECT_EQ(got.msg.error, h.error);
    EXPECT_EQ(got.animated, h.animated);
    // Frames begun: an error inside one still counts it.
    EXPECT_EQ(got.frames.size(), h.frames);
    if (h.warning.empty())
        EXPECT_TRUE(got.msg.warnings.empty()) << got.msg.all_warnings();
    else
        EXPECT_EQ(got.msg.warnings, std::vector<std::string>{h.warning});
}

// One expectation serves three readings, so the pull and push readers must agree on the frame
// count, the warning and the error for each kind of damage.
TEST_P(HostileAnimation, EndsInItsDocumentedWarningOrError) {
    const Hostile &h = GetParam();
    std::vector<Chunk> chunks = chunks_of(three_frames());
    h.damage(chunks);
    const Bytes png = serialize(chunks);
    expect_outcome(read_pull(png), h, "pull");
    expect_outcome(read_push(png, png.size()), h, "push whole");
    expect_outcome(read_push(png, 1), h, "push byte by byte");
}

// An application unaware of animation must get the same success, error, image and record as from
// the file without acTL, fcTL and fdAT, however those chunks are damaged. Warnings are not
// compared.
TEST_P(HostileAnimation, CallersWhoNeverAskSeeAStillImage) {
    std::vector<Chunk> chunks = chunks_of(three_frames());
    GetParam().damage(chunks);
    const Bytes png = serialize(chunks);
    // The same file with every animation chunk removed reads identically.
    std::vector<Chunk> still;
    for (const Chunk &c : chunks)
        if (c.type != "acTL" && c.type != "fcTL" && c.type != "fdAT") still.push_back(c);
    const lumo_test::Decoded with = decode_sequential(png, false);
    const lumo_test::Decoded without = decode_sequential(serialize(still), false);
    EXPECT_EQ(with.ok, without.ok) << with.error;
    EXPECT_EQ(with.error, without.error);
    EXPECT_EQ(with.image, without.image);
    EXPECT_EQ(with.record, without.record);
}

INSTANTIATE_TEST_SUITE_P(Apng, HostileAnimation, ::testing::ValuesIn(hostile_cases()),
                         [](const auto &info) { return info.param.name; });

// ---- limits ----------------------------------------------------------------

TEST(ApngLimits, FrameLimitAndPixelAllowanceEndTheAnimation) {
    const Bytes png = build(three_frames());
    struct Case {
        lumo_uint_32 frames;
        unsigned long long pixels;
        size_t served;
        const char *warning;
    };
    // A limit of 0 here does not stop the animation. The pixel allowance is charged a full canvas
    // per frame, 4 x 4 = 16, whatever the frame's own size: 32 serves two frames though all three
    // hold only 16 + 4 + 1 = 21 pixels, 15 doesn't cover the first, and 48 serves all.
    for (const Case &c :
         {Case{2, 0, 2, "Animation passes the frame limit; animation ends"},
          Case{0, 16 * 2, 2, "Animation passes the decoded-pixel allowance; animation ends"},
          Case{0, 15, 0, "Animation passes the decoded-pixel allowance; animation ends"},
          Case{3, 16 * 3, 3, ""}}) {
        Reader r;
        MemoryInput in{png};
        use_memory_input(r.ctx, &in);
        // Set before the first read call, so the limits are in place when the animation chunks are
        // met.
        lumo_set_animation_limits(r.ctx, c.frames, c.pixels);
        size_t served = 0;
        // Passing a limit must end in a warning, not an error, and lumo_read_end must still work
        // although the frames' rows were not read.
        ASSERT_TRUE(guarded(r.ctx, [&] {
            lumo_read_info(r.ctx, r.info);
            lumo_read_update_info(r.ctx, r.info);
            while (lumo_read_frame_head(r.ctx, r.info)) ++served;
            lumo_read_end(r.ctx, r.end_info);
        })) << r.msg.error;
        EXPECT_EQ(served, c.served);
        EXPECT_EQ(r.msg.warnings.empty() ? "" : r.msg.warnings[0], c.warning);
        EXPECT_LE(r.msg.warnings.size(), 1u);
    }
    // A new reader that was given no limits must report the library's defaults.
    Reader r;
    EXPECT_EQ(lumo_get_animation_frames_max(r.ctx), LUMO_USER_ANIMATION_FRAMES_MAX);
    EXPECT_EQ(lumo_get_animation_pixels_max(r.ctx), LUMO_USER_ANIMATION_PIXELS_MAX);
}

// Without acTL and fcTL the file is an ordinary PNG, yet composing it must give one canvas, equal
// to the reference for the single frame. The same file at depth 12 is refused.
TEST(ApngCompose, StillImageIsOneCanvasAndBadDepthIsRefused) {
    Anim a = rgba_anim({solid(4, 4, 0, 0, blue_half)});
    std::vector<Chunk> chunks = chunks_of(a);
    chunks.erase(chunks.begin() + 1, chunks.begin() + 3);  // acTL and fcTL gone
    ComposeRun run;
    ASSERT_TRUE(library_compose(serialize(chunks), 8, run));
    ASSERT_EQ(run.composed.canvases.size(), 1u);
    EXPECT_EQ(run.composed.canvases[0], reference_compose(a, 8).canvases[0]);
    Messages m;
    EXPECT_FALSE(library_compose(serialize(chunks), 12, run, &m));
    EXPECT_EQ(m.error, "Composition depth must be 8 or 16");
}

// ---- ffmpeg as an independent decoder ------------------------------------

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// The canvases in order, each run of equal ones kept once: ffmpeg writes
// frames at a constant rate, repeating each canvas for its delay.
std::vector<Bytes> distinct_runs(const Bytes &all, size_t canvas_bytes) {
    // Compares with the last canvas kept, not with all of them, so A A B A gives A B A. Trailing
    // bytes short of a full canvas are dropped. canvas_bytes must not be 0, or the loop would not
    // advance.
    std::vector<Bytes> out;
    for (size_t at = 0; at + canvas_bytes <= all.size(); at += canvas_bytes) {
        Bytes c(all.begin() + long(at), all.begin() + long(at + canvas_bytes));
        if (out.empty() || out.back() != c) out.push_back(std::move(c));
    }
    return out;
}

// ffmpeg's composed canvases, 8-bit RGBA, or empty when it failed.
Bytes ffmpeg_canvases(const Bytes &png, const std::string &tag) {
    const std::string in = scratch(tag + ".png"), out = scratch(tag + ".raw");
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    const std::string cmd =
        "ffmpeg -i " + in + " -f rawvideo -pix_fmt rgba " + out + " -y >/dev/null 2>&1";
    // The output is read only after a successful exit. On failure the empty result gives no
    // canvases, and the caller's size check then fails.
    const bool ran = std::system(cmd.c_str()) == 0;
    const Bytes canvases = ran ? read_file(out) : Bytes{};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return canvases;
}

TEST_P(ComposeSemantics, FfmpegComposesTheSameCanvases) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Anim &a = GetParam().anim;
    // ffmpeg shows the hidden default image as a frame of its own.
    if (a.hidden) GTEST_SKIP() << "ffmpeg shows the hidden default image";
    // ffmpeg 5.1 refuses to blend 16-bit frames ("not implemented") and
    // draws no later frame of a 1- or 2-bit palette animation.
    if (a.bit_depth == 16 || (a.color_type == 3 && a.bit_depth < 8))
        GTEST_SKIP() << "ffmpeg does not compose this sample format";
    const Bytes png = build(a);
    ComposeRun run;
    ASSERT_TRUE(library_compose(png, 8, run));
    // Four bytes per pixel, matching the RGBA output asked of ffmpeg.
    const size_t canvas_bytes = size_t(a.width) * a.height * 4;
    const std::vector<Bytes> theirs =
        distinct_runs(ffmpeg_canvases(png, GetParam().name), canvas_bytes);
    // At depth 8 each sample is at most 255, so it fits a byte. Our canvases go through
    // distinct_runs as well, because two equal neighbours in the animation can't be told from one
    // long frame in ffmpeg's output.
    Bytes all;
    for (const Canvas &c : run.composed.canvases)
        for (unsigned v : c) all.push_back(uint8_t(v));
    const std::vector<Bytes> ours = distinct_runs(all, canvas_bytes);
    ASSERT_EQ(theirs.size(), ours.size());
    // ffmpeg blends OVER with its own 8-bit rounding and may leave colour in
    // fully transparent pixels: where the alpha is 0 only the alpha is
    // compared, and blended samples may differ by one.
    for (size_t k = 0; k < ours.size(); ++k)
        for (size_t i = 0; i < canvas_bytes; i += 4) {
            // The conversions to int let the difference go negative before abs takes its size.
            EXPECT_LE(std::abs(int(theirs[k][i + 3]) - int(ours[k][i + 3])), 1)
                << "frame " << k << " pixel " << i / 4;
            if (ours[k][i + 3] == 0) continue;
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(int(theirs[k][i + c]) - int(ours[k][i + c])), 1)
                    << "frame " << k << " pixel " << i / 4;
        }
}

}  // namespace

// ---- allocation failures ---------------------------------------------------

namespace {

// For the allocation test only the act of composing matters, so the canvases are dropped.
void ignore_canvas(lumo_structp, const lumo_byte *, lumo_uint_32, lumo_uint_16, lumo_uint_16) {}

// Runs `body` with allocation N failing, for N = 1, 2, ... until it
// completes.
template <class Body>
long every_allocation_failure(bool write, Body body) {
    // The qualified name reaches the shared helper rather than this template again. The body
    // starts over for each N, so whatever it keeps between runs has to be reset at its start.
    return lumo_test::every_allocation_failure(write, 20000, [&](lumo_structp ctx, lumo_infop info) {
        return guarded(ctx, [&] { body(ctx, info); });
    });
}

TEST(ApngAllocationFailure, ComposingAndWritingReleaseEverything) {
    Anim a = rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 1, 1, blue_half, 2, 1),
                        solid(3, 1, 0, 3, green, 1, 0)});
    // Interlacing brings the pass handling, and whatever it allocates, into all three runs below.
    a.interlace = 1;
    const Bytes png = build(a);
    EXPECT_GT(every_allocation_failure(false,
                                       [&](lumo_structp ctx, lumo_infop info) {
                                           // Static because ctx keeps a pointer to it after the
                                           // body has been left, by its end or by an error. A
                                           // static is initialised once only, so each run assigns
                                           // it afresh.
                                           static MemoryInput in;
                                           in = MemoryInput{png};
                                           use_memory_input(ctx, &in);
                                           lumo_compose_animation(ctx, info, 16, ignore_canvas);
                                       }),
              5);
    EXPECT_GT(every_allocation_failure(
                  false,
                  [&](lumo_structp ctx, lumo_infop info) {
                      // Also static, as ctx holds the address of `collect`, which in turn points
                      // to `out`. Both are reset so that frames of a failed attempt don't add to
                      // the next one's count.
                      static PushCollect collect;
                      static AnimRead out;
                      out = AnimRead{};
                      collect = PushCollect{&out, nullptr, false, {}};
                      lumo_set_progressive_read_fn(ctx, &collect, push_info, push_row, nullptr);
                      lumo_set_progressive_frame_fn(ctx, push_frame_start, push_frame_end);
                      lumo_process_data(ctx, info, const_cast<lumo_bytep>(png.data()),
                                        lumo_uint_32(png.size()));
                      // Reached only when lumo_process_data returns normally, so an attempt
                      // stopped by an error does not get here.
                      EXPECT_EQ(out.frames.size(), 3u);
                  }),
              5);
    // Built once, before any allocation is made to fail; the runs only read it. The lambda is
    // called on the spot, so capturing `a` by reference is sound.
    static const std::vector<std::vector<Bytes>> rows = [&] {
        std::vector<std::vector<Bytes>> r;
        for (const Frame &f : a.frames) r.push_back(file_rows(a, f));
        return r;
    }();
    EXPECT_GT(every_allocation_failure(true,
                                       [&](lumo_structp ctx, lumo_infop info) {
                                           static MemoryOutput out;
                                           // Empties the output, so bytes written by a failed
                                           // attempt do not stay in front of the next one.
                                           out = MemoryOutput{};
                                           use_memory_output(ctx, &out);
                                           lumo_set_IHDR(ctx, info, 4, 4, 8, 6, 1, 0, 0);
                                           // The 3 must equal a.frames.size(), or lumo_write_end
                                           // would refuse the stream and no run could complete.
                                           lumo_set_acTL(ctx, info, 3, 0, 0);
                                           lumo_write_info(ctx, info);
                                           const int passes = lumo_set_interlace_handling(ctx);
                                           for (size_t k = 0; k < a.frames.size(); ++k) {
                                               const Frame &f = a.frames[k];
                                               lumo_write_frame_head(ctx, info, f.w, f.h, f.x, f.y,
                                                                     1, 10, f.dispose, f.blend);
                                               for (int p = 0; p < passes; ++p)
                                                   for (const Bytes &row : rows[k])
                                                       lumo_write_row(
                                                           ctx, const_cast<lumo_bytep>(row.data()));
                                           }
                                           lumo_write_end(ctx, info);
                                       }),
              5);
}

}  // namespace
