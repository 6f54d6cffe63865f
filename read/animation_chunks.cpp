// animation_chunks.cpp -- acTL, fcTL and fdAT as the chunk table meets them, and the animation
// record
//
// Before the image data these chunks decide whether the file is an
// animation at all: acTL declares it, an fcTL makes the default image its
// first frame, and anything out of order refuses it.  After the image data
// they are frames, which only a caller who asks for frames reads
// (animation_frames.cpp, the push reader); for anyone else they go to the
// unknown-chunk handling, as they did before the library knew them.
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "read/animation.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// Keeps the animation record of a read and moves it from declaration to frames. Before the image
// data, the chunk handlers either fill the record or refuse it, and a refusal stays silent until
// lumo_animation_usable reports it; a fault met while frames are being served goes through
// lumo_end_animation, which warns at once. A later frame passes lumo_accept_frame_control,
// lumo_accept_first_fdat and lumo_admit_frame before lumo_begin_frame_rows makes it the current
// image. All of them share next_sequence, which fcTL and fdAT chunks advance together.
bool image_data_begun(lumo_structp ctx) { return (ctx->mode & LUMO_MODE_IDAT_BEGUN) != 0; }

// Refusal before the image data: recorded, said only to a caller who asks.
void refuse(lumo_animation_read &anim, const char *fault) {
    // The first fault is kept, so the caller hears the cause and not the faults that follow from
    // it.
    if (anim.refused) return;
    anim.refused = 1;
    anim.fault = fault;
}

}  // namespace

// A zeroed record means nothing declared, no frame started and sequence number 0 expected. The
// reference holds until lumo_release_animation.
lumo_animation_read &lumo_animation_of(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    if (rd.animation == nullptr)
        rd.animation =
            static_cast<lumo_animation_read *>(lumo_calloc(ctx, sizeof(lumo_animation_read)));
    return *rd.animation;
}

void lumo_release_animation(lumo_structp ctx) {
    lumo_animation_read *anim = ctx->state->read->animation;
    if (anim == nullptr) return;
    lumo_release(ctx, anim->canvas);
    lumo_release(ctx, anim->canvas_out);
    lumo_release(ctx, anim->saved);
    lumo_release(ctx, anim->frame_rows);
    lumo_release(ctx, anim->frame_row_pointers);
    // The record goes last, because the pointers to the other blocks lie inside it.
    lumo_release(ctx, ctx->state->read->animation);
}

bool lumo_animation_usable(lumo_structp ctx) {
    lumo_animation_read *anim = ctx->state->read->animation;
    if (anim == nullptr) return false;
    if (anim->fault != nullptr) {
        lumo_warning(ctx, anim->fault);
        anim->fault = nullptr;
    }
    // The fault is cleared once told, but refused stays set, so later calls return false without a
    // second warning.
    return anim->declared && !anim->refused;
}

// Leaves declared, refused and the frame counts alone, so lumo_animation_usable can still return
// true afterwards. With current cleared, lumo_get_next_frame_fcTL returns 0 and
// lumo_push_frame_over does not call the end callback.
void lumo_end_animation(lumo_structp ctx, const char *message) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    anim.over = 1;
    anim.current = 0;
    anim.pending = 0;
    lumo_warning(ctx, message);
}

bool lumo_accept_frame_control(lumo_structp ctx, const lumo_byte *bytes) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    if (lumo_get_uint_32(bytes) != anim.next_sequence) {
        lumo_end_animation(ctx, msg::animation_sequence_out_of_order);
        return false;
    }
    const lumo_frame_control frame = lumo_parse_frame_control(bytes + lumo_sequence_length);
    const char *fault = lumo_frame_fault(frame, anim.canvas_width, anim.canvas_height, false);
    if (fault != nullptr) {
        lumo_end_animation(ctx, fault);
        return false;
    }
    // Stored only after every check has passed, so a refused fcTL does not overwrite the earlier
    // frame's values.
    anim.frame = frame;
    anim.pending = 1;
    // One count serves both chunk types: if the default image's fcTL carried 0, the next fcTL
    // carries 1, its first fdAT 2, and a second fdAT 3.
    ++anim.next_sequence;
    return true;
}

// Leaves pending set; lumo_begin_frame_rows clears it once the frame is also admitted.
bool lumo_accept_first_fdat(lumo_structp ctx, lumo_uint_32 sequence) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    if (sequence != anim.next_sequence) {
        lumo_end_animation(ctx, msg::animation_sequence_out_of_order);
        return false;
    }
    ++anim.next_sequence;
    return true;
}

void lumo_handle_acTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    // Before the header, or after the image data has begun, the chunk means
    // nothing to the animation (none was declared in time).
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE) || image_data_begun(ctx)) {
        lumo_handle_unknown(ctx, info, length);
        return;
    }
    lumo_animation_read &anim = lumo_animation_of(ctx);
    // Zeroed so that the frame count below reads as 0, and is refused, if nothing was copied in.
    lumo_byte bytes[lumo_acTL_length] = {};
    const bool read = lumo_take_unknown(ctx, info, length, bytes, lumo_acTL_length);
    const lumo_uint_32 frames = lumo_get_uint_32(bytes);
    // A second acTL refuses the animation even when it is well formed; the first one's values stay
    // in the record.
    if (anim.declared) {
        refuse(anim, msg::duplicate_actl_chunk);
    } else if (!read || length != lumo_acTL_length || frames == 0 ||
               frames > lumo_max_chunk_length) {
        refuse(anim, msg::invalid_actl_chunk);
    } else {
        anim.declared = 1;
        anim.num_frames = frames;
        anim.num_plays = lumo_get_uint_32(bytes + 4);
        // The canvas size is copied because lumo_begin_frame_rows later overwrites the context's
        // width and height with those of each frame.
        anim.canvas_width = ctx->width;
        anim.canvas_height = ctx->height;
    }
}

void lumo_handle_fcTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) {
        lumo_handle_unknown(ctx, info, length);
        return;
    }
    if (image_data_begun(ctx)) {
        // A frame nobody reads; one past the declared count is said to a
        // caller who reads frames.
        lumo_animation_read *anim = ctx->state->read->animation;
        // The started flag limits this warning to callers who read frames, and after_last_warned
        // limits it to one per read.
        if (anim != nullptr && anim->started && !anim->after_last_warned &&
            anim->frames_started >= anim->num_frames) {
            anim->after_last_warned = 1;
            lumo_warning(ctx, msg::animation_fctl_after_last_frame);
        }
        lumo_handle_unknown(ctx, info, length);
        return;
    }
    lumo_animation_read &anim = lumo_animation_of(ctx);
    lumo_byte bytes[lumo_fcTL_length] = {};
    const bool read = lumo_take_unknown(ctx, info, length, bytes, lumo_fcTL_length);
    // The chunk has already been taken from the stream, so the refusals from here on only need to
    // mark the record.
    if (!anim.declared) {
        refuse(anim, msg::fctl_without_actl);
        return;
    }
    // A set default_frame means an earlier fcTL already described the default image; a second one
    // before the image data is refused.
    if (!read || length != lumo_fcTL_length || anim.default_frame) {
        refuse(anim, msg::invalid_fctl_chunk);
        return;
    }
    if (lumo_get_uint_32(bytes) != 0) {
        refuse(anim, msg::animation_sequence_out_of_order);
        return;
    }
    const lumo_frame_control frame = lumo_parse_frame_control(bytes + lumo_sequence_length);
    const char *fault = lumo_frame_fault(frame, anim.canvas_width, anim.canvas_height, true);
    if (fault != nullptr) {
        refuse(anim, fault);
        return;
    }
    // Unlike lumo_accept_frame_control, this leaves pending at 0, since the default image's data
    // comes from IDAT and no fdAT is awaited. Sequence number 0 is now used, so 1 is next.
    anim.frame = frame;
    anim.default_frame = 1;
    anim.next_sequence = 1;
}

void lumo_handle_fdAT(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    // The record is made here if need be, so the refusal also holds against an acTL that comes
    // later: that one sets declared, but refused remains.
    if ((ctx->mode & LUMO_MODE_IHDR_DONE) && !image_data_begun(ctx))
        refuse(lumo_animation_of(ctx), msg::fdat_before_idat);
    lumo_handle_unknown(ctx, info, length);
}

// Has a side effect: in a frame it consumes the sequence number and takes it off idat_remaining,
// so it must run just once per chunk header, with idat_remaining already set to the chunk's
// length. A length of 104 leaves 100 bytes of image data.
bool lumo_image_data_chunk(lumo_structp ctx) {
    const lumo_animation_read *anim = ctx->state->read->animation;
    if (anim == nullptr || !anim->in_fdat) return lumo_chunk_name_is(ctx->chunk_name, lumo_IDAT);
    if (!lumo_chunk_name_is(ctx->chunk_name, lumo_fdAT_name)) return false;
    // Inside a frame's data, a chunk out of sequence is damage to the frame.
    if (ctx->idat_remaining < lumo_sequence_length) lumo_error(ctx, msg::fdat_too_short);
    lumo_byte sequence[lumo_sequence_length];
    lumo_crc_read(ctx, sequence, lumo_sequence_length);
    ctx->idat_remaining -= lumo_sequence_length;
    if (lumo_get_uint_32(sequence) != anim->next_sequence)
        lumo_error(ctx, msg::fdat_out_of_sequence);
    ++ctx->state->read->animation->next_sequence;
    return true;
}

bool lumo_admit_frame(lumo_structp ctx) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    const lumo_read_state &rd = *ctx->state->read;
    // frames_started counts the frames before this one, so a limit of 3 admits frames 0, 1 and 2
    // and stops the fourth.
    if (anim.frames_started >= rd.user_frames_max) {
        lumo_end_animation(ctx, msg::animation_frame_limit_reached);
        return false;
    }
    // Widened before multiplying, because 70000 by 70000 already exceeds 32 bits.
    const unsigned long long canvas =
        static_cast<unsigned long long>(anim.canvas_width) * anim.canvas_height;
    // The first test keeps the subtraction from wrapping. With an allowance of 1000 and a canvas
    // of 400, two frames pass, and the third fails because 800 is more than 600.
    if (canvas > rd.user_pixels_max || anim.pixels > rd.user_pixels_max - canvas) {
        lumo_end_animation(ctx, msg::animation_pixel_allowance_reached);
        return false;
    }
    // Each frame is charged the whole canvas, however small its own region is.
    anim.pixels += canvas;
    return true;
}

void lumo_begin_frame_rows(lumo_structp ctx) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    anim.pending = 0;
    anim.current = 1;
    anim.in_fdat = 1;
    // Callbacks and lumo_get_current_frame take the frame's number as this count less one.
    ++anim.frames_started;
    // The row size below follows from this width, rounded up to whole bytes: 10 pixels of 1 bit
    // take 2 bytes.
    ctx->width = anim.frame.width;
    ctx->height = anim.frame.height;
    // Within the canvas's row, which the header check proved fits.
    ctx->rowbytes = static_cast<lumo_uint_32>(
        (static_cast<unsigned long long>(ctx->pixel_depth) * anim.frame.width + 7) / 8);
    // The previous image left this flag set at its stream's end; if it stayed, lumo_push_idat_data
    // would treat the new frame's bytes as surplus data.
    ctx->flags &= ~LUMO_FLAG_ZSTREAM_ENDED;
    ctx->zstream.msg = nullptr;
    ctx->state->read->end_damage = nullptr;
    // Comes last because the rewind depends on the frame size set above.
    lumo_read_rewind_rows(ctx);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

lumo_uint_32 lumo_get_acTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 *num_frames,
                           lumo_uint_32 *num_plays) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (info == nullptr || lumo_handle_kind(ctx) != lumo_handle_read) return 0;
    // May give the recorded fault as a warning, and ensures that the record exists before it is
    // read below.
    if (!lumo_animation_usable(ctx)) return 0;
    if (num_frames != nullptr) *num_frames = ctx->state->read->animation->num_frames;
    if (num_plays != nullptr) *num_plays = ctx->state->read->animation->num_plays;
    return 1;
}

int lumo_get_first_frame_is_hidden(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (info == nullptr || lumo_handle_kind(ctx) != lumo_handle_read) return 0;
    const lumo_animation_read *anim = ctx->state->read->animation;
    // Reads the flags directly instead of calling lumo_animation_usable, so asking gives no
    // warning and leaves the fault to be told later. A file without a usable animation also yields
    // 0.
    return anim != nullptr && anim->declared && !anim->refused && !anim->default_frame;
}

lumo_uint_32 lumo_get_next_frame_fcTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 *width,
                                      lumo_uint_32 *height, lumo_uint_32 *x_offset,
                                      lumo_uint_32 *y_offset, lumo_uint_16 *delay_num,
                                      lumo_uint_16 *delay_den, lumo_byte *dispose_op,
                                      lumo_byte *blend_op) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (info == nullptr || lumo_handle_kind(ctx) != lumo_handle_read) return 0;
    const lumo_animation_read *anim = ctx->state->read->animation;
    // Between frames, and after the animation has ended, the outputs are left untouched.
    if (anim == nullptr || !anim->current) return 0;
    const lumo_frame_control &f = anim->frame;
    if (width) *width = f.width;
    if (height) *height = f.height;
    if (x_offset) *x_offset = f.x_offset;
    if (y_offset) *y_offset = f.y_offset;
    if (delay_num) *delay_num = f.delay_num;
    // A zero denominator is reported as 100, so a delay of 5 over 0 reaches the caller as 5 over
    // 100.
    if (delay_den) *delay_den = f.delay_den == 0 ? 100 : f.delay_den;
    if (dispose_op) *dispose_op = f.dispose_op;
    if (blend_op) *blend_op = f.blend_op;
    return 1;
}

lumo_uint_32 lumo_get_current_frame(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (lumo_handle_kind(ctx) != lumo_handle_read) return 0;
    const lumo_animation_read *anim = ctx->state->read->animation;
    // Returns 0 both before the first frame and during frame 0; after a frame is over, its number
    // stays until the next one starts.
    return anim == nullptr || anim->frames_started == 0 ? 0 : anim->frames_started - 1;
}

}  // extern "C"
