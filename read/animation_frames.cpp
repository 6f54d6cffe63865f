// animation_frames.cpp -- the sequential reader's walk from frame to frame: lumo_read_frame_head
//
// Between frames the reader stands where lumo_read_end would start: inside
// the last image-data chunk (its CRC not yet read) or at a chunk header the
// row reader already took.  lumo_read_frame_head walks on through the
// chunks between frames, handling each as lumo_read_end would, until the
// next frame's fcTL and first fdAT; wherever it stops -- a frame, a fault
// that ends the animation, IEND -- it leaves the reader in that same kind
// of place, so lumo_read_end and the row calls carry on from there.
#include "core/core.h"
#include "core/messages.h"
#include "read/animation.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// Rows of the current image the caller has not read are read and dropped:
// its data must be passed, and checked, before the next frame's.
void finish_current_image(lumo_structp ctx) {
    if (!(ctx->flags & LUMO_FLAG_ROW_INIT_DONE)) lumo_read_start_row(ctx);
    while (!lumo_image_complete(ctx)) lumo_read_row(ctx, nullptr, nullptr);
}

// The chunk whose header was just read is left for lumo_read_end.
void hold_header(lumo_structp ctx, lumo_uint_32 length) {
    ctx->state->read->header_held = 1;
    ctx->state->read->held_length = length;
}

bool is(lumo_structp ctx, const lumo_byte *type) {
    return lumo_chunk_name_is(ctx->chunk_name, type);
}

// Walks to the next frame's first fdAT.  True with the reader inside it,
// its sequence number taken; false with the reader inside a chunk whose
// CRC is still to read, or at a held header.
bool walk_to_next_frame(lumo_structp ctx, lumo_infop info) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    // Inside the last data chunk: the rest of it, and its CRC.
    if (!ctx->state->read->header_held) lumo_crc_finish(ctx, ctx->idat_remaining);
    ctx->idat_remaining = 0;
    for (;;) {
        const lumo_uint_32 length = lumo_read_next_chunk_header(ctx);
        if (is(ctx, lumo_fcTL_name)) {
            if (anim.pending) {
                lumo_end_animation(ctx, msg::animation_frame_without_data);
                hold_header(ctx, length);
                return false;
            }
            if (length != lumo_fcTL_length) {
                lumo_end_animation(ctx, msg::invalid_fctl_chunk);
                hold_header(ctx, length);
                return false;
            }
            lumo_byte bytes[lumo_fcTL_length];
            lumo_crc_read(ctx, bytes, lumo_fcTL_length);
            // Refused, the chunk is left open (its CRC unread) for lumo_read_end.
            if (!lumo_accept_frame_control(ctx, bytes)) return false;
            // A CRC the policy only warns about leaves the values as read.
            lumo_crc_finish(ctx, 0);
        } else if (is(ctx, lumo_fdAT_name) && length >= lumo_sequence_length) {
            lumo_byte sequence[lumo_sequence_length];
            lumo_crc_read(ctx, sequence, lumo_sequence_length);
            ctx->idat_remaining = length - lumo_sequence_length;
            if (!anim.pending) {
                // Data of the frame before, after its stream's end.
                if (lumo_get_uint_32(sequence) != anim.next_sequence) {
                    lumo_end_animation(ctx, msg::animation_sequence_out_of_order);
                    return false;
                }
                ++anim.next_sequence;
                lumo_late_idat(ctx, ctx->idat_remaining);
                lumo_crc_finish(ctx, ctx->idat_remaining);
                ctx->idat_remaining = 0;
                continue;
            }
            if (!lumo_accept_first_fdat(ctx, lumo_get_uint_32(sequence))) return false;
            if (!lumo_admit_frame(ctx)) return false;
            return true;
        } else if (is(ctx, lumo_IEND)) {
            if (anim.pending || anim.frames_started < anim.num_frames)
                lumo_end_animation(ctx, anim.pending ? msg::animation_frame_without_data
                                                     : msg::animation_fewer_frames_than_actl);
            anim.over = 1;
            hold_header(ctx, length);
            return false;
        } else if (is(ctx, lumo_fdAT_name)) {
            lumo_error(ctx, msg::fdat_too_short);
        } else {
            lumo_read_chunk_after_image(ctx, info, length);
        }
    }
}

}  // namespace

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" int lumo_read_frame_head(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_READ(ctx, 0);
    if (info == nullptr || !(ctx->mode & LUMO_MODE_IDAT_BEGUN)) return 0;
    if (!lumo_animation_usable(ctx)) return 0;
    lumo_animation_read &anim = *ctx->state->read->animation;
    if (anim.over) return 0;
    const bool first = !anim.started;
    anim.started = 1;
    // The default image as frame 0, no row of it read yet.
    const bool unread = !(ctx->flags & LUMO_FLAG_ROW_INIT_DONE) ||
                        (ctx->row_number == 0 && ctx->pass == 0 && !lumo_image_complete(ctx));
    if (first && anim.default_frame && unread) {
        if (!lumo_admit_frame(ctx)) return 0;
        anim.current = 1;
        anim.frames_started = 1;
        return 1;
    }
    anim.current = 0;
    finish_current_image(ctx);
    // A first frame whose rows the caller read as the default image.
    if (first && anim.default_frame) anim.frames_started = 1;
    if (anim.frames_started >= anim.num_frames) {
        anim.over = 1;
        return 0;
    }
    if (!walk_to_next_frame(ctx, info)) return 0;
    lumo_begin_frame_rows(ctx);
    return 1;
}
