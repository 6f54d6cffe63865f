// transform.h -- private declarations of the pixel transformations
#pragma once

#include "lumo.h"

namespace lumo::detail {

// ---- read side set-up and pipeline ---------------------------------------
void lumo_init_read_transformations(lumo_structp ctx);
void lumo_read_transform_info(lumo_structp ctx, lumo_infop info);
void lumo_do_read_transformations(lumo_structp ctx);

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

// ---- unpacking and expansion (read) --------------------------------------
void lumo_do_expand_palette(lumo_row_info *row_info, lumo_bytep row, const lumo_color *palette,
                            const lumo_byte *trans, int num_trans);
void lumo_do_expand(lumo_row_info *row_info, lumo_bytep row, const lumo_color_16 *trans_value);
void lumo_do_unpack(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_unshift(lumo_row_info *row_info, lumo_bytep row, const lumo_color_8 *sig_bits);
void lumo_do_strip_16(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_gray_to_rgb(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_read_filler(lumo_row_info *row_info, lumo_bytep row, lumo_uint_32 filler,
                         lumo_uint_32 flags);
void lumo_do_read_invert_alpha(lumo_row_info *row_info, lumo_bytep row);
void lumo_do_read_swap_alpha(lumo_row_info *row_info, lumo_bytep row);

// ---- shared by both directions -------------------------------------------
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
