// write.h -- private declarations of the writer
#pragma once

#include "lumo.h"

namespace lumo::detail {

// ---- critical chunks (chunk_out.cpp, critical.cpp) -----------------------
void lumo_write_sig(lumo_structp ctx);
void lumo_write_IHDR(lumo_structp ctx, lumo_uint_32 width, lumo_uint_32 height, int bit_depth,
                     int color_type, int compression_type, int filter_type, int interlace_type);
void lumo_write_PLTE(lumo_structp ctx, const lumo_color *palette, lumo_uint_32 count);
void lumo_write_IDAT(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length);
void lumo_write_IEND(lumo_structp ctx);

// ---- ancillary chunks ----------------------------------------------------
void lumo_write_gAMA(lumo_structp ctx, double file_gamma);
void lumo_write_sRGB(lumo_structp ctx, int intent);
void lumo_write_iCCP(lumo_structp ctx, const char *name, int compression_type,
                     const lumo_byte *profile, lumo_uint_32 profile_len);
void lumo_write_sBIT(lumo_structp ctx, const lumo_color_8 *sbit, int color_type);
void lumo_write_cHRM(lumo_structp ctx, double white_x, double white_y, double red_x,
                     double red_y, double green_x, double green_y, double blue_x, double blue_y);
void lumo_write_tRNS(lumo_structp ctx, const lumo_byte *trans, const lumo_color_16 *values,
                     int number, int color_type);
void lumo_write_bKGD(lumo_structp ctx, const lumo_color_16 *values, int color_type);
void lumo_write_hIST(lumo_structp ctx, const lumo_uint_16 *hist, int num_hist);
void lumo_write_oFFs(lumo_structp ctx, lumo_int_32 x_offset, lumo_int_32 y_offset, int unit);
void lumo_write_pCAL(lumo_structp ctx, const char *purpose, lumo_int_32 X0, lumo_int_32 X1,
                     int type, int nparams, const char *units, char **params);
void lumo_write_sCAL(lumo_structp ctx, int unit, double width, double height);
void lumo_write_pHYs(lumo_structp ctx, lumo_uint_32 x_pixels_per_unit,
                     lumo_uint_32 y_pixels_per_unit, int unit_type);
void lumo_write_tIME(lumo_structp ctx, const lumo_time *mod_time);
void lumo_write_sPLT(lumo_structp ctx, const lumo_sPLT_t *palette);

// ---- text ----------------------------------------------------------------
lumo_uint_32 lumo_check_keyword(lumo_structp ctx, const char *key, char **new_key);
void lumo_write_tEXt(lumo_structp ctx, const char *key, const char *text,
                     lumo_uint_32 text_len);
void lumo_write_zTXt(lumo_structp ctx, const char *key, const char *text, lumo_uint_32 text_len,
                     int compression);

// ---- rows and filters ----------------------------------------------------
void lumo_write_start_row(lumo_structp ctx);
void lumo_write_finish_row(lumo_structp ctx);
void lumo_do_write_interlace(lumo_row_info *row_info, lumo_bytep row, int pass);
void lumo_write_filtered_row(lumo_structp ctx, lumo_bytep filtered_row);
void lumo_write_find_filter(lumo_structp ctx, lumo_row_info *row_info);

}  // namespace lumo::detail
