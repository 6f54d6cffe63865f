// animation.cpp -- writing an animation: acTL, each frame's fcTL, and frame data as fdAT
//
// The caller declares the animation before the header is written; acTL
// follows IHDR.  Each frame head writes an fcTL and turns the row writer to
// a new image of the frame's size: the rows, filters and deflate stream are
// the image's own machinery, set up again per frame, and the data reaches
// lumo_write_IDAT as for any image, which writes it as fdAT once the
// default image is behind.  Sequence numbers are the writer's to give, so
// they cannot be wrong.
#include "core/animation.h"

#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

namespace lumo::detail {

namespace {

lumo_animation_write *animation(lumo_structp ctx) { return ctx->state->write->animation; }

bool image_done(lumo_structp ctx) { return lumo_write_image_complete(ctx); }

void start_frame_image(lumo_structp ctx, const lumo_frame_control &frame) {
    // The row writer's buffers are made at an image's first row, for its
    // width; released, the frame's first row makes its own.
    lumo_release_row_buffers(ctx);
    ctx->width = frame.width;
    ctx->height = frame.height;
    // Within the canvas's row, which the header check proved fits.
    ctx->rowbytes = static_cast<lumo_uint_32>(
        (static_cast<unsigned long long>(ctx->pixel_depth) * frame.width + 7) / 8);
    ctx->row_number = 0;
    ctx->pass = 0;
    ctx->rows_since_flush = 0;
}

}  // namespace

void lumo_write_acTL(lumo_structp ctx) {
    const lumo_animation_write *anim = animation(ctx);
    if (anim == nullptr) return;
    lumo_byte data[lumo_acTL_length];
    lumo_put_uint_32(data, anim->num_frames);
    lumo_put_uint_32(data + 4, anim->num_plays);
    lumo_write_chunk(ctx, lumo_acTL_name, data, lumo_acTL_length);
}

bool lumo_write_frame_data(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length) {
    lumo_animation_write *anim = animation(ctx);
    if (anim == nullptr || !anim->in_fdat) return false;
    lumo_byte sequence[lumo_sequence_length];
    lumo_put_uint_32(sequence, anim->sequence++);
    // zbuf_size is far below 2^31 - 4, so the fdAT length fits.
    lumo_write_chunk_start(ctx, lumo_fdAT_name, length + lumo_sequence_length);
    lumo_write_chunk_data(ctx, sequence, lumo_sequence_length);
    lumo_write_chunk_data(ctx, data, length);
    lumo_write_chunk_end(ctx);
    return true;
}

void lumo_check_animation_written(lumo_structp ctx) {
    const lumo_animation_write *anim = animation(ctx);
    if (anim == nullptr) return;
    if (anim->frames_written < anim->num_frames) lumo_error(ctx, msg::too_few_frames_written);
    if (!image_done(ctx)) lumo_error(ctx, msg::frame_rows_missing);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_set_acTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 num_frames,
                   lumo_uint_32 num_plays, int first_frame_hidden) {
    LUMO_CHECK_WRITE(ctx);
    if (info == nullptr) return;
    if (ctx->mode & LUMO_MODE_IHDR_DONE) lumo_error(ctx, msg::actl_set_after_the_header);
    if (num_frames == 0 || num_frames > lumo_max_chunk_length)
        lumo_error(ctx, msg::invalid_animation_declaration);
    lumo_write_state &wr = *ctx->state->write;
    if (wr.animation == nullptr)
        wr.animation =
            static_cast<lumo_animation_write *>(lumo_calloc(ctx, sizeof(lumo_animation_write)));
    *wr.animation = lumo_animation_write{};
    wr.animation->num_frames = num_frames;
    wr.animation->num_plays = num_plays;
    wr.animation->hidden = first_frame_hidden != 0;
}

void lumo_write_frame_head(lumo_structp ctx, lumo_infop info, lumo_uint_32 width,
                           lumo_uint_32 height, lumo_uint_32 x_offset, lumo_uint_32 y_offset,
                           lumo_uint_16 delay_num, lumo_uint_16 delay_den, lumo_byte dispose_op,
                           lumo_byte blend_op) {
    LUMO_CHECK_WRITE(ctx);
    if (info == nullptr) return;
    lumo_animation_write *anim = animation(ctx);
    if (anim == nullptr) lumo_error(ctx, msg::frame_head_without_animation);
    if (!(ctx->mode & LUMO_MODE_PRE_PLTE_WRITTEN))
        lumo_error(ctx, msg::frame_head_before_the_header);
    if (anim->frames_written >= anim->num_frames) lumo_error(ctx, msg::too_many_frames_written);
    // The image before this frame -- the hidden default image, or the
    // previous frame -- must be whole; the default image as frame 0 must
    // not have begun.
    const bool default_is_this = !anim->hidden && anim->frames_written == 0;
    if (default_is_this ? ctx->row_buf != nullptr : !image_done(ctx))
        lumo_error(ctx, msg::frame_rows_missing);
    const lumo_frame_control frame{width,     height,    x_offset,   y_offset,
                                   delay_num, delay_den, dispose_op, blend_op};
    const char *fault = lumo_frame_fault(frame, info->width, info->height, default_is_this);
    if (fault != nullptr) lumo_error(ctx, fault);

    lumo_byte data[lumo_fcTL_length];
    lumo_put_uint_32(data, anim->sequence++);
    lumo_put_frame_control(data + lumo_sequence_length, frame);
    lumo_write_chunk(ctx, lumo_fcTL_name, data, lumo_fcTL_length);
    ++anim->frames_written;
    if (default_is_this) return;
    anim->in_fdat = 1;
    start_frame_image(ctx, frame);
}

void lumo_write_frame_tail(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_WRITE(ctx);
    if (info == nullptr) return;
    if (!image_done(ctx)) lumo_error(ctx, msg::frame_rows_missing);
}

}  // extern "C"
