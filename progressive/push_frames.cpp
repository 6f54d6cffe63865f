// push_frames.cpp -- push-mode animation: frames delivered between start and end callbacks
//
// The push reader meets each frame's fcTL and first fdAT in its chunk
// state.  An fcTL is decoded whole, by the same acceptance rules as the
// sequential reader's; a frame's first fdAT, once its sequence number is at
// hand, rewinds the row engine to the frame and hands the chunk to the
// image-data state, which then takes the frame's data exactly as IDAT (the
// sequence numbers of its later fdAT chunks are read with their headers).
// When the image-data state meets a header that is not the current image's
// data, the frame is over.
#include "core/core.h"
#include "core/messages.h"
#include "progressive/progressive.h"
#include "read/animation.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

constexpr lumo_uint_32 header_size = 8;
constexpr lumo_uint_32 crc_size = 4;

lumo_animation_read *delivering(lumo_structp ctx) {
    lumo_animation_read *anim = ctx->state->read->animation;
    return anim != nullptr && anim->started && !anim->over ? anim : nullptr;
}

void start_frame(lumo_structp ctx, lumo_animation_read &anim) {
    if (anim.frame_start_fn) anim.frame_start_fn(ctx, anim.frames_started - 1);
}

bool is(lumo_structp ctx, const lumo_byte *type) {
    return lumo_chunk_name_is(ctx->chunk_name, type);
}

lumo_push_frame_step frame_control(lumo_structp ctx, lumo_animation_read &anim) {
    if (anim.pending) {
        lumo_end_animation(ctx, msg::animation_frame_without_data);
        lumo_push_skip(ctx, ctx->push_length);
        return lumo_push_frame_step::done;
    }
    if (anim.frames_started >= anim.num_frames) {
        anim.over = 1;
        return lumo_push_frame_step::not_a_frame_chunk;
    }
    if (ctx->push_length != lumo_fcTL_length) {
        lumo_end_animation(ctx, msg::invalid_fctl_chunk);
        lumo_push_skip(ctx, ctx->push_length);
        return lumo_push_frame_step::done;
    }
    if (ctx->push_available < lumo_fcTL_length + crc_size) return lumo_push_frame_step::wait;
    lumo_byte bytes[lumo_fcTL_length];
    lumo_crc_read(ctx, bytes, lumo_fcTL_length);
    lumo_crc_finish(ctx, 0);
    lumo_accept_frame_control(ctx, bytes);
    return lumo_push_frame_step::done;
}

lumo_push_frame_step frame_data(lumo_structp ctx, lumo_animation_read &anim) {
    if (ctx->push_length < lumo_sequence_length) lumo_error(ctx, msg::fdat_too_short);
    if (ctx->push_available < lumo_sequence_length) return lumo_push_frame_step::wait;
    lumo_byte sequence[lumo_sequence_length];
    lumo_crc_read(ctx, sequence, lumo_sequence_length);
    const lumo_uint_32 rest = ctx->push_length - lumo_sequence_length;
    if (!anim.pending) {
        // Data of the frame before, after its stream's end.
        if (lumo_get_uint_32(sequence) != anim.next_sequence) {
            lumo_end_animation(ctx, msg::animation_sequence_out_of_order);
        } else {
            ++anim.next_sequence;
            lumo_late_idat(ctx, rest);
        }
        lumo_push_skip(ctx, rest);
        return lumo_push_frame_step::done;
    }
    if (!lumo_accept_first_fdat(ctx, lumo_get_uint_32(sequence)) || !lumo_admit_frame(ctx)) {
        lumo_push_skip(ctx, rest);
        return lumo_push_frame_step::done;
    }
    lumo_begin_frame_rows(ctx);
    ctx->idat_remaining = rest;
    ctx->process_mode = LUMO_PUSH_IDAT;
    start_frame(ctx, anim);
    return lumo_push_frame_step::frame_data;
}

}  // namespace

void lumo_push_begin_animation(lumo_structp ctx) {
    lumo_animation_read *anim = ctx->state->read->animation;
    if (anim == nullptr || (anim->frame_start_fn == nullptr && anim->frame_end_fn == nullptr))
        return;
    // Without prepared rows no frame could be delivered.
    if (!lumo_animation_usable(ctx) || ctx->row_buf == nullptr) return;
    anim->started = 1;
    if (!anim->default_frame) return;
    if (!lumo_admit_frame(ctx)) return;
    anim->current = 1;
    anim->frames_started = 1;
    start_frame(ctx, *anim);
}

lumo_push_frame_step lumo_push_frame_chunk(lumo_structp ctx, lumo_infop) {
    lumo_animation_read *anim = delivering(ctx);
    if (anim == nullptr || !(ctx->mode & LUMO_MODE_IDAT_BEGUN))
        return lumo_push_frame_step::not_a_frame_chunk;
    if (is(ctx, lumo_fcTL_name)) return frame_control(ctx, *anim);
    if (is(ctx, lumo_fdAT_name)) return frame_data(ctx, *anim);
    if (is(ctx, lumo_IEND) && (anim->pending || anim->frames_started < anim->num_frames)) {
        lumo_end_animation(ctx, anim->pending ? msg::animation_frame_without_data
                                              : msg::animation_fewer_frames_than_actl);
    }
    return lumo_push_frame_step::not_a_frame_chunk;
}

lumo_uint_32 lumo_push_header_room(lumo_structp ctx) {
    const lumo_animation_read *anim = ctx->state->read->animation;
    return anim != nullptr && anim->in_fdat ? header_size + lumo_sequence_length : header_size;
}

void lumo_push_frame_over(lumo_structp ctx) {
    lumo_animation_read *anim = ctx->state->read->animation;
    if (anim == nullptr || !anim->current) return;
    anim->current = 0;
    if (anim->frame_end_fn) anim->frame_end_fn(ctx, anim->frames_started - 1);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" void lumo_set_progressive_frame_fn(lumo_structp ctx,
                                              lumo_progressive_frame_fn frame_start,
                                              lumo_progressive_frame_fn frame_end) {
    LUMO_CHECK_READ(ctx);
    lumo_animation_read &anim = lumo_animation_of(ctx);
    anim.frame_start_fn = frame_start;
    anim.frame_end_fn = frame_end;
}
