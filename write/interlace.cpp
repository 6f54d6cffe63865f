// interlace.cpp -- reduce a full row to the pixels of one Adam7 pass, in place
//
// Pass p keeps the columns start, start + inc, start + 2 inc, ... and moves
// them to the front of the row.  The output never overtakes the input:
// output pixel j comes from input pixel start + j * inc >= 2 j (inc >= 2 for
// every pass that drops pixels), so by the time an output byte is stored all
// input bytes at or before it have been read.
#include "core/adam7.h"
#include "core/core.h"
#include "write/write.h"

#include <cstring>

using namespace lumo::detail;

namespace {

// Pixels of `Depth` bits packed several to a byte.  With LowFirst the
// leftmost pixel of a byte is in its least significant bits (pack-swapped
// rows), otherwise in its most significant bits.
template <unsigned Depth, bool LowFirst>
void reduce_packed(lumo_bytep row, lumo_uint_32 width, lumo_uint_32 start, lumo_uint_32 inc) {
    constexpr unsigned per_byte = 8 / Depth;
    constexpr unsigned mask = (1u << Depth) - 1;
    auto shift_of = [](unsigned slot) {
        return LowFirst ? slot * Depth : 8 - Depth - slot * Depth;
    };
    lumo_bytep out = row;
    unsigned acc = 0, slot = 0;
    for (lumo_uint_32 x = start; x < width; x += inc) {
        const unsigned v = (row[x / per_byte] >> shift_of(x % per_byte)) & mask;
        acc |= v << shift_of(slot);
        if (++slot == per_byte) {
            *out++ = static_cast<lumo_byte>(acc);
            acc = 0;
            slot = 0;
        }
    }
    if (slot != 0) *out = static_cast<lumo_byte>(acc);
}

template <unsigned Bytes>
void reduce_whole(lumo_bytep row, lumo_uint_32 width, lumo_uint_32 start, lumo_uint_32 inc) {
    lumo_bytep out = row;
    for (lumo_uint_32 x = start; x < width; x += inc, out += Bytes) {
        const lumo_byte *src = row + size_t(x) * Bytes;
        if (src != out) std::memcpy(out, src, Bytes);
    }
}

void reduce_whole_any(lumo_bytep row, lumo_uint_32 width, lumo_uint_32 start, lumo_uint_32 inc,
                      unsigned bytes) {
    lumo_bytep out = row;
    for (lumo_uint_32 x = start; x < width; x += inc, out += bytes) {
        const lumo_byte *src = row + size_t(x) * bytes;
        if (src != out) std::memmove(out, src, bytes);
    }
}

template <bool LowFirst>
void write_interlace(lumo_row_info *row_info, lumo_bytep row, int pass) {
    if (pass < 0 || pass > 5) return;  // pass 6 keeps every pixel
    const lumo_uint_32 width = row_info->width;
    const lumo_uint_32 start = lumo_adam7[pass].x0, inc = lumo_adam7[pass].dx;
    switch (row_info->pixel_depth) {
        case 1: reduce_packed<1, LowFirst>(row, width, start, inc); break;
        case 2: reduce_packed<2, LowFirst>(row, width, start, inc); break;
        case 4: reduce_packed<4, LowFirst>(row, width, start, inc); break;
        case 8: reduce_whole<1>(row, width, start, inc); break;
        case 16: reduce_whole<2>(row, width, start, inc); break;
        case 24: reduce_whole<3>(row, width, start, inc); break;
        case 32: reduce_whole<4>(row, width, start, inc); break;
        case 48: reduce_whole<6>(row, width, start, inc); break;
        case 64: reduce_whole<8>(row, width, start, inc); break;
        default:
            // No PNG layout has other depths; a whole number of bytes is
            // still moved as such, anything else is left alone.
            if (row_info->pixel_depth % 8 != 0) return;
            reduce_whole_any(row, width, start, inc, row_info->pixel_depth / 8u);
    }
    row_info->width = lumo_pass_columns(width, pass);
    row_info->rowbytes = (row_info->width * row_info->pixel_depth + 7) / 8;
}

}  // namespace

namespace lumo::detail {

void lumo_do_write_interlace(lumo_row_info *row_info, lumo_bytep row, int pass) {
    write_interlace<false>(row_info, row, pass);
}

void lumo_do_write_interlace_packswapped(lumo_row_info *row_info, lumo_bytep row, int pass) {
    write_interlace<true>(row_info, row, pass);
}

}  // namespace lumo::detail
