// lumo_side.cpp -- our decoders and encoder as the benchmark drives them, through lumo.h alone
//
// Every function here keeps the longjmp rule of the library's callers: between
// the setjmp and the last library call the frame holds nothing with a
// destructor, and the message of an error is copied into a plain buffer by the
// error callback, which jumps back itself (so the library prints nothing while
// being timed).
//
// The context, the callbacks and the sequential decoder call the library
// through a LumoApi table, so that the same code decodes with the linked
// default build or with a build loaded beside it (lumo_api.h).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "lumo_api.h"

namespace bench {

namespace {

// The build whose context is alive.  A callback receives only the context,
// and must reach its user pointers (and raise its errors) through the build
// that made it: the two builds' records need not have the same layout.  The
// benchmark runs one call at a time, and the library's encode workers start
// after this is set.
const LumoApi *g_running = nullptr;

struct Report {
    char error[256];
};

void on_error(lumo_structp ctx, const char *message) {
    auto *r = static_cast<Report *>(g_running->get_error_ptr(ctx));
    std::snprintf(r->error, sizeof r->error, "%s", message ? message : "(no message)");
    longjmp(ctx->jmpbuf, 1);
}

// Warnings (colour-space remarks and the like) are not what is measured.
void on_warning(lumo_structp, const char *) {}

struct MemoryInput {
    const uint8_t *data;
    size_t size, pos;
};

void read_memory(lumo_structp ctx, lumo_bytep out, lumo_uint_32 length) {
    auto *in = static_cast<MemoryInput *>(g_running->get_io_ptr(ctx));
    if (length > in->size - in->pos) g_running->error(ctx, "bench: read past the end of the file");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

struct MemoryOutput {
    uint8_t *data;  // malloc'd, grown by realloc
    size_t used, capacity;
};

// Starts from nothing on every call and grows by doubling, as a caller
// writing a file to memory would (the peers' encoders grow their own output
// the same way), so no encode inherits a buffer from the one before.
void write_memory(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *out = static_cast<MemoryOutput *>(g_running->get_io_ptr(ctx));
    if (out->capacity - out->used < length) {
        size_t want = out->capacity ? out->capacity : 65536;
        while (want - out->used < length) want *= 2;
        void *grown = std::realloc(out->data, want);
        if (!grown) g_running->error(ctx, "bench: out of memory for the encoded file");
        out->data = static_cast<uint8_t *>(grown);
        out->capacity = want;
    }
    std::memcpy(out->data + out->used, data, length);
    out->used += length;
}

void flush_memory(lumo_structp) {}

// 8-bit RGBA whatever the file holds: palette, low depths and tRNS expand,
// 16-bit samples lose their low byte, gray becomes RGB, and an opaque filler
// completes pixels that carry no alpha at all.
void request_rgba8(const LumoApi &api, lumo_structp ctx, lumo_infop info) {
    const int color_type = api.get_color_type(ctx, info);
    api.set_expand(ctx);
    if (api.get_bit_depth(ctx, info) == 16) api.set_strip_16(ctx);
    if (!(color_type & 2)) api.set_gray_to_rgb(ctx);
    if (!(color_type & 4) && !api.get_valid(ctx, info, LUMO_INFO_tRNS))
        api.set_filler(ctx, 0xff, LUMO_FILLER_AFTER);
}

void check_layout(const LumoApi &api, lumo_structp ctx, lumo_infop info, size_t rowbytes) {
    if (api.get_rowbytes(ctx, info) != rowbytes)
        api.error(ctx, "bench: the output rows do not have the expected size");
}

// Creates a context of either direction with api's build and its information
// record, runs body(ctx, info) under the context's error exit, and destroys
// both however it ended.  The body must hold nothing with a destructor across
// library calls.
template <class Body>
bool guarded(const LumoApi &api, bool write, Body &&body, std::string *error) {
    Report report = {};
    g_running = &api;
    lumo_structp volatile ctx =
        write ? api.create_write_struct(LUMO_LIBLUMO_VER_STRING, &report, on_error, on_warning)
              : api.create_read_struct(LUMO_LIBLUMO_VER_STRING, &report, on_error, on_warning);
    lumo_infop volatile info = nullptr;
    if (!ctx) {
        *error = "cannot create a liblumo context";
        return false;
    }
    volatile bool ok = false;
    if (setjmp(ctx->jmpbuf) == 0) {
        info = api.create_info_struct(ctx);
        body(ctx, info);
        ok = true;
    }
    lumo_structp c = ctx;
    lumo_infop i = info;
    if (write)
        api.destroy_write_struct(&c, &i);
    else
        api.destroy_read_struct(&c, &i, nullptr);
    if (!ok) *error = report.error;
    return ok;
}

bool sequential(const LumoApi &api, const Image &img, lumo_bytep *rows, bool rgba,
                std::string *error) {
    MemoryInput in = {img.file.data(), img.file.size(), 0};
    return guarded(
        api, false,
        [&](lumo_structp ctx, lumo_infop info) {
            api.set_read_fn(ctx, &in, read_memory);
            api.read_info(ctx, info);
            if (rgba) request_rgba8(api, ctx, info);
            api.set_interlace_handling(ctx);
            api.read_update_info(ctx, info);
            check_layout(api, ctx, info, rgba ? size_t(img.width) * 4 : img.raw_rowbytes);
            api.read_image(ctx, rows);
            // As the push reader does, go on to IEND: the last IDAT's CRC is checked there.
            api.read_end(ctx, info);
        },
        error);
}

struct PushTarget {
    lumo_bytep *rows;
    size_t rowbytes;
    uint32_t height;
    bool interlaced;
    bool ended;
};

void push_info(lumo_structp ctx, lumo_infop info) {
    auto *t = static_cast<PushTarget *>(lumo_get_progressive_ptr(ctx));
    request_rgba8(linked_lumo(), ctx, info);
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
    check_layout(linked_lumo(), ctx, info, t->rowbytes);
}

// Interlaced images arrive pass by pass at full width; merging keeps the
// pixels of earlier passes.  A null row stands for a row this pass skips.
void push_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 row_number, int) {
    auto *t = static_cast<PushTarget *>(lumo_get_progressive_ptr(ctx));
    if (!row) return;
    if (row_number >= t->height) lumo_error(ctx, "bench: row number out of range");
    if (t->interlaced)
        lumo_progressive_combine_row(ctx, t->rows[row_number], row);
    else
        std::memcpy(t->rows[row_number], row, t->rowbytes);
}

void push_end(lumo_structp ctx, lumo_infop) {
    static_cast<PushTarget *>(lumo_get_progressive_ptr(ctx))->ended = true;
}

}  // namespace

bool lumo_decode_rgba(const LumoApi &api, const Image &img, lumo_bytep *rows, std::string *error) {
    return sequential(api, img, rows, true, error);
}

bool lumo_decode_raw(const LumoApi &api, const Image &img, lumo_bytep *rows, std::string *error) {
    return sequential(api, img, rows, false, error);
}

bool lumo_decode_push(const Image &img, lumo_bytep *rows, std::string *error) {
    static const size_t kPiece = 64 * 1024;
    PushTarget target = {rows, size_t(img.width) * 4, img.height, img.interlace != 0, false};
    const bool ok = guarded(
        linked_lumo(), false,
        [&](lumo_structp ctx, lumo_infop info) {
            lumo_set_progressive_read_fn(ctx, &target, push_info, push_row, push_end);
            lumo_bytep data = const_cast<lumo_bytep>(img.file.data());
            for (size_t pos = 0; pos < img.file.size(); pos += kPiece) {
                const size_t n = std::min(img.file.size() - pos, kPiece);
                lumo_process_data(ctx, info, data + pos, lumo_uint_32(n));
            }
        },
        error);
    if (ok && !target.ended) *error = "the push reader never reached the end of the image";
    return ok && target.ended;
}

bool lumo_simple_decode_rgba(const Image &img, uint8_t *out, Bytes *keep, std::string *error) {
    lumo_image im{};
    im.format = LUMO_FORMAT_RGBA8;
    im.pixels = out;
    lumo_status st;
    if (lumo_decode_memory(img.file.data(), img.file.size(), &im, nullptr, &st) != LUMO_OK) {
        *error = st.message;
        return false;
    }
    if (keep) keep->assign(static_cast<uint8_t *>(im.pixels), static_cast<uint8_t *>(im.pixels) + im.size);
    lumo_image_free(&im);
    return true;
}

bool lumo_encode_rgba(const Image &img, lumo_bytep *rows, bool best, int preset, int threads,
                      Bytes *keep, std::string *error) {
    MemoryOutput sink = {nullptr, 0, 0};
    const bool ok = guarded(
        linked_lumo(), true,
        [&](lumo_structp ctx, lumo_infop info) {
            lumo_set_write_fn(ctx, &sink, write_memory, flush_memory);
            if (best) {
                lumo_set_compression_level(ctx, 9);
                lumo_set_compression_mem_level(ctx, 9);
                lumo_set_filter(ctx, 0, LUMO_FILTER_ALL);
            }
            if (preset >= 0) lumo_set_compression_preset(ctx, preset);
            if (threads > 0) lumo_set_encode_threads(ctx, threads);
            lumo_set_IHDR(ctx, info, img.width, img.height, 8, 6, 0, 0, 0);
            lumo_write_info(ctx, info);
            lumo_write_image(ctx, rows);
            lumo_write_end(ctx, info);
        },
        error);
    if (ok && keep) keep->assign(sink.data, sink.data + sink.used);
    std::free(sink.data);
    return ok;
}

}  // namespace bench
