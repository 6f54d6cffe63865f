// colour_decode.h -- decode a whole datastream with caller-chosen transformations, for tests
#pragma once

#include "support/guard.h"
#include "support/png_builder.h"

#include <functional>
#include <string>

namespace lumo_test {

// What a decode produced: the layout the record announced after
// lumo_read_update_info, the layout of the last row the pipeline delivered,
// the rows, and the messages.
struct Decoded {
    bool ok = false;  // no error anywhere
    Messages msg;
    lumo_uint_32 width = 0, height = 0;
    int color_type = 0, bit_depth = 0, channels = 0, pixel_depth = 0;
    lumo_uint_32 rowbytes = 0;
    lumo_row_info last_row{};  // the context's row_info after the last row
    lumo_color_16 info_background{};
    lumo_uint_16 palette_count = 0;
    Bytes palette;  // the record's palette after set-up, 3 bytes per entry
    Bytes pixels;   // height rows of rowbytes bytes
};

// Runs read_info, then `setup` (requests on the context), library
// de-interlacing, update_info, read_image and read_end.
using Setup = std::function<void(lumo_structp, lumo_infop)>;
Decoded decode_png(const Bytes &png, const Setup &setup);

}  // namespace lumo_test
