// simple_animation.cpp -- the simple interface's animations: every composed frame out, a list of frames in
//
// Decoding is one iterator: a call record whose context lives from open to
// close, each step one guarded run of the composer's next canvas.  The
// whole decode is that loop, keeping a copy of each canvas.  Canvases come
// as RGBA, 8 bits or 16 big-endian; a format that differs (BGRA, host
// order) is converted into one frame buffer of the iterator's.
//
// Encoding writes the first frame as the default image, then each later
// frame cropped to the rectangle where it differs from the frame before,
// blend source and dispose none: outside the rectangle the canvas already
// holds the new frame's pixels, inside they are replaced, so the composed
// result is each input frame exactly.
#include <cstdlib>
#include <cstring>

#include "context/simple_call.h"
#include "core/core.h"
#include "core/messages.h"
#include "read/animation.h"

using namespace lumo::detail;

// Carries one decode from open to close: open_iter fills it and runs open_body, then
// lumo_animation_next or the loop in decode_all runs next_body once for each frame, and
// lumo_animation_close releases the lot. Encoding shares only the format helpers: encode checks
// the caller's record, copies its frame list, and runs encode_body against a file or a memory
// sink. The bodies run under lumo_simple_run and may be left part-way by a raised error, so
// whatever they allocate is stored at once in the record passed to them, where the code outside
// the run can free it.
struct lumo_animation_iter_struct {
    lumo_simple_call call;
    lumo_options options;
    lumo_animation *anim;  // open's record (only during open)
    FILE *fp;              // opened by lumo_animation_open_file
    unsigned depth;        // 8 or 16
    bool bgr, swap;        // the conversion from the composer's RGBA
    // Bytes in one row and in the whole canvas, set by open_body; rows are packed, without
    // padding.
    size_t stride, size;
    lumo_byte *out;  // the converted frame; null when the canvas is given as it is
    // Set only while a step runs: lumo_animation_next points it at its caller's record and clears
    // it afterwards, decode_all points it at a local one.
    lumo_frame *frame;  // next's output
    int failed;         // the code every call after a failure returns
    lumo_status failure;
    // Set by next_body when the composer has no further canvas; lumo_animation_next then answers
    // LUMO_ANIMATION_END without running the composer again.
    bool ended;
};

namespace lumo::detail {

namespace {

using iter = lumo_animation_iter_struct;

// The entry points rely on this test first, because format_depth and format_bgr take an unknown
// format for 8-bit RGBA rather than refusing it.
bool format_ok(int format) {
    return format == LUMO_FORMAT_RGBA8 || format == LUMO_FORMAT_BGRA8 ||
           format == LUMO_FORMAT_RGBA16 || format == LUMO_FORMAT_BGRA16;
}

unsigned format_depth(int format) {
    return format == LUMO_FORMAT_RGBA16 || format == LUMO_FORMAT_BGRA16 ? 16u : 8u;
}

bool format_bgr(int format) { return format == LUMO_FORMAT_BGRA8 || format == LUMO_FORMAT_BGRA16; }

// Whether 16-bit samples need their bytes exchanged between the caller's order and big-endian. It
// is false for 8-bit formats, when the caller asked for big-endian, and on a big-endian host,
// where the two orders are the same.
bool host_order(const lumo_animation &a) {
    return format_depth(a.format) == 16 && !(a.flags & LUMO_DECODE_BIG_ENDIAN) &&
           lumo_host_is_little_endian();
}

// The composer's RGBA (16-bit big-endian) as the format asks: red and blue
// exchanged for BGRA, each 16-bit sample's bytes for host order.
void convert(const lumo_byte *from, lumo_byte *to, size_t pixels, unsigned depth, bool bgr,
             bool swap) {
    // Entry c names the source channel that goes to output channel c. Exchanging red and blue is
    // its own inverse, so one table would serve either direction.
    static constexpr int rgba[4] = {0, 1, 2, 3}, bgra[4] = {2, 1, 0, 3};
    const int *order = bgr ? bgra : rgba;
    if (depth == 8) {
        for (size_t i = 0; i < pixels; ++i, from += 4, to += 4)
            for (int c = 0; c < 4; ++c) to[c] = from[order[c]];
        return;
    }
    // The source has the high byte first; hi is where that byte lands in the output sample. For
    // BGRA with swap, output channel 0 takes source channel 2: to[1] = from[4] and to[0] =
    // from[5].
    const int hi = swap ? 1 : 0;
    for (size_t i = 0; i < pixels; ++i, from += 8, to += 8)
        for (int c = 0; c < 4; ++c) {
            to[2 * c + hi] = from[2 * order[c]];
            to[2 * c + 1 - hi] = from[2 * order[c] + 1];
        }
}

void open_body(lumo_simple_call &call, void *arg) {
    iter &it = *static_cast<iter *>(arg);
    lumo_structp ctx = call.ctx;
    lumo_infop info = call.info;
    // The limits go in before lumo_compose_begin, so that they already hold when it starts on the
    // image; the width and height are taken from info only after it.
    lumo_simple_read_limits(ctx, it.options);
    lumo_set_animation_limits(ctx, it.options.frames_max, it.options.animation_pixels_max);
    lumo_compose_begin(ctx, info, int(it.depth));
    lumo_animation &a = *it.anim;
    a.width = info->width;
    a.height = info->height;
    lumo_uint_32 frames = 1, plays = 0;
    // An image without an animation chunk counts as one frame. Both values are set again here, so
    // the result does not depend on what the failed call left in them.
    if (!lumo_get_acTL(ctx, info, &frames, &plays)) {
        frames = 1;
        plays = 0;
    }
    a.frame_count = frames;
    a.plays = plays;
    // The composer has made a canvas of this size, so it fits 32 bits.
    it.stride = size_t(a.width) * 4u * (it.depth / 8u);
    // For example, 100 by 50 pixels at 16 bits give a stride of 100 * 4 * 2 = 800 bytes and a size
    // of 40000.
    it.size = it.stride * a.height;
    a.frame_size = it.size;
    if (it.bgr || it.swap) {
        // Kept in the iterator, not in a local, so that lumo_animation_close frees it even when
        // the open fails. One buffer serves every frame.
        it.out = static_cast<lumo_byte *>(std::malloc(it.size));
        if (it.out == nullptr) lumo_simple_raise(call, LUMO_ERR_MEMORY, msg::out_of_memory);
    }
}

void next_body(lumo_simple_call &call, void *arg) {
    iter &it = *static_cast<iter *>(arg);
    lumo_uint_32 number = 0;
    // Starting at 0/100 keeps the division below defined, with a delay of 0, if the composer
    // leaves the two values alone.
    lumo_uint_16 num = 0, den = 100;
    const lumo_byte *canvas = lumo_compose_next(call.ctx, call.info, &number, &num, &den);
    if (canvas == nullptr) {
        it.ended = true;
        return;
    }
    lumo_frame &f = *it.frame;
    if (it.out) {
        // Bytes per pixel are depth / 2: 4 at 8 bits and 8 at 16, so the quotient is the pixel
        // count.
        convert(canvas, it.out, it.size / (it.depth / 2u), it.depth, it.bgr, it.swap);
        // The pixels remain the iterator's memory, and the next step writes over this buffer. A
        // caller that wants to keep a frame copies it, as decode_all does, and must not free it.
        f.pixels = it.out;
    } else {
        f.pixels = const_cast<lumo_byte *>(canvas);
    }
    f.stride = it.stride;
    f.delay_num = num;
    f.delay_den = den;
    f.delay = double(num) / double(den);
    f.index = number;
}

// Takes over fp: once past the argument check, a failure closes it, and on success
// lumo_animation_close does. The file entry points make the same argument check before they open
// the stream, so the refusal below is not reached with one open.
int open_iter(lumo_animation *anim, const lumo_options *options, lumo_status *status,
              lumo_animation_iter **out, const void *data, size_t size, FILE *fp) {
    if (out) *out = nullptr;
    if (anim == nullptr || out == nullptr || !format_ok(anim->format) || (data == nullptr && size))
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    // Zeroed memory lets lumo_animation_close work on a half-opened iterator: out and fp are null
    // until they are set.
    auto *it = static_cast<iter *>(std::calloc(1, sizeof(iter)));
    if (it == nullptr) {
        if (fp) std::fclose(fp);
        return lumo_simple_refuse(status, LUMO_ERR_MEMORY, msg::out_of_memory);
    }
    it->fp = fp;
    if (options)
        it->options = *options;
    else
        lumo_options_init(&it->options);
    it->depth = format_depth(anim->format);
    it->bgr = format_bgr(anim->format);
    it->swap = host_order(*anim);
    it->anim = anim;
    int code = lumo_simple_begin(it->call, status, false);
    if (code == LUMO_OK) {
        if (fp)
            lumo_simple_use_stdio_source(it->call, fp);
        else
            lumo_simple_use_memory_source(it->call, data, size);
        code = lumo_simple_run(it->call, open_body, it);
    }
    // The record is the caller's and only open_body writes to it, so no pointer to it outlives the
    // open.
    it->anim = nullptr;
    if (code != LUMO_OK) {
        lumo_animation_close(it);
        return code;
    }
    // The status belongs to this call; later calls name their own.
    it->call.status = &it->call.own;
    *out = it;
    return LUMO_OK;
}

// ---- the whole decode ------------------------------------------------------

// The frames array and every frame's block, as lumo_animation_free finds them.
void release_frames(lumo_frame *frames, lumo_uint_32 count) {
    // The null test covers a decode that failed before its first frame was stored.
    for (lumo_uint_32 i = 0; frames && i < count; ++i) std::free(frames[i].pixels);
    std::free(frames);
}

// Runs the iterator to its end, giving each frame its own copy of the canvas. On failure the
// frames gathered so far are released and the record is left with none, so a partial animation is
// never returned.
int decode_all(lumo_animation *anim, const lumo_options *options, lumo_status *status,
               const void *data, size_t size, FILE *fp) {
    lumo_animation_iter *it = nullptr;
    int code = open_iter(anim, options, status, &it, data, size, fp);
    // Cleared before the code is looked at, so that lumo_animation_free finds nothing to release
    // after a failed open.
    anim->frames = nullptr;
    anim->owned = nullptr;
    if (code != LUMO_OK) {
        anim->frame_count = 0;
        return code;
    }
    // The status gathers the warnings of every step.
    it->call.status = status ? status : &it->call.own;
    lumo_frame *frames = nullptr;
    lumo_uint_32 count = 0, capacity = 0;
    lumo_frame f{};
    it->frame = &f;
    for (;;) {
        code = lumo_simple_run(it->call, next_body, it);
        if (code != LUMO_OK || it->ended) break;
        if (count == capacity) {
            // The array holds 8 frames at first, then 16, 32 and so on. It grows with the frames
            // really decoded, not with the count the file declares.
            const lumo_uint_32 grown = capacity ? capacity * 2 : 8;
            // The result goes to a separate pointer because a failed realloc leaves the old array
            // alive, and release_frames below still needs it.
            auto *more = static_cast<lumo_frame *>(std::realloc(frames, sizeof(lumo_frame) * grown));
            if (more == nullptr) {
                code = lumo_simple_refuse(status, LUMO_ERR_MEMORY, msg::out_of_memory);
                break;
            }
            frames = more;
            capacity = grown;
        }
        void *copy = std::malloc(it->size);
        if (copy == nullptr) {
            code = lumo_simple_refuse(status, LUMO_ERR_MEMORY, msg::out_of_memory);
            break;
        }
        std::memcpy(copy, f.pixels, it->size);
        // The whole record is copied first, then its pixels pointer is replaced with the private
        // copy; count rises only when the entry is complete, so release_frames sees no borrowed
        // pointer.
        frames[count] = f;
        frames[count++].pixels = copy;
    }
    lumo_animation_close(it);
    if (code != LUMO_OK) {
        release_frames(frames, count);
        anim->frame_count = 0;
        return code;
    }
    anim->frames = frames;
    // Replaces the declared count that open_body stored with the number of frames actually held,
    // which is also the count lumo_animation_free walks.
    anim->frame_count = count;
    anim->owned = frames;
    return LUMO_OK;
}

// ---- encoding --------------------------------------------------------------

struct encode_job {
    // Points at encode's private copy of the record by the time encode_body runs, so every stride
    // in it is explicit.
    const lumo_animation *anim;
    int preset;
    unsigned pixel_bytes;
    bool bgr, swap;
    lumo_bytep *rows;  // a frame's row pointers; released by the entry point
};

// Compares one pixel at the same place in two frames, each with its own stride, since the caller
// may lay out every frame differently.
bool frames_equal_at(const lumo_frame &a, const lumo_frame &b, lumo_uint_32 x, lumo_uint_32 y,
                     unsigned pixel_bytes) {
    return std::memcmp(static_cast<const lumo_byte *>(a.pixels) + y * a.stride + x * pixel_bytes,
                       static_cast<const lumo_byte *>(b.pixels) + y * b.stride + x * pixel_bytes,
                       pixel_bytes) == 0;
}

// The rectangle where `now` differs from `before`; a single pixel at the
// origin when they are equal (a frame cannot be empty).
void changed_region(const lumo_animation &a, const lumo_frame &before, const lumo_frame &now,
                    unsigned pixel_bytes, lumo_uint_32 r[4]) {
    // Starts as an inverted rectangle, minimum beyond maximum, so the first differing row sets all
    // four edges; y0 still equal to the height afterwards means no row differed.
    lumo_uint_32 x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
    const size_t row = size_t(a.width) * pixel_bytes;
    for (lumo_uint_32 y = 0; y < a.height; ++y) {
        // Only the visible bytes of a row are compared, so differing padding does not count as a
        // change.
        if (std::memcmp(static_cast<const lumo_byte *>(before.pixels) + y * before.stride,
                        static_cast<const lumo_byte *>(now.pixels) + y * now.stride, row) == 0)
            continue;
        if (y < y0) y0 = y;
        y1 = y;
        // Neither scan needs a bound: this row is known to differ, so each stops at a differing
        // pixel at the latest. The edges x1 and y1 are inclusive, hence the + 1 at the end:
        // changes within columns 2 to 6 and rows 3 to 5 give x 2, y 3, width 5, height 3.
        lumo_uint_32 left = 0, right = a.width - 1;
        while (frames_equal_at(before, now, left, y, pixel_bytes)) ++left;
        while (frames_equal_at(before, now, right, y, pixel_bytes)) --right;
        if (left < x0) x0 = left;
        if (right > x1) x1 = right;
    }
    if (y0 == a.height) {
        x0 = y0 = x1 = y1 = 0;
    }
    r[0] = x0;
    r[1] = y0;
    r[2] = x1 - x0 + 1;
    r[3] = y1 - y0 + 1;
}

void encode_body(lumo_simple_call &call, void *arg) {
    auto &job = *static_cast<encode_job *>(arg);
    lumo_structp ctx = call.ctx;
    lumo_infop info = call.info;
    const lumo_animation &a = *job.anim;
    lumo_set_compression_preset(ctx, job.preset);
    // The header says RGBA whatever the caller's channel order; the bgr and swap requests below
    // have the writer rearrange the rows instead.
    lumo_set_IHDR(ctx, info, a.width, a.height, int(format_depth(a.format)),
                  LUMO_COLOR_TYPE_RGB_ALPHA, LUMO_INTERLACE_NONE, LUMO_COMPRESSION_TYPE_BASE,
                  LUMO_FILTER_TYPE_BASE);
    // The count includes the default image, because the loop below writes a frame head for frame 0
    // as well.
    lumo_set_acTL(ctx, info, a.frame_count, a.plays, 0);
    lumo_write_info(ctx, info);
    if (job.bgr) lumo_set_bgr(ctx);
    if (job.swap) lumo_set_swap(ctx);
    // Each frame's rows go to the writer in one call, so the preset's
    // whole-image engines take them.
    job.rows = static_cast<lumo_bytep *>(std::malloc(sizeof(lumo_bytep) * a.height));
    if (job.rows == nullptr) lumo_simple_raise(call, LUMO_ERR_MEMORY, msg::out_of_memory);
    for (lumo_uint_32 k = 0; k < a.frame_count; ++k) {
        const lumo_frame &f = a.frames[k];
        // Frame 0 has nothing to be compared with and covers the whole canvas. Later frames are
        // compared with the previous input frame, which is what the canvas shows at that point.
        lumo_uint_32 r[4] = {0, 0, a.width, a.height};
        if (k) changed_region(a, a.frames[k - 1], f, job.pixel_bytes, r);
        lumo_write_frame_head(ctx, info, r[2], r[3], r[0], r[1], f.delay_num, f.delay_den,
                              LUMO_DISPOSE_OP_NONE, LUMO_BLEND_OP_SOURCE);
        // The writer copies each row before its requests touch it.
        auto *base = static_cast<lumo_byte *>(f.pixels) + size_t(r[0]) * job.pixel_bytes;
        // Only the first r[3] entries are filled for this frame, and the array has room for a
        // full-height one. With x 2, y 3, 4-byte pixels and a stride of 40, the first row starts
        // at byte 3 * 40 + 2 * 4 = 128.
        for (lumo_uint_32 y = 0; y < r[3]; ++y) job.rows[y] = base + size_t(r[1] + y) * f.stride;
        lumo_write_image(ctx, job.rows);
    }
    lumo_write_end(ctx, info);
}

// The record checked, every frame's stride made explicit; an error code or LUMO_OK.
int describe(const lumo_animation *a, lumo_frame *frames, encode_job &job) {
    if (a == nullptr || !format_ok(a->format) || a->frames == nullptr || a->frame_count == 0 ||
        a->frame_count > 0x7fffffffu || a->width == 0 || a->height == 0 ||
        a->width > 0x7fffffffu || a->height > 0x7fffffffu)
        return LUMO_ERR_ARGUMENT;
    job.anim = a;
    job.pixel_bytes = 4u * format_depth(a->format) / 8u;
    job.bgr = format_bgr(a->format);
    job.swap = host_order(*a);
    // Computed in 64 bits so that the widest row, 0x7fffffff pixels of 8 bytes, does not wrap.
    // Where size_t is narrower, a default stride cut short by the cast fails the comparison below
    // and is refused.
    const unsigned long long row = 1ull * a->width * job.pixel_bytes;
    for (lumo_uint_32 k = 0; k < a->frame_count; ++k) {
        frames[k] = a->frames[k];
        if (frames[k].pixels == nullptr) return LUMO_ERR_ARGUMENT;
        if (frames[k].stride == 0) frames[k].stride = size_t(row);
        if (frames[k].stride < row) return LUMO_ERR_BUFFER;
    }
    return LUMO_OK;
}

// The argument is encode's pair: the job in slot 0, the stream in slot 1.
void encode_file_body(lumo_simple_call &call, void *arg) {
    lumo_simple_use_stdio_sink(call, static_cast<FILE *>(static_cast<void **>(arg)[1]));
    encode_body(call, static_cast<void **>(arg)[0]);
}

void encode_memory_body(lumo_simple_call &call, void *arg) {
    lumo_simple_use_memory_sink(call);
    encode_body(call, arg);
}

// One encode into memory (fp null) or the stream.
int encode(const lumo_animation *anim, const lumo_options *options, lumo_status *status,
           void **data, size_t *size, FILE *fp) {
    lumo_options o;
    if (options)
        o = *options;
    else
        lumo_options_init(&o);
    // The frame count is checked here, ahead of describe, because it sizes the allocation below.
    if (o.preset < LUMO_PRESET_DEFAULT || o.preset > LUMO_PRESET_BEST || anim == nullptr ||
        anim->frame_count == 0 || anim->frame_count > 0x7fffffffu)
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_image);
    // The caller's record stays untouched: its frames with explicit strides.
    auto *frames = static_cast<lumo_frame *>(std::malloc(sizeof(lumo_frame) * anim->frame_count));
    if (frames == nullptr) return lumo_simple_refuse(status, LUMO_ERR_MEMORY, msg::out_of_memory);
    lumo_animation copy = *anim;
    copy.frames = frames;
    encode_job job{};
    job.preset = o.preset;
    int code = describe(anim, frames, job);
    // describe has pointed the job at the caller's record, whose strides may be 0; from here on it
    // uses the copy.
    job.anim = &copy;
    if (code != LUMO_OK) {
        std::free(frames);
        return lumo_simple_refuse(status, code,
                                  code == LUMO_ERR_BUFFER ? msg::simple_buffer_too_small
                                                          : msg::simple_bad_image);
    }
    lumo_simple_call call;
    code = lumo_simple_begin(call, status, true);
    if (code == LUMO_OK) {
        void *pair[2] = {&job, fp};
        code = fp ? lumo_simple_run(call, encode_file_body, pair)
                  : lumo_simple_run(call, encode_memory_body, &job);
        if (code == LUMO_OK && !fp) {
            *data = call.io.out;
            *size = call.io.size;
            // The buffer now belongs to the caller, so the call must let go of it before
            // lumo_simple_end.
            call.io.out = nullptr;
        }
        lumo_simple_end(call);
    }
    // Freed here because an error can leave encode_body before its end; the pointer is still null
    // if the body never reached its allocation.
    std::free(job.rows);
    std::free(frames);
    return code;
}

}  // namespace

}  // namespace lumo::detail

extern "C" {

int lumo_animation_open_memory(const void *data, size_t size, lumo_animation *anim,
                               const lumo_options *options, lumo_status *status,
                               lumo_animation_iter **it) {
    return open_iter(anim, options, status, it, data, size, nullptr);
}

int lumo_animation_open_file(const char *path, lumo_animation *anim, const lumo_options *options,
                             lumo_status *status, lumo_animation_iter **it) {
    if (it) *it = nullptr;
    if (path == nullptr || anim == nullptr || it == nullptr || !format_ok(anim->format))
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_cannot_open);
    return open_iter(anim, options, status, it, nullptr, 0, fp);
}

// Gives one frame per call, then LUMO_ANIMATION_END on every later call. The frame is not filled
// in when the end or an error is returned.
int lumo_animation_next(lumo_animation_iter *it, lumo_frame *frame, lumo_status *status) {
    if (it == nullptr || frame == nullptr)
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    // A failure is final: the composer is not run again, and each later call gets the same code
    // and a copy of the first failure's status.
    if (it->failed) {
        if (status) *status = it->failure;
        return it->failed;
    }
    lumo_simple_restatus(it->call, status);
    if (it->ended) return LUMO_ANIMATION_END;
    it->frame = frame;
    const int code = lumo_simple_run(it->call, next_body, it);
    it->frame = nullptr;
    if (code != LUMO_OK) {
        it->failed = code;
        // Copied into the iterator because the status just written may be the caller's own record,
        // which need not outlive this call.
        it->failure = *it->call.status;
        return code;
    }
    return it->ended ? LUMO_ANIMATION_END : LUMO_OK;
}

// Also the clean-up for a failed open. The call is ended before the stream it may be reading from
// is closed.
void lumo_animation_close(lumo_animation_iter *it) {
    if (it == nullptr) return;
    lumo_simple_end(it->call);
    std::free(it->out);
    if (it->fp) std::fclose(it->fp);
    std::free(it);
}

int lumo_decode_animation_memory(const void *data, size_t size, lumo_animation *anim,
                                 const lumo_options *options, lumo_status *status) {
    if (anim == nullptr) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    return decode_all(anim, options, status, data, size, nullptr);
}

int lumo_decode_animation_file(const char *path, lumo_animation *anim,
                               const lumo_options *options, lumo_status *status) {
    if (path == nullptr || anim == nullptr || !format_ok(anim->format))
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_cannot_open);
    return decode_all(anim, options, status, nullptr, 0, fp);
}

// Acts on owned, not frames, so a record whose frames the caller built is left alone, provided its
// owned is null. frame_count must still be what the decode stored, as it decides how many pixel
// blocks are freed. A second call does nothing.
void lumo_animation_free(lumo_animation *anim) {
    if (anim == nullptr || anim->owned == nullptr) return;
    release_frames(static_cast<lumo_frame *>(anim->owned), anim->frame_count);
    anim->owned = nullptr;
    anim->frames = nullptr;
    anim->frame_count = 0;
}

int lumo_encode_animation_memory(void **data, size_t *size, const lumo_animation *anim,
                                 const lumo_options *options, lumo_status *status) {
    if (data == nullptr || size == nullptr)
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    *data = nullptr;
    *size = 0;
    return encode(anim, options, status, data, size, nullptr);
}

int lumo_encode_animation_file(const char *path, const lumo_animation *anim,
                               const lumo_options *options, lumo_status *status) {
    if (path == nullptr) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    // Opening empties any file already at the path, before the record has been checked; every
    // failure after this point ends in the file's removal.
    FILE *fp = std::fopen(path, "wb");
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_cannot_open);
    int code = encode(anim, options, status, nullptr, nullptr, fp);
    // The close comes first in the condition so that it runs whatever the code. It can be the
    // first to report a failed write, since buffered data is flushed there, but an earlier error
    // keeps its own code and status.
    if (std::fclose(fp) != 0 && code == LUMO_OK)
        code = lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_sink_failed);
    if (code != LUMO_OK) std::remove(path);
    return code;
}

}  // extern "C"
