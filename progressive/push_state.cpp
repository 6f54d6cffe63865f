// push_state.cpp -- release of the buffers the push reader holds between calls
#include "core/core.h"
#include "progressive/progressive.h"
#include "read/read.h"

void lumo::detail::lumo_release_push_state(lumo_structp ctx) {
    lumo_release(ctx, ctx->save_buffer);
    // Gathered text may lie in the read state's own small block.
    lumo_free_chunk_block(ctx, ctx->text_buffer);
}
