// read.h -- private declarations of the chunk decoders and the sequential reader
#pragma once

#include "lumo.h"

namespace lumo::detail {

// ---- chunk decoders: (context, info, data length) ------------------------
void lumo_handle_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_PLTE(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_IEND(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_gAMA(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_sBIT(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_cHRM(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_sRGB(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_iCCP(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_sPLT(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_tRNS(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_bKGD(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_hIST(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_pHYs(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_oFFs(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_pCAL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_sCAL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_tIME(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_tEXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_zTXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);

// Inflates the compressed part of a chunk.  `block` holds `length` bytes of
// chunk data plus one zero byte and is always taken over (released or
// returned); the first prefix_length bytes are carried over unchanged.
char *lumo_decompress_chunk(lumo_structp ctx, int compression_type, char *block,
                            lumo_uint_32 length, lumo_uint_32 prefix_length,
                            lumo_uint_32 *new_length);
int lumo_chunk_keep_value(lumo_structp ctx, const lumo_byte *chunk_name);

// ---- rows ----------------------------------------------------------------
void lumo_read_start_row(lumo_structp ctx);
void lumo_read_finish_row(lumo_structp ctx);
void lumo_read_filter_row(lumo_structp ctx, lumo_row_info *row_info, lumo_bytep row,
                          const lumo_byte *prev_row, int filter);
// Widens the row in row_buf to the full pass width of the current pass.
void lumo_do_read_interlace(lumo_structp ctx);
// Copies the pixels of row_buf selected by mask (bit 0x80 >> (x % 8)) into row.
void lumo_combine_row(lumo_structp ctx, lumo_bytep row, int mask);

}  // namespace lumo::detail
