// animation.cpp -- the frame control record: its file layout and the rules every frame obeys
#include "core/animation.h"

#include <cstdint>

#include "core/core.h"
#include "core/messages.h"

namespace lumo::detail {

// Turns a frame control record from bytes into a struct and back, and tests its values against a
// canvas. The parse and put functions mirror each other's offsets and check nothing, so a bad
// value survives the trip until the fault function sees it. That one returns the first broken
// rule, or null.
const char *lumo_frame_fault(const lumo_frame_control &frame, lumo_uint_32 canvas_width,
                             lumo_uint_32 canvas_height, bool first) {
    // Must be tested by itself: a zero-width frame with x_offset equal to canvas_width would pass
    // the bounds test below.
    if (frame.width == 0 || frame.height == 0) return msg::animation_frame_is_empty;
    // In 64 bits: offsets near 2^32 must not wrap back inside the canvas.
    if (uint64_t(frame.x_offset) + frame.width > canvas_width ||
        uint64_t(frame.y_offset) + frame.height > canvas_height)
        return msg::animation_frame_outside_the_canvas;
    if (frame.dispose_op > LUMO_DISPOSE_OP_PREVIOUS) return msg::animation_unknown_dispose_op;
    if (frame.blend_op > LUMO_BLEND_OP_OVER) return msg::animation_unknown_blend_op;
    // The bounds already hold here, so a full-size frame can only have zero offsets.
    if (first && (frame.width != canvas_width || frame.height != canvas_height ||
                  frame.x_offset != 0 || frame.y_offset != 0))
        return msg::animation_default_frame_not_the_canvas;
    return nullptr;
}

// Big-endian fields; the caller must supply 22 readable bytes.
lumo_frame_control lumo_parse_frame_control(const lumo_byte *b) {
    // Filled by position, so this order must follow the struct's members.
    return {lumo_get_uint_32(b),
            lumo_get_uint_32(b + 4),
            lumo_get_uint_32(b + 8),
            lumo_get_uint_32(b + 12),
            lumo_get_uint_16(b + 16),
            lumo_get_uint_16(b + 18),
            b[20],
            b[21]};
}

void lumo_put_frame_control(lumo_bytep b, const lumo_frame_control &frame) {
    lumo_put_uint_32(b, frame.width);
    lumo_put_uint_32(b + 4, frame.height);
    lumo_put_uint_32(b + 8, frame.x_offset);
    lumo_put_uint_32(b + 12, frame.y_offset);
    lumo_put_uint_16(b + 16, frame.delay_num);
    lumo_put_uint_16(b + 18, frame.delay_den);
    b[20] = frame.dispose_op;
    b[21] = frame.blend_op;
}

}  // namespace lumo::detail
