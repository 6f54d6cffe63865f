// animation.h -- private declarations of the animation reader and the composer
#pragma once

#include "core/animation.h"
#include "lumo.h"

namespace lumo::detail {

// The composer's canvas geometry (animation_compose.cpp).
struct lumo_canvas_layout {
    lumo_uint_32 width, height;
    unsigned depth;       // 8 or 16: the samples composed (the higher of the two below)
    unsigned out_depth;   // 8 or 16: the samples the caller asked for
    unsigned file_depth;  // 8 or 16: the rows the reader gives
    lumo_uint_32 pixel_bytes;
    lumo_uint_32 row_bytes;
};

// The animation as the reader has met it (ctx->state->read->animation),
// made by the first animation chunk or call and released with the read
// state.  A fault found before the caller asks is only recorded: a caller
// who never asks hears nothing of it.
struct lumo_animation_read {
    lumo_uint_32 num_frames, num_plays;  // the acTL's values
    lumo_byte declared;                  // a good acTL came before the image data
    lumo_byte refused;                   // no animation: the fault in `fault`
    lumo_byte default_frame;      // a good fcTL came before IDAT: the default image is frame 0
    lumo_byte started;            // the caller reads frames (lumo_read_frame_head, push callbacks)
    lumo_byte over;               // no further frame will be served
    lumo_byte current;            // `frame` holds the current frame's values
    lumo_byte pending;            // `frame` was read from an fcTL whose data has not begun
    lumo_byte in_fdat;            // the current image's data is fdAT
    lumo_byte after_last_warned;  // "fcTL after the last frame" was said
    const char *fault;            // warned once, at the first call that meets it
    lumo_uint_32 next_sequence;   // the sequence number the next fcTL or fdAT must carry
    lumo_uint_32 frames_started;  // frames made current so far
    lumo_frame_control frame;     // the current (or pending) frame
    unsigned long long pixels;    // counted against user_pixels_max
    lumo_uint_32 canvas_width, canvas_height;  // the header's size, kept across frames
    // The composer's blocks (animation_compose.cpp), released with the record.
    lumo_bytep canvas;      // the composed canvas
    lumo_bytep canvas_out;  // it rounded to 8 bits, when a 16-bit file is shown at 8
    lumo_bytep saved;       // the region a PREVIOUS frame restores
    lumo_bytep frame_rows;  // the frame's rows, as the row calls give them
    lumo_bytepp frame_row_pointers;
    // The composer between two canvases: the frame last shown, whose
    // dispose op is still to be applied.
    lumo_canvas_layout layout;
    lumo_frame_control shown;
    lumo_byte composing;  // lumo_compose_begin ran
    lumo_byte to_dispose; // `shown` awaits its dispose op
    lumo_byte still;      // a still image (or refused animation): one canvas
    lumo_byte still_drawn;
    lumo_byte finished;   // the file has been read to IEND
    // The push reader's frame callbacks (lumo_set_progressive_frame_fn).
    lumo_progressive_frame_fn frame_start_fn, frame_end_fn;
};

// The record, made (zeroed) on first use; raises "Out of Memory".
lumo_animation_read &lumo_animation_of(lumo_structp ctx);
// Releases the record and its blocks (read_state.cpp calls it).
void lumo_release_animation(lumo_structp ctx);
// Gives the recorded fault, if any, as a warning, once.  False when there
// is no usable animation.
bool lumo_animation_usable(lumo_structp ctx);
// Ends the animation with the warning `message`.
void lumo_end_animation(lumo_structp ctx, const char *message);
// The checks and counts a frame passes before it is served: the frame
// limit and the pixel allowance.  False (the animation ended) when it fails.
bool lumo_admit_frame(lumo_structp ctx);
// The frame in anim.frame becomes the current image: the row engine is
// rewound to its size, its data taken from fdAT chunks.
void lumo_begin_frame_rows(lumo_structp ctx);
// An fcTL's 26 bytes checked against the sequence and the canvas; false
// (with the animation ended) when the frame is refused, else the frame is
// pending.
bool lumo_accept_frame_control(lumo_structp ctx, const lumo_byte *bytes);
// The first fdAT of a pending frame carries `sequence`: false (the
// animation ended) when out of order.
bool lumo_accept_first_fdat(lumo_structp ctx, lumo_uint_32 sequence);

// Composition one canvas at a time (lumo_compose_animation is a loop over
// these).  begin reads the header and prepares the canvas at `depth`;
// each next composes the following frame and returns the canvas (valid
// until the next call), its frame number and delay, or null once the
// animation is over and the file has been read to IEND.
void lumo_compose_begin(lumo_structp ctx, lumo_infop info, int depth);
const lumo_byte *lumo_compose_next(lumo_structp ctx, lumo_infop info, lumo_uint_32 *number,
                                   lumo_uint_16 *delay_num, lumo_uint_16 *delay_den);

}  // namespace lumo::detail
