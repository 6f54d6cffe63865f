// parallel_encode.cpp -- the filtered image as strips deflated on several threads, joined into one zlib stream
//
// Why the joined stream is valid, and the same for any number of threads:
// deflate's format lets a stream be any sequence of blocks, and only the
// last carries BFINAL.  Each strip is compressed as raw deflate on its own:
// every strip but the last ends with a sync flush (an empty stored block),
// so it stops on a byte boundary with BFINAL clear, and the last ends the
// stream.  A strip is primed with the 32 KiB of filtered data before it as
// its preset dictionary, so its matches may reach back into the previous
// strip as they would in one stream, and the decoder, which has that data
// in its window, resolves them.  The zlib wrapper's Adler-32 is of the
// whole data: each strip's sum is taken on its own and the sums combined
// in order (adler32_combine).  Strip boundaries depend on the image's
// bytes only, and each strip's output on its bytes, its dictionary and
// the settings, so the file does not depend on which thread did what.
//
// Threads: the caller's thread makes at most threads - 1 POSIX threads
// and takes strips itself too; strips are handed out by an atomic
// counter.  Workers touch only their strips' records and never raise: a
// failure is a status in the record, raised by the caller's thread after
// every worker is joined.  Workers allocate with malloc (zlib's and ISA-L's
// state), since the context's allocator need not be safe across threads.
#include <pthread.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "write/engine.h"
#include "write/write.h"


using namespace lumo::detail;

namespace {

// Fixed by the image's bytes, never by the thread count.  A strip costs a
// few hundred bytes (its flush, its Huffman tables, the matches lost at its
// start); 256 KiB strips keep that near 0.1% and give a 4K image about 130
// strips to share out.
constexpr size_t kStripBytes = size_t(256) << 10;
constexpr size_t kDictionaryBytes = size_t(32) << 10;
constexpr size_t kChunkBytes = size_t(64) << 10;
// Rows read in place are filtered whole by every strip they reach into;
// past this width a row would be filtered many times over, so wider
// images are collected in image_buf first.
constexpr size_t kMaxInPlaceStride = size_t(64) << 10;

enum StripStatus : int { kPending = 0, kDone, kNoMemory, kFailed };

struct Strip {
    const lumo_byte *in;  // null: filtered by its worker from the caller's rows
    size_t length;
    size_t dictionary;  // bytes before `in` used as its dictionary
    lumo_byte *out;
    size_t capacity;
    size_t written;
    lumo_uint_32 adler;
    int status;
};

// Rows kept unfiltered (defer_filter): filtered in place, in chunks of
// rows taken like strips.  Each chunk runs bottom-up, so the row above is
// still unfiltered when a row needs it, and its top row reads a copy of the
// row above the chunk made beforehand.  The choice depends on the row and
// the one above alone, so how the rows are chunked changes nothing.
struct FilterJob {
    lumo_byte *image;   // rows of stride bytes, each with its filter-byte slot
    const lumo_byte *above;  // per chunk k >= 1: the unfiltered row above it
    size_t stride, rows, chunk_rows, chunks;
    lumo_uint_32 bpp;
    lumo_byte mask;
    size_t next;  // the next chunk to take (atomic)
    int failed;   // a worker lacked memory (atomic)
};

// The caller's rows read in place: each worker filters the rows under its
// strip and its dictionary into a buffer of its own, then compresses from
// there.  The dictionary's rows are filtered again by the next strip's
// worker (an eighth more filtering), which spares the copy of the image
// into image_buf on the caller's thread and the wait between a filter pass
// and a deflate pass.
struct RowSource {
    const lumo_byte *const *rows;  // null: the strips read image_buf
    size_t stride, buffer_rows;    // buffer_rows: the most a strip and its dictionary span
    lumo_uint_32 bpp;
    lumo_byte mask;
};

// Everything the workers share; read-only but for `next` and the strips
// each worker takes.
struct StripJob {
    Strip *strips;
    size_t count;
    size_t next;  // the next strip to take (atomic)
    const lumo_struct *ctx;
    lumo_engine engine;
    int level, strategy, mem_level, window_bits;
    FilterJob filter;
    RowSource source;
};

// The owner's block: the job, its strips and their outputs, released with
// the context when an error leaves them behind.
struct StripBlock {
    StripJob job;
    pthread_t threads[64];
};

size_t bound_of(size_t n) { return n + (n >> 3) + 256; }

// One engine's state in one worker, made on its first strip.
struct WorkerEngine {
    z_stream z;
    bool z_open = false;
#if LUMO_HAVE_ISAL
    isal_zstream *isal = nullptr;  // with its level buffer after it
#endif
    lumo_byte *rows = nullptr;  // RowSource: filtered rows, then 4 candidates and a zero row
};

int deflate_strip_zlib(const StripJob &job, WorkerEngine &w, Strip &s, bool last) {
    if (!w.z_open) {
        std::memset(&w.z, 0, sizeof w.z);
        if (deflateInit2(&w.z, job.level, Z_DEFLATED, -job.window_bits, job.mem_level,
                         job.strategy) != Z_OK)
            return kNoMemory;
        w.z_open = true;
    } else if (deflateReset(&w.z) != Z_OK) {
        return kFailed;
    }
    if (s.dictionary != 0 &&
        deflateSetDictionary(&w.z, s.in - s.dictionary, static_cast<uInt>(s.dictionary)) != Z_OK)
        return kFailed;
    w.z.next_in = const_cast<lumo_byte *>(s.in);
    w.z.avail_in = static_cast<uInt>(s.length);
    w.z.next_out = s.out;
    w.z.avail_out = static_cast<uInt>(s.capacity);
    const int ret = deflate(&w.z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (ret != (last ? Z_STREAM_END : Z_OK) || w.z.avail_in != 0 || w.z.avail_out == 0)
        return kFailed;
    s.written = s.capacity - w.z.avail_out;
    return kDone;
}

#if LUMO_HAVE_ISAL
int deflate_strip_isal(const StripJob &job, WorkerEngine &w, Strip &s, bool last) {
    const lumo_isal_api &isal = *lumo_isal();
    const uint32_t level_size = lumo_isal_level_buf_size(job.level);
    if (w.isal == nullptr) {
        w.isal = static_cast<isal_zstream *>(std::malloc(sizeof(isal_zstream) + level_size));
        if (w.isal == nullptr) return kNoMemory;
    }
    isal_zstream &z = *w.isal;
    isal.deflate_init(&z);
    z.level = static_cast<uint32_t>(job.level);
    z.level_buf = reinterpret_cast<uint8_t *>(w.isal + 1);
    z.level_buf_size = level_size;
    z.gzip_flag = IGZIP_DEFLATE;
    if (s.dictionary != 0 &&
        isal.deflate_set_dict(&z, const_cast<lumo_byte *>(s.in - s.dictionary),
                              static_cast<uint32_t>(s.dictionary)) != COMP_OK)
        return kFailed;
    z.next_in = const_cast<lumo_byte *>(s.in);
    z.avail_in = static_cast<uint32_t>(s.length);
    z.next_out = s.out;
    z.avail_out = static_cast<uint32_t>(s.capacity);
    z.end_of_stream = last;
    z.flush = last ? NO_FLUSH : SYNC_FLUSH;
    if (isal.deflate(&z) != COMP_OK || z.avail_in != 0 || z.avail_out == 0) return kFailed;
    if (last && z.internal_state.state != ZSTATE_END) return kFailed;
    s.written = s.capacity - z.avail_out;
    return kDone;
}
#endif

// Strip i's bytes and its dictionary's, filtered from the caller's rows
// into the worker's buffer, where s.in then points.
bool filter_strip(const StripJob &job, WorkerEngine &w, Strip &s, size_t i) {
    const RowSource &src = job.source;
    const size_t stride = src.stride;
    if (w.rows == nullptr) {
        w.rows = static_cast<lumo_byte *>(std::malloc((src.buffer_rows + 5) * stride));
        if (w.rows == nullptr) return false;
        lumo_byte *extra = w.rows + src.buffer_rows * stride;
        for (int t = 0; t < 4; ++t) extra[t * stride] = static_cast<lumo_byte>(t + 1);
        std::memset(extra + 4 * stride, 0, stride);
    }
    lumo_byte *const extra = w.rows + src.buffer_rows * stride;
    lumo_byte *const candidates[4] = {extra, extra + stride, extra + 2 * stride,
                                      extra + 3 * stride};
    const lumo_byte *const zero = extra + 4 * stride;
    const size_t start = i * kStripBytes;
    const size_t first = (start - s.dictionary) / stride;
    const size_t last = (start + s.length - 1) / stride;
    const lumo_uint_32 n = static_cast<lumo_uint_32>(stride - 1);
    lumo_byte *out = w.rows;
    for (size_t y = first; y <= last; ++y, out += stride) {
        // The rows have no filter-type byte: seen from one byte before,
        // their samples sit at 1..n as the filter reads them.
        const lumo_byte *x = src.rows[y] - 1;
        const lumo_byte *above = y == 0 ? zero : src.rows[y - 1] - 1;
        const lumo_byte *chosen = lumo_filter_row_unweighted(x, above, n, src.bpp, src.mask,
                                                             candidates);
        out[0] = chosen == x ? 0 : chosen[0];
        std::memcpy(out + 1, chosen + 1, n);
    }
    s.in = w.rows + (start - first * stride);
    return true;
}

void run_strips(StripJob &job) {
    WorkerEngine w;
    for (;;) {
        const size_t i = __atomic_fetch_add(&job.next, 1, __ATOMIC_RELAXED);
        if (i >= job.count) break;
        Strip &s = job.strips[i];
        const bool last = i + 1 == job.count;
        if (job.source.rows != nullptr && !filter_strip(job, w, s, i)) {
            s.status = kNoMemory;
            continue;
        }
        s.adler = lumo_adler32(job.ctx, 1, s.in, s.length);
#if LUMO_HAVE_ISAL
        if (job.engine == lumo_engine::isal) {
            s.status = deflate_strip_isal(job, w, s, last);
            continue;
        }
#endif
        s.status = deflate_strip_zlib(job, w, s, last);
    }
    if (w.z_open) deflateEnd(&w.z);
#if LUMO_HAVE_ISAL
    std::free(w.isal);
#endif
    std::free(w.rows);
}

void run_filter(FilterJob &job) {
    const size_t stride = job.stride;
    auto *rows = static_cast<lumo_byte *>(std::calloc(5, stride));
    if (rows == nullptr) {
        __atomic_store_n(&job.failed, 1, __ATOMIC_RELAXED);
        return;
    }
    lumo_byte *const candidates[4] = {rows, rows + stride, rows + 2 * stride, rows + 3 * stride};
    for (int t = 0; t < 4; ++t) candidates[t][0] = static_cast<lumo_byte>(t + 1);
    const lumo_byte *const zero = rows + 4 * stride;
    for (;;) {
        const size_t k = __atomic_fetch_add(&job.next, 1, __ATOMIC_RELAXED);
        if (k >= job.chunks) break;
        const size_t first = k * job.chunk_rows;
        const size_t end = first + job.chunk_rows < job.rows ? first + job.chunk_rows : job.rows;
        for (size_t y = end; y-- > first;) {
            lumo_byte *x = job.image + y * stride;
            const lumo_byte *above = y == 0       ? zero
                                     : y == first ? job.above + (k - 1) * stride
                                                  : x - stride;
            const lumo_byte *chosen = lumo_filter_row_unweighted(
                x, above, static_cast<lumo_uint_32>(stride - 1), job.bpp, job.mask, candidates);
            if (chosen != x) std::memcpy(x, chosen, stride);
        }
    }
    std::free(rows);
}

void *deflate_worker(void *arg) {
    run_strips(*static_cast<StripJob *>(arg));
    return nullptr;
}

void *filter_worker(void *arg) {
    run_filter(static_cast<StripJob *>(arg)->filter);
    return nullptr;
}

// fn on up to `wanted` new threads and on this one; every thread made is
// joined before it returns.
void run_everywhere(StripBlock &block, size_t wanted, void *(*fn)(void *)) {
    size_t made = 0;
    for (; made < wanted; ++made)
        if (pthread_create(&block.threads[made], nullptr, fn, &block.job) != 0) break;
    fn(&block.job);
    for (size_t t = 0; t < made; ++t) pthread_join(block.threads[t], nullptr);
}

// The zlib header for these settings: the window in CINFO, the level's
// class in FLEVEL, and FCHECK making the pair a multiple of 31.
void zlib_header(int window_bits, int level, lumo_byte out[2]) {
    const unsigned cmf = unsigned((window_bits - 8) << 4) | 8u;
    const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = static_cast<lumo_byte>(cmf);
    out[1] = static_cast<lumo_byte>(flg);
}

}  // namespace

namespace lumo::detail {

void lumo_compress_strips(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    const size_t n = wr.image_used;
    const size_t count = n == 0 ? 1 : (n + kStripBytes - 1) / kStripBytes;

    // Rows to filter first, in chunks of about 64 KiB.
    const size_t stride = size_t(ctx->rowbytes) + 1;
    const bool in_place = wr.caller_rows != nullptr;
    const size_t rows = wr.defer_filter && !in_place ? n / stride : 0;
    const size_t chunk_rows = stride >= kChunkBytes ? 1 : kChunkBytes / stride;
    const size_t chunks = (rows + chunk_rows - 1) / chunk_rows;

    // One block: the job, the strip table, every strip's output, then the
    // rows above the filter chunks.
    size_t out_total = 0;
    for (size_t i = 0; i < count; ++i)
        out_total += bound_of(i + 1 < count ? kStripBytes : n - i * kStripBytes);
    const size_t above_size = chunks > 1 ? (chunks - 1) * stride : 0;
    const size_t size = sizeof(StripBlock) + count * sizeof(Strip) + out_total + above_size;
    if (size > 0xFFFFFFFFu) lumo_error(ctx, msg::out_of_memory);
    lumo_release_strips(ctx);
    wr.strips = lumo_malloc(ctx, static_cast<lumo_uint_32>(size));
    auto *block = static_cast<StripBlock *>(wr.strips);
    StripJob &job = block->job;
    job.strips = reinterpret_cast<Strip *>(block + 1);
    job.count = count;
    job.next = 0;
    job.ctx = ctx;
    const bool isal = static_cast<lumo_engine>(wr.engine) == lumo_engine::isal;
    job.engine = isal ? lumo_engine::isal : lumo_engine::zlib;
    job.level = isal ? wr.engine_level : ctx->zlib_level;
    job.strategy = ctx->zlib_strategy;
    job.mem_level = ctx->zlib_mem_level;
    job.window_bits = isal ? 15 : ctx->zlib_window_bits;
    if (job.level == Z_DEFAULT_COMPRESSION) job.level = 6;
    const size_t window = size_t(1) << job.window_bits;
    const size_t dictionary = window < kDictionaryBytes ? window : kDictionaryBytes;
    RowSource &src = job.source;
    src.rows = in_place ? wr.caller_rows : nullptr;
    src.stride = stride;
    src.buffer_rows = (kStripBytes + dictionary) / stride + 2;
    src.bpp = (ctx->pixel_depth + 7u) / 8u;
    src.mask = ctx->filter_mask;

    lumo_byte *out = reinterpret_cast<lumo_byte *>(job.strips + count);
    for (size_t i = 0; i < count; ++i) {
        Strip &s = job.strips[i];
        const size_t start = i * kStripBytes;
        s.in = in_place ? nullptr : wr.image_buf + start;
        s.length = i + 1 < count ? kStripBytes : n - start;
        s.dictionary = start < dictionary ? start : dictionary;
        s.out = out;
        s.capacity = bound_of(s.length);
        s.written = 0;
        s.adler = 1;
        s.status = kPending;
        out += s.capacity;
    }

    // No more threads than pieces of work; one that cannot be made leaves
    // its share to the rest.
    const size_t threads = wr.encode_threads > 1 ? wr.encode_threads - 1u : 0u;
    if (rows != 0) {
        FilterJob &f = job.filter;
        f.image = wr.image_buf;
        auto *above = out;  // out now points past the strips' outputs
        for (size_t k = 1; k < chunks; ++k)
            std::memcpy(above + (k - 1) * stride, wr.image_buf + (k * chunk_rows - 1) * stride,
                        stride);
        f.above = above;
        f.stride = stride;
        f.rows = rows;
        f.chunk_rows = chunk_rows;
        f.chunks = chunks;
        f.bpp = src.bpp;
        f.mask = src.mask;
        f.next = 0;
        f.failed = 0;
        run_everywhere(*block, threads < chunks - 1 ? threads : chunks - 1, filter_worker);
        if (f.failed) lumo_error(ctx, msg::out_of_memory);
    }
    run_everywhere(*block, threads < count - 1 ? threads : count - 1, deflate_worker);

    lumo_uint_32 adler = 1;
    for (size_t i = 0; i < count; ++i) {
        const Strip &s = job.strips[i];
        if (s.status == kNoMemory) lumo_error(ctx, msg::out_of_memory);
        if (s.status != kDone) lumo_error(ctx, msg::compression_engine_failed);
        adler = static_cast<lumo_uint_32>(adler32_combine(adler, s.adler, static_cast<z_off_t>(s.length)));
    }

    // Header, strips and check value, through zbuf into IDAT pieces.
    lumo_byte header[2];
    zlib_header(job.window_bits, job.level, header);
    // Through zbuf, so that every chunk but the last is zbuf_size bytes.
    lumo_byte *z = ctx->zbuf;
    size_t in_z = 0;
    const auto put = [&](const lumo_byte *data, size_t length) {
        while (length != 0) {
            const size_t room = ctx->zbuf_size - in_z;
            const size_t take = length < room ? length : room;
            std::memcpy(z + in_z, data, take);
            in_z += take;
            data += take;
            length -= take;
            if (in_z == ctx->zbuf_size) {
                lumo_write_IDAT(ctx, z, ctx->zbuf_size);
                in_z = 0;
            }
        }
    };
    put(header, 2);
    for (size_t i = 0; i < count; ++i) put(job.strips[i].out, job.strips[i].written);
    const lumo_byte check[4] = {static_cast<lumo_byte>(adler >> 24),
                                static_cast<lumo_byte>(adler >> 16),
                                static_cast<lumo_byte>(adler >> 8), static_cast<lumo_byte>(adler)};
    put(check, 4);
    if (in_z != 0) lumo_write_IDAT(ctx, z, static_cast<lumo_uint_32>(in_z));
    lumo_release_strips(ctx);
}

bool lumo_strips_read_rows(lumo_structp ctx) {
    return size_t(ctx->rowbytes) + 1 <= kMaxInPlaceStride;
}

void lumo_release_strips(lumo_structp ctx) { lumo_release(ctx, ctx->state->write->strips); }

}  // namespace lumo::detail
