// animation.h -- the animation chunks' names and the frame control record, shared by reader and
// writer
//
// One copy of the frame rules (a frame lies inside the canvas and is not
// empty; dispose and blend are known values): the reader uses it to decide
// whether an fcTL is good, the writer to refuse a frame before writing it.
#pragma once

#include "lumo.h"

namespace lumo::detail {

inline constexpr lumo_byte lumo_acTL_name[5] = {'a', 'c', 'T', 'L', 0};
inline constexpr lumo_byte lumo_fcTL_name[5] = {'f', 'c', 'T', 'L', 0};
inline constexpr lumo_byte lumo_fdAT_name[5] = {'f', 'd', 'A', 'T', 0};

inline constexpr lumo_uint_32 lumo_acTL_length = 8;
inline constexpr lumo_uint_32 lumo_fcTL_length = 26;
inline constexpr lumo_uint_32 lumo_sequence_length = 4;  // fdAT's sequence number

// An fcTL's values without its sequence number.
struct lumo_frame_control {
    lumo_uint_32 width, height, x_offset, y_offset;
    lumo_uint_16 delay_num, delay_den;
    lumo_byte dispose_op, blend_op;
};

// Null when the frame may stand on a canvas of canvas_width x canvas_height,
// else the name of the rule it breaks (a message of core/messages.h).
// `first` is the default image's frame, which must cover the canvas exactly.
const char *lumo_frame_fault(const lumo_frame_control &frame, lumo_uint_32 canvas_width,
                             lumo_uint_32 canvas_height, bool first);

// The 22 bytes after an fcTL's sequence number, in file order.
lumo_frame_control lumo_parse_frame_control(const lumo_byte *bytes);
void lumo_put_frame_control(lumo_bytep bytes, const lumo_frame_control &frame);

}  // namespace lumo::detail
