// transform_state.cpp -- release of the tables the read transformations build
#include "core/core.h"
#include "transform/transform.h"

namespace lumo::detail {

namespace {

// Taking the pointer by reference clears the caller's field, so a repeated call returns at once.
void free_16_table(lumo_structp ctx, lumo_uint_16 **&table) {
    if (table == nullptr) return;
    // The sub-table count follows from gamma_shift: 2^(8 - shift) entries.
    const int shift = ctx->gamma_shift < 0 ? 0 : (ctx->gamma_shift > 8 ? 8 : ctx->gamma_shift);
    // Shift 3 gives 32 sub-tables, matching lumo_gamma16_lookup, whose index (v & 0xFF) >> 3
    // reaches 31.
    const int count = 1 << (8 - shift);
    // Sub-tables go first, since the outer array holds their addresses.
    for (int i = 0; i < count; ++i) lumo_free(ctx, table[i]);
    lumo_free(ctx, table);
    table = nullptr;
}

}  // namespace

void lumo_release_transform_state(lumo_structp ctx) {
    lumo_release(ctx, ctx->dither_lookup);
    lumo_release(ctx, ctx->dither_index);
    lumo_release(ctx, ctx->gamma_table);
    lumo_release(ctx, ctx->gamma_from_linear);
    lumo_release(ctx, ctx->gamma_to_linear);
    // gamma_shift must still describe these tables, as it sets how many sub-tables are freed.
    free_16_table(ctx, ctx->gamma_16_table);
    free_16_table(ctx, ctx->gamma_16_from_linear);
    free_16_table(ctx, ctx->gamma_16_to_linear);
    // Must precede the reset below, which clears this pointer.
    lumo_release(ctx, ctx->state->transform->read_pipeline);
    *ctx->state->transform = lumo_transform_state{};
}

}  // namespace lumo::detail
