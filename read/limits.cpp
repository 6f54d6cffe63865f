// limits.cpp -- the caller's bounds on image size, on chunk data held or inflated, and on entries stored
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// 0 and anything past the PNG limit mean "no limit of our own"; storing
// the PNG limit itself keeps every check a single comparison.
lumo_uint_32 effective(lumo_uint_32 value) {
    return value == 0 || value > lumo_max_chunk_length ? lumo_max_chunk_length : value;
}

}  // namespace

// The built-in defaults are stored as they are, not passed through effective(), so a constant of 0
// would be stored as 0 and not turned into the PNG limit.
void lumo_init_limits(lumo_structp ctx) {
    ctx->state->read->user_width_max = LUMO_USER_WIDTH_MAX;
    ctx->state->read->user_height_max = LUMO_USER_HEIGHT_MAX;
    ctx->state->read->user_chunk_malloc_max = LUMO_USER_CHUNK_MALLOC_MAX;
    ctx->state->read->user_decompressed_max = LUMO_USER_DECOMPRESSED_MAX;
    ctx->state->read->user_chunk_count_max = LUMO_USER_CHUNK_COUNT_MAX;
    ctx->state->read->user_frames_max = LUMO_USER_ANIMATION_FRAMES_MAX;
    ctx->state->read->user_pixels_max = LUMO_USER_ANIMATION_PIXELS_MAX;
}

// Bytes that may still be inflated under the user's bound. The comparison comes before the
// subtraction because the total can pass the bound: counting does not check it, and a setter may
// lower it midway. With a bound of 1000 and a total of 1200 the result is 0, where a bare unsigned
// subtraction would wrap to 4294967096.
lumo_uint_32 lumo_decompressed_allowance(lumo_structp ctx) {
    return ctx->state->read->decompressed_total < ctx->state->read->user_decompressed_max
               ? ctx->state->read->user_decompressed_max - ctx->state->read->decompressed_total
               : 0;
}

// Adds with saturation: a total of 0xfffffff0 leaves room for 0xf, so counting 0x20 more stops at
// 0xffffffff. A wrapped total would be small again and would reopen the allowance.
void lumo_count_decompressed(lumo_structp ctx, lumo_uint_32 bytes) {
    const lumo_uint_32 room = 0xffffffffu - ctx->state->read->decompressed_total;
    ctx->state->read->decompressed_total += bytes < room ? bytes : room;
}

// A length equal to the limit still passes. Past it, a critical chunk is an error, while an
// ancillary one is warned about and reported as true, leaving the caller to deal with its data.
bool lumo_chunk_over_limit(lumo_structp ctx, lumo_uint_32 length) {
    if (length <= ctx->state->read->user_chunk_malloc_max) return false;
    if (!lumo_chunk_is_ancillary(ctx->chunk_name))
        lumo_chunk_error(ctx, msg::chunk_data_exceeds_user_limit);
    lumo_chunk_warning(ctx, msg::chunk_data_exceeds_user_limit);
    return true;
}

namespace {

// True when one more entry of `kind` may be stored, and counts it.  Each
// stored entry costs the record a few dozen bytes besides its data, so a
// datastream of many tiny chunks would otherwise amplify its own size.
bool count_stored(lumo_structp ctx, lumo_infop info, lumo_stored_kind kind) {
    if (info == nullptr) return false;
    lumo_read_state &read = *ctx->state->read;
    const unsigned k = static_cast<unsigned>(kind);
    // A refused entry is not counted, so the counter rests at the limit and storing resumes if the
    // caller raises it.
    if (read.stored[k] < read.user_chunk_count_max) {
        ++read.stored[k];
        return true;
    }
    // One bit for each kind records that its warning was given, so a long run of refused entries
    // warns once. The bit is not cleared here, even when storing resumes.
    const auto bit = static_cast<lumo_byte>(1u << k);
    if (!(read.stored_full & bit)) {
        read.stored_full |= bit;
        // Indexed by the numeric value of lumo_stored_kind, so the order here must follow that
        // enum.
        static constexpr const char *dropped[] = {msg::too_many_text_chunks_the_rest_are_dropped,
                                                  msg::too_many_splt_chunks_the_rest_are_dropped,
                                                  msg::too_many_unknown_chunks_the_rest_are_dropped};
        lumo_warning(ctx, dropped[k]);
    }
    return false;
}

}  // namespace

// Changes nothing and tells whether count_stored would refuse without a warning. With a limit of
// 2, the third entry still gets false, so that its refusal can be warned about; the fourth gets
// true.
bool lumo_store_drops_quietly(lumo_structp ctx, lumo_infop info, lumo_stored_kind kind) {
    if (info == nullptr) return true;
    const lumo_read_state &read = *ctx->state->read;
    const unsigned k = static_cast<unsigned>(kind);
    return read.stored[k] >= read.user_chunk_count_max && (read.stored_full & (1u << k));
}

void lumo_store_text(lumo_structp ctx, lumo_infop info, const lumo_text &entry) {
    if (count_stored(ctx, info, lumo_stored_kind::text)) lumo_set_text(ctx, info, &entry, 1);
}

// International text is text: one count for every kind of it.
void lumo_store_itxt(lumo_structp ctx, lumo_infop info, const lumo_itxt &entry) {
    if (count_stored(ctx, info, lumo_stored_kind::text)) lumo_set_itxt(ctx, info, &entry, 1);
}

void lumo_store_sPLT(lumo_structp ctx, lumo_infop info, const lumo_sPLT_t &palette) {
    if (count_stored(ctx, info, lumo_stored_kind::splt)) lumo_set_sPLT(ctx, info, &palette, 1);
}

void lumo_store_unknown(lumo_structp ctx, lumo_infop info, const lumo_unknown_chunk &chunk) {
    if (count_stored(ctx, info, lumo_stored_kind::unknown))
        lumo_set_unknown_chunks(ctx, info, &chunk, 1);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

// Both bounds are replaced together: a 0 lifts that bound, it does not keep the old one.
void lumo_set_user_limits(lumo_structp ctx, lumo_uint_32 width_max, lumo_uint_32 height_max) {
    LUMO_CHECK_LIVE(ctx);
    ctx->state->read->user_width_max = effective(width_max);
    ctx->state->read->user_height_max = effective(height_max);
}

lumo_uint_32 lumo_get_user_width_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_width_max;
}

lumo_uint_32 lumo_get_user_height_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_height_max;
}

void lumo_set_chunk_malloc_max(lumo_structp ctx, lumo_uint_32 bytes) {
    LUMO_CHECK_LIVE(ctx);
    ctx->state->read->user_chunk_malloc_max = effective(bytes);
}

lumo_uint_32 lumo_get_chunk_malloc_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_chunk_malloc_max;
}

// The running total is not reset, so bytes already counted are charged against the new bound.
void lumo_set_decompressed_chunk_max(lumo_structp ctx, lumo_uint_32 bytes) {
    LUMO_CHECK_LIVE(ctx);
    ctx->state->read->user_decompressed_max = effective(bytes);
}

lumo_uint_32 lumo_get_decompressed_chunk_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_decompressed_max;
}

// The limit holds for each kind separately: 10 allows 10 texts, international ones included, plus
// 10 sPLT and 10 unknown chunks.
void lumo_set_chunk_count_max(lumo_structp ctx, lumo_uint_32 count) {
    LUMO_CHECK_LIVE(ctx);
    ctx->state->read->user_chunk_count_max = effective(count);
}

lumo_uint_32 lumo_get_chunk_count_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_chunk_count_max;
}

void lumo_set_animation_limits(lumo_structp ctx, lumo_uint_32 frames_max,
                               unsigned long long pixels_max) {
    LUMO_CHECK_LIVE(ctx);
    // These two skip effective(), so 0 becomes the largest value of each type and counts above the
    // PNG chunk limit are kept as given.
    ctx->state->read->user_frames_max = frames_max == 0 ? 0xffffffffu : frames_max;
    ctx->state->read->user_pixels_max = pixels_max == 0 ? ~0ull : pixels_max;
}

lumo_uint_32 lumo_get_animation_frames_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_frames_max;
}

unsigned long long lumo_get_animation_pixels_max(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return ctx->state->read->user_pixels_max;
}

}  // extern "C"
