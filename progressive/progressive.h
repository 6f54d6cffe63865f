// progressive.h -- private declarations of the push-mode reader
#pragma once

#include "lumo.h"

namespace lumo::detail {

// The push reader's state is documented members of the context (the save
// buffer and the text being gathered); this releases the buffers among
// them that a failed or unfinished push may leave (push_state.cpp).
void lumo_release_push_state(lumo_structp ctx);

void lumo_push_take(lumo_structp ctx, lumo_bytep destination, lumo_uint_32 length);
void lumo_push_idat_data(lumo_structp ctx, const lumo_byte *bytes, lumo_uint_32 count);

// ---- shared between the driver and the chunk gatherers (push_driver.cpp) ---
// Moves every byte not yet consumed (saved and pushed) into the save buffer
// and ends the current call's processing: the unit at hand is incomplete.
void lumo_push_save_for_later(lumo_structp ctx);
// Hands out the next run of at most `limit` bytes straight from where they
// lie (saved bytes first) and marks them consumed; 0 when nothing is at hand.
lumo_uint_32 lumo_push_next_run(lumo_structp ctx, lumo_uint_32 limit, const lumo_byte **run);

// ---- text and unknown chunks (push_chunks.cpp) -----------------------------
// Dispatches a held tEXt or zTXt header: checks its place and prepares the
// gathering block.
void lumo_push_start_text(lumo_structp ctx, lumo_uint_32 state);
// The work of the tEXt and zTXt states.
void lumo_push_gather_text(lumo_structp ctx, lumo_infop info);
// Dispatches a held header of a type no decoder knows.  Returns false when
// it has to wait for more bytes (the header stays held).
bool lumo_push_unknown(lumo_structp ctx, lumo_infop info);
// Skips n bytes of chunk data and then checks the CRC (the skip state).
void lumo_push_skip(lumo_structp ctx, lumo_uint_32 n);

// ---- animation frames (push_frames.cpp) ------------------------------------
// At the first IDAT, after the info callback: whether frames are delivered
// (frame callbacks set, a usable animation, rows prepared), and frame 0's
// start when the default image is that frame.
void lumo_push_begin_animation(lumo_structp ctx);
// What the chunk state does with a held header of an animation chunk after
// the image data, when frames are delivered.
enum class lumo_push_frame_step : lumo_byte {
    not_a_frame_chunk,  // the usual dispatch takes it
    done,               // handled: the header is released
    frame_data,         // a frame's first fdAT: the image-data state takes the held header on
    wait,               // more bytes are needed first (the header stays held)
};
lumo_push_frame_step lumo_push_frame_chunk(lumo_structp ctx, lumo_infop info);
// The next chunk header of the image-data state: needs more bytes at hand
// when it may be an fdAT whose sequence number must come with it.
lumo_uint_32 lumo_push_header_room(lumo_structp ctx);
// The current image's data is complete: the end of its frame, if it is one.
void lumo_push_frame_over(lumo_structp ctx);

}  // namespace lumo::detail
