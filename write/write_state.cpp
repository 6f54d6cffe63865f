// write_state.cpp -- set-up and release of the writer's private record and the buffers it owns
#include "core/core.h"
#include "write/engine.h"
#include "write/write.h"

namespace lumo::detail {

void lumo_setup_write_state(lumo_structp ctx) {
    lumo_set_filter_heuristics(ctx, 0, 1, nullptr, nullptr);
}

// Frees the row storage alone; the filter history, weights and costs stay until
// lumo_release_write_state, which calls this partway through.
void lumo_release_row_buffers(lumo_structp ctx) {
    lumo_release(ctx, ctx->row_buf);
    lumo_release(ctx, ctx->prev_row);
    lumo_release(ctx, ctx->sub_row);
    lumo_release(ctx, ctx->up_row);
    lumo_release(ctx, ctx->avg_row);
    lumo_release(ctx, ctx->paeth_row);
    lumo_release_filter_trial(ctx);
}

void lumo_release_write_state(lumo_structp ctx) {
    // Dereferences two pointers unchecked, so ctx->state and its write record must both exist.
    lumo_write_state &wr = *ctx->state->write;
    lumo_release(ctx, wr.zbuf_spare);
    lumo_release_row_buffers(ctx);
    lumo_release(ctx, ctx->filter_history);
    lumo_release(ctx, ctx->sum_weights);
    lumo_release(ctx, ctx->bound_weights);
    lumo_release(ctx, ctx->sum_costs);
    lumo_release(ctx, ctx->bound_costs);
    lumo_release(ctx, wr.animation);
    lumo_release_engines(ctx);
    // Must come last: clearing the record sooner would lose zbuf_spare and animation before their
    // release. The record itself is reset, not freed.
    wr = lumo_write_state{};
}

}  // namespace lumo::detail
