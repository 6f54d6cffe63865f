// filter_settings.cpp -- the caller's choice of row filters and of the weighted heuristic
//
// Fixed-point factors: weights carry 8 fractional bits (1.0 = 256), costs 3
// (1.0 = 8).  A sum factor multiplies a candidate's byte sum, a bound factor
// the best-so-far value it is stopped against.
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

#include <cmath>
#include <cstring>

using namespace lumo::detail;

namespace {

// trunc(v + 0.5) saturated to 16 bits: weights of 0 or beyond 1/256..256 and
// costs of 8192 or more have factors that do not fit, and an out-of-range
// conversion of a double to an integer is undefined.
lumo_uint_16 factor16(double v) {
    v += 0.5;
    if (!(v >= 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<lumo_uint_16>(v);
}

// Up, Average and Paeth read the previous row, which exists only when one of
// them was allowed at the first row.
void add_prev_row_filter(lumo_structp ctx, int bit, lumo_bytep *buffer, lumo_byte filter_type,
                         const char *refusal) {
    if (!(ctx->filter_mask & bit) || *buffer != nullptr) return;
    if (ctx->prev_row == nullptr) {
        lumo_warning(ctx, refusal);
        ctx->filter_mask = static_cast<lumo_byte>(ctx->filter_mask & ~bit);
    } else {
        *buffer = lumo_alloc_filter_row(ctx, filter_type);
    }
}

// Makes room for `count` history positions, keeping what is recorded.
void grow_history(lumo_structp ctx, lumo_uint_32 count) {
    if (count <= ctx->state->write->history_capacity) return;
    auto *history = static_cast<lumo_bytep>(lumo_malloc(ctx, count));
    std::memset(history, 0xFF, count);
    if (ctx->filter_history)
        std::memcpy(history, ctx->filter_history, ctx->state->write->history_capacity);
    lumo_free(ctx, ctx->filter_history);
    ctx->filter_history = history;

    lumo_uint_16 **arrays[2] = {&ctx->sum_weights, &ctx->bound_weights};
    for (lumo_uint_16 **a : arrays) {
        auto *w = static_cast<lumo_uint_16 *>(lumo_malloc(ctx, count * 2));
        for (lumo_uint_32 i = 0; i < count; ++i) w[i] = 256;
        lumo_free(ctx, *a);
        *a = w;
    }
    ctx->state->write->history_capacity = static_cast<lumo_byte>(count);
}

}  // namespace

namespace lumo::detail {

lumo_bytep lumo_alloc_filter_row(lumo_structp ctx, lumo_byte filter_type) {
    auto *b = static_cast<lumo_bytep>(lumo_malloc(ctx, ctx->rowbytes + 1));
    b[0] = filter_type;
    return b;
}

}  // namespace lumo::detail

extern "C" void lumo_set_filter(lumo_structp ctx, int method, int filters) {
    LUMO_CHECK_WRITE(ctx);
    if (method != 0) lumo_error(ctx, msg::unknown_custom_filter_method);
    const lumo_byte f = static_cast<lumo_byte>(filters);
    static constexpr lumo_byte single[5] = {LUMO_FILTER_NONE, LUMO_FILTER_SUB, LUMO_FILTER_UP,
                                            LUMO_FILTER_AVG, LUMO_FILTER_PAETH};
    if (f <= 4) {
        ctx->filter_mask = single[f];
    } else if (f <= 7) {
        lumo_warning(ctx, msg::unknown_row_filter_for_method_0);
        ctx->filter_mask = LUMO_FILTER_NONE;
    } else {
        ctx->filter_mask = f;
    }

    if (ctx->row_buf == nullptr) return;  // the first row allocates what is allowed
    if ((ctx->filter_mask & LUMO_FILTER_SUB) && ctx->sub_row == nullptr)
        ctx->sub_row = lumo_alloc_filter_row(ctx, 1);
    add_prev_row_filter(ctx, LUMO_FILTER_UP, &ctx->up_row, 2, msg::cant_add_up_filter_after_starting);
    add_prev_row_filter(ctx, LUMO_FILTER_AVG, &ctx->avg_row, 3,
                        msg::cant_add_average_filter_after_starting);
    add_prev_row_filter(ctx, LUMO_FILTER_PAETH, &ctx->paeth_row, 4,
                        msg::cant_add_paeth_filter_after_starting);
    if (ctx->filter_mask == 0) ctx->filter_mask = LUMO_FILTER_NONE;
}

extern "C" void lumo_set_filter_heuristics(lumo_structp ctx, int heuristic_method,
                                           int num_weights, const double *filter_weights,
                                           const double *filter_costs) {
    LUMO_CHECK_WRITE(ctx);
    if (heuristic_method > LUMO_FILTER_HEURISTIC_DEFLATE) {
        lumo_warning(ctx, msg::unknown_filter_heuristic_method);
        return;
    }
    if (heuristic_method == LUMO_FILTER_HEURISTIC_DEFAULT)
        heuristic_method = LUMO_FILTER_HEURISTIC_UNWEIGHTED;
    if (num_weights < 0 || filter_weights == nullptr ||
        heuristic_method != LUMO_FILTER_HEURISTIC_WEIGHTED)
        num_weights = 0;
    // The history length is one byte; a longer history is cut to what it can
    // count rather than wrapping round to a short one.
    if (num_weights > 255) num_weights = 255;

    ctx->history_length = static_cast<lumo_byte>(num_weights);
    ctx->filter_heuristic = static_cast<lumo_byte>(heuristic_method);

    if (num_weights > 0) {
        grow_history(ctx, static_cast<lumo_uint_32>(num_weights));
        for (int i = 0; i < num_weights; ++i) {
            const double w = filter_weights[i];
            if (w < 0 || std::isnan(w)) {
                ctx->sum_weights[i] = ctx->bound_weights[i] = 256;
            } else {
                ctx->bound_weights[i] = factor16(w * 256);
                ctx->sum_weights[i] = w == 0 ? 65535 : factor16(256 / w);
            }
        }
    }

    if (ctx->sum_costs == nullptr) {
        ctx->sum_costs = static_cast<lumo_uint_16 *>(lumo_malloc(ctx, 5 * 2));
        ctx->bound_costs = static_cast<lumo_uint_16 *>(lumo_malloc(ctx, 5 * 2));
        for (int t = 0; t < 5; ++t) ctx->sum_costs[t] = ctx->bound_costs[t] = 8;
    }
    for (int t = 0; t < 5; ++t) {
        const double c = filter_costs ? filter_costs[t] : -1.0;
        if (c < 0) {
            ctx->sum_costs[t] = ctx->bound_costs[t] = 8;
        } else if (c >= 1.0) {
            ctx->bound_costs[t] = factor16(8 / c);
            ctx->sum_costs[t] = factor16(c * 8);
        }
        // Costs below 1.0, and NaN, keep what was there.
    }
}
