// filter_choice.cpp -- build the filtered candidates of a row and pick the cheapest
//
// A candidate's cost is the sum over its bytes of |byte read as signed|: rows
// whose filtered bytes stay near zero compress best.  None's sum is the first
// bound; each later candidate is abandoned once its running sum passes the
// bound (the best-so-far value, weighted for that candidate under the
// weighted heuristic).  Byte costs are never negative, so the running sum only
// grows: testing it after every block of bytes abandons exactly the
// candidates that testing after every byte would, without a branch per byte.
//
// Two slower heuristics fill every allowed candidate and compare estimates
// of what it will really cost: its order-0 entropy, or the bytes zlib makes
// of it after the rows already chosen.
//
// Entry assumptions of every kernel: row_buf and prev_row hold n + 1 bytes
// (index 0 is the filter-type byte), the candidate buffers n + 1 bytes, and
// bpp >= 1.  Row bytes are indexed 1..n as in the buffers.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/predict.h"
#include "core/state.h"
#include "write/write.h"

using namespace lumo::detail;

namespace {

using u32 = lumo_uint_32;
using u64 = uint64_t;

inline u32 cost(lumo_byte v) {
    const int s = static_cast<int8_t>(v);
    return static_cast<u32>(s < 0 ? -s : s);
}

struct Row {
    const lumo_byte *__restrict x;  // row_buf
    const lumo_byte *__restrict p;  // prev_row (may be null for None and Sub)
    u32 n, bpp;
};

// One filter's bytes over [i0, i1) written to out; returns the sum of their
// costs.  `Head` selects the first bpp bytes, where a = c = 0.
enum Kind { SUB = 1, UP = 2, AVG = 3, PAETH = 4 };

template <Kind K, bool Head>
inline u32 kernel(const Row &r, lumo_byte *__restrict out, u32 i0, u32 i1) {
    const lumo_byte *__restrict x = r.x;
    const lumo_byte *__restrict p = r.p;
    const u32 bpp = r.bpp;
    u32 sum = 0;
    for (u32 i = i0; i < i1; ++i) {
        lumo_byte v;
        if constexpr (K == SUB)
            v = Head ? x[i] : lumo_byte(x[i] - x[i - bpp]);
        else if constexpr (K == UP)
            v = lumo_byte(x[i] - p[i]);
        else if constexpr (K == AVG)
            v = Head ? lumo_byte(x[i] - average_predictor(0, p[i]))
                     : lumo_byte(x[i] - average_predictor(x[i - bpp], p[i]));
        else
            v = Head ? lumo_byte(x[i] - p[i])
                     : lumo_byte(x[i] - paeth_predictor(x[i - bpp], p[i], p[i - bpp]));
        out[i] = v;
        sum += cost(v);
    }
    return sum;
}

#if LUMO_X86_KERNELS
// Sixteen bytes a step: every input of a filtered byte is a byte of the row
// or of the previous row, so the bytes are independent and the candidate
// and its cost are computed without a branch.  SSE2 is the x86-64 baseline,
// so there is one loop for every tier (core/cpu.h).
template <Kind K>
inline __m128i filter16(__m128i x, __m128i a, __m128i b, __m128i c) {
    if constexpr (K == SUB) {
        return _mm_sub_epi8(x, a);
    } else if constexpr (K == UP) {
        return _mm_sub_epi8(x, b);
    } else if constexpr (K == AVG) {
        return _mm_sub_epi8(x, average_epu8(a, b));
    } else {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = paeth_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                       _mm_unpacklo_epi8(c, zero));
        const __m128i hi = paeth_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                       _mm_unpackhi_epi8(c, zero));
        return _mm_sub_epi8(x, _mm_packus_epi16(lo, hi));
    }
}

// |byte read as signed| is the smaller of v and -v as unsigned bytes; the
// sums of eight of them land in the two 64-bit halves.
inline __m128i cost16(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

inline u32 halves(__m128i s) {
    return static_cast<u32>(_mm_cvtsi128_si32(s)) +
           static_cast<u32>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

inline __m128i load16(const lumo_byte *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

// kernel<K, false> over [i0, i1), sixteen bytes a step on x86-64.
template <Kind K>
inline u32 body(const Row &r, lumo_byte *__restrict out, u32 i0, u32 i1) {
    u32 i = i0;
    u32 sum = 0;
#if LUMO_X86_KERNELS
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i1 - i >= 16; i += 16) {
        const __m128i x = load16(r.x + i);
        const __m128i a = K != UP ? load16(r.x + i - r.bpp) : zero;
        const __m128i b = K != SUB ? load16(r.p + i) : zero;
        const __m128i c = K == PAETH ? load16(r.p + i - r.bpp) : zero;
        const __m128i v = filter16<K>(x, a, b, c);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        acc = _mm_add_epi64(acc, cost16(v));
    }
    sum = halves(acc);
#endif
    return sum + kernel<K, false>(r, out, i, i1);
}

template <Kind K>
inline u32 head_end(const Row &r) {
    return K == UP ? 1 : std::min(r.bpp, r.n) + 1;
}

// Fills the whole candidate; the single-filter path, where no sums are needed.
template <Kind K>
void fill(const Row &r, lumo_byte *out) {
    const u32 h = head_end<K>(r);
    if (K != UP) kernel<K, true>(r, out, 1, h);
    body<K>(r, out, h, r.n + 1);
}

// Fills the candidate while its sum stays within bound.  Returns false when
// it was abandoned, else true with the raw sum in *sum.
template <Kind K>
bool fill_bounded(const Row &r, lumo_byte *out, u64 bound, u64 *sum) {
    constexpr u32 block = 256;  // 256 * 128 fits the kernel's 32-bit sum
    const u32 h = head_end<K>(r);
    u64 s = 0;
    if (K != UP) s = kernel<K, true>(r, out, 1, h);
    for (u32 i = h; i <= r.n;) {
        const u32 end = r.n + 1 - i > block ? i + block : r.n + 1;
        s += body<K>(r, out, i, end);
        if (s > bound) return false;
        i = end;
    }
    *sum = s;
    return true;
}

u64 none_sum(const lumo_byte *x, u32 n) {
    u64 s = 0;
    u32 i = 1;
#if LUMO_X86_KERNELS
    __m128i acc = _mm_setzero_si128();
    for (; n + 1 - i >= 16; i += 16) acc = _mm_add_epi64(acc, cost16(load16(x + i)));
    alignas(16) u64 lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
    s = lanes[0] + lanes[1];
#endif
    for (; i <= n; ++i) s += cost(x[i]);
    return s;
}

// The weighted heuristic's scaling of a value s for filter type t: the low
// 16 bits and the scaled high part are multiplied separately, once by the
// factor of every history position that used t and once by t's cost factor.
// Products are taken in 64 bits and held below 2^40, so factors out of the
// usual range saturate instead of wrapping round to a small sum.
u32 weigh(lumo_structp ctx, u64 s, unsigned t, const lumo_uint_16 *per_position,
          const lumo_uint_16 *per_type) {
    constexpr u64 cap = u64(1) << 40;
    if (s > 0xFFFFFFFFu) s = 0xFFFFFFFFu;
    u64 lo = s & 0xFFFF, hi = (s >> 10) & 0x3FFFC0;
    for (u32 j = 0; j < ctx->history_length; ++j) {
        if (ctx->filter_history[j] != t) continue;
        lo = std::min((lo * per_position[j]) >> 8, cap);
        hi = std::min((hi * per_position[j]) >> 8, cap);
    }
    lo = (lo * per_type[t]) >> 3;
    hi = (hi * per_type[t]) >> 3;
    if (hi > 0x3FFFC0) return 0x7FFFFFFF;
    return static_cast<u32>(std::min<u64>((hi << 10) + lo, 0xFFFFFFFFu));
}

struct Choice {
    lumo_structp ctx;
    Row row;
    bool weighted;
    u32 best = 0x7FFFFFFF;
    lumo_bytep chosen;

    u32 sum_of(u64 raw, unsigned t) const {
        return weighted ? weigh(ctx, raw, t, ctx->sum_weights, ctx->sum_costs)
                        : static_cast<u32>(std::min<u64>(raw, 0xFFFFFFFFu));
    }
    u64 bound_for(unsigned t) const {
        return weighted ? weigh(ctx, best, t, ctx->bound_weights, ctx->bound_costs) : best;
    }
    template <Kind K>
    void consider(lumo_bytep buffer) {
        u64 raw;
        if (!fill_bounded<K>(row, buffer, bound_for(K), &raw)) return;
        const u32 s = sum_of(raw, K);
        if (s < best) {
            best = s;
            chosen = buffer;
        }
    }
};

void record_history(lumo_structp ctx, lumo_byte filter_type) {
    // Position 0 holds the row just written, position 1 the one before, and
    // so on: weight i of lumo_set_filter_heuristics applies to the row i + 1
    // rows back.
    const u32 len = ctx->history_length;
    if (len == 0 || ctx->filter_history == nullptr) return;
    std::memmove(ctx->filter_history + 1, ctx->filter_history, len - 1);
    ctx->filter_history[0] = filter_type;
}

struct Candidates {
    lumo_bytep sub, up, avg, pth;  // null: not allowed
};

// The chosen candidate buffer, or the row itself for None.  ctx is read
// only under the weighted heuristic; the unweighted choice depends on the
// row, the row above and the mask alone, so the strips' workers make it too.
lumo_bytep pick(lumo_structp ctx, const Row &row, lumo_byte mask, const Candidates &b,
                bool weighted) {
    lumo_bytep chosen = const_cast<lumo_bytep>(row.x);
    switch (mask) {
        case LUMO_FILTER_NONE:
            break;
        case LUMO_FILTER_SUB:
            if (b.sub) fill<SUB>(row, chosen = b.sub);
            break;
        case LUMO_FILTER_UP:
            if (b.up) fill<UP>(row, chosen = b.up);
            break;
        case LUMO_FILTER_AVG:
            if (b.avg) fill<AVG>(row, chosen = b.avg);
            break;
        case LUMO_FILTER_PAETH:
            if (b.pth) fill<PAETH>(row, chosen = b.pth);
            break;
        default: {
            Choice c{ctx, row, weighted, 0x7FFFFFFF, chosen};
            if (mask & LUMO_FILTER_NONE) c.best = c.sum_of(none_sum(row.x, row.n), 0);
            if (b.sub) c.consider<SUB>(b.sub);
            if (b.up) c.consider<UP>(b.up);
            if (b.avg) c.consider<AVG>(b.avg);
            if (b.pth) c.consider<PAETH>(b.pth);
            chosen = c.chosen;
        }
    }
    return chosen;
}

// The order-0 entropy of a candidate's bytes, in bits: what a Huffman code
// built for that row alone would spend on it, near enough.
u64 entropy_cost(lumo_structp, const lumo_byte *x, u32 n) {
    u32 count[256] = {};
    for (u32 i = 1; i <= n; ++i) ++count[x[i]];
    double bits = double(n) * std::log2(double(n));
    for (u32 c : count)
        if (c > 1) bits -= double(c) * std::log2(double(c));
    return u64(bits * 256.0);
}

// The bytes zlib makes of the candidate after the rows already chosen (up
// to a window of them as its dictionary): the cost the stream will pay,
// matches into earlier rows included.
constexpr u32 kTrialWindow = 32768;

u64 deflate_cost(lumo_structp ctx, const lumo_byte *x, u32 n) {
    lumo_write_state &wr = *ctx->state->write;
    z_stream *z = static_cast<z_stream *>(wr.trial_stream);
    if (deflateReset(z) != Z_OK ||
        (wr.trial_window_used != 0 &&
         deflateSetDictionary(z, wr.trial_window, wr.trial_window_used) != Z_OK))
        lumo_error(ctx, msg::compression_engine_failed);
    z->next_in = const_cast<lumo_byte *>(x);
    z->avail_in = n + 1;
    z->next_out = wr.trial_out;
    z->avail_out = wr.trial_out_size;
    if (deflate(z, Z_FINISH) != Z_STREAM_END) lumo_error(ctx, msg::compression_engine_failed);
    return z->total_out;
}

// The stream and buffers the deflate estimate works in, made at the first
// row that needs them, sized for the widest row (an interlaced image's
// first passes are narrower).
void open_filter_trial(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    if (wr.trial_stream != nullptr) return;
    const u32 n = wr.row_buf_size - 1;
    const uLong bound = deflateBound(nullptr, n + 1) + 64;
    if (bound > 0xFFFFFFFFu || n >= 0xFFFFFFFFu - kTrialWindow)
        lumo_error(ctx, msg::out_of_memory);
    wr.trial_out_size = static_cast<u32>(bound);
    wr.trial_out = static_cast<lumo_byte *>(lumo_malloc(ctx, wr.trial_out_size));
    // Room for the window and one more row, so that a row is appended
    // before the oldest bytes are dropped.
    wr.trial_window = static_cast<lumo_byte *>(lumo_malloc(ctx, kTrialWindow + n + 1));
    wr.trial_window_used = 0;
    z_stream *z = static_cast<z_stream *>(lumo_malloc(ctx, sizeof(z_stream)));
    std::memset(z, 0, sizeof *z);
    z->zalloc = lumo_zlib_alloc;
    z->zfree = lumo_zlib_free;
    z->opaque = ctx;
    if (deflateInit2(z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        lumo_free(ctx, z);
        lumo_error(ctx, msg::out_of_memory);
    }
    wr.trial_stream = z;
}

// The chosen row joins the window the next row's estimate sees.
void remember_row(lumo_structp ctx, const lumo_byte *chosen, u32 n) {
    lumo_write_state &wr = *ctx->state->write;
    std::memcpy(wr.trial_window + wr.trial_window_used, chosen, n + 1);
    wr.trial_window_used += n + 1;
    if (wr.trial_window_used > kTrialWindow) {
        const u32 drop = wr.trial_window_used - kTrialWindow;
        std::memmove(wr.trial_window, wr.trial_window + drop, kTrialWindow);
        wr.trial_window_used = kTrialWindow;
    }
}

// Every allowed candidate filled whole, the one of lowest cost chosen; ties
// keep the earlier filter type.
template <typename Cost>
lumo_bytep pick_by_cost(lumo_structp ctx, const Row &row, lumo_byte mask, const Candidates &b,
                        Cost cost_of) {
    lumo_bytep chosen = const_cast<lumo_bytep>(row.x);
    u64 best = ~u64(0);
    const auto consider = [&](lumo_bytep buffer) {
        const u64 c = cost_of(ctx, buffer, row.n);
        if (c < best) {
            best = c;
            chosen = buffer;
        }
    };
    if (mask & LUMO_FILTER_NONE) consider(chosen);
    if (b.sub) fill<SUB>(row, b.sub), consider(b.sub);
    if (b.up) fill<UP>(row, b.up), consider(b.up);
    if (b.avg) fill<AVG>(row, b.avg), consider(b.avg);
    if (b.pth) fill<PAETH>(row, b.pth), consider(b.pth);
    return chosen;
}

}  // namespace

namespace lumo::detail {

void lumo_write_find_filter(lumo_structp ctx, lumo_row_info *row_info) {
    // Rows kept for the strips are filtered there, on the workers.
    if (ctx->state->write->defer_filter) {
        lumo_write_filtered_row(ctx, ctx->row_buf);
        return;
    }
    const Row row{ctx->row_buf, ctx->prev_row, row_info->rowbytes,
                  (row_info->pixel_depth + 7u) / 8u};
    // A filter counts as allowed only with its buffer; lumo_set_filter and
    // the first row keep the two in step.
    const lumo_byte mask = ctx->filter_mask;
    lumo_bytep const sub = (mask & LUMO_FILTER_SUB) ? ctx->sub_row : nullptr;
    lumo_bytep const up = (mask & LUMO_FILTER_UP) ? ctx->up_row : nullptr;
    lumo_bytep const avg = (mask & LUMO_FILTER_AVG) ? ctx->avg_row : nullptr;
    lumo_bytep const pth = (mask & LUMO_FILTER_PAETH) ? ctx->paeth_row : nullptr;
    lumo_bytep chosen;
    if (ctx->filter_heuristic == LUMO_FILTER_HEURISTIC_ENTROPY) {
        chosen = pick_by_cost(ctx, row, mask, {sub, up, avg, pth}, entropy_cost);
    } else if (ctx->filter_heuristic == LUMO_FILTER_HEURISTIC_DEFLATE) {
        open_filter_trial(ctx);
        chosen = pick_by_cost(ctx, row, mask, {sub, up, avg, pth}, deflate_cost);
        remember_row(ctx, chosen, row.n);
    } else {
        chosen = pick(ctx, row, mask, {sub, up, avg, pth},
                      ctx->filter_heuristic == LUMO_FILTER_HEURISTIC_WEIGHTED);
    }
    lumo_write_filtered_row(ctx, chosen);
    record_history(ctx, chosen[0]);
}

void lumo_release_filter_trial(lumo_structp ctx) {
    lumo_write_state &wr = *ctx->state->write;
    if (wr.trial_stream != nullptr) deflateEnd(static_cast<z_stream *>(wr.trial_stream));
    lumo_release(ctx, wr.trial_stream);
    lumo_release(ctx, wr.trial_out);
    lumo_release(ctx, wr.trial_window);
    wr.trial_window_used = 0;
}

const lumo_byte *lumo_filter_row_unweighted(const lumo_byte *row, const lumo_byte *prev,
                                            lumo_uint_32 n, lumo_uint_32 bpp, lumo_byte mask,
                                            lumo_byte *const candidates[4]) {
    const Row r{row, prev, n, bpp};
    return pick(nullptr, r, mask,
                {(mask & LUMO_FILTER_SUB) ? candidates[0] : nullptr,
                 (mask & LUMO_FILTER_UP) ? candidates[1] : nullptr,
                 (mask & LUMO_FILTER_AVG) ? candidates[2] : nullptr,
                 (mask & LUMO_FILTER_PAETH) ? candidates[3] : nullptr},
                false);
}

}  // namespace lumo::detail
