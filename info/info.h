// info.h -- private declarations of the image information record
#pragma once

#include <cstddef>

#include "lumo.h"

namespace lumo::detail {

// Replaces the record with a fresh one when `size` is smaller than the
// true record, then zero-fills it.
void lumo_info_reinit(lumo_infopp info_ptr, size_t size);
// Releases everything the record owns and the context's keep list, then
// zero-fills the record.
void lumo_info_teardown(lumo_structp ctx, lumo_infop info);
// Releases the context's list of chunk names and keep values
// (lumo_set_keep_unknown_chunks); the one place that does.
void lumo_release_keep_list(lumo_structp ctx);

// Bytes needed for a zero-terminated copy of `s` (its length plus one);
// a string too long to size in 32 bits is "Out of Memory".
lumo_uint_32 lumo_string_size(lumo_structp ctx, const char *s);
// A fresh lumo_malloc'd copy of the zero-terminated string `s`.
char *lumo_copy_string(lumo_structp ctx, const char *s);

// The fixed-point form of a floating value: value * 100000 + 0.5, truncated
// toward zero.  Values beyond the 32-bit range saturate (NaN gives 0), since
// converting an out-of-range double to an integer is undefined.
lumo_fixed_point lumo_fixed_from_double(double value);
inline float lumo_float_from_fixed(lumo_fixed_point value) {
    return static_cast<float>(value / 100000.0);
}

// Whether both records are given and the record holds `item` (a valid bit).
inline bool lumo_item_present(lumo_structp ctx, lumo_infop info, lumo_uint_32 item) {
    return ctx != nullptr && info != nullptr && (info->valid & item) != 0;
}

// Palette-indexed arrays (palette, alpha values, histogram) are always
// allocated for the largest palette PNG allows, so an index taken from a
// pixel can never reach past them whatever count the caller stated.
inline constexpr int lumo_max_palette_length = 256;


// ---- the items kept beside the public record ------------------------------
// The chunks added after lumo_info's layout was fixed (iTXt, eXIf, cICP,
// mDCv, cLLi) live in a block that follows the public record in the same
// allocation, so callers built against the header see the record's size
// and members unchanged.  Every record is made by the library
// (lumo_create_info_struct, lumo_info_reinit), always with this block.
struct lumo_info_modern {
    lumo_byte cicp[4];  // primaries, transfer, matrix, full-range flag
    lumo_mdcv mdcv;
    lumo_uint_32 max_cll;
    lumo_uint_32 max_fall;
    lumo_byte *exif;
    lumo_uint_32 exif_length;
    lumo_itxt *itxt;
    lumo_int_32 itxt_count;
    lumo_int_32 itxt_capacity;
};
struct lumo_info_block {
    lumo_info info;  // first: a lumo_infop is the block's address
    lumo_info_modern modern;
};
inline lumo_info_modern &lumo_modern(lumo_infop info) {
    return reinterpret_cast<lumo_info_block *>(info)->modern;
}
// lumo_set_cICP's rule and store, for the reader too: false, after a
// warning, when the code points do not fit a PNG.
bool lumo_store_cicp(lumo_structp ctx, lumo_infop info, int colour_primaries,
                     int transfer_function, int matrix_coefficients, int video_full_range);
// Every ownership bit: LUMO_FREE_ALL keeps the value older callers know,
// so the record's own releases name the later items beside it.
inline constexpr lumo_uint_32 lumo_free_everything = LUMO_FREE_ALL | LUMO_FREE_EXIF | LUMO_FREE_ITXT;
// Releases the items of `owned` (LUMO_FREE_EXIF, LUMO_FREE_ITXT) held in the
// block; num as lumo_free_data (-1 all, else entry num of iTXt).
void lumo_free_modern(lumo_structp ctx, lumo_infop info, lumo_uint_32 owned, int num);

}  // namespace lumo::detail
