// push_state.cpp -- release of the buffers the push reader holds between calls
#include "core/core.h"
#include "progressive/progressive.h"

void lumo::detail::lumo_release_push_state(lumo_structp ctx) {
    lumo_release(ctx, ctx->save_buffer);
    lumo_release(ctx, ctx->text_buffer);
}
