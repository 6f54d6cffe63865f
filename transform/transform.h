// transform.h -- private declarations of the pixel transformations
#pragma once

#include <array>

#include "lumo.h"

namespace lumo::detail {

// ---- the transformations' private state (ctx->state->transform) -----------
struct lumo_transform_state {
    void *read_pipeline;  // tables the row operations keep (the palette's index table)
};

// Releases the record and the tables the read transformations built: gamma,
// dither and the read pipeline's (transform_state.cpp).  Nothing needs
// setting up: zero is every request's "not asked for".
void lumo_release_transform_state(lumo_structp ctx);

// ---- read side set-up and pipeline ---------------------------------------
void lumo_init_read_transformations(lumo_structp ctx);
void lumo_read_transform_info(lumo_structp ctx, lumo_infop info);
// Runs the requested row operations on `row`, which holds the row as
// unfiltered (row_buf + 1, or a caller's row, see below).
void lumo_do_read_transformations(lumo_structp ctx, lumo_bytep row);
// True when every requested operation keeps the row's bytes within the
// larger of its input and its output and no step narrows the row: the
// finished row is then the widest, and the operations can run in a row of
// the finished size.
bool lumo_read_rows_only_widen(const lumo_struct *ctx);
// The layout the read pipeline gives rows of this image under the current
// requests (width, colour type, bit depth, channels, pixel depth, rowbytes);
// lumo_read_transform_info announces exactly this.
void lumo_describe_read_output(const lumo_struct *ctx, lumo_row_info *row_info);

// ---- gamma, background, gray, dither -------------------------------------
void lumo_build_gamma_tables(lumo_structp ctx);
void lumo_do_gamma(lumo_row_info *row_info, lumo_bytep row, const lumo_byte *gamma_table,
                   lumo_uint_16 *const *gamma_16_table, int gamma_shift);
void lumo_do_background(lumo_row_info *row_info, lumo_bytep row, const lumo_color_16 *trans_color,
                        const lumo_color_16 *background, const lumo_color_16 *background_linear,
                        const lumo_byte *gamma_table, const lumo_byte *gamma_from_linear,
                        const lumo_byte *gamma_to_linear, lumo_uint_16 *const *gamma_16,
                        lumo_uint_16 *const *gamma_16_from_linear,
                        lumo_uint_16 *const *gamma_16_to_linear, int gamma_shift);
int lumo_do_rgb_to_gray(lumo_structp ctx, lumo_row_info *row_info, lumo_bytep row);
void lumo_do_dither(lumo_row_info *row_info, lumo_bytep row, const lumo_byte *dither_lookup,
                    const lumo_byte *dither_index);

// Straight-alpha blends of foreground f over background b with alpha a,
// each a division by the sample maximum rounded to nearest.
inline unsigned lumo_blend8(unsigned f, unsigned b, unsigned a) {
    const unsigned t = (f * a + b * (255u - a) + 128u) & 0xFFFFu;
    return (t + (t >> 8)) >> 8;
}
inline unsigned lumo_blend16(unsigned f, unsigned b, unsigned a) {
    const lumo_uint_32 w = lumo_uint_32(f) * a + lumo_uint_32(b) * (65535u - a) + 32768u;
    return (w + (w >> 16)) >> 16;
}
// A 16-bit sample through a two-level gamma table: the sub-table is chosen
// by the top bits of the low byte, the entry by the high byte.
inline unsigned lumo_gamma16_lookup(lumo_uint_16 *const *table, int gamma_shift, unsigned v) {
    return table[(v & 0xFFu) >> gamma_shift][v >> 8];
}
// gamma_to_linear holds 512 bytes and each gamma_16_to_linear sub-table 512
// entries: after the file-to-linear half comes the linear-to-file half, so
// colour-to-gray can return to the file's encoding when a later step
// corrects the row (the blocks are released whole with their owners).
inline constexpr int lumo_linear_to_file_offset = 256;

// ---- unpacking and expansion (read) --------------------------------------
// What an index table gives each index: the palette colour, with the alpha
// of trans, or with the filler after or before the colour.
enum lumo_palette_output : int {
    lumo_palette_unbuilt = 0,
    lumo_palette_rgb,
    lumo_palette_rgba,
    lumo_palette_filler_after,
    lumo_palette_filler_before,
};
struct lumo_palette_cache {
    lumo_byte table[256][4];  // index to output pixel
    lumo_color palette[256];  // the inputs the table was built from
    lumo_byte trans[256];
    int num_palette, num_trans;
    lumo_palette_output kind;
    lumo_byte filler;
};
// A palette holds exactly its own number of entries: an index at or beyond
// `num_palette` expands to black (opaque unless trans says otherwise)
// instead of reading past the array.  The index table both palette steps
// expand through takes as long to build as a short row takes to expand;
// given a cache, they rebuild it only when what it was built from (palette,
// alpha, filler) has changed.
void lumo_do_expand_palette(lumo_row_info *row_info, lumo_bytep row, const lumo_color *palette,
                            int num_palette, const lumo_byte *trans, int num_trans,
                            lumo_palette_cache *cache = nullptr);
void lumo_do_expand(lumo_row_info *row_info, lumo_bytep row, const lumo_color_16 *trans_value);
// Palette expansion and the read filler in one step, for rows whose
// expansion has no alpha: the same bytes and layout (colour type 2, four
// channels) as lumo_do_expand_palette without trans followed by
// lumo_do_read_filler, in one pass over the row.
void lumo_do_expand_palette_filler(lumo_row_info *row_info, lumo_bytep row,
                                   const lumo_color *palette, int num_palette, lumo_uint_32 filler,
                                   lumo_uint_32 flags, lumo_palette_cache *cache = nullptr);
void lumo_do_unpack(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_unshift(lumo_row_info *row_info, lumo_bytep row, const lumo_color_8 *sig_bits);
void lumo_do_strip_16(lumo_row_info *row_info, lumo_bytep row);
// These two use the vector kernels of the context's tier (core/cpu.h).
void lumo_do_gray_to_rgb(const lumo_struct *ctx, lumo_row_info *row_info, lumo_bytep row);
void lumo_do_read_filler(const lumo_struct *ctx, lumo_row_info *row_info, lumo_bytep row,
                         lumo_uint_32 filler, lumo_uint_32 flags);
void lumo_do_read_invert_alpha(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_read_swap_alpha(lumo_row_info *row_info, lumo_bytep row);

// ---- shared by both directions -------------------------------------------
// Entry v of a pack-swap table is the byte v with its pixel fields (of 1, 2
// or 4 bits) in reverse order, so one look-up per byte reverses the pixel
// order of a packed row.  Each table is its own inverse.
constexpr std::array<lumo_byte, 256> lumo_make_packswap_table(unsigned field_bits) {
    std::array<lumo_byte, 256> table{};
    const unsigned fields = 8 / field_bits;
    const unsigned mask = (1u << field_bits) - 1;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned out = 0;
        for (unsigned f = 0; f < fields; ++f)
            out |= ((v >> (f * field_bits)) & mask) << ((fields - 1 - f) * field_bits);
        table[v] = static_cast<lumo_byte>(out);
    }
    return table;
}
inline constexpr std::array<lumo_byte, 256> lumo_packswap_table_1 = lumo_make_packswap_table(1);
inline constexpr std::array<lumo_byte, 256> lumo_packswap_table_2 = lumo_make_packswap_table(2);
inline constexpr std::array<lumo_byte, 256> lumo_packswap_table_4 = lumo_make_packswap_table(4);

void lumo_do_invert_mono(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_swap_bytes(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_packswap(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_strip_filler(lumo_row_info *row_info, lumo_bytep row, lumo_uint_32 flags);
void lumo_do_bgr(lumo_row_info *row_info, lumo_bytep row);

// ---- write side ----------------------------------------------------------
void lumo_do_write_transformations(lumo_structp ctx);
void lumo_do_pack(lumo_row_info *row_info, lumo_bytep row, lumo_uint_32 bit_depth);
void lumo_do_shift(lumo_row_info *row_info, lumo_bytep row, const lumo_color_8 *bit_depth);
void lumo_do_write_swap_alpha(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_write_invert_alpha(lumo_row_info *row_info, lumo_bytep row);

}  // namespace lumo::detail
