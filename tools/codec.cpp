// codec.cpp -- guarded library calls for the lumo tool, whole-image decode and encode
#include "codec.h"
#include "escape.h"

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace lumo_tool {

namespace {

void on_error(lumo_structp ctx, const char *message) {
    static_cast<Report *>(lumo_get_error_ptr(ctx))->error = message ? message : "(no message)";
    longjmp(ctx->jmpbuf, 1);
}

void on_warning(lumo_structp ctx, const char *message) {
    static_cast<Report *>(lumo_get_error_ptr(ctx))->warnings.emplace_back(message ? message : "");
}

void write_memory(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *out = static_cast<Bytes *>(lumo_get_io_ptr(ctx));
    out->insert(out->end(), data, data + length);
}

void flush_memory(lumo_structp) {}

// Pixels along one axis of an Adam7 pass that starts at `start` and steps
// by `inc` over `size` pixels.
lumo_uint_32 pass_extent(lumo_uint_32 size, int start, int inc) {
    const auto s = lumo_uint_32(start), i = lumo_uint_32(inc);
    return size > s ? (size - s + i - 1) / i : 0;
}

// Rows the image data holds: the image's rows, or the rows of every pass.
lumo_uint_32 file_row_count(lumo_uint_32 width, lumo_uint_32 height, bool interlaced) {
    if (!interlaced) return height;
    uint64_t n = 0;
    for (int p = 0; p < 7; ++p)
        if (pass_extent(width, lumo_pass_start[p], lumo_pass_inc[p]))
            n += pass_extent(height, lumo_pass_ystart[p], lumo_pass_yinc[p]);
    return lumo_uint_32(std::min<uint64_t>(n, UINT32_MAX));
}

// The pixels one pass delivers (the whole image when not interlaced), kept
// in blocks of whole rows as they arrive.  Blocks are never reallocated, so
// what is held is what the data has delivered plus one block, whatever size
// the header claims.
class PassImage {
  public:
    static constexpr size_t block_bytes = size_t(1) << 20;
    lumo_uint_32 x0 = 0, dx = 1, y0 = 0, dy = 1;  // where its pixels go in the image
    lumo_uint_32 cols = 0, rows = 0;
    size_t rowbytes = 0;

    void set(lumo_uint_32 width, lumo_uint_32 height, int pass, int pixel_bits) {
        if (pass >= 0) {
            x0 = lumo_uint_32(lumo_pass_start[pass]), dx = lumo_uint_32(lumo_pass_inc[pass]);
            y0 = lumo_uint_32(lumo_pass_ystart[pass]), dy = lumo_uint_32(lumo_pass_yinc[pass]);
        }
        cols = pass_extent(width, int(x0), int(dx));
        rows = pass_extent(height, int(y0), int(dy));
        rowbytes = (size_t(cols) * pixel_bits + 7) / 8;
        block_rows_ = std::max<size_t>(1, block_bytes / std::max<size_t>(1, rowbytes));
    }
    // Room for the next row, which the caller fills with `rowbytes` bytes.
    uint8_t *next_row() {
        const size_t y = filled_++;
        if (y % block_rows_ == 0)
            blocks_.emplace_back(std::min<size_t>(block_rows_, rows - y) * rowbytes);
        return blocks_.back().data() + (y % block_rows_) * rowbytes;
    }
    // Puts the pixels into their places in the zeroed raster, releasing
    // each block once it is placed.
    void scatter(int pixel_bits, Raster &r) {
        for (size_t y = 0; y < filled_; ++y) {
            const uint8_t *src = blocks_[y / block_rows_].data() + (y % block_rows_) * rowbytes;
            place_row(src, pixel_bits, r.row(y0 + lumo_uint_32(y) * dy));
            if ((y + 1) % block_rows_ == 0) blocks_[y / block_rows_] = Bytes();
        }
        blocks_.clear();
    }

  private:
    void place_row(const uint8_t *src, int pixel_bits, uint8_t *dst) const {
        const size_t bytes = size_t(pixel_bits) / 8;
        if (dx == 1) {
            std::memcpy(dst, src, rowbytes);
        } else if (bytes) {
            for (lumo_uint_32 x = 0; x < cols; ++x)
                std::memcpy(dst + size_t(x0 + x * dx) * bytes, src + size_t(x) * bytes, bytes);
        } else {
            // Packed pixels, the first in the high-order bits.
            const unsigned mask = (1u << pixel_bits) - 1;
            for (lumo_uint_32 x = 0; x < cols; ++x) {
                const size_t from = size_t(x) * pixel_bits, to = size_t(x0 + x * dx) * pixel_bits;
                const unsigned v = (src[from / 8] >> (8 - pixel_bits - from % 8)) & mask;
                dst[to / 8] = uint8_t(dst[to / 8] | v << (8 - pixel_bits - to % 8));
            }
        }
    }
    size_t block_rows_ = 1, filled_ = 0;
    std::vector<Bytes> blocks_;
};

}  // namespace

Context::Context(bool write) : write_(write) {
    if (write) {
        ctx = lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, &report, on_error, on_warning);
    } else {
        ctx = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, &report, on_error, on_warning);
        if (ctx) end_info = lumo_create_info_struct(ctx);
    }
    if (ctx) info = lumo_create_info_struct(ctx);
    if (!ctx || !info) report.error = "cannot create a liblumo context";
}

Context::~Context() {
    if (write_)
        lumo_destroy_write_struct(&ctx, &info);
    else
        lumo_destroy_read_struct(&ctx, &info, &end_info);
}

bool Context::run(void (*fn)(void *), void *arg) {
    if (!ctx || !info) return false;
    if (setjmp(ctx->jmpbuf)) return false;
    fn(arg);
    return true;
}

void use_output(lumo_structp ctx, Bytes *out) {
    lumo_set_write_fn(ctx, out, write_memory, flush_memory);
}

// Every row the image data holds, through one row buffer, then the end of
// the image: a read that keeps no pixels.  Without de-interlacing an
// interlaced image comes as its pass rows, in file order, each no wider than
// an image row.
static void read_rows_through(lumo_structp ctx, lumo_infop info, lumo_infop end_info, Bytes &row,
                              AnimationInfo *animation) {
    row.resize(info->rowbytes);
    const bool interlaced = info->interlace_type != LUMO_INTERLACE_NONE;
    if (animation != nullptr) {
        animation->animated = lumo_get_acTL(ctx, info, &animation->frames, &animation->plays) != 0;
        animation->hidden = lumo_get_first_frame_is_hidden(ctx, info) != 0;
    }
    // The default image that is the first frame is read as that frame.
    if (animation == nullptr || !animation->animated || animation->hidden)
        for (lumo_uint_32 y = 0, n = file_row_count(info->width, info->height, interlaced); y < n;
             ++y)
            lumo_read_row(ctx, row.data(), nullptr);
    if (animation != nullptr) {
        // A frame is never wider than the canvas, so the row serves it too.
        while (lumo_read_frame_head(ctx, info)) {
            FrameEntry f{};
            lumo_get_next_frame_fcTL(ctx, info, &f.width, &f.height, &f.x, &f.y, &f.delay_num,
                                     &f.delay_den, &f.dispose, &f.blend);
            animation->list.push_back(f);
            for (lumo_uint_32 y = 0, n = file_row_count(f.width, f.height, interlaced); y < n; ++y)
                lumo_read_row(ctx, row.data(), nullptr);
        }
    }
    lumo_read_end(ctx, end_info);
}

void read_rows_once(lumo_structp ctx, lumo_infop info, Bytes &row, AnimationInfo *animation) {
    lumo_read_info(ctx, info);
    lumo_read_update_info(ctx, info);
    read_rows_through(ctx, info, info, row, animation);
}

bool decode(Source &in, const DecodeOptions &opts, Raster *out, Report *report) {
    if (!in.ok()) {
        *report = Report{};
        report->error = in.error();
        return false;
    }
    Context c(false);
    Raster &r = *out;
    int unpacked_depth = 0;
    bool info_interlaced = false;
    const bool ok = c.call([&] {
        lumo_structp ctx = c.ctx;
        lumo_infop info = c.info;
        in.attach(ctx);
        if (opts.crc_fatal) lumo_set_crc_action(ctx, LUMO_CRC_ACT_ERROR, LUMO_CRC_ACT_ERROR);
        // Validation stores every entry the file holds: a file of many text
        // chunks is not damaged for being past the library's default count.
        if (opts.crc_fatal) lumo_set_chunk_count_max(ctx, 0);
        if (opts.lenient_end) lumo_set_image_end_action(ctx, LUMO_END_ACT_WARN);
        lumo_read_info(ctx, info);
        const int ct = info->color_type;
        const bool has_trns = lumo_get_valid(ctx, info, LUMO_INFO_tRNS) != 0;
        const bool expanding = opts.rgba8 || opts.expand_all ||
                               (opts.expand_palette && (ct == LUMO_COLOR_TYPE_PALETTE || has_trns));
        if (expanding) lumo_set_expand(ctx);
        if (opts.rgba8 || opts.strip16) lumo_set_strip_16(ctx);
        // Unpacked samples keep their own scale (0..2^depth-1), one per byte;
        // expansion instead scales them to 8 bits.
        if (opts.unpack && info->bit_depth < 8) {
            lumo_set_packing(ctx);
            if (!expanding) unpacked_depth = info->bit_depth;
        }
        if (opts.gray) lumo_set_rgb_to_gray_fixed(ctx, LUMO_GRAY_ACTION_NONE, -1, -1);
        if (opts.screen_gamma > 0) {
            double file_gamma = 0;
            if (!lumo_get_gAMA(ctx, info, &file_gamma)) file_gamma = 0.45455;
            lumo_set_gamma(ctx, opts.screen_gamma, file_gamma);
        }
        if (opts.background) {
            // The colour is given in 8-bit display terms.  Compositing runs
            // before 16-to-8 stripping, so 16-bit images need it at 16 bits.
            lumo_color_16 bg = opts.bg;
            if (info->bit_depth == 16) {
                bg.red = lumo_uint_16(bg.red * 257);
                bg.green = lumo_uint_16(bg.green * 257);
                bg.blue = lumo_uint_16(bg.blue * 257);
                bg.gray = lumo_uint_16(bg.gray * 257);
            }
            lumo_set_background(ctx, &bg, LUMO_BG_GAMMA_SCREEN, 0, 1.0);
        }
        if (opts.rgba8) {
            if (ct == LUMO_COLOR_TYPE_GRAY || ct == LUMO_COLOR_TYPE_GRAY_ALPHA)
                lumo_set_gray_to_rgb(ctx);
            if (!(ct & LUMO_COLOR_MASK_ALPHA) && !opts.background)
                lumo_set_filler(ctx, 0xff, LUMO_FILLER_AFTER);
        }
        // Validation reads rows in file order and keeps none; it needs no
        // de-interlacing, and whole images de-interlace here once complete.
        info_interlaced = info->interlace_type != LUMO_INTERLACE_NONE;
        lumo_read_update_info(ctx, info);
    });
    if (ok) {
        lumo_infop info = c.info;
        r.width = info->width;
        r.height = info->height;
        r.bit_depth = unpacked_depth ? unpacked_depth : info->bit_depth;
        r.color_type = info->color_type;
        r.channels = info->channels;
        r.rowbytes = info->rowbytes;
        // A filler channel is counted in `channels` but not in the colour
        // type; it sits where alpha would, so describe the rows as such.
        static const int base_channels[7] = {1, 0, 3, 1, 2, 0, 4};
        if (r.color_type <= 6 && r.channels > base_channels[r.color_type])
            r.color_type |= LUMO_COLOR_MASK_ALPHA;
        r.pixels.clear();
    }
    const bool interlaced = info_interlaced;
    const int pixel_bits = ok ? c.info->pixel_depth : 0;
    // The library hands an interlaced image pass by pass, each row as wide
    // as its pass, into a full-width row as it requires; the rows are kept
    // compactly and placed once the image is complete.  A pass without
    // pixels has no data.
    PassImage pass_images[7];
    const int pass_count = interlaced ? 7 : 1;
    for (int p = 0; ok && p < pass_count; ++p)
        pass_images[p].set(r.width, r.height, interlaced ? p : -1, pixel_bits);
    Bytes scratch(ok && opts.keep_pixels && interlaced ? r.rowbytes : 0);
    const bool done = ok && c.call([&] {
        // Without pixels to keep, one row of memory serves every row.
        if (!opts.keep_pixels) {
            read_rows_through(c.ctx, c.info, c.end_info, r.pixels, opts.frames);
            return;
        }
        for (PassImage &pi : pass_images) {
            for (lumo_uint_32 y = 0; pi.cols && y < pi.rows; ++y) {
                // A full-width row goes straight to its place.
                uint8_t *row = pi.next_row();
                const bool full = pi.rowbytes == r.rowbytes;
                lumo_read_row(c.ctx, full ? row : scratch.data(), nullptr);
                if (!full) std::memcpy(row, scratch.data(), pi.rowbytes);
            }
        }
        lumo_read_end(c.ctx, c.end_info);
    });
    if (done && opts.keep_pixels) {
        // Only a complete image earns its full raster.
        scratch = Bytes();
        r.pixels.assign(size_t(r.rowbytes) * r.height, 0);
        for (PassImage &pi : pass_images) pi.scatter(pixel_bits, r);
    }
    if (!done || !opts.keep_pixels) r.pixels = Bytes();
    *report = c.report;
    return done;
}

void apply_compression(lumo_structp ctx, const EncodeOptions &opts) {
    if (opts.preset >= 0) lumo_set_compression_preset(ctx, opts.preset);
    if (opts.threads > 0) lumo_set_encode_threads(ctx, opts.threads);
    if (opts.level >= 0) lumo_set_compression_level(ctx, opts.level);
    if (opts.strategy >= 0) lumo_set_compression_strategy(ctx, opts.strategy);
    if (opts.filters >= 0) lumo_set_filter(ctx, 0, opts.filters);
}

bool encode(const Raster &raster, const EncodeOptions &opts, Bytes *out, Report *report) {
    Context c(true);
    out->clear();
    // Each entry in the order given, as tEXt/zTXt (text[i]) or iTXt
    // (itxt[i]); the strings stay in `latin1` and `opts` for the write.
    const size_t nt = opts.text.size();
    std::vector<lumo_text> text(nt);
    std::vector<lumo_itxt> itxt(nt + 1);
    std::vector<std::string> latin1(nt);
    std::vector<bool> international(nt);
    for (size_t i = 0; i < nt; ++i) {
        const std::string &value = opts.text[i].value;
        // Long texts are worth compressing; short ones cost more deflated.
        const bool long_text = value.size() > 200;
        if (!utf8_to_latin1(value, &latin1[i])) {
            bool utf8 = false;
            utf8_or_escapes(value, &utf8);
            // UTF-8 beyond Latin-1 needs iTXt; bytes that are not UTF-8 at
            // all are taken as Latin-1 already, as they always were.
            international[i] = utf8;
            if (!utf8) latin1[i] = value;
        }
        char *key = const_cast<char *>(opts.text[i].key.c_str());
        if (international[i]) {
            itxt[i] = {long_text ? LUMO_ITXT_DEFLATED : LUMO_ITXT_PLAIN,
                       key,
                       nullptr,
                       nullptr,
                       const_cast<char *>(value.c_str()),
                       static_cast<lumo_uint_32>(value.size()),
                       0};
        } else {
            text[i] = {long_text ? LUMO_TEXT_DEFLATED : LUMO_TEXT_PLAIN, key,
                       const_cast<char *>(latin1[i].c_str()),
                       static_cast<lumo_uint_32>(latin1[i].size())};
        }
    }
    // XMP goes uncompressed, where tools that scan for the packet find it.
    itxt[nt] = {LUMO_ITXT_PLAIN, const_cast<char *>(LUMO_XMP_KEYWORD), nullptr, nullptr,
                const_cast<char *>(opts.xmp.c_str()), static_cast<lumo_uint_32>(opts.xmp.size()),
                0};
    std::vector<lumo_bytep> rows(raster.height);
    for (lumo_uint_32 y = 0; y < raster.height; ++y)
        rows[y] = const_cast<lumo_bytep>(raster.row(y));
    lumo_bytepp row_ptrs = rows.data();
    const lumo_color *palette = opts.palette.data();
    const int num_palette = static_cast<int>(opts.palette.size());
    const lumo_byte *trans = opts.trans.data();
    const int num_trans = static_cast<int>(opts.trans.size());
    const bool ok = c.call([&] {
        lumo_structp ctx = c.ctx;
        lumo_infop info = c.info;
        use_output(ctx, out);
        apply_compression(ctx, opts);
        const int file_depth = raster.bit_depth;
        lumo_set_IHDR(ctx, info, raster.width, raster.height, file_depth, raster.color_type,
                      opts.interlace ? LUMO_INTERLACE_ADAM7 : LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        if (opts.srgb >= 0)
            lumo_set_sRGB_gAMA_and_cHRM(ctx, info, opts.srgb);
        else if (opts.gamma > 0)
            lumo_set_gAMA(ctx, info, opts.gamma);
        for (size_t i = 0; i < nt; ++i) {
            if (international[i])
                lumo_set_itxt(ctx, info, &itxt[i], 1);
            else
                lumo_set_text(ctx, info, &text[i], 1);
        }
        if (!opts.xmp.empty()) lumo_set_itxt(ctx, info, &itxt[nt], 1);
        if (opts.has_cicp)
            lumo_set_cICP(ctx, info, opts.cicp[0], opts.cicp[1], opts.cicp[2], opts.cicp[3]);
        if (!opts.exif.empty())
            lumo_set_eXIf(ctx, info, opts.exif.data(), static_cast<lumo_uint_32>(opts.exif.size()));
        if (num_palette) lumo_set_PLTE(ctx, info, palette, num_palette);
        if (num_trans) lumo_set_tRNS(ctx, info, trans, num_trans, nullptr);
        if (opts.has_key) lumo_set_tRNS(ctx, info, nullptr, 0, &opts.key);
        const lumo_color_8 &sig = opts.sbit;
        if (sig.red | sig.green | sig.blue | sig.gray | sig.alpha) lumo_set_sBIT(ctx, info, &sig);
        lumo_write_info(ctx, info);
        // Rows of low-depth images hold one sample per byte.
        if (file_depth < 8) lumo_set_packing(ctx);
        lumo_write_image(ctx, row_ptrs);
        lumo_write_end(ctx, info);
    });
    *report = c.report;
    return ok;
}

}  // namespace lumo_tool
