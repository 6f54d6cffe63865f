// engine.cpp -- the compression presets, and the image data's way through ISA-L, libdeflate or zopfli
//
// zlib's own path stays in compression.cpp, untouched, so that a context
// without a preset writes what it always wrote.  Here the preset table, the
// choice of engine, the ISA-L stream (which moves through zstream's cursors
// like zlib, so the IDAT drain is shared) and the whole-buffer engines.
#include "write/engine.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/adam7.h"
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

#if LUMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if LUMO_HAVE_ZOPFLI
#include <zopfli/zlib_container.h>
#endif

using namespace lumo::detail;

namespace {

// Chosen on the benchmark's corpus, from 8-bit RGBA (bench/README.md has
// the figures).  The Sub filter on every row beat the per-row choice among
// all five under every engine tried: libdeflate at level 2 made 1.498 times
// the original files with Sub and 1.612 with the choice, at level 10 1.322
// and 1.441, and ISA-L was faster with it too.  Palette and packed images
// stay unfiltered, as without a preset.
constexpr lumo_preset_settings kPresets[4] = {
    // DEFAULT: libdeflate level 4: 0.93 of zlib level 6's size at about
    // five times lodepng's speed.
    {lumo_engine::libdeflate, 4, lumo_engine::zlib, 6, 6, Z_FILTERED, LUMO_FILTER_SUB,
     LUMO_FILTER_NONE},
    // FAST: ISA-L's level 1, about thirty times libspng's speed; the
    // fallback is zlib's fastest level.
    {lumo_engine::isal, 1, lumo_engine::isal, 1, 1, Z_FILTERED, LUMO_FILTER_SUB, LUMO_FILTER_NONE},
    // SMALL: libdeflate level 10, its first near-optimal parser: 0.86 of
    // zlib level 9 with every filter, and faster.
    {lumo_engine::libdeflate, 10, lumo_engine::zlib, 9, 9, Z_FILTERED, LUMO_FILTER_SUB,
     LUMO_FILTER_NONE},
    // BEST: zopfli.
    {lumo_engine::zopfli, 0, lumo_engine::zlib, 9, 9, Z_FILTERED, LUMO_FILTER_SUB,
     LUMO_FILTER_NONE},
};

constexpr lumo_uint_32 kExplicitZlib = LUMO_FLAG_ZLIB_CUSTOM_LEVEL | LUMO_FLAG_ZLIB_CUSTOM_STRATEGY |
                                       LUMO_FLAG_ZLIB_CUSTOM_MEM_LEVEL |
                                       LUMO_FLAG_ZLIB_CUSTOM_WINDOW_BITS;

#if LUMO_HAVE_LIBDEFLATE
constexpr bool kHaveLibdeflate = true;
#else
constexpr bool kHaveLibdeflate = false;
#endif
#if LUMO_HAVE_ZOPFLI
constexpr bool kHaveZopfli = true;
#else
constexpr bool kHaveZopfli = false;
#endif

// Below this, libdeflate's lower levels store the data uncompressed.
constexpr size_t kSmallestWhole = 64;
// The largest filtered image collected in memory; a larger one streams.
constexpr size_t kMaxCollected = size_t(1) << 30;

bool whole_buffer(lumo_engine e) { return e == lumo_engine::libdeflate || e == lumo_engine::zopfli; }

// Bytes of the filtered image: every row of every pass with pixels, each
// with its filter byte.  0 when it is past what is collected.
size_t filtered_image_size(lumo_structp ctx) {
    const auto row = [ctx](lumo_uint_32 columns) {
        return (size_t(columns) * ctx->pixel_depth + 7) / 8 + 1;
    };
    size_t total = 0;
    if (!ctx->interlaced) {
        total = row(ctx->width) * ctx->height;
    } else {
        for (int p = 0; p < lumo_adam7_pass_count; ++p) {
            const lumo_uint_32 cols = lumo_pass_columns(ctx->width, p);
            if (cols != 0) total += row(cols) * lumo_pass_row_count(ctx->height, p);
        }
    }
    return total > kMaxCollected ? 0 : total;
}

#if LUMO_HAVE_ISAL
struct IsalBlock {
    isal_zstream stream;
    lumo_byte level_buf[ISAL_DEF_LVL3_DEFAULT];
};

// Linked with the library when it inflates image data too.
constexpr lumo_isal_api isal_api{isal_deflate_init, isal_deflate, isal_deflate_set_dict};

void isal_open(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    if (wr.isal_block == nullptr) wr.isal_block = lumo_malloc(ctx, sizeof(IsalBlock));
    auto *b = static_cast<IsalBlock *>(wr.isal_block);
    lumo_isal()->deflate_init(&b->stream);
    b->stream.level = wr.engine_level;
    b->stream.level_buf = b->level_buf;
    b->stream.level_buf_size = lumo_isal_level_buf_size(wr.engine_level);
    b->stream.gzip_flag = IGZIP_ZLIB;
}

bool isal_step(lumo_structp ctx, int flush) {
    isal_zstream &s = static_cast<IsalBlock *>(ctx->state->write->isal_block)->stream;
    z_stream &z = ctx->zstream;
    s.next_in = z.next_in;
    s.avail_in = z.avail_in;
    s.next_out = z.next_out;
    s.avail_out = z.avail_out;
    s.flush = flush == Z_SYNC_FLUSH ? SYNC_FLUSH : NO_FLUSH;
    s.end_of_stream = flush == Z_FINISH;
    if (lumo_isal()->deflate(&s) != COMP_OK) lumo_error(ctx, msg::compression_engine_failed);
    z.next_in = s.next_in;
    z.avail_in = s.avail_in;
    z.next_out = s.next_out;
    z.avail_out = s.avail_out;
    return flush == Z_FINISH && s.internal_state.state == ZSTATE_END;
}
#endif

void compress_whole(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    const lumo_byte *in = wr.image_buf;
    const size_t n = wr.image_used;
#if LUMO_HAVE_LIBDEFLATE
    if (static_cast<lumo_engine>(wr.active_engine) == lumo_engine::libdeflate) {
        wr.libdeflate = libdeflate_alloc_compressor(wr.engine_level);
        if (wr.libdeflate == nullptr) lumo_error(ctx, msg::out_of_memory);
        auto *c = static_cast<libdeflate_compressor *>(wr.libdeflate);
        const size_t bound = libdeflate_zlib_compress_bound(c, n);
        wr.compressed = static_cast<lumo_byte *>(lumo_malloc(ctx, static_cast<lumo_uint_32>(bound)));
        const size_t out = libdeflate_zlib_compress(c, in, n, wr.compressed, bound);
        libdeflate_free_compressor(c);
        wr.libdeflate = nullptr;
        if (out == 0) lumo_error(ctx, msg::compression_engine_failed);
        lumo_write_idat_pieces(ctx, wr.compressed, out);
        lumo_release(ctx, wr.compressed);
        return;
    }
#endif
#if LUMO_HAVE_ZOPFLI
    if (static_cast<lumo_engine>(wr.active_engine) == lumo_engine::zopfli) {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        // zopfli's time grows with its iterations; past tens of megabytes
        // the later ones gain little for what they cost.  On the benchmark's
        // corpus, 15 below 8 MB and 5 below 32 MB (from 15 below 1 MB, 5
        // below 8 MB) took recompress --best from 0.924 to 0.921 of the
        // originals for about 1.4 times the time.
        options.numiterations = wr.engine_level         ? wr.engine_level
                                : n < (size_t(8) << 20)  ? 15
                                : n < (size_t(32) << 20) ? 5
                                                         : 2;
        unsigned char *out = nullptr;
        size_t out_size = 0;
        ZopfliZlibCompress(&options, in, n, &out, &out_size);
        wr.foreign_out = out;
        if (out == nullptr) lumo_error(ctx, msg::out_of_memory);
        lumo_write_idat_pieces(ctx, out, out_size);
        std::free(wr.foreign_out);
        wr.foreign_out = nullptr;
        return;
    }
#endif
    (void)in;
    (void)n;
    lumo_error(ctx, msg::compression_engine_failed);
}

}  // namespace

namespace lumo::detail {

const lumo_preset_settings &lumo_preset(int preset) { return kPresets[preset]; }

#if LUMO_HAVE_ISAL
const lumo_isal_api *lumo_isal() { return &isal_api; }

lumo_uint_32 lumo_isal_level_buf_size(int level) {
    return level <= 1 ? ISAL_DEF_LVL1_DEFAULT
                      : level == 2 ? ISAL_DEF_LVL2_DEFAULT : ISAL_DEF_LVL3_DEFAULT;
}
#endif

bool lumo_engine_available(lumo_engine engine) {
    switch (engine) {
        case lumo_engine::zlib:
            return true;
        case lumo_engine::isal:
#if LUMO_HAVE_ISAL
            return lumo_isal() != nullptr;
#else
            return false;
#endif
        case lumo_engine::libdeflate:
            return kHaveLibdeflate;
        case lumo_engine::zopfli:
            return kHaveZopfli;
    }
    return false;
}

void lumo_preset_defaults(lumo_structp ctx, int color_type, int bit_depth) {
    const lumo_write_state &wr = *ctx->state->write;
    if (wr.preset == 0) return;
    const lumo_preset_settings &p = lumo_preset(wr.preset - 1);
    if (ctx->filter_mask == 0)
        ctx->filter_mask = (color_type == 3 || bit_depth < 8) ? p.packed_filters : p.filters;
    if (!(ctx->flags & LUMO_FLAG_ZLIB_CUSTOM_LEVEL)) {
        ctx->zlib_level = p.zlib_level;
        ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_LEVEL;
    }
    if (!(ctx->flags & LUMO_FLAG_ZLIB_CUSTOM_STRATEGY)) {
        ctx->zlib_strategy = ctx->filter_mask == LUMO_FILTER_NONE && p.zlib_strategy == Z_FILTERED
                                 ? Z_DEFAULT_STRATEGY
                                 : p.zlib_strategy;
        ctx->flags |= LUMO_FLAG_ZLIB_CUSTOM_STRATEGY;
    }
}

void lumo_choose_engine(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    wr.engine = static_cast<lumo_byte>(lumo_engine::zlib);
    wr.engine_level = 0;
    // Explicit zlib settings after the preset send the image data to zlib.
    if (wr.preset == 0 || (ctx->flags & kExplicitZlib)) return;
    const lumo_preset_settings &p = lumo_preset(wr.preset - 1);
    if (lumo_engine_available(p.whole)) {
        wr.engine = static_cast<lumo_byte>(p.whole);
        wr.engine_level = static_cast<lumo_byte>(p.whole_level);
    } else if (lumo_engine_available(p.streaming)) {
        wr.engine = static_cast<lumo_byte>(p.streaming);
        wr.engine_level = static_cast<lumo_byte>(p.streaming_level);
    }
}

void lumo_start_engine(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    wr.active_engine = wr.engine;
    wr.buffering = 0;
    // Whole-buffer engines need every row before they start: rows handed
    // over one at a time go to the preset's streaming engine, and so do
    // images of a few dozen bytes, which libdeflate stores uncompressed.
    const size_t size = wr.whole_image ? filtered_image_size(ctx) : 0;
    if (whole_buffer(static_cast<lumo_engine>(wr.engine)) && size < kSmallestWhole) {
        const lumo_preset_settings &p = lumo_preset(wr.preset - 1);
        const bool streams = lumo_engine_available(p.streaming);
        wr.active_engine = static_cast<lumo_byte>(streams ? p.streaming : lumo_engine::zlib);
        wr.engine_level = static_cast<lumo_byte>(streams ? p.streaming_level : 0);
    }
    // Strips are made by the streaming engines; a whole-buffer engine
    // compresses the image on the calling thread, whatever the count.
    const lumo_byte *const *caller_rows = wr.caller_rows;
    wr.caller_rows = nullptr;
    if (size != 0 &&
        (wr.encode_threads != 0 || whole_buffer(static_cast<lumo_engine>(wr.active_engine)))) {
        wr.image_size = size;
        wr.image_used = 0;
        wr.buffering = 1;
        // The strips' workers can filter too when each row's filter
        // depends on that row and the one above alone: one pass, no
        // history of earlier choices.
        wr.defer_filter = !whole_buffer(static_cast<lumo_engine>(wr.active_engine)) &&
                          !ctx->interlaced &&
                          ctx->filter_heuristic <= LUMO_FILTER_HEURISTIC_UNWEIGHTED;
        // Then rows already all in the caller's memory need not be copied
        // here one by one, on this thread: the workers read them there.
        if (caller_rows != nullptr && wr.defer_filter && lumo_strips_read_rows(ctx)) {
            wr.caller_rows = caller_rows;
            wr.image_used = size;
            return;
        }
        wr.image_buf = static_cast<lumo_byte *>(lumo_malloc(ctx, static_cast<lumo_uint_32>(size)));
        return;
    }
#if LUMO_HAVE_ISAL
    if (static_cast<lumo_engine>(wr.active_engine) == lumo_engine::isal) isal_open(ctx);
#endif
}

bool lumo_engine_deflate(lumo_structp ctx, int flush) {
#if LUMO_HAVE_ISAL
    if (static_cast<lumo_engine>(ctx->state->write->active_engine) == lumo_engine::isal)
        return isal_step(ctx, flush);
#endif
    const int ret = deflate(&ctx->zstream, flush);
    if (ret == Z_STREAM_END && flush == Z_FINISH) return true;
    if (ret != Z_OK) lumo_deflate_error(ctx);
    return false;
}

void lumo_engine_reset(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    // Kept open: compressed text after the image data uses the zlib stream.
    deflateReset(&ctx->zstream);
    wr.active_engine = static_cast<lumo_byte>(lumo_engine::zlib);
}

void lumo_collect_filtered_row(lumo_structp ctx, const lumo_byte *row, size_t length) {
    lumo_write_state &wr = *ctx->state->write;
    if (length > wr.image_size - wr.image_used)
        lumo_error(ctx, msg::filtered_image_larger_than_its_rows);
    std::memcpy(wr.image_buf + wr.image_used, row, length);
    wr.image_used += length;
}

void lumo_compress_collected(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    if (!whole_buffer(static_cast<lumo_engine>(wr.active_engine)))
        lumo_compress_strips(ctx);
    else
        compress_whole(ctx);
    lumo_release(ctx, wr.image_buf);
    wr.caller_rows = nullptr;
    wr.image_size = wr.image_used = 0;
    wr.buffering = wr.defer_filter = 0;
}

void lumo_write_idat_pieces(lumo_structp ctx, const lumo_byte *data, size_t length) {
    while (length != 0) {
        const lumo_uint_32 n = length < ctx->zbuf_size ? static_cast<lumo_uint_32>(length)
                                                       : ctx->zbuf_size;
        lumo_write_IDAT(ctx, data, n);
        data += n;
        length -= n;
    }
}

void lumo_release_engines(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    lumo_release(ctx, wr.image_buf);
    wr.caller_rows = nullptr;
    lumo_release(ctx, wr.isal_block);
    lumo_release(ctx, wr.compressed);
    std::free(wr.foreign_out);
    wr.foreign_out = nullptr;
#if LUMO_HAVE_LIBDEFLATE
    libdeflate_free_compressor(static_cast<libdeflate_compressor *>(wr.libdeflate));
#endif
    wr.libdeflate = nullptr;
    lumo_release_strips(ctx);
}

}  // namespace lumo::detail

extern "C" void lumo_set_compression_preset(lumo_structp ctx, int preset) {
    LUMO_CHECK_WRITE(ctx);
    if (preset < LUMO_PRESET_DEFAULT || preset > LUMO_PRESET_BEST) {
        lumo_warning(ctx, msg::unknown_compression_preset);
        return;
    }
    ctx->state->write->preset = static_cast<lumo_byte>(preset + 1);
    // The preset replaces what was set before it; later calls win again.
    ctx->flags &= ~kExplicitZlib;
    ctx->filter_mask = 0;
}

extern "C" void lumo_set_encode_threads(lumo_structp ctx, int threads) {
    LUMO_CHECK_WRITE(ctx);
    ctx->state->write->encode_threads =
        static_cast<lumo_byte>(threads < 0 ? 0 : threads > 64 ? 64 : threads);
}
