// animation.h -- the lumo tool's animations: composed canvases out, frames in
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "codec.h"
#include "input.h"

namespace lumo_tool {

// Every canvas a viewer shows, in order, handed to `each` as an RGBA raster
// (8 or 16 bits per sample) with its delay in seconds; a still image gives
// one canvas.  `each` returns false to stop (its reason in *report).
// False with report->error when the file could not be read whole.
using CanvasSink = std::function<bool(const Raster &canvas, double delay, std::string *error)>;
bool compose_canvases(Source &in, int depth, const CanvasSink &each, Report *report);

// True when the file -- a regular one: standard input, a pipe or a FIFO
// cannot be read twice -- holds a usable animation: its header chunks are
// read to tell.
bool is_animation(const std::string &file);

struct AnimationFrame {
    Raster raster;  // RGBA at the animation's depth
    lumo_uint_32 x = 0, y = 0;
    lumo_uint_16 delay_num = 1, delay_den = 10;
};

// Writes an animation whose first frame is the canvas (its size is the
// first raster's), every frame RGBA of one depth, played `plays` times (0:
// forever).  Frames are drawn with dispose none and blend source.
bool encode_animation(const std::vector<AnimationFrame> &frames, lumo_uint_32 plays,
                      const EncodeOptions &opts, Bytes *out, Report *report);

struct DecodeArgs;
struct EncodeArgs;
// `lumo decode --frames`: every composed canvas as a numbered PAM file
// (OUT.pam becomes OUT-0000.pam, OUT-0001.pam, ...).
int decode_frames(const DecodeArgs &args);
// `lumo encode` with more than one input: an animation of them.
int encode_frames(const EncodeArgs &args);

}  // namespace lumo_tool
