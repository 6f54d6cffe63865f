// write.h -- private declarations of the writer
#pragma once

#include "lumo.h"
#include "core/messages.h"

#include <cstddef>

namespace lumo::detail {

// ---- the writer's private state (ctx->state->write) -----------------------
struct lumo_write_state {
    lumo_uint_32 row_buf_size;   // bytes allocated for row_buf and each filter candidate row
    lumo_byte *zbuf_spare;       // spare block for compressed text pieces
    lumo_byte history_capacity;  // entries allocated in filter_history and the weights
    // iTXt entries of itxt_record already written.  Kept here, not marked in
    // the record, so that one record can be written by several contexts.
    const lumo_info *itxt_record;
    lumo_int_32 itxt_written;
    struct lumo_animation_write *animation;  // declared by lumo_set_acTL (write/animation.cpp)
    // Presets and engines (engine.cpp, parallel_encode.cpp).
    lumo_byte preset;          // 0: none set, else LUMO_PRESET_ + 1
    lumo_byte engine;          // lumo_engine chosen at IHDR for the image data
    lumo_byte active_engine;   // the one the rows go to, chosen at the first row
    lumo_byte engine_level;    // the chosen engine's level, in its own scale
    lumo_byte whole_image;     // lumo_write_image is handing over every row
    lumo_byte buffering;       // filtered rows collect in image_buf until the last one
    lumo_byte defer_filter;    // the rows collect unfiltered: the strips' workers filter them
    lumo_byte encode_threads;  // 0: one stream; n: strips, on up to n threads
    lumo_byte *image_buf;      // the filtered image, for whole-buffer engines and strips
    // The caller's rows, all handed over at once, read in place by the
    // strips' workers, which filter them; image_buf is then not made.
    const lumo_byte *const *caller_rows;
    size_t image_used, image_size;
    void *isal_block;       // ISA-L's stream and level buffer, one block
    lumo_byte *compressed;  // a whole-buffer engine's output (lumo_malloc)
    void *foreign_out;      // zopfli's output (its own malloc)
    void *libdeflate;       // libdeflate's compressor while it works
    void *strips;           // the parallel encode's strip table and outputs
    // The deflate estimate of the filter choice (filter_choice.cpp).
    void *trial_stream;        // a z_stream, made at the first row
    lumo_byte *trial_out;      // its output, discarded
    lumo_byte *trial_window;   // the last rows chosen, its dictionary
    lumo_uint_32 trial_out_size, trial_window_used;
};

// ---- animation (animation.cpp) --------------------------------------------
struct lumo_animation_write {
    lumo_uint_32 num_frames, num_plays;
    lumo_byte hidden;           // the default image is not a frame
    lumo_byte in_fdat;          // the image data written now is a frame's fdAT
    lumo_uint_32 frames_written;  // frame heads written
    lumo_uint_32 sequence;        // the next sequence number
};
// acTL, when an animation was declared (after IHDR).
void lumo_write_acTL(lumo_structp ctx);
// Writes `length` bytes of image data as one fdAT when a frame after the
// default image is being written; false otherwise (the caller writes IDAT).
bool lumo_write_frame_data(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length);
// At the end of the stream: every declared frame written, whole.
void lumo_check_animation_written(lumo_structp ctx);

// Set-up (the default filter choice) and release of the record, and of the
// row, candidate and filter-history buffers the writer owns (write_state.cpp).
void lumo_setup_write_state(lumo_structp ctx);
void lumo_release_write_state(lumo_structp ctx);
// The row and filter-candidate buffers the first row of an image makes.
void lumo_release_row_buffers(lumo_structp ctx);
// The deflate estimate's stream and buffers (filter_choice.cpp).
void lumo_release_filter_trial(lumo_structp ctx);

// ---- the write driver (write_driver.cpp) ---------------------------------
// Raises `message` (naming the caller's call) when the record never had a
// header: lumo_set_IHDR refuses a zero width, so zero means it never ran.
void lumo_require_header(lumo_structp ctx, lumo_infop info, const char *message);

// ---- critical chunks (chunk_out.cpp, critical_chunks.cpp) ---------------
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
void lumo_write_cHRM(lumo_structp ctx, double white_x, double white_y, double red_x, double red_y,
                     double green_x, double green_y, double blue_x, double blue_y);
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
void lumo_write_tEXt(lumo_structp ctx, const char *key, const char *text, lumo_uint_32 text_len);
void lumo_write_zTXt(lumo_structp ctx, const char *key, const char *text, lumo_uint_32 text_len,
                     int compression);

// ---- modern metadata (modern_chunks.cpp) -----------------------------------
void lumo_write_cICP(lumo_structp ctx, const lumo_byte cicp[4]);
void lumo_write_mDCv(lumo_structp ctx, const lumo_mdcv *mdcv);
void lumo_write_cLLi(lumo_structp ctx, lumo_uint_32 max_cll, lumo_uint_32 max_fall);
void lumo_write_eXIf(lumo_structp ctx, const lumo_byte *exif, lumo_uint_32 length);
// Plain or (LUMO_ITXT_DEFLATED) compressed; null strings are written empty.
void lumo_write_iTXt(lumo_structp ctx, const lumo_itxt &entry);

// A cleaned keyword is at most 79 characters; this buffer also holds its zero.
inline constexpr lumo_uint_32 lumo_keyword_buffer_size = 80;
// The keyword check into a caller's buffer instead of a heap copy, so that the
// encoder holds nothing it would leak when writing the chunk raises an error.
lumo_uint_32 lumo_check_keyword_into(lumo_structp ctx, const char *key,
                                     char (&out)[lumo_keyword_buffer_size]);
// False (with a warning naming the chunk) when `length` exceeds the largest
// chunk PNG allows; the encoder then writes nothing.
bool lumo_chunk_length_fits(lumo_structp ctx, const lumo_byte *chunk_name,
                            unsigned long long length);

// ---- text compression (text_compress.cpp) --------------------------------
// Shared by every user of the context's deflate stream: a failed deflate call
// is an error with zlib's message, and after each use the stream writes into
// the whole compression buffer again.
[[noreturn]] inline void lumo_deflate_error(lumo_structp ctx) {
    lumo_error(ctx, ctx->zstream.msg ? ctx->zstream.msg : msg::zlib_error);
}
inline void lumo_deflate_output_to_zbuf(lumo_structp ctx) {
    ctx->zstream.next_out = ctx->zbuf;
    ctx->zstream.avail_out = ctx->zbuf_size;
}
// The compressed form of one text or profile, known in full before its chunk
// header is written.  Full `zbuf_size` pieces sit one after another in a
// single block that the context owns through `zbuf_spare` (so an error in
// mid-compression leaks nothing); the last, partly filled piece stays in
// `zbuf`.  The block doubles when full, so a long text costs linear time.
struct lumo_compression_state {
    int piece_count;     // full pieces saved
    int piece_capacity;  // pieces the block has room for
    lumo_byte *pieces;   // piece i starts at pieces + i * zbuf_size
};
lumo_uint_32 lumo_text_compress(lumo_structp ctx, const lumo_byte *data, size_t length,
                                int compression, lumo_compression_state *state);
void lumo_write_compressed_data(lumo_structp ctx, lumo_compression_state *state);
// Drops a compressed form that will not be written, and resets the stream.
void lumo_discard_compressed_data(lumo_structp ctx, lumo_compression_state *state);

// ---- rows and filters ----------------------------------------------------
void lumo_write_start_row(lumo_structp ctx);
void lumo_write_finish_row(lumo_structp ctx);
// Every row of a non-interlaced image at once, left where the caller has
// them for the strips' workers; false, with nothing written, when the rows
// must go one at a time through lumo_write_row instead.
bool lumo_write_rows_in_place(lumo_structp ctx, lumo_bytepp rows);
void lumo_do_write_interlace(lumo_row_info *row_info, lumo_bytep row, int pass);
void lumo_write_filtered_row(lumo_structp ctx, lumo_bytep filtered_row);
void lumo_write_find_filter(lumo_structp ctx, lumo_row_info *row_info);
// The unweighted choice for one row, from the row and the one above it
// (both with their filter-type byte slot at index 0) into the caller's
// candidate rows for Sub, Up, Average and Paeth (byte 0 holding each one's
// type); returns the chosen buffer, or row itself for None.  Reads nothing
// else, so any thread may call it.
const lumo_byte *lumo_filter_row_unweighted(const lumo_byte *row, const lumo_byte *prev,
                                            lumo_uint_32 n, lumo_uint_32 bpp, lumo_byte mask,
                                            lumo_byte *const candidates[4]);

// Reduces a row to one Adam7 pass like lumo_do_write_interlace, for rows of
// 1, 2 or 4 bits whose leftmost pixel sits in the low-order bits
// (pack-swapped order).
void lumo_do_write_interlace_packswapped(lumo_row_info *row_info, lumo_bytep row, int pass);

// A filter candidate buffer: one file row plus its filter-type byte.
lumo_bytep lumo_alloc_filter_row(lumo_structp ctx, lumo_byte filter_type);

// ---- deflate into IDAT (compression.cpp) ---------------------------------
// True once the last row of the image has been written and the stream finished.
bool lumo_write_image_complete(lumo_structp ctx);
// Deflates the stream's pending input, writing an IDAT each time zbuf fills.
void lumo_deflate_input(lumo_structp ctx);
// Finishes the image's zlib stream, writes what remains and resets the stream.
void lumo_deflate_finish_image(lumo_structp ctx);

}  // namespace lumo::detail
