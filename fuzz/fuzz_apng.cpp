// fuzz_apng.cpp -- animations: frames pull against push, composition, and a written round trip
//
// The input is read frame by frame by the sequential reader (rows as the
// file has them, de-interlaced); where that completes, the push reader must
// deliver the same frames, and writing those frames back must read back to
// them exactly.  The input is also composed, at a depth its last bytes
// choose.  A difference aborts, like a crash.
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

// Small bounds keep each input quick: the point is the reader's rules.
constexpr lumo_uint_32 kFrames = 32;
// Pull and push must be given the same pair of limits, or a file over one reader's bound alone
// would look like a disagreement.
constexpr unsigned long long kPixels = 1u << 20;

// One frame's control values with its decoded rows packed end to end, without gaps, so that
// round_trip can get the row length back as rows.size() / h.
struct Frame {
    lumo_uint_32 w, h, x, y;
    lumo_uint_16 num, den;
    lumo_byte dispose, blend;
    std::vector<uint8_t> rows;  // h rows of the frame's bytes
};

// What one reader made of the input. complete is set only at the very end of a run, so a list cut
// short by an error is never compared. animated, hidden, num_frames and plays are filled by
// run_pull; a push run leaves them at their defaults.
struct Frames {
    bool complete = false;
    bool animated = false;
    bool hidden = false;
    lumo_uint_32 num_frames = 0, plays = 0;
    std::vector<Frame> list;
};

// Compares the frame lists only, because a push run does not fill the other fields. Two empty
// lists count as equal.
bool same(const Frames &a, const Frames &b) {
    if (a.list.size() != b.list.size()) return false;
    for (size_t i = 0; i < a.list.size(); ++i) {
        const Frame &f = a.list[i], &g = b.list[i];
        if (f.w != g.w || f.h != g.h || f.x != g.x || f.y != g.y || f.num != g.num ||
            f.den != g.den || f.dispose != g.dispose || f.blend != g.blend || f.rows != g.rows)
            return false;
    }
    return true;
}

// Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3 bytes. The
// product is taken in size_t, so a wide frame does not overflow 32 bits on a 64-bit build.
size_t frame_rowbytes(lumo_infop info, lumo_uint_32 width) {
    return (size_t(width) * info->pixel_depth + 7) / 8;
}

Frame current(lumo_structp ctx, lumo_infop info) {
    // Zeroed first, so a field the getter does not fill compares as 0 and not as a stray value.
    Frame f{};
    lumo_get_next_frame_fcTL(ctx, info, &f.w, &f.h, &f.x, &f.y, &f.num, &f.den, &f.dispose,
                             &f.blend);
    return f;
}

// ---- sequential -------------------------------------------------------------

struct PullJob {
    lumo_structp ctx;
    lumo_infop info;
    MemIn in;
    Frames *out;
    std::vector<uint8_t> canvas_rows;  // the canvas's rows, one frame at a time
    // These point into canvas_rows, which must not be resized once they are set.
    std::vector<lumo_bytep> pointers;
};

// Runs under guarded, so an error can leave it at any library call. What owns memory therefore
// lives in the job or in pull's result, and complete stays false on that path.
void run_pull(void *arg) {
    auto *job = static_cast<PullJob *>(arg);
    lumo_structp ctx = job->ctx;
    use_mem_input(ctx, &job->in);
    lumo_set_animation_limits(ctx, kFrames, kPixels);
    lumo_read_info(ctx, job->info);
    Frames &out = *job->out;
    out.animated = lumo_get_acTL(ctx, job->info, &out.num_frames, &out.plays) != 0;
    out.hidden = lumo_get_first_frame_is_hidden(ctx, job->info) != 0;
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, job->info);
    const uint64_t rowbytes = lumo_get_rowbytes(ctx, job->info);
    // on_info makes the same test, and the two must stay alike: fuzz_apng aborts when the push run
    // completes and this one does not.
    if (rowbytes == 0 || rowbytes * job->info->height > kMaxImageBytes) return;
    job->canvas_rows.assign(rowbytes * job->info->height, 0);
    for (lumo_uint_32 y = 0; y < job->info->height; ++y)
        job->pointers.push_back(job->canvas_rows.data() + y * rowbytes);
    // A still image has no frames: its rows are the default image's.
    if (!out.animated) lumo_read_image(ctx, job->pointers.data());
    while (lumo_read_frame_head(ctx, job->info)) {
        out.list.push_back(current(ctx, job->info));
        Frame &f = out.list.back();
        lumo_read_image(ctx, job->pointers.data());
        // A frame may be smaller than the canvas, and the buffer is not cleared between frames.
        // Only the first f.h rows, fb bytes of each, belong to this frame; the rest may be left
        // from an earlier one.
        const size_t fb = frame_rowbytes(job->info, f.w);
        for (lumo_uint_32 y = 0; y < f.h; ++y)
            f.rows.insert(f.rows.end(), job->pointers[y], job->pointers[y] + fb);
    }
    lumo_read_end(ctx, job->info);
    out.complete = true;
}

Frames pull(const uint8_t *data, size_t size) {
    Frames out;
    PullJob job{};
    job.ctx = quiet_read_context();
    if (!job.ctx) return out;
    job.info = lumo_create_info_struct(job.ctx);
    job.in = {data, size, 0};
    job.out = &out;
    if (!guarded(job.ctx, run_pull, &job)) out.complete = false;
    lumo_destroy_read_struct(&job.ctx, &job.info, nullptr);
    return out;
}

// ---- push ---------------------------------------------------------------------

struct PushJob {
    lumo_structp ctx;
    lumo_infop info;
    const uint8_t *data;
    // piece is the number of bytes per lumo_process_data call. It must be at least 1, or the loop
    // in run_push would never advance.
    size_t size, piece;
    Frames *out;
    // sized is set once on_info has allocated the rows, ended by on_end. A run counts as complete
    // only with both.
    bool sized = false, ended = false;
    std::vector<std::vector<uint8_t>> image;  // the current image's rows
};

// Gets back the job that run_push registered with the callbacks, their only way to its state.
PushJob *push_job(lumo_structp ctx) {
    return static_cast<PushJob *>(lumo_get_progressive_ptr(ctx));
}

void on_info(lumo_structp ctx, lumo_infop info) {
    PushJob *job = push_job(ctx);
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
    const uint64_t rowbytes = lumo_get_rowbytes(ctx, info);
    // Leaves image empty and sized false, so on_row then drops every row and run_push does not
    // report completion.
    if (rowbytes == 0 || rowbytes * info->height > kMaxImageBytes) return;
    job->image.assign(info->height, std::vector<uint8_t>(rowbytes, 0));
    job->sized = true;
}

void on_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 n, int) {
    PushJob *job = push_job(ctx);
    if (row == nullptr || n >= job->image.size()) return;
    // An interlaced row comes in parts over several passes and has to be merged with what earlier
    // passes left; otherwise the row is already whole.
    if (ctx->interlaced)
        lumo_progressive_combine_row(ctx, job->image[n].data(), row);
    else
        std::memcpy(job->image[n].data(), row, job->image[n].size());
}

void on_end(lumo_structp ctx, lumo_infop) { push_job(ctx)->ended = true; }

void on_frame_start(lumo_structp ctx, lumo_uint_32) {
    PushJob *job = push_job(ctx);
    // Only the control values are known at this point; on_frame_end adds the rows to this same
    // entry.
    job->out->list.push_back(current(ctx, job->info));
}

// Relies on on_frame_start having pushed the entry, since back() needs a list that is not empty.
void on_frame_end(lumo_structp ctx, lumo_uint_32) {
    PushJob *job = push_job(ctx);
    Frame &f = job->out->list.back();
    const size_t fb = frame_rowbytes(job->info, f.w);
    // The second bound matters when on_info refused the size: image is then empty and nothing is
    // copied.
    for (lumo_uint_32 y = 0; y < f.h && y < job->image.size(); ++y)
        f.rows.insert(f.rows.end(), job->image[y].begin(), job->image[y].begin() + long(fb));
}

void run_push(void *arg) {
    auto *job = static_cast<PushJob *>(arg);
    lumo_set_animation_limits(job->ctx, kFrames, kPixels);
    lumo_set_progressive_read_fn(job->ctx, job, on_info, on_row, on_end);
    lumo_set_progressive_frame_fn(job->ctx, on_frame_start, on_frame_end);
    for (size_t at = 0; at < job->size; at += job->piece) {
        // The last piece is cut to what remains: 10 bytes in pieces of 4 go in as 4, 4 and 2.
        const size_t n = job->piece < job->size - at ? job->piece : job->size - at;
        lumo_process_data(job->ctx, job->info, const_cast<lumo_bytep>(job->data + at),
                          lumo_uint_32(n));
    }
    // The input can run out without any error being raised, so reaching this line does not show
    // that the file ended; on_end does.
    job->out->complete = job->ended && job->sized;
}

Frames push(const uint8_t *data, size_t size, size_t piece) {
    Frames out;
    PushJob job{};
    job.ctx = quiet_read_context();
    if (!job.ctx) return out;
    job.info = lumo_create_info_struct(job.ctx);
    job.data = data;
    job.size = size;
    job.piece = piece;
    job.out = &out;
    if (!guarded(job.ctx, run_push, &job)) out.complete = false;
    lumo_destroy_read_struct(&job.ctx, &job.info, nullptr);
    return out;
}

// ---- composition --------------------------------------------------------------

struct ComposeJob {
    lumo_structp ctx;
    lumo_infop info;
    MemIn in;
    int depth;
};

// There is no second result to hold composed canvases against, so they are dropped and only a
// crash while composing counts.
void ignore_canvas(lumo_structp, const lumo_byte *, lumo_uint_32, lumo_uint_16, lumo_uint_16) {}

void run_compose(void *arg) {
    auto *job = static_cast<ComposeJob *>(arg);
    use_mem_input(job->ctx, &job->in);
    lumo_set_animation_limits(job->ctx, kFrames, kPixels);
    // The canvas is held whole: big headers stop at the header.
    lumo_set_user_limits(job->ctx, 1024, 1024);
    lumo_compose_animation(job->ctx, job->info, job->depth, ignore_canvas);
}

void compose(const uint8_t *data, size_t size, int depth) {
    ComposeJob job{};
    job.ctx = quiet_read_context();
    if (!job.ctx) return;
    job.info = lumo_create_info_struct(job.ctx);
    job.in = {data, size, 0};
    job.depth = depth;
    // The result is ignored because an error is an acceptable answer to a damaged input.
    guarded(job.ctx, run_compose, &job);
    lumo_destroy_read_struct(&job.ctx, &job.info, nullptr);
}

// ---- the written round trip ---------------------------------------------------

struct WriteJob {
    lumo_structp ctx;
    lumo_infop info;
    const lumo_info *source;  // the header, palette and transparency to keep
    const Frames *frames;
    std::vector<uint8_t> *out;
    // rows[k][y] points into the rows of frames->list[k], so those frames must stay unchanged
    // until the write is over.
    std::vector<std::vector<lumo_bytep>> rows;
};

void run_write(void *arg) {
    auto *job = static_cast<WriteJob *>(arg);
    lumo_structp ctx = job->ctx;
    const lumo_info *s = job->source;
    use_mem_output(ctx, job->out);
    lumo_set_IHDR(ctx, job->info, s->width, s->height, s->bit_depth, s->color_type,
                  s->interlace_type, 0, 0);
    if (s->valid & LUMO_INFO_PLTE) lumo_set_PLTE(ctx, job->info, s->palette, s->palette_count);
    if (s->valid & LUMO_INFO_tRNS)
        lumo_set_tRNS(ctx, job->info, s->trans, s->trans_count, &s->trans_color);
    const Frames &f = *job->frames;
    // The count is that of the frames in hand, so the header agrees with the loop below.
    lumo_set_acTL(ctx, job->info, lumo_uint_32(f.list.size()), f.plays, 0);
    lumo_write_info(ctx, job->info);
    const int passes = lumo_set_interlace_handling(ctx);
    for (size_t k = 0; k < f.list.size(); ++k) {
        const Frame &fr = f.list[k];
        lumo_write_frame_head(ctx, job->info, fr.w, fr.h, fr.x, fr.y, fr.num, fr.den, fr.dispose,
                              fr.blend);
        // Each pass takes all rows of the frame again. An interlaced frame of 10 rows in 7 passes
        // makes 70 calls, a plain one 10.
        for (int p = 0; p < passes; ++p)
            for (lumo_bytep row : job->rows[k]) lumo_write_row(ctx, row);
    }
    lumo_write_end(ctx, job->info);
}

// The frames written as a new animation (the default image their first),
// read back; aborts when they differ.
void round_trip(const uint8_t *data, size_t size, const Frames &read) {
    // A hidden default image is turned away because run_pull does not store its pixels, so it
    // could not be written back.
    if (!read.complete || !read.animated || read.hidden || read.list.empty()) return;
    // The header again, for the layout the frames have.
    lumo_structp rctx = quiet_read_context();
    if (!rctx) return;
    lumo_infop rinfo = lumo_create_info_struct(rctx);
    MemIn in{data, size, 0};
    use_mem_input(rctx, &in);
    // guarded takes a plain function pointer, so the lambda below cannot capture; the two handles
    // travel through this struct.
    struct Head {
        lumo_structp ctx;
        lumo_infop info;
    } head{rctx, rinfo};
    const bool ok = guarded(
        rctx,
        [](void *p) {
            auto *h = static_cast<Head *>(p);
            lumo_read_info(h->ctx, h->info);
        },
        &head);
    std::vector<uint8_t> png;
    if (ok) {
        WriteJob job{};
        job.ctx = quiet_write_context();
        if (job.ctx) {
            job.info = lumo_create_info_struct(job.ctx);
            // Borrowed, not copied: rctx and rinfo may be destroyed only after the write. No
            // transformations were requested on them, so they describe the same layout as the
            // pulled rows.
            job.source = rinfo;
            job.frames = &read;
            job.out = &png;
            for (const Frame &f : read.list) {
                std::vector<lumo_bytep> rows;
                // Undoes the packing in Frame, 9 bytes in 3 rows giving 3 per row, and avoids
                // dividing by a height of zero.
                const size_t fb = f.h ? f.rows.size() / f.h : 0;
                for (lumo_uint_32 y = 0; y < f.h; ++y)
                    rows.push_back(const_cast<lumo_bytep>(f.rows.data() + y * fb));
                job.rows.push_back(std::move(rows));
            }
            // A failed write can leave part of a file in png. Emptying it makes the function
            // return below, so a refused write is not taken for a difference.
            if (!guarded(job.ctx, run_write, &job)) png.clear();
            lumo_destroy_write_struct(&job.ctx, &job.info);
        }
    }
    lumo_destroy_read_struct(&rctx, &rinfo, nullptr);
    if (png.empty()) return;
    const Frames back = pull(png.data(), png.size());
    // The file just written must also be read to its end; failing to do so counts as a difference
    // too.
    if (!back.complete || !same(back, read)) std::abort();
}

}  // namespace

int fuzz_apng(const uint8_t *data, size_t size) {
    const uint32_t opts = options(data, size);
    const Frames pulled = pull(data, size);
    // Bit 0 chooses small pieces of 1 to 61 bytes. With opts 0x0503 the size is 1 + 5 % 61 = 6;
    // with bit 0 clear the input goes in whole.
    const size_t piece = (opts & 1) ? 1 + (opts >> 8) % 61 : size;
    const Frames pushed = push(data, size, piece ? piece : 1);
    // Where both complete they agree; the push reader may wait for bytes a
    // truncated file never brings, where the sequential one reports it.
    if (pulled.complete && pushed.complete && !same(pulled, pushed)) std::abort();
    // The other way round there is no such excuse: push completes only after on_end, so the
    // sequential reader must have found the end as well.
    if (pushed.complete && !pulled.complete) std::abort();
    compose(data, size, (opts & 2) ? 16 : 8);
    round_trip(data, size, pulled);
    return 0;
}

}  // namespace lumo_fuzz
