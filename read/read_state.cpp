// read_state.cpp -- set-up and release of the reader's private record and the buffers it owns
#include "core/core.h"
#include "read/animation.h"
#include "read/read.h"

namespace lumo::detail {

void lumo_setup_read_state(lumo_structp ctx) { lumo_init_limits(ctx); }

void lumo_release_read_state(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    lumo_release_whole_area(ctx);
    lumo_release(ctx, ctx->row_buf);
    lumo_release(ctx, ctx->prev_row);
    // Blocks a decoder holds while it works, left behind by an error in it.
    lumo_free_chunk_block(ctx, rd.chunk_data);
    lumo_free_chunk_block(ctx, rd.chunk_work);
    lumo_release_animation(ctx);
    rd = lumo_read_state{};
}

}  // namespace lumo::detail
