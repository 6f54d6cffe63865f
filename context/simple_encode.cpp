// simple_encode.cpp -- lumo_encode_*: pixels of a named format to a PNG in one guarded call
//
// The body writes with the full interface: the preset's settings, the
// header, the metadata record, the rows (the caller's own, with the bgr and
// swap requests where the format needs them, or converted row by row into
// the reduced layout), the end.  With reduction on and a layout smaller in
// bits than the format's, both are encoded into memory and the smaller file
// is kept: a palette costs its entries, and smooth gradients can compress
// better as samples than as indices.
#include <cstdlib>
#include <cstring>

#include "context/simple_call.h"
#include "core/core.h"
#include "core/messages.h"
#include "write/layout_reduction.h"

namespace lumo::detail {

namespace {

struct format_layout {
    lumo_byte color_type, depth;
    bool bgr;
};

constexpr format_layout formats[] = {
    {0, 0, false},  // AS_STORED: the image record says
    {LUMO_COLOR_TYPE_GRAY, 8, false},      {LUMO_COLOR_TYPE_GRAY_ALPHA, 8, false},
    {LUMO_COLOR_TYPE_RGB, 8, false},       {LUMO_COLOR_TYPE_RGB_ALPHA, 8, false},
    {LUMO_COLOR_TYPE_RGB_ALPHA, 8, true},  {LUMO_COLOR_TYPE_GRAY, 16, false},
    {LUMO_COLOR_TYPE_GRAY_ALPHA, 16, false}, {LUMO_COLOR_TYPE_RGB, 16, false},
    {LUMO_COLOR_TYPE_RGB_ALPHA, 16, false}, {LUMO_COLOR_TYPE_RGB_ALPHA, 16, true},
};

struct encode_job {
    const lumo_image *image;
    int preset;
    lumo_pixel_source src;
    lumo_byte color_type, depth;  // the format's own layout
    const lumo_layout_table *layout;  // null: the format's own layout
    // Released by the entry point: the row pointers, and the image in the
    // reduced layout.  The rows go to the writer in one call, so that the
    // preset's whole-image engine can take them.
    lumo_bytep *rows;
    lumo_byte *reduced;
};


// The record has no compression flag for international text: long text
// is deflated, as zTXt would be, except XMP, which tools find by scanning
// for its packet uncompressed.
void write_itxt(lumo_structp ctx, lumo_infop info, const lumo_meta_text &t) {
    const bool xmp = t.keyword && std::strcmp(t.keyword, LUMO_XMP_KEYWORD) == 0;
    lumo_itxt entry{};
    entry.compression = t.text_length > 200 && !xmp ? LUMO_ITXT_DEFLATED : LUMO_ITXT_PLAIN;
    entry.key = t.keyword;
    entry.lang = t.language;
    entry.translated_key = t.translated_keyword;
    entry.text = t.text;
    entry.text_length = lumo_uint_32(t.text_length);
    lumo_set_itxt(ctx, info, &entry, 1);
}

void write_metadata(lumo_structp ctx, lumo_infop info, const lumo_metadata &m) {
    for (lumo_uint_32 i = 0; m.text && i < m.text_count; ++i) {
        const lumo_meta_text &t = m.text[i];
        if (t.kind == LUMO_META_TEXT_iTXt) {
            write_itxt(ctx, info, t);
            continue;
        }
        lumo_text entry{};
        entry.compression = t.kind == LUMO_META_TEXT_zTXt ? LUMO_TEXT_DEFLATED : LUMO_TEXT_PLAIN;
        entry.key = t.keyword;
        entry.text = t.text;
        entry.text_length = lumo_uint_32(t.text_length);
        lumo_set_text(ctx, info, &entry, 1);
    }
    if ((m.valid & LUMO_META_ICC) && m.icc_profile)
        lumo_set_iCCP(ctx, info, m.icc_name ? m.icc_name : "ICC profile", 0, m.icc_profile, m.icc_size);
    if (m.valid & LUMO_META_GAMMA) lumo_set_gAMA_fixed(ctx, info, m.gamma);
    if (m.valid & LUMO_META_SRGB) lumo_set_sRGB(ctx, info, m.srgb_intent);
    const lumo_fixed_point *c = m.chrm;
    if (m.valid & LUMO_META_CHRM)
        lumo_set_cHRM_fixed(ctx, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    if (m.valid & LUMO_META_PHYS) lumo_set_pHYs(ctx, info, m.phys_x, m.phys_y, m.phys_unit);
    if (m.valid & LUMO_META_TIME) lumo_set_tIME(ctx, info, &m.time);
    const lumo_byte *cicp = m.cicp;
    if (m.valid & LUMO_META_CICP) lumo_set_cICP(ctx, info, cicp[0], cicp[1], cicp[2], cicp[3]);
    if (m.valid & LUMO_META_MDCV) lumo_set_mDCv(ctx, info, &m.mdcv);
    if (m.valid & LUMO_META_CLLI) lumo_set_cLLi(ctx, info, m.max_cll, m.max_fall);
    if ((m.valid & LUMO_META_EXIF) && m.exif) lumo_set_eXIf(ctx, info, m.exif, m.exif_size);
}

void encode_body(lumo_simple_call &call, void *arg) {
    auto &job = *static_cast<encode_job *>(arg);
    lumo_structp ctx = call.ctx;
    lumo_infop info = call.info;
    const lumo_image &im = *job.image;
    const lumo_layout *l = job.layout ? &job.layout->choice : nullptr;
    lumo_set_compression_preset(ctx, job.preset);
    const int ct = l ? l->color_type : job.color_type;
    const int depth = l ? l->bit_depth : job.depth;
    lumo_set_IHDR(ctx, info, im.width, im.height, depth, ct, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    if (im.metadata) write_metadata(ctx, info, *im.metadata);
    if (l && l->palette_count) lumo_set_PLTE(ctx, info, l->palette, l->palette_count);
    if (l && l->trans_count) lumo_set_tRNS(ctx, info, l->trans, l->trans_count, nullptr);
    if (l && l->has_key) lumo_set_tRNS(ctx, info, nullptr, 0, &l->key);
    lumo_write_info(ctx, info);
    if (l == nullptr) {
        if (job.src.bgr) lumo_set_bgr(ctx);
        if (depth == 16 && job.src.host16) lumo_set_swap(ctx);
    }
    job.rows = static_cast<lumo_bytep *>(std::malloc(sizeof(lumo_bytep) * im.height));
    if (job.rows == nullptr) lumo_simple_raise(call, LUMO_ERR_MEMORY, msg::out_of_memory);
    if (l == nullptr) {
        // The writer copies each row before its requests touch it.
        for (lumo_uint_32 y = 0; y < im.height; ++y)
            job.rows[y] = const_cast<lumo_bytep>(job.src.pixels + size_t(y) * job.src.stride);
    } else {
        if (depth < 8) lumo_set_packing(ctx);
        // One sample a byte below 8 bits (the packing request packs them);
        // the reduced image is never larger than the caller's.
        const size_t row_bytes =
            size_t(im.width) * size_t(lumo_channels_of(ct)) * (depth == 16 ? 2 : 1);
        job.reduced = static_cast<lumo_byte *>(std::malloc(row_bytes * im.height));
        if (job.reduced == nullptr) lumo_simple_raise(call, LUMO_ERR_MEMORY, msg::out_of_memory);
        for (lumo_uint_32 y = 0; y < im.height; ++y) {
            job.rows[y] = job.reduced + row_bytes * y;
            lumo_layout_row(job.src, *job.layout, y, job.rows[y]);
        }
    }
    lumo_write_image(ctx, job.rows);
    lumo_write_end(ctx, info);
}

// Where the finished file goes.
struct sink {
    void **data;  // memory
    size_t *size;
    FILE *fp;  // stdio
    lumo_simple_write_fn write_fn;
    void *user;
};

void install_sink(lumo_simple_call &call, const sink &s) {
    if (s.data)
        lumo_simple_use_memory_sink(call);
    else if (s.fp)
        lumo_simple_use_stdio_sink(call, s.fp);
    else
        lumo_simple_use_callback_sink(call, s.write_fn, s.user);
}

void install_body(lumo_simple_call &call, void *arg) {
    auto *pair = static_cast<void **>(arg);
    install_sink(call, *static_cast<const sink *>(pair[0]));
    encode_body(call, pair[1]);
}

// One encode of the job into the sink; a memory sink's block goes to it.
int encode_once(encode_job &job, const sink &s, lumo_status *status) {
    lumo_simple_call call;
    const int begun = lumo_simple_begin(call, status, true);
    if (begun != LUMO_OK) return begun;
    void *pair[2] = {const_cast<sink *>(&s), &job};
    const int code = lumo_simple_run(call, install_body, pair);
    std::free(job.rows);
    std::free(job.reduced);
    job.rows = nullptr;
    job.reduced = nullptr;
    if (code == LUMO_OK && s.data) {
        *s.data = call.io.out;
        *s.size = call.io.size;
        call.io.out = nullptr;
    }
    lumo_simple_end(call);
    return code;
}

// Hands a finished file to a stdio or callback sink.
int deliver(const sink &s, const void *data, size_t size, lumo_status *status) {
    const bool ok = s.fp ? std::fwrite(data, 1, size, s.fp) == size && std::fflush(s.fp) == 0
                         : s.write_fn(s.user, data, size) >= 0;
    return ok ? LUMO_OK : lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_sink_failed);
}

bool valid_depth(int ct, int depth) {
    if (ct == LUMO_COLOR_TYPE_GRAY)
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    return (ct == LUMO_COLOR_TYPE_GRAY_ALPHA || ct == LUMO_COLOR_TYPE_RGB ||
            ct == LUMO_COLOR_TYPE_RGB_ALPHA) &&
           (depth == 8 || depth == 16);
}

// Checks the image and describes its pixels; an error code, or LUMO_OK.
int describe(const lumo_image *im, encode_job &job) {
    if (im == nullptr || im->pixels == nullptr || im->format < LUMO_FORMAT_AS_STORED ||
        im->format > LUMO_FORMAT_BGRA16)
        return LUMO_ERR_ARGUMENT;
    const format_layout &f = formats[im->format];
    job.color_type = f.depth ? f.color_type : lumo_byte(im->color_type);
    job.depth = f.depth ? f.depth : lumo_byte(im->bit_depth);
    if (im->width == 0 || im->height == 0 || im->width > 0x7fffffffu || im->height > 0x7fffffffu ||
        !valid_depth(im->format ? job.color_type : im->color_type, im->format ? job.depth : im->bit_depth))
        return LUMO_ERR_ARGUMENT;
    const int channels = lumo_channels_of(job.color_type);
    const unsigned long long row = (1ull * im->width * channels * job.depth + 7) / 8;
    const size_t stride = im->stride ? im->stride : size_t(row);
    if (stride < row) return LUMO_ERR_BUFFER;
    job.image = im;
    job.src = lumo_pixel_source{static_cast<const lumo_byte *>(im->pixels), stride, im->width,
                                im->height, lumo_byte(channels), job.depth, f.bgr,
                                !(im->flags & LUMO_DECODE_BIG_ENDIAN) && lumo_host_is_little_endian()};
    return LUMO_OK;
}

int refuse_image(lumo_status *status, int code) {
    return lumo_simple_refuse(status, code,
                              code == LUMO_ERR_BUFFER ? msg::simple_buffer_too_small : msg::simple_bad_image);
}

int encode_to(const lumo_image *image, const lumo_options *options, lumo_status *status,
              const sink &s) {
    lumo_options o;
    if (options)
        o = *options;
    else
        lumo_options_init(&o);
    encode_job job{};
    const int described = o.preset < LUMO_PRESET_DEFAULT || o.preset > LUMO_PRESET_BEST
                              ? LUMO_ERR_ARGUMENT
                              : describe(image, job);
    if (described != LUMO_OK) return refuse_image(status, described);
    job.preset = o.preset;
    if (!o.reduce) return encode_once(job, s, status);
    // The layout table is a few kilobytes: the heap, not the caller's stack.
    auto *layout = static_cast<lumo_layout_table *>(std::malloc(sizeof(lumo_layout_table)));
    if (layout == nullptr) return lumo_simple_refuse(status, LUMO_ERR_MEMORY, msg::out_of_memory);
    lumo_reduce_layout(job.src, layout);
    const lumo_layout &chosen = layout->choice;
    if (chosen.color_type == job.color_type && chosen.bit_depth == job.depth && !chosen.has_key) {
        std::free(layout);
        return encode_once(job, s, status);
    }
    // Both candidates into memory; the smaller one (the format's own on a
    // tie) is the result, with its own status.
    void *data[2] = {nullptr, nullptr};
    size_t size[2] = {0, 0};
    lumo_status st[2];
    int code = encode_once(job, sink{&data[0], &size[0], nullptr, nullptr, nullptr}, &st[0]);
    int last = 0;
    job.layout = layout;
    if (code == LUMO_OK) {
        code = encode_once(job, sink{&data[1], &size[1], nullptr, nullptr, nullptr}, &st[1]);
        last = 1;
    }
    std::free(layout);
    const int pick = code == LUMO_OK && size[1] < size[0] ? 1 : 0;
    if (status) *status = st[code == LUMO_OK ? pick : last];
    if (code == LUMO_OK) {
        if (s.data) {
            *s.data = data[pick];
            *s.size = size[pick];
            data[pick] = nullptr;
        } else {
            code = deliver(s, data[pick], size[pick], status);
        }
    }
    std::free(data[0]);
    std::free(data[1]);
    return code;
}

}  // namespace

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

int lumo_encode_memory(void **data, size_t *size, const lumo_image *image,
                       const lumo_options *options, lumo_status *status) {
    if (data == nullptr || size == nullptr)
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    *data = nullptr;
    *size = 0;
    return encode_to(image, options, status, sink{data, size, nullptr, nullptr, nullptr});
}

int lumo_encode_stdio(FILE *fp, const lumo_image *image, const lumo_options *options,
                      lumo_status *status) {
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    return encode_to(image, options, status, sink{nullptr, nullptr, fp, nullptr, nullptr});
}

int lumo_encode_callback(lumo_simple_write_fn write_fn, void *user, const lumo_image *image,
                         const lumo_options *options, lumo_status *status) {
    if (write_fn == nullptr)
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    return encode_to(image, options, status, sink{nullptr, nullptr, nullptr, write_fn, user});
}

int lumo_choose_layout(const lumo_image *image, lumo_layout *layout) {
    encode_job job{};
    const int code = layout ? describe(image, job) : LUMO_ERR_ARGUMENT;
    if (code != LUMO_OK) return code;
    auto *table = static_cast<lumo_layout_table *>(std::malloc(sizeof(lumo_layout_table)));
    if (table == nullptr) return LUMO_ERR_MEMORY;
    lumo_reduce_layout(job.src, table);
    *layout = table->choice;
    std::free(table);
    return LUMO_OK;
}

int lumo_layout_rows(const lumo_image *image, const lumo_layout *layout, void *out,
                     size_t out_stride) {
    encode_job job{};
    const int code = layout && out ? describe(image, job) : LUMO_ERR_ARGUMENT;
    if (code != LUMO_OK) return code;
    const unsigned long long row = 1ull * image->width * lumo_channels_of(layout->color_type) *
                                   (layout->bit_depth == 16 ? 2 : 1);
    if (out_stride < row) return LUMO_ERR_BUFFER;
    auto *table = static_cast<lumo_layout_table *>(std::malloc(sizeof(lumo_layout_table)));
    if (table == nullptr) return LUMO_ERR_MEMORY;
    lumo_index_palette(*layout, table);
    for (lumo_uint_32 y = 0; y < image->height; ++y)
        lumo_layout_row(job.src, *table, y, static_cast<lumo_byte *>(out) + size_t(y) * out_stride);
    std::free(table);
    return LUMO_OK;
}

int lumo_encode_file(const char *path, const lumo_image *image, const lumo_options *options,
                     lumo_status *status) {
    if (path == nullptr) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    FILE *fp = std::fopen(path, "wb");
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_cannot_open);
    int code = lumo_encode_stdio(fp, image, options, status);
    if (std::fclose(fp) != 0 && code == LUMO_OK)
        code = lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_sink_failed);
    if (code != LUMO_OK) std::remove(path);
    return code;
}

}  // extern "C"
