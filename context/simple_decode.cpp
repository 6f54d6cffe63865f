// simple_decode.cpp -- lumo_decode_*: a PNG to pixels of a named format in one guarded call
//
// The body is the full interface in the order a careful caller would use
// it: limits, lumo_read_info, the requests that turn this file's layout into
// the format asked for, lumo_read_update_info (checked against the format,
// so a request that did not act cannot hand out rows of the wrong size),
// every row of every pass straight into the destination rows, lumo_read_end.
// The only step the engine has no request for is 8 to 16 bits: each row is
// widened in place once its last pass has delivered it, which the row has
// room for since the destination is laid out for 16 bits.
#include <cstdlib>
#include <cstring>

#include "context/simple_call.h"
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

struct format_shape {
    lumo_byte channels;  // 0 for AS_STORED
    lumo_byte depth;
    bool colour, alpha, bgr;
};

constexpr format_shape shapes[] = {
    {0, 0, false, false, false},  // AS_STORED
    {1, 8, false, false, false},  {2, 8, false, true, false},  {3, 8, true, false, false},
    {4, 8, true, true, false},    {4, 8, true, true, true},    {1, 16, false, false, false},
    {2, 16, false, true, false},  {3, 16, true, false, false}, {4, 16, true, true, false},
    {4, 16, true, true, true},
};

struct decode_job {
    lumo_image *image;
    lumo_options options;
    bool own_buffer;      // the library allocated image->pixels
    bool widen;           // 8-bit rows become 16-bit
    bool host_order;      // 16-bit samples leave in host order
    void *metadata;       // the metadata block, once built
};

// The requests that give the job's format from this file.
void request_format(lumo_structp ctx, lumo_infop info, decode_job &job) {
    const lumo_image &im = *job.image;
    const format_shape &f = shapes[im.format];
    const int ct = info->color_type;
    const bool trns = lumo_get_valid(ctx, info, LUMO_INFO_tRNS) != 0;
    const bool file16 = info->bit_depth == 16;
    job.host_order = !(im.flags & LUMO_DECODE_BIG_ENDIAN) && lumo_host_is_little_endian();
    if (f.channels == 0) {
        if (file16 && job.host_order) lumo_set_swap(ctx);
        return;
    }
    if (ct == LUMO_COLOR_TYPE_PALETTE || info->bit_depth < 8 || trns) lumo_set_expand(ctx);
    const bool has_alpha = (ct & LUMO_COLOR_MASK_ALPHA) || trns;
    if (im.flags & LUMO_DECODE_GAMMA) {
        double file_gamma = 0;
        if (!lumo_get_gAMA(ctx, info, &file_gamma)) file_gamma = 1.0 / 2.2;
        lumo_set_gamma(ctx, job.options.screen_gamma, file_gamma);
    }
    bool alpha_left = has_alpha;
    if ((im.flags & LUMO_DECODE_COMPOSITE) && has_alpha) {
        // The colour is given on the 16-bit scale; compositing runs at the
        // expanded file's depth, before 16 to 8.
        lumo_color_16 bg{};
        const lumo_uint_16 *c = job.options.background;
        const auto at_depth = [file16](lumo_uint_16 v) {
            return file16 ? v : lumo_uint_16((v * 255u + 32767u) / 65535u);
        };
        bg.red = at_depth(c[0]);
        bg.green = at_depth(c[1]);
        bg.blue = at_depth(c[2]);
        bg.gray = bg.green;
        lumo_set_background(ctx, &bg, LUMO_BG_GAMMA_SCREEN, 0, 1.0);
        alpha_left = false;
    }
    if (file16 && f.depth == 8) lumo_set_strip_16(ctx);
    if (file16 && f.depth == 16 && job.host_order) lumo_set_swap(ctx);
    job.widen = !file16 && f.depth == 16;
    const bool file_colour = (ct & LUMO_COLOR_MASK_COLOR) != 0;
    if (f.colour && !file_colour) lumo_set_gray_to_rgb(ctx);
    if (!f.colour && file_colour) lumo_set_rgb_to_gray_fixed(ctx, LUMO_GRAY_ACTION_NONE, -1, -1);
    if (f.alpha && !alpha_left) lumo_set_opaque_alpha(ctx);
    if (!f.alpha && alpha_left) lumo_set_strip_alpha(ctx);
    if (f.bgr) lumo_set_bgr(ctx);
}

// The 8-bit samples at the start of row become 16-bit ones, v * 257, in
// place: from the last sample back, so none is overwritten before it is read.
void widen_row(lumo_byte *row, size_t samples, bool host_order) {
    for (size_t i = samples; i-- > 0;) {
        const lumo_uint_16 v = static_cast<lumo_uint_16>(row[i] * 257u);
        if (host_order)
            std::memcpy(row + 2 * i, &v, 2);
        else
            lumo_put_uint_16(row + 2 * i, v);
    }
}

// ---- metadata ------------------------------------------------------------
// The record and everything it points to are one block: measured first,
// then filled, so the caller releases it with one call.

struct arena {
    char *base;  // null while measuring
    size_t used;
    void *take(size_t n) {
        used = (used + 7) & ~size_t(7);
        void *p = base ? base + used : nullptr;
        used += n;
        return p;
    }
    char *copy(const char *s, size_t n) {
        auto *p = static_cast<char *>(take(n + 1));
        if (p) {
            if (n) std::memcpy(p, s, n);
            p[n] = '\0';
        }
        return p;
    }
};

// Every text chunk in file order, whatever its kind.
void fill_text(lumo_structp ctx, lumo_infop info, lumo_metadata *m, arena &a) {
    lumo_uint_32 count = 0;
    while (lumo_get_text_chunk(ctx, info, count, nullptr, nullptr)) ++count;
    auto *entries = static_cast<lumo_meta_text *>(a.take(sizeof(lumo_meta_text) * size_t(count)));
    for (lumo_uint_32 i = 0; i < count; ++i) {
        lumo_text *t = nullptr;
        lumo_itxt *it = nullptr;
        const int kind = lumo_get_text_chunk(ctx, info, i, &t, &it);
        lumo_meta_text e{};
        if (it) {
            e.kind = LUMO_META_TEXT_iTXt;
            e.keyword = a.copy(it->key, it->key ? std::strlen(it->key) : 0);
            e.text = a.copy(it->text, it->text ? it->text_length : 0);
            e.text_length = it->text ? it->text_length : 0;
            e.language = a.copy(it->lang, it->lang ? std::strlen(it->lang) : 0);
            e.translated_keyword =
                a.copy(it->translated_key, it->translated_key ? std::strlen(it->translated_key) : 0);
        } else if (t) {
            e.kind = kind == LUMO_TEXT_CHUNK_zTXt ? LUMO_META_TEXT_zTXt : LUMO_META_TEXT_tEXt;
            e.keyword = a.copy(t->key, t->key ? std::strlen(t->key) : 0);
            e.text = a.copy(t->text, t->text ? t->text_length : 0);
            e.text_length = t->text ? t->text_length : 0;
        }
        if (entries) entries[i] = e;
    }
    if (m) {
        m->text = entries;
        m->text_count = count;
    }
}

void fill_exif(lumo_structp ctx, lumo_infop info, lumo_metadata *m, arena &a) {
    lumo_byte *exif = nullptr;
    lumo_uint_32 length = 0;
    if (!lumo_get_eXIf(ctx, info, &exif, &length) || exif == nullptr) return;
    auto *p = static_cast<lumo_byte *>(a.take(length));
    if (!m) return;
    if (length) std::memcpy(p, exif, length);
    m->exif = p;
    m->exif_size = length;
    m->valid |= LUMO_META_EXIF;
}

// The colour items of the third edition, beside the older ones.
void fill_hdr(lumo_structp ctx, lumo_infop info, lumo_metadata *m) {
    int cicp[4] = {};
    if (lumo_get_cICP(ctx, info, &cicp[0], &cicp[1], &cicp[2], &cicp[3])) {
        for (int i = 0; i < 4; ++i) m->cicp[i] = lumo_byte(cicp[i]);
        m->valid |= LUMO_META_CICP;
    }
    lumo_mdcv *mdcv = nullptr;
    if (lumo_get_mDCv(ctx, info, &mdcv) && mdcv) {
        m->mdcv = *mdcv;
        m->valid |= LUMO_META_MDCV;
    }
    if (lumo_get_cLLi(ctx, info, &m->max_cll, &m->max_fall)) m->valid |= LUMO_META_CLLI;
}

// What an AS_STORED caller needs to read its indices and samples.
void fill_transparency(lumo_structp ctx, lumo_infop info, lumo_metadata *m, arena &a) {
    lumo_color *palette = nullptr;
    int count = 0;
    if (lumo_get_PLTE(ctx, info, &palette, &count) && count > 0) {
        auto *p = static_cast<lumo_color *>(a.take(sizeof(lumo_color) * size_t(count)));
        if (m) {
            std::memcpy(p, palette, sizeof(lumo_color) * size_t(count));
            m->palette = p;
            m->palette_count = lumo_uint_32(count);
        }
    }
    lumo_byte *trans = nullptr;
    int num_trans = 0;
    lumo_color_16 *key = nullptr;
    if (!lumo_get_tRNS(ctx, info, &trans, &num_trans, &key)) return;
    if (trans && num_trans > 0) {
        auto *t = static_cast<lumo_byte *>(a.take(size_t(num_trans)));
        if (m) {
            std::memcpy(t, trans, size_t(num_trans));
            m->trans = t;
            m->trans_count = lumo_uint_32(num_trans);
        }
    } else if (key && m) {
        m->key = *key;
        m->valid |= LUMO_META_KEY;
    }
}

// The record says what the rows' colour type and depth mean only for
// AS_STORED rows; after other formats' requests the record describes rows
// the file's palette and tRNS no longer apply to.
void fill_metadata(lumo_structp ctx, lumo_infop info, bool as_stored, lumo_metadata *m, arena &a) {
    fill_text(ctx, info, m, a);
    char *name = nullptr;
    lumo_byte *profile = nullptr;
    lumo_uint_32 length = 0;
    if (lumo_get_iCCP(ctx, info, &name, nullptr, &profile, &length)) {
        char *n = a.copy(name, name ? std::strlen(name) : 0);
        auto *p = static_cast<lumo_byte *>(a.take(length));
        if (m) {
            if (length) std::memcpy(p, profile, length);
            m->icc_name = n;
            m->icc_profile = p;
            m->icc_size = length;
            m->valid |= LUMO_META_ICC;
        }
    }
    fill_exif(ctx, info, m, a);
    if (as_stored) fill_transparency(ctx, info, m, a);
    if (!m) return;
    if (lumo_get_gAMA_fixed(ctx, info, &m->gamma)) m->valid |= LUMO_META_GAMMA;
    if (lumo_get_sRGB(ctx, info, &m->srgb_intent)) m->valid |= LUMO_META_SRGB;
    lumo_fixed_point *c = m->chrm;
    if (lumo_get_cHRM_fixed(ctx, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        m->valid |= LUMO_META_CHRM;
    if (lumo_get_pHYs(ctx, info, &m->phys_x, &m->phys_y, &m->phys_unit)) m->valid |= LUMO_META_PHYS;
    lumo_time *t = nullptr;
    if (lumo_get_tIME(ctx, info, &t) && t) {
        m->time = *t;
        m->valid |= LUMO_META_TIME;
    }
    fill_hdr(ctx, info, m);
}

void build_metadata(lumo_simple_call &call, decode_job &job) {
    arena measure{nullptr, 0};
    measure.take(sizeof(lumo_metadata));
    const bool as_stored = job.image->format == LUMO_FORMAT_AS_STORED;
    fill_metadata(call.ctx, call.info, as_stored, nullptr, measure);
    void *block = std::calloc(1, measure.used);
    if (block == nullptr) lumo_simple_raise(call, LUMO_ERR_MEMORY, msg::out_of_memory);
    job.metadata = block;
    arena fill{static_cast<char *>(block), 0};
    auto *m = static_cast<lumo_metadata *>(fill.take(sizeof(lumo_metadata)));
    fill_metadata(call.ctx, call.info, as_stored, m, fill);
    job.image->metadata = m;
}

// ---- the body ------------------------------------------------------------

void decode_body(lumo_simple_call &call, void *arg) {
    auto &job = *static_cast<decode_job *>(arg);
    lumo_structp ctx = call.ctx;
    lumo_infop info = call.info;
    lumo_image &im = *job.image;
    const lumo_options &o = job.options;
    lumo_simple_read_limits(ctx, o);
    lumo_read_info(ctx, info);
    im.width = info->width;
    im.height = info->height;
    im.color_type = info->color_type;
    im.bit_depth = info->bit_depth;
    im.interlaced = info->interlace_type != LUMO_INTERLACE_NONE;
    request_format(ctx, info, job);
    const int passes = lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);

    // The rows must be exactly the format's; the engine's own row size is
    // 32-bit, so a row too large for it shows as 0 and is refused here.
    const format_shape &f = shapes[im.format];
    const unsigned long long row_bytes =
        f.channels ? (unsigned long long)(info->width) * f.channels * (f.depth / 8) : info->rowbytes;
    const unsigned long long engine_row = job.widen ? row_bytes / 2 : row_bytes;
    if (row_bytes == 0 || info->rowbytes != engine_row)
        lumo_simple_raise(call, row_bytes == 0 ? LUMO_ERR_LIMIT : LUMO_ERR_DATA,
                          row_bytes == 0 ? msg::simple_image_too_large : msg::simple_layout_mismatch);
    if (im.stride == 0) im.stride = size_t(row_bytes);
    if (im.stride < row_bytes) lumo_simple_raise(call, LUMO_ERR_BUFFER, msg::simple_buffer_too_small);
    // (height - 1) strides and one row, in 64 bits; it must also fit a size_t.
    const unsigned long long rows_before = info->height - 1ull;
    if (rows_before && im.stride > (~0ull - row_bytes) / rows_before)
        lumo_simple_raise(call, LUMO_ERR_LIMIT, msg::simple_image_too_large);
    const unsigned long long total = rows_before * im.stride + row_bytes;
    if (total > SIZE_MAX) lumo_simple_raise(call, LUMO_ERR_LIMIT, msg::simple_image_too_large);
    im.size = size_t(total);
    if (im.flags & LUMO_DECODE_HEADER_ONLY) return;

    if (im.pixels == nullptr) {
        // Cleared pages cost nothing until written, so a header that claims
        // more rows than its data holds costs only the rows decoded.
        im.pixels = std::calloc(1, im.size);
        if (im.pixels == nullptr) lumo_simple_raise(call, LUMO_ERR_MEMORY, msg::out_of_memory);
        job.own_buffer = true;
    }
    auto *base = static_cast<lumo_byte *>(im.pixels);
    const size_t samples = size_t(info->width) * f.channels;
    lumo_read_every_row(ctx, true);
    for (int p = 0; p < passes; ++p) {
        const bool last = p == passes - 1;
        for (lumo_uint_32 y = 0; y < info->height; ++y) {
            lumo_byte *row = base + size_t(y) * im.stride;
            lumo_read_row(ctx, row, nullptr);
            if (job.widen && last) widen_row(row, samples, job.host_order);
        }
    }
    lumo_read_every_row(ctx, false);
    lumo_read_end(ctx, info);
    if (im.flags & LUMO_DECODE_METADATA) build_metadata(call, job);
}

int decode(lumo_simple_call &call, lumo_image *image, const lumo_options *options) {
    decode_job job{};
    job.image = image;
    if (options)
        job.options = *options;
    else
        lumo_options_init(&job.options);
    image->metadata = nullptr;
    image->owned_pixels = nullptr;
    image->owned_metadata = nullptr;
    const int code = lumo_simple_run(call, decode_body, &job);
    if (code != LUMO_OK) {
        std::free(job.metadata);
        image->metadata = nullptr;
        if (job.own_buffer) {
            std::free(image->pixels);
            image->pixels = nullptr;
        }
        return code;
    }
    image->owned_pixels = job.own_buffer ? image->pixels : nullptr;
    image->owned_metadata = job.metadata;
    return LUMO_OK;
}

bool image_ok(const lumo_image *image) {
    return image && image->format >= LUMO_FORMAT_AS_STORED && image->format <= LUMO_FORMAT_BGRA16;
}

// Shared by the four entry points: the checks, the call, its source.
template <class Install>
int decode_from(lumo_image *image, const lumo_options *options, lumo_status *status,
                Install &&install) {
    if (!image_ok(image)) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    lumo_simple_call call;
    const int begun = lumo_simple_begin(call, status, false);
    if (begun != LUMO_OK) return begun;
    install(call);
    const int code = decode(call, image, options);
    lumo_simple_end(call);
    return code;
}

}  // namespace

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_options_init(lumo_options *o) {
    if (o == nullptr) return;
    std::memset(o, 0, sizeof *o);
    o->width_max = LUMO_USER_WIDTH_MAX;
    o->height_max = LUMO_USER_HEIGHT_MAX;
    o->chunk_max = LUMO_USER_CHUNK_MALLOC_MAX;
    o->inflate_max = LUMO_USER_DECOMPRESSED_MAX;
    o->frames_max = 1000;
    o->animation_pixels_max = LUMO_USER_ANIMATION_PIXELS_MAX;
    o->preset = LUMO_PRESET_DEFAULT;
    o->reduce = 1;
    o->background[0] = o->background[1] = o->background[2] = 65535;
    o->screen_gamma = 2.2;
}

int lumo_decode_memory(const void *data, size_t size, lumo_image *image,
                       const lumo_options *options, lumo_status *status) {
    if (data == nullptr && size) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    return decode_from(image, options, status, [&](lumo_simple_call &call) {
        lumo_simple_use_memory_source(call, data, size);
    });
}

int lumo_decode_stdio(FILE *fp, lumo_image *image, const lumo_options *options,
                      lumo_status *status) {
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    return decode_from(image, options, status,
                       [&](lumo_simple_call &call) { lumo_simple_use_stdio_source(call, fp); });
}

int lumo_decode_callback(lumo_simple_read_fn read_fn, void *user, lumo_image *image,
                         const lumo_options *options, lumo_status *status) {
    if (read_fn == nullptr) return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    return decode_from(image, options, status, [&](lumo_simple_call &call) {
        lumo_simple_use_callback_source(call, read_fn, user);
    });
}

int lumo_decode_file(const char *path, lumo_image *image, const lumo_options *options,
                     lumo_status *status) {
    if (path == nullptr || !image_ok(image))
        return lumo_simple_refuse(status, LUMO_ERR_ARGUMENT, msg::simple_bad_argument);
    FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr) return lumo_simple_refuse(status, LUMO_ERR_IO, msg::simple_cannot_open);
    const int code = lumo_decode_stdio(fp, image, options, status);
    std::fclose(fp);
    return code;
}

void lumo_image_free(lumo_image *image) {
    if (image == nullptr) return;
    if (image->owned_pixels) {
        std::free(image->owned_pixels);
        image->pixels = nullptr;
        image->owned_pixels = nullptr;
    }
    if (image->owned_metadata) {
        std::free(image->owned_metadata);
        image->metadata = nullptr;
        image->owned_metadata = nullptr;
    }
}

void lumo_data_free(void *data) { std::free(data); }

}  // extern "C"
