/* lumo.h -- the public interface of liblumo, a PNG reader and writer
 *
 * liblumo reads and writes PNG datastreams (PNG 1.2, zlib format, deflate).
 * Everything goes through two records the library hands out: a context
 * (lumo_struct, one per image read or written) and an image information
 * record (lumo_info).  Bytes move through callbacks (by default a stdio
 * stream given to lumo_init_io) and pixels through rows in caller memory.
 *
 * Errors.  A fatal error calls the caller's error callback (if any), then
 * writes "liblumo error: <message>" to stderr and longjmps to the context's
 * jmpbuf with the value 1.  So before any call that can fail:
 *
 *     if (setjmp(ctx->jmpbuf)) { lumo_destroy_read_struct(&ctx, &info, 0); return; }
 *
 * After an error the only valid use of the context is to destroy it; the
 * destroy functions release every buffer the context and its records own.
 * Warnings go to the warning callback, or to stderr, and processing goes on.
 *
 * Memory.  Everything the library allocates goes through lumo_malloc and
 * lumo_free.  Getters hand out pointers into the information record, not
 * copies; they stay valid until the item is replaced or released.
 *
 * This header is plain C99 and also compiles as C++.
 */
#ifndef LUMO_H
#define LUMO_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define LUMO_API
#elif defined(__GNUC__)
#  define LUMO_API __attribute__((visibility("default")))
#else
#  define LUMO_API
#endif

#if defined(__GNUC__)
#  define LUMO_NORETURN __attribute__((noreturn))
#else
#  define LUMO_NORETURN
#endif

#define LUMO_LIBLUMO_VER_STRING "1.0.12"
#define LUMO_LIBLUMO_VER 10012
#define LUMO_HEADER_VERSION_STRING " liblumo version 1.0.12 - June 8, 2001 (header)\n"

/* ------------------------------------------------------------------ */
/* Basic types                                                         */
/* ------------------------------------------------------------------ */

typedef uint8_t lumo_byte;
typedef uint16_t lumo_uint_16;
typedef uint32_t lumo_uint_32;
typedef int32_t lumo_int_32;
typedef lumo_byte *lumo_bytep;
typedef lumo_byte **lumo_bytepp;
/* A value times 100000 (gamma, chromaticities, rgb-to-gray weights). */
typedef int32_t lumo_fixed_point;

typedef struct lumo_struct_def lumo_struct;
typedef lumo_struct *lumo_structp;
typedef lumo_struct **lumo_structpp;
typedef struct lumo_info_struct lumo_info;
typedef lumo_info *lumo_infop;
typedef lumo_info **lumo_infopp;

/* ------------------------------------------------------------------ */
/* Small public records                                                */
/* ------------------------------------------------------------------ */

/* One palette entry; a palette is a packed array of these. */
typedef struct lumo_color_struct {
    lumo_byte red;
    lumo_byte green;
    lumo_byte blue;
} lumo_color;

/* A colour with 16-bit samples: tRNS colour, bKGD colour.  `index` is
 * the palette index for palette images. */
typedef struct lumo_color_16_struct {
    lumo_byte index;
    lumo_uint_16 red;
    lumo_uint_16 green;
    lumo_uint_16 blue;
    lumo_uint_16 gray;
} lumo_color_16;

/* Significant bits per channel (sBIT) or shift amounts. */
typedef struct lumo_color_8_struct {
    lumo_byte red;
    lumo_byte green;
    lumo_byte blue;
    lumo_byte gray;
    lumo_byte alpha;
} lumo_color_8;

/* Values of lumo_text.compression. */
#define LUMO_TEXT_PLAIN (-1)         /* tEXt */
#define LUMO_TEXT_DEFLATED 0         /* zTXt */
#define LUMO_TEXT_DEFLATED_DONE (-2) /* zTXt already written */
#define LUMO_TEXT_PLAIN_DONE (-3)    /* tEXt already written, or refused */

/* A text entry.  When the library made it, key and text share one block:
 * the key, a zero byte, the text, a zero byte; `key` owns the block. */
typedef struct lumo_text_struct {
    int compression;
    char *key;
    char *text;
    lumo_uint_32 text_length;
} lumo_text;

typedef struct lumo_time_struct {
    lumo_uint_16 year; /* full year, e.g. 2001 */
    lumo_byte month;   /* 1 to 12 */
    lumo_byte day;     /* 1 to 31 */
    lumo_byte hour;    /* 0 to 23 */
    lumo_byte minute;  /* 0 to 59 */
    lumo_byte second;  /* 0 to 60, leap seconds allowed */
} lumo_time;

typedef struct lumo_sPLT_entry_struct {
    lumo_uint_16 red;
    lumo_uint_16 green;
    lumo_uint_16 blue;
    lumo_uint_16 alpha;
    lumo_uint_16 frequency;
} lumo_sPLT_entry;

/* A suggested palette.  The chunk-type array lumo_sPLT takes the plain
 * name, so the record is `struct lumo_sPLT`, also known as lumo_sPLT_t. */
struct lumo_sPLT {
    char *name;
    lumo_byte depth; /* 8 or 16 */
    lumo_sPLT_entry *entries;
    lumo_int_32 nentries;
};
typedef struct lumo_sPLT lumo_sPLT_t;

/* A chunk kept for the caller.  `location` holds the context's mode bits
 * (LUMO_MODE_IHDR_DONE, LUMO_MODE_PLTE_DONE, LUMO_MODE_IDAT_BEGUN) at the
 * time the chunk was read, and tells the writer where to put it back. */
typedef struct lumo_unknown_chunk_struct {
    lumo_byte name[5];
    lumo_byte *data;
    lumo_uint_32 size;
    lumo_byte location;
} lumo_unknown_chunk;

/* Layout of one row, as seen by every row operation and row callback. */
typedef struct lumo_row_info_struct {
    lumo_uint_32 width;    /* pixels in the row */
    lumo_uint_32 rowbytes; /* bytes in the row, without the filter byte */
    lumo_byte color_type;
    lumo_byte bit_depth;
    lumo_byte channels;
    lumo_byte pixel_depth; /* bit_depth * channels */
} lumo_row_info;

/* ------------------------------------------------------------------ */
/* Callback types                                                      */
/* ------------------------------------------------------------------ */

typedef void (*lumo_error_fn)(lumo_structp, const char *message);
/* Reads exactly `length` bytes, or writes them; failure goes through
 * lumo_error.  There is no partial result. */
typedef void (*lumo_rw_fn)(lumo_structp, lumo_bytep data, lumo_uint_32 length);
typedef void (*lumo_flush_fn)(lumo_structp);
typedef void (*lumo_read_status_fn)(lumo_structp, lumo_uint_32 row_number, int pass);
typedef void (*lumo_write_status_fn)(lumo_structp, lumo_uint_32 row_number, int pass);
typedef void (*lumo_user_transform_fn)(lumo_structp, lumo_row_info *, lumo_bytep row);
/* Returns > 0 when it has dealt with the chunk, <= 0 when it has not. */
typedef int (*lumo_user_chunk_fn)(lumo_structp, lumo_unknown_chunk *);
typedef void (*lumo_progressive_info_fn)(lumo_structp, lumo_infop);
typedef void (*lumo_progressive_end_fn)(lumo_structp, lumo_infop);
typedef void (*lumo_progressive_row_fn)(lumo_structp, lumo_bytep row, lumo_uint_32 row_number,
                                        int pass);
/* The caller's allocator: returns a block of `size` bytes or null; the
 * library turns null into its "Out of Memory" error. */
typedef void *(*lumo_malloc_fn)(lumo_structp, lumo_uint_32 size);
typedef void (*lumo_free_fn)(lumo_structp, void *block);

/* ------------------------------------------------------------------ */
/* Constants                                                           */
/* ------------------------------------------------------------------ */

/* The header's fields (lumo_set_IHDR, lumo_get_IHDR, lumo_info, lumo_row_info).
 * A colour type is a sum of the three mask bits; only the five named
 * combinations are valid.  Palette images take bit depths 1, 2, 4 and 8;
 * gray 1, 2, 4, 8 and 16; the others 8 and 16. */
#define LUMO_COLOR_MASK_PALETTE 1
#define LUMO_COLOR_MASK_COLOR 2
#define LUMO_COLOR_MASK_ALPHA 4
#define LUMO_COLOR_TYPE_GRAY 0       /* no mask bit */
#define LUMO_COLOR_TYPE_RGB 2        /* COLOR */
#define LUMO_COLOR_TYPE_PALETTE 3    /* COLOR | PALETTE */
#define LUMO_COLOR_TYPE_GRAY_ALPHA 4 /* ALPHA */
#define LUMO_COLOR_TYPE_RGB_ALPHA 6  /* COLOR | ALPHA */
/* Interlace methods: rows in order, or the seven passes of Adam7. */
#define LUMO_INTERLACE_NONE 0
#define LUMO_INTERLACE_ADAM7 1
/* The only compression method (deflate, in IHDR, iCCP and zTXt) and the
 * only filter method (the five adaptive filters) PNG defines. */
#define LUMO_COMPRESSION_TYPE_BASE 0
#define LUMO_FILTER_TYPE_BASE 0

/* Progress bits of the context's `mode` word. */
#define LUMO_MODE_IHDR_DONE 0x1u
#define LUMO_MODE_PLTE_DONE 0x2u
#define LUMO_MODE_IDAT_BEGUN 0x4u
#define LUMO_MODE_IDAT_OVER 0x8u
#define LUMO_MODE_IEND_DONE 0x10u
#define LUMO_MODE_PUSH_HEADER_HELD 0x100u
#define LUMO_MODE_tIME_WRITTEN 0x200u
#define LUMO_MODE_PRE_PLTE_WRITTEN 0x400u
#define LUMO_MODE_BG_IS_GRAY 0x800u

/* Option and status bits of the context's `flags` word. */
#define LUMO_FLAG_ZLIB_CUSTOM_STRATEGY 0x1u
#define LUMO_FLAG_ZLIB_CUSTOM_LEVEL 0x2u
#define LUMO_FLAG_ZLIB_CUSTOM_MEM_LEVEL 0x4u
#define LUMO_FLAG_ZLIB_CUSTOM_WINDOW_BITS 0x8u
#define LUMO_FLAG_ZLIB_CUSTOM_METHOD 0x10u
#define LUMO_FLAG_ZSTREAM_ENDED 0x20u
#define LUMO_FLAG_ROW_INIT_DONE 0x40u
#define LUMO_FLAG_FILLER_AFTER 0x80u
#define LUMO_FLAG_ANCIL_CRC_KEEP 0x100u
#define LUMO_FLAG_ANCIL_CRC_FATAL 0x200u
#define LUMO_FLAG_CRIT_CRC_KEEP 0x400u
#define LUMO_FLAG_CRIT_CRC_SKIP 0x800u
#define LUMO_FLAG_KEEP_UNKNOWN 0x8000u
#define LUMO_FLAG_KEEP_UNKNOWN_ALWAYS 0x10000u
#define LUMO_FLAG_VERSION_MISMATCH 0x20000u
#define LUMO_FLAG_FILLER_ALPHA 0x40000u /* the read filler is announced as alpha */

/* Requested pixel transformations (the context's `transformations`). */
#define LUMO_TR_BGR 0x1u
#define LUMO_TR_INTERLACE 0x2u
#define LUMO_TR_PACKING 0x4u
#define LUMO_TR_SHIFT 0x8u
#define LUMO_TR_SWAP 0x10u
#define LUMO_TR_INVERT_MONO 0x20u
#define LUMO_TR_DITHER 0x40u
#define LUMO_TR_BACKGROUND 0x80u
#define LUMO_TR_BACKGROUND_EXPAND 0x100u
#define LUMO_TR_STRIP_16 0x400u
#define LUMO_TR_EXPAND 0x1000u
#define LUMO_TR_GAMMA 0x2000u
#define LUMO_TR_GRAY_TO_RGB 0x4000u
#define LUMO_TR_FILLER 0x8000u
#define LUMO_TR_PACKSWAP 0x10000u
#define LUMO_TR_SWAP_ALPHA 0x20000u
#define LUMO_TR_STRIP_ALPHA 0x40000u
#define LUMO_TR_INVERT_ALPHA 0x80000u
#define LUMO_TR_USER_TRANSFORM 0x100000u
#define LUMO_TR_RGB_TO_GRAY_ERROR 0x200000u
#define LUMO_TR_RGB_TO_GRAY_WARN 0x400000u
#define LUMO_TR_RGB_TO_GRAY 0x600000u

/* Item bits of lumo_info.valid. */
#define LUMO_INFO_gAMA 0x0001u
#define LUMO_INFO_sBIT 0x0002u
#define LUMO_INFO_cHRM 0x0004u
#define LUMO_INFO_PLTE 0x0008u
#define LUMO_INFO_tRNS 0x0010u
#define LUMO_INFO_bKGD 0x0020u
#define LUMO_INFO_hIST 0x0040u
#define LUMO_INFO_pHYs 0x0080u
#define LUMO_INFO_oFFs 0x0100u
#define LUMO_INFO_tIME 0x0200u
#define LUMO_INFO_pCAL 0x0400u
#define LUMO_INFO_sRGB 0x0800u
#define LUMO_INFO_iCCP 0x1000u
#define LUMO_INFO_sPLT 0x2000u
#define LUMO_INFO_sCAL 0x4000u
#define LUMO_INFO_IDAT 0x8000u

/* Ownership bits of lumo_info.free_mask. */
#define LUMO_FREE_HIST 0x0008u
#define LUMO_FREE_ICCP 0x0010u
#define LUMO_FREE_SPLT 0x0020u
#define LUMO_FREE_ROWS 0x0040u
#define LUMO_FREE_PCAL 0x0080u
#define LUMO_FREE_SCAL 0x0100u
#define LUMO_FREE_UNKNOWN 0x0200u
#define LUMO_FREE_LIST 0x0400u
#define LUMO_FREE_PLTE 0x1000u
#define LUMO_FREE_TRNS 0x2000u
#define LUMO_FREE_TEXT 0x4000u
#define LUMO_FREE_ALL 0x7FFFu
#define LUMO_FREE_MULTI 0x4220u

/* Who releases items: lumo_data_freer. */
#define LUMO_FREER_LIBRARY 1
#define LUMO_FREER_CALLER 2

/* Filter-set bits for lumo_set_filter. */
#define LUMO_FILTER_NONE 0x08
#define LUMO_FILTER_SUB 0x10
#define LUMO_FILTER_UP 0x20
#define LUMO_FILTER_AVG 0x40
#define LUMO_FILTER_PAETH 0x80
#define LUMO_FILTER_ALL 0xF8

/* Filter heuristics for lumo_set_filter_heuristics. */
#define LUMO_FILTER_HEURISTIC_DEFAULT 0
#define LUMO_FILTER_HEURISTIC_UNWEIGHTED 1
#define LUMO_FILTER_HEURISTIC_WEIGHTED 2

/* Transform mask bits of lumo_read_lumo and lumo_write_lumo. */
#define LUMO_XFORM_IDENTITY 0x0
#define LUMO_XFORM_STRIP_16 0x1
#define LUMO_XFORM_STRIP_ALPHA 0x2
#define LUMO_XFORM_PACKING 0x4
#define LUMO_XFORM_PACKSWAP 0x8
#define LUMO_XFORM_EXPAND 0x10
#define LUMO_XFORM_INVERT_MONO 0x20
#define LUMO_XFORM_SHIFT 0x40
#define LUMO_XFORM_BGR 0x80
#define LUMO_XFORM_SWAP_ALPHA 0x100
#define LUMO_XFORM_SWAP_ENDIAN 0x200
#define LUMO_XFORM_INVERT_ALPHA 0x400
#define LUMO_XFORM_STRIP_FILLER 0x800
#define LUMO_XFORM_GRAY_TO_RGB 0x1000 /* read only: lumo_set_gray_to_rgb */
#define LUMO_XFORM_ADD_ALPHA 0x2000   /* read only: lumo_set_opaque_alpha */

/* Keep values for lumo_set_keep_unknown_chunks. */
#define LUMO_KEEP_DEFAULT 0
#define LUMO_KEEP_NEVER 1
#define LUMO_KEEP_IF_SAFE 2
#define LUMO_KEEP_ALWAYS 3

/* CRC actions for lumo_set_crc_action. */
#define LUMO_CRC_ACT_DEFAULT 0
#define LUMO_CRC_ACT_ERROR 1
#define LUMO_CRC_ACT_WARN_DISCARD 2
#define LUMO_CRC_ACT_WARN_KEEP 3
#define LUMO_CRC_ACT_NO_CHECK 4
#define LUMO_CRC_ACT_UNCHANGED 5

/* Filler position for lumo_set_filler. */
#define LUMO_FILLER_BEFORE 0
#define LUMO_FILLER_AFTER 1

/* Background gamma codes for lumo_set_background. */
#define LUMO_BG_GAMMA_UNKNOWN 0
#define LUMO_BG_GAMMA_SCREEN 1
#define LUMO_BG_GAMMA_FILE 2
#define LUMO_BG_GAMMA_UNIQUE 3

/* Error actions for lumo_set_rgb_to_gray. */
#define LUMO_GRAY_ACTION_NONE 1
#define LUMO_GRAY_ACTION_WARN 2
#define LUMO_GRAY_ACTION_ERROR 3

/* States of the push-mode reader (the context's `process_mode`). */
#define LUMO_PUSH_SIGNATURE 0
#define LUMO_PUSH_CHUNK 1
#define LUMO_PUSH_IDAT 2
#define LUMO_PUSH_SKIP 3
#define LUMO_PUSH_tEXt 4
#define LUMO_PUSH_zTXt 5
#define LUMO_PUSH_DONE 6

/* Record kinds of the library's record allocator. */
#define LUMO_RECORD_CONTEXT 1
#define LUMO_RECORD_INFO 2

/* Default compression buffer size, the upper bound of one IDAT on write. */
#define LUMO_ZBUF_SIZE 8192

/* ------------------------------------------------------------------ */
/* The image information record                                        */
/* ------------------------------------------------------------------ */

/* Callers may read these fields directly; their order is fixed.  After
 * lumo_read_update_info the header fields describe the rows the caller
 * receives, not the datastream. */
struct lumo_info_struct {
    lumo_uint_32 width;
    lumo_uint_32 height;
    lumo_uint_32 valid;    /* LUMO_INFO_ bits: which items hold data */
    lumo_uint_32 rowbytes; /* bytes of one stored row; 0 when too large */
    lumo_color *palette;
    lumo_uint_16 palette_count;
    lumo_uint_16 trans_count;
    lumo_byte bit_depth;
    lumo_byte color_type;
    lumo_byte compression_type;
    lumo_byte filter_type;
    lumo_byte interlace_type;
    lumo_byte channels;
    lumo_byte pixel_depth;
    lumo_byte spare_byte;
    lumo_byte signature[8];
    float gamma;
    lumo_byte srgb_intent;
    lumo_int_32 text_count;
    lumo_int_32 text_capacity;
    lumo_text *text;
    lumo_time mod_time;
    lumo_color_8 sig_bit;
    lumo_byte *trans;
    lumo_color_16 trans_color;
    lumo_color_16 background;
    lumo_int_32 x_offset;
    lumo_int_32 y_offset;
    lumo_byte offset_unit;
    lumo_uint_32 x_pixels_per_unit;
    lumo_uint_32 y_pixels_per_unit;
    lumo_byte phys_unit;
    lumo_uint_16 *hist;
    float white_x;
    float white_y;
    float red_x;
    float red_y;
    float green_x;
    float green_y;
    float blue_x;
    float blue_y;
    char *pcal_purpose;
    lumo_int_32 pcal_x0;
    lumo_int_32 pcal_x1;
    char *pcal_units;
    char **pcal_params;
    lumo_byte pcal_type;
    lumo_byte pcal_param_count;
    lumo_uint_32 free_mask; /* LUMO_FREE_ bits: items the library releases */
    lumo_unknown_chunk *unknown_chunks;
    lumo_int_32 unknown_chunk_count;
    char *iccp_name;
    lumo_byte *iccp_profile;
    lumo_uint_32 iccp_profile_length;
    lumo_byte iccp_compression;
    lumo_sPLT_t *splt_palettes;
    lumo_int_32 splt_palette_count;
    lumo_byte scal_unit;
    double scal_width;
    double scal_height;
    lumo_uint_32 reserved[2];
    lumo_bytepp row_pointers;
    lumo_fixed_point gamma_fixed;
    lumo_fixed_point white_x_fixed;
    lumo_fixed_point white_y_fixed;
    lumo_fixed_point red_x_fixed;
    lumo_fixed_point red_y_fixed;
    lumo_fixed_point green_x_fixed;
    lumo_fixed_point green_y_fixed;
    lumo_fixed_point blue_x_fixed;
    lumo_fixed_point blue_y_fixed;
};

/* ------------------------------------------------------------------ */
/* The context                                                         */
/* ------------------------------------------------------------------ */

/* Only `jmpbuf` is for callers: setjmp on it before any call that can
 * fail.  Every other member is private to the library. */
struct lumo_struct_def {
    jmp_buf jmpbuf;
    lumo_error_fn error_fn;
    lumo_error_fn warning_fn;
    void *error_ptr;
    lumo_rw_fn write_data_fn;
    lumo_rw_fn read_data_fn;
    void *io_ptr;
    lumo_user_transform_fn read_user_transform_fn;
    lumo_user_transform_fn write_user_transform_fn;
    void *user_transform_ptr;
    lumo_byte user_transform_depth;
    lumo_byte user_transform_channels;
    lumo_uint_32 mode;
    lumo_uint_32 flags;
    lumo_uint_32 transformations;
    z_stream zstream;
    lumo_byte *zbuf;
    lumo_uint_32 zbuf_size;
    lumo_int_32 zlib_level;
    lumo_int_32 zlib_method;
    lumo_int_32 zlib_window_bits;
    lumo_int_32 zlib_mem_level;
    lumo_int_32 zlib_strategy;
    lumo_uint_32 width;
    lumo_uint_32 height;
    lumo_uint_32 pass_rows;
    lumo_uint_32 pass_width;
    lumo_uint_32 rowbytes;
    lumo_uint_32 pass_row_bytes;
    lumo_uint_32 pass_row_width;
    lumo_uint_32 row_number;
    lumo_byte *prev_row;
    lumo_byte *row_buf;
    lumo_byte *sub_row;
    lumo_byte *up_row;
    lumo_byte *avg_row;
    lumo_byte *paeth_row;
    lumo_row_info row_info;
    lumo_uint_32 idat_remaining;
    lumo_uint_32 crc;
    lumo_color *palette;
    lumo_uint_16 palette_count;
    lumo_uint_16 trans_count;
    lumo_byte chunk_name[5];
    lumo_byte interlaced;
    lumo_byte pass;
    lumo_byte filter_mask;
    lumo_byte color_type;
    lumo_byte bit_depth;
    lumo_byte user_bit_depth;
    lumo_byte pixel_depth;
    lumo_byte channels;
    lumo_byte user_channels;
    lumo_byte sig_bytes;
    lumo_uint_16 filler;
    lumo_byte background_gamma_type;
    float background_gamma;
    lumo_color_16 background;
    lumo_color_16 background_linear;
    lumo_flush_fn flush_fn;
    lumo_uint_32 flush_interval;
    lumo_uint_32 rows_since_flush;
    lumo_int_32 gamma_shift;
    float gamma;
    float screen_gamma;
    lumo_byte *gamma_table;
    lumo_byte *gamma_from_linear;
    lumo_byte *gamma_to_linear;
    lumo_uint_16 **gamma_16_table;
    lumo_uint_16 **gamma_16_from_linear;
    lumo_uint_16 **gamma_16_to_linear;
    lumo_color_8 sig_bit;
    lumo_color_8 shift;
    lumo_byte *trans;
    lumo_color_16 trans_color;
    lumo_read_status_fn read_status_fn;
    lumo_write_status_fn write_status_fn;
    lumo_progressive_info_fn info_fn;
    lumo_progressive_row_fn row_fn;
    lumo_progressive_end_fn end_fn;
    lumo_byte *save_next;
    lumo_byte *save_buffer;
    lumo_byte *current_next;
    lumo_uint_32 push_length;
    lumo_uint_32 skip_length;
    lumo_uint_32 save_size;
    lumo_uint_32 save_capacity;
    lumo_uint_32 push_available;
    lumo_uint_32 current_size;
    lumo_uint_32 process_mode;
    lumo_uint_32 text_size;
    lumo_uint_32 text_left;
    lumo_byte *text_buffer;
    lumo_byte *text_next;
    lumo_byte *dither_lookup;
    lumo_byte *dither_index;
    lumo_uint_16 *hist;
    lumo_byte filter_heuristic;
    lumo_byte history_length;
    lumo_byte *filter_history;
    lumo_uint_16 *sum_weights;
    lumo_uint_16 *bound_weights;
    lumo_uint_16 *sum_costs;
    lumo_uint_16 *bound_costs;
    char *time_buffer;
    void *user_chunk_ptr;
    lumo_user_chunk_fn read_user_chunk_fn;
    lumo_uint_32 keep_list_count;
    lumo_byte *keep_list; /* 5-byte entries: chunk name, keep value */
    lumo_byte rgb_to_gray_status;
    lumo_uint_16 rgb_to_gray_red_coeff;
    lumo_uint_16 rgb_to_gray_green_coeff;
    lumo_uint_16 rgb_to_gray_blue_coeff;
    lumo_byte empty_plte_permitted;
    lumo_fixed_point gamma_fixed;
    /* Private state beyond the documented members. */
    lumo_uint_32 free_me;        /* the context's own ownership word (LUMO_FREE_LIST) */
    lumo_uint_32 handle_kind;    /* read or write while the context lives, 0 once destroyed */
    lumo_byte failed;            /* an error was raised: only destroy and the getters work now */
    lumo_byte zstream_active;    /* write: a deflate stream is open and must be ended */
    lumo_byte *zbuf_spare;       /* write: spare block for compressed text pieces */
    void *read_pipeline;         /* read: tables the row operations keep (the palette's index table) */
    void *mem_ptr;               /* the caller's value for its allocator */
    lumo_malloc_fn malloc_fn;    /* the caller's allocator, or null for the heap */
    lumo_free_fn free_fn;
    lumo_byte history_capacity;  /* write: entries allocated in filter_history and the weights */
    lumo_uint_32 row_buf_size;   /* bytes allocated for row_buf (read and write) */
    lumo_byte prev_row_is_zero;  /* read: prev_row is all zeros (first row of a pass) */
    lumo_byte *chunk_data;       /* read: whole-chunk block a decoder holds; destroy frees it */
    lumo_byte *chunk_work;       /* read: a decoder's second block (inflated text, sPLT entries); destroy frees it */
    lumo_uint_32 user_width_max;        /* read: widest image accepted (lumo_set_user_limits) */
    lumo_uint_32 user_height_max;       /* read: tallest image accepted */
    lumo_uint_32 user_chunk_malloc_max; /* read: most data bytes of one chunk held at once */
    lumo_uint_32 user_decompressed_max; /* read: most bytes zTXt and iCCP chunks may inflate to */
    lumo_uint_32 decompressed_total;    /* read: bytes inflated from them so far */
    lumo_uint_32 ahead_size;            /* read: bytes of the inflate-ahead area after row_buf's row_buf_size */
    lumo_uint_32 ahead_pos;             /* read: first inflated byte there not yet taken as a row */
    lumo_uint_32 ahead_end;             /* read: end of the inflated bytes there */
    unsigned long long ahead_left;      /* read: image data bytes (filter bytes included) not yet inflated */
    lumo_uint_32 image_check;           /* read: Adler-32 of the image data inflated so far */
    lumo_uint_32 image_tail;            /* read: the last four image-data bytes zlib took in */
    lumo_byte image_check_state;        /* read: 0 zlib checks the stream, 1 the library does, 2 it failed */
};

/* ------------------------------------------------------------------ */
/* Exported data                                                       */
/* ------------------------------------------------------------------ */

LUMO_API extern const char lumo_liblumo_ver[18];

LUMO_API extern const lumo_byte lumo_IHDR[5];
LUMO_API extern const lumo_byte lumo_IDAT[5];
LUMO_API extern const lumo_byte lumo_IEND[5];
LUMO_API extern const lumo_byte lumo_PLTE[5];
LUMO_API extern const lumo_byte lumo_bKGD[5];
LUMO_API extern const lumo_byte lumo_cHRM[5];
LUMO_API extern const lumo_byte lumo_gAMA[5];
LUMO_API extern const lumo_byte lumo_hIST[5];
LUMO_API extern const lumo_byte lumo_iCCP[5];
LUMO_API extern const lumo_byte lumo_iTXt[5];
LUMO_API extern const lumo_byte lumo_oFFs[5];
LUMO_API extern const lumo_byte lumo_pCAL[5];
LUMO_API extern const lumo_byte lumo_sCAL[5];
LUMO_API extern const lumo_byte lumo_pHYs[5];
LUMO_API extern const lumo_byte lumo_sBIT[5];
LUMO_API extern const lumo_byte lumo_sPLT[5];
LUMO_API extern const lumo_byte lumo_sRGB[5];
LUMO_API extern const lumo_byte lumo_tEXt[5];
LUMO_API extern const lumo_byte lumo_tIME[5];
LUMO_API extern const lumo_byte lumo_tRNS[5];
LUMO_API extern const lumo_byte lumo_zTXt[5];

/* Adam7 geometry, indexed by pass 0..6. */
LUMO_API extern const int lumo_pass_start[7];
LUMO_API extern const int lumo_pass_inc[7];
LUMO_API extern const int lumo_pass_ystart[7];
LUMO_API extern const int lumo_pass_yinc[7];
LUMO_API extern const int lumo_pass_mask[7];
LUMO_API extern const int lumo_pass_dsp_mask[7];

/* ------------------------------------------------------------------ */
/* Errors and warnings                                                 */
/* ------------------------------------------------------------------ */

/* Fatal error: runs the error callback, then writes "liblumo error: %s\n"
 * to stderr and longjmps to ctx->jmpbuf with 1.  Never returns. */
LUMO_API LUMO_NORETURN void lumo_error(lumo_structp ctx, const char *message);
/* Reports and returns.  A message starting with '#' has its leading
 * number (up to the first space in positions 1..14) skipped. */
LUMO_API void lumo_warning(lumo_structp ctx, const char *message);
/* As above, prefixed with the current chunk type and ": "; the message is
 * cut to 63 characters, and may be null for the bare chunk type. */
LUMO_API LUMO_NORETURN void lumo_chunk_error(lumo_structp ctx, const char *message);
LUMO_API void lumo_chunk_warning(lumo_structp ctx, const char *message);
/* Null callbacks select the default handlers. */
LUMO_API void lumo_set_error_fn(lumo_structp ctx, void *error_ptr, lumo_error_fn error_fn,
                                lumo_error_fn warning_fn);
LUMO_API void *lumo_get_error_ptr(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Memory                                                              */
/* ------------------------------------------------------------------ */

/* Size 0 or a null context gives null without a report; exhaustion is
 * the error "Out of Memory".  The block is not cleared. */
LUMO_API void *lumo_malloc(lumo_structp ctx, lumo_uint_32 size);
/* Releases only when both ctx and block are non-null. */
LUMO_API void lumo_free(lumo_structp ctx, void *block);
LUMO_API void *lumo_memcpy_check(lumo_structp ctx, void *dest, const void *src,
                                 lumo_uint_32 size);
LUMO_API void *lumo_memset_check(lumo_structp ctx, void *dest, int value, lumo_uint_32 size);

/* ------------------------------------------------------------------ */
/* Contexts                                                            */
/* ------------------------------------------------------------------ */

/* Pass LUMO_LIBLUMO_VER_STRING as user_ver.  Returns null when the
 * version is incompatible or memory runs out (after the callbacks have
 * seen the messages).  A read context starts with an open inflate stream
 * and default stdio input; call lumo_init_io before reading. */
LUMO_API lumo_structp lumo_create_read_struct(const char *user_ver, void *error_ptr,
                                              lumo_error_fn error_fn, lumo_error_fn warning_fn);
LUMO_API lumo_structp lumo_create_write_struct(const char *user_ver, void *error_ptr,
                                               lumo_error_fn error_fn,
                                               lumo_error_fn warning_fn);
/* The same, with the caller's allocator for every block of the context,
 * its records and zlib's state (null functions select the heap). */
LUMO_API lumo_structp lumo_create_read_struct_2(const char *user_ver, void *error_ptr,
                                                lumo_error_fn error_fn, lumo_error_fn warning_fn,
                                                void *mem_ptr, lumo_malloc_fn malloc_fn,
                                                lumo_free_fn free_fn);
LUMO_API lumo_structp lumo_create_write_struct_2(const char *user_ver, void *error_ptr,
                                                 lumo_error_fn error_fn,
                                                 lumo_error_fn warning_fn, void *mem_ptr,
                                                 lumo_malloc_fn malloc_fn, lumo_free_fn free_fn);
/* Replaces the allocator; only safe before the library has allocated
 * anything that the new free function could not release. */
LUMO_API void lumo_set_mem_fn(lumo_structp ctx, void *mem_ptr, lumo_malloc_fn malloc_fn,
                              lumo_free_fn free_fn);
LUMO_API void *lumo_get_mem_ptr(lumo_structp ctx);
/* Deprecated: re-initialise caller-supplied memory. */
LUMO_API void lumo_read_init_2(lumo_structp ctx, const char *user_ver, size_t lumo_struct_size,
                               size_t lumo_info_size);
LUMO_API void lumo_write_init_2(lumo_structp ctx, const char *user_ver, size_t lumo_struct_size,
                                size_t lumo_info_size);
LUMO_API void lumo_read_init(lumo_structp ctx);
LUMO_API void lumo_write_init(lumo_structp ctx);
/* Release the context and the given records with everything they own and
 * set the caller's pointers to null.  Any address may be null or point to
 * null. */
LUMO_API void lumo_destroy_read_struct(lumo_structpp ctx_ptr, lumo_infopp info_ptr,
                                       lumo_infopp end_info_ptr);
LUMO_API void lumo_destroy_write_struct(lumo_structpp ctx_ptr, lumo_infopp info_ptr);
LUMO_API int lumo_reset_zstream(lumo_structp ctx);
/* Replaces the compression buffer (default 8192 bytes).  On write it also
 * bounds each IDAT; do not change it while rows are being written. */
LUMO_API void lumo_set_compression_buffer_size(lumo_structp ctx, lumo_uint_32 size);
LUMO_API lumo_uint_32 lumo_get_compression_buffer_size(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Input and output                                                    */
/* ------------------------------------------------------------------ */

LUMO_API void lumo_init_io(lumo_structp ctx, FILE *fp);
LUMO_API void *lumo_get_io_ptr(lumo_structp ctx);
/* A null read_fn selects fread on the FILE in io_ptr.  Setting a reader
 * drops any writer (with two warnings), and vice versa. */
LUMO_API void lumo_set_read_fn(lumo_structp ctx, void *io_ptr, lumo_rw_fn read_fn);
LUMO_API void lumo_set_write_fn(lumo_structp ctx, void *io_ptr, lumo_rw_fn write_fn,
                                lumo_flush_fn flush_fn);
LUMO_API void lumo_set_read_status_fn(lumo_structp ctx, lumo_read_status_fn fn);
LUMO_API void lumo_set_write_status_fn(lumo_structp ctx, lumo_write_status_fn fn);

/* ------------------------------------------------------------------ */
/* Signature and CRC policy                                            */
/* ------------------------------------------------------------------ */

/* 0 when bytes[start..start+count) match the PNG signature. */
LUMO_API int lumo_sig_cmp(const lumo_byte *sig, size_t start, size_t num_to_check);
LUMO_API int lumo_check_sig(const lumo_byte *sig, int num);
/* The caller has already read and checked this many signature bytes. */
LUMO_API void lumo_set_sig_bytes(lumo_structp ctx, int num_bytes);
LUMO_API void lumo_set_crc_action(lumo_structp ctx, int crit_action, int ancil_action);

/* ------------------------------------------------------------------ */
/* Limits on what a datastream may make the reader spend               */
/* ------------------------------------------------------------------ */

/* Every read context starts with these limits; they bound the memory a
 * hostile file can make the reader commit before its data proves
 * anything.  Each setter may be called at any time before the header (or
 * the chunk concerned) is read, with a null ctx doing nothing; a maximum
 * of 0, or one above 2147483647 (the PNG limit), selects 2147483647, that
 * is no limit of our own.  The limits concern reading only (sequential
 * and push mode alike); on a write context they are stored and ignored.
 * The getters return the value in force (0 for a null ctx). */
#define LUMO_USER_WIDTH_MAX 1000000u
#define LUMO_USER_HEIGHT_MAX 1000000u
#define LUMO_USER_CHUNK_MALLOC_MAX 8388608u
#define LUMO_USER_DECOMPRESSED_MAX 8388608u

/* Largest width and height accepted in IHDR.  A header beyond them is the
 * error "Image width exceeds user limit in IHDR" (or height), raised
 * before any row buffer exists.  The default of 1000000 passes every real
 * image, while the widest row it allows (1000000 pixels of 64 bits) keeps
 * the row buffers at a few tens of megabytes.  The height bounds no
 * buffer of the library's own, only what a caller allocates for a whole
 * image (lumo_read_lumo): lower it when reading untrusted whole images. */
LUMO_API void lumo_set_user_limits(lumo_structp ctx, lumo_uint_32 width_max,
                                   lumo_uint_32 height_max);
LUMO_API lumo_uint_32 lumo_get_user_width_max(lumo_structp ctx);
LUMO_API lumo_uint_32 lumo_get_user_height_max(lumo_structp ctx);

/* Largest data length of one chunk that the reader holds in memory whole:
 * text, iCCP, sPLT, pCAL, sCAL and kept unknown chunks, and in push mode
 * every chunk that waits whole in the save buffer (there never less than
 * 768 bytes, so a palette always fits).  A longer ancillary chunk is
 * skipped, still CRC-checked, after the warning "<type>: chunk data
 * exceeds user limit"; a longer critical one (a kept unknown chunk, or in
 * push mode an IHDR, PLTE or IEND past that bound) is an error with the
 * same text.  The default, 8 MiB, is far above real metadata (ICC
 * profiles are at most a few megabytes) and bounds a forged length's
 * cost. */
LUMO_API void lumo_set_chunk_malloc_max(lumo_structp ctx, lumo_uint_32 bytes);
LUMO_API lumo_uint_32 lumo_get_chunk_malloc_max(lumo_structp ctx);

/* Largest number of bytes that the compressed chunks (zTXt and iCCP) of
 * one datastream may inflate to, all together: every inflated byte counts,
 * whether its chunk is kept or not.  Inflation stops where the allowance
 * runs out, so neither one small chunk that would inflate to gigabytes nor
 * many that each inflate to megabytes costs more than this in memory or
 * time: the chunk that passes it is dropped (nothing stored) after the
 * warning "Decompressed data exceeds user limit in zTXt chunk" (or iCCP),
 * and the read goes on.  Default 8 MiB. */
LUMO_API void lumo_set_decompressed_chunk_max(lumo_structp ctx, lumo_uint_32 bytes);
LUMO_API lumo_uint_32 lumo_get_decompressed_chunk_max(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Version strings and dates                                           */
/* ------------------------------------------------------------------ */

LUMO_API const char *lumo_get_copyright(lumo_structp ctx);
LUMO_API const char *lumo_get_liblumo_ver(lumo_structp ctx);
LUMO_API const char *lumo_get_header_ver(lumo_structp ctx);
LUMO_API const char *lumo_get_header_version(lumo_structp ctx);
LUMO_API lumo_uint_32 lumo_access_version_number(void);
/* The text lives in a buffer owned by the context and is overwritten by
 * the next call. */
LUMO_API const char *lumo_convert_to_rfc1123(lumo_structp ctx, const lumo_time *ptime);
LUMO_API void lumo_convert_from_struct_tm(lumo_time *ptime, const struct tm *ttime);
LUMO_API void lumo_convert_from_time_t(lumo_time *ptime, time_t ttime);

/* ------------------------------------------------------------------ */
/* The information record                                              */
/* ------------------------------------------------------------------ */

LUMO_API lumo_infop lumo_create_info_struct(lumo_structp ctx);
LUMO_API void lumo_destroy_info_struct(lumo_structp ctx, lumo_infopp info_ptr);
/* num = -1: every entry of text, unknown chunks and sPLT, and the items
 * whole; otherwise only entry num of those. */
LUMO_API void lumo_free_data(lumo_structp ctx, lumo_infop info, lumo_uint_32 mask, int num);
LUMO_API void lumo_data_freer(lumo_structp ctx, lumo_infop info, int freer, lumo_uint_32 mask);
LUMO_API void lumo_set_invalid(lumo_structp ctx, lumo_infop info, int mask);
LUMO_API lumo_uint_32 lumo_get_valid(lumo_structp ctx, lumo_infop info, lumo_uint_32 flag);
/* The rows stay the caller's. */
LUMO_API void lumo_set_rows(lumo_structp ctx, lumo_infop info, lumo_bytepp row_pointers);
LUMO_API lumo_bytepp lumo_get_rows(lumo_structp ctx, lumo_infop info);

/* Header, palette, transparency */
LUMO_API void lumo_set_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 width,
                            lumo_uint_32 height, int bit_depth, int color_type,
                            int interlace_type, int compression_type, int filter_type);
LUMO_API lumo_uint_32 lumo_get_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 *width,
                                    lumo_uint_32 *height, int *bit_depth, int *color_type,
                                    int *interlace_type, int *compression_type,
                                    int *filter_type);
LUMO_API void lumo_set_PLTE(lumo_structp ctx, lumo_infop info, const lumo_color *palette,
                            int num_palette);
LUMO_API lumo_uint_32 lumo_get_PLTE(lumo_structp ctx, lumo_infop info, lumo_color **palette,
                                    int *num_palette);
LUMO_API void lumo_set_tRNS(lumo_structp ctx, lumo_infop info, const lumo_byte *trans,
                            int num_trans, const lumo_color_16 *trans_values);
LUMO_API lumo_uint_32 lumo_get_tRNS(lumo_structp ctx, lumo_infop info, lumo_byte **trans,
                                    int *num_trans, lumo_color_16 **trans_values);
LUMO_API void lumo_set_bKGD(lumo_structp ctx, lumo_infop info, const lumo_color_16 *background);
LUMO_API lumo_uint_32 lumo_get_bKGD(lumo_structp ctx, lumo_infop info,
                                    lumo_color_16 **background);
LUMO_API void lumo_set_hIST(lumo_structp ctx, lumo_infop info, const lumo_uint_16 *hist);
LUMO_API lumo_uint_32 lumo_get_hIST(lumo_structp ctx, lumo_infop info, lumo_uint_16 **hist);
LUMO_API void lumo_set_sBIT(lumo_structp ctx, lumo_infop info, const lumo_color_8 *sig_bit);
LUMO_API lumo_uint_32 lumo_get_sBIT(lumo_structp ctx, lumo_infop info, lumo_color_8 **sig_bit);

LUMO_API lumo_uint_32 lumo_get_rowbytes(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_image_width(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_image_height(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_bit_depth(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_color_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_filter_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_interlace_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_compression_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_channels(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte *lumo_get_signature(lumo_structp ctx, lumo_infop info);

/* Colour space */
LUMO_API void lumo_set_gAMA(lumo_structp ctx, lumo_infop info, double file_gamma);
LUMO_API void lumo_set_gAMA_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point int_gamma);
LUMO_API lumo_uint_32 lumo_get_gAMA(lumo_structp ctx, lumo_infop info, double *file_gamma);
LUMO_API lumo_uint_32 lumo_get_gAMA_fixed(lumo_structp ctx, lumo_infop info,
                                          lumo_fixed_point *int_gamma);
LUMO_API void lumo_set_cHRM(lumo_structp ctx, lumo_infop info, double white_x, double white_y,
                            double red_x, double red_y, double green_x, double green_y,
                            double blue_x, double blue_y);
LUMO_API void lumo_set_cHRM_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point white_x,
                                  lumo_fixed_point white_y, lumo_fixed_point red_x,
                                  lumo_fixed_point red_y, lumo_fixed_point green_x,
                                  lumo_fixed_point green_y, lumo_fixed_point blue_x,
                                  lumo_fixed_point blue_y);
LUMO_API lumo_uint_32 lumo_get_cHRM(lumo_structp ctx, lumo_infop info, double *white_x,
                                    double *white_y, double *red_x, double *red_y,
                                    double *green_x, double *green_y, double *blue_x,
                                    double *blue_y);
LUMO_API lumo_uint_32 lumo_get_cHRM_fixed(lumo_structp ctx, lumo_infop info,
                                          lumo_fixed_point *white_x, lumo_fixed_point *white_y,
                                          lumo_fixed_point *red_x, lumo_fixed_point *red_y,
                                          lumo_fixed_point *green_x, lumo_fixed_point *green_y,
                                          lumo_fixed_point *blue_x, lumo_fixed_point *blue_y);
LUMO_API void lumo_set_sRGB(lumo_structp ctx, lumo_infop info, int intent);
LUMO_API void lumo_set_sRGB_gAMA_and_cHRM(lumo_structp ctx, lumo_infop info, int intent);
LUMO_API lumo_uint_32 lumo_get_sRGB(lumo_structp ctx, lumo_infop info, int *intent);
LUMO_API void lumo_set_iCCP(lumo_structp ctx, lumo_infop info, const char *name,
                            int compression_type, const lumo_byte *profile,
                            lumo_uint_32 proflen);
LUMO_API lumo_uint_32 lumo_get_iCCP(lumo_structp ctx, lumo_infop info, char **name,
                                    int *compression_type, lumo_byte **profile,
                                    lumo_uint_32 *proflen);

/* Physical layout */
LUMO_API void lumo_set_oFFs(lumo_structp ctx, lumo_infop info, lumo_int_32 x_offset,
                            lumo_int_32 y_offset, int unit_type);
LUMO_API lumo_uint_32 lumo_get_oFFs(lumo_structp ctx, lumo_infop info, lumo_int_32 *x_offset,
                                    lumo_int_32 *y_offset, int *unit_type);
LUMO_API void lumo_set_pHYs(lumo_structp ctx, lumo_infop info, lumo_uint_32 res_x,
                            lumo_uint_32 res_y, int unit_type);
LUMO_API lumo_uint_32 lumo_get_pHYs(lumo_structp ctx, lumo_infop info, lumo_uint_32 *res_x,
                                    lumo_uint_32 *res_y, int *unit_type);
LUMO_API void lumo_set_sCAL(lumo_structp ctx, lumo_infop info, int unit, double width,
                            double height);
LUMO_API lumo_uint_32 lumo_get_sCAL(lumo_structp ctx, lumo_infop info, int *unit, double *width,
                                    double *height);
LUMO_API void lumo_set_pCAL(lumo_structp ctx, lumo_infop info, const char *purpose,
                            lumo_int_32 X0, lumo_int_32 X1, int type, int nparams,
                            const char *units, char **params);
LUMO_API lumo_uint_32 lumo_get_pCAL(lumo_structp ctx, lumo_infop info, char **purpose,
                                    lumo_int_32 *X0, lumo_int_32 *X1, int *type, int *nparams,
                                    char **units, char ***params);
LUMO_API lumo_uint_32 lumo_get_x_pixels_per_meter(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_y_pixels_per_meter(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_pixels_per_meter(lumo_structp ctx, lumo_infop info);
LUMO_API float lumo_get_pixel_aspect_ratio(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_x_offset_microns(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_y_offset_microns(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_x_offset_pixels(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_y_offset_pixels(lumo_structp ctx, lumo_infop info);

/* Text, time, suggested palettes, unknown chunks */
LUMO_API void lumo_set_text(lumo_structp ctx, lumo_infop info, const lumo_text *text,
                            int num_text);
LUMO_API lumo_uint_32 lumo_get_text(lumo_structp ctx, lumo_infop info, lumo_text **text,
                                    int *num_text);
LUMO_API void lumo_set_tIME(lumo_structp ctx, lumo_infop info, const lumo_time *mod_time);
LUMO_API lumo_uint_32 lumo_get_tIME(lumo_structp ctx, lumo_infop info, lumo_time **mod_time);
LUMO_API void lumo_set_sPLT(lumo_structp ctx, lumo_infop info, const lumo_sPLT_t *entries,
                            int nentries);
LUMO_API lumo_uint_32 lumo_get_sPLT(lumo_structp ctx, lumo_infop info, lumo_sPLT_t **entries);
LUMO_API void lumo_set_unknown_chunks(lumo_structp ctx, lumo_infop info,
                                      const lumo_unknown_chunk *unknowns, int num_unknowns);
LUMO_API void lumo_set_unknown_chunk_location(lumo_structp ctx, lumo_infop info, int chunk,
                                              int location);
LUMO_API lumo_uint_32 lumo_get_unknown_chunks(lumo_structp ctx, lumo_infop info,
                                              lumo_unknown_chunk **entries);
LUMO_API void lumo_permit_empty_plte(lumo_structp ctx, int empty_plte_permitted);
/* chunk_list holds num_chunks 4-letter names, each followed by one byte
 * of room (5 bytes an entry); with num_chunks 0 the keep value sets the
 * default for every unknown chunk. */
LUMO_API void lumo_set_keep_unknown_chunks(lumo_structp ctx, int keep,
                                           const lumo_byte *chunk_list, int num_chunks);
LUMO_API void lumo_set_read_user_chunk_fn(lumo_structp ctx, void *user_chunk_ptr,
                                          lumo_user_chunk_fn read_user_chunk_fn);
LUMO_API void *lumo_get_user_chunk_ptr(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Sequential reading                                                  */
/* ------------------------------------------------------------------ */

/* Reads the signature and every chunk up to the first IDAT.  Once per
 * context: called again (or after lumo_read_lumo, or lumo_read_lumo after
 * it) it raises "lumo_read_info called after the header was read" (for
 * lumo_read_lumo, "lumo_read_lumo called ..."). */
LUMO_API void lumo_read_info(lumo_structp ctx, lumo_infop info);
/* After the rows: the chunks after the image data, up to IEND. */
LUMO_API void lumo_read_end(lumo_structp ctx, lumo_infop info);
/* Runs the transformation set-up and describes the output rows in info. */
LUMO_API void lumo_read_update_info(lumo_structp ctx, lumo_infop info);
LUMO_API void lumo_start_read_image(lumo_structp ctx);
LUMO_API void lumo_read_row(lumo_structp ctx, lumo_bytep row, lumo_bytep display_row);
LUMO_API void lumo_read_rows(lumo_structp ctx, lumo_bytepp row, lumo_bytepp display_row,
                             lumo_uint_32 num_rows);
LUMO_API void lumo_read_image(lumo_structp ctx, lumo_bytepp image);
/* Whole-image read: lumo_read_info, the transformations of the LUMO_XFORM_
 * mask, lumo_read_update_info, every row into info->row_pointers, and
 * lumo_read_end.  When the record holds no rows (lumo_set_rows) the library
 * allocates them and the record owns them.  The mask means the same as on
 * write: LUMO_XFORM_PACKING gives rows of one 1-, 2- or 4-bit pixel per byte
 * (lumo_set_packing); EXPAND acts only on palette, low-depth or tRNS images,
 * SHIFT only with sBIT; STRIP_FILLER does nothing on read.  GRAY_TO_RGB and
 * ADD_ALPHA are read requests only: gray samples become RGB, and an image
 * without alpha (after EXPAND has turned tRNS into alpha) gets an opaque one.
 * LUMO_XFORM_EXPAND | LUMO_XFORM_STRIP_16 | LUMO_XFORM_GRAY_TO_RGB |
 * LUMO_XFORM_ADD_ALPHA gives 8-bit RGBA, four bytes a pixel, from every PNG,
 * and the record says so (color_type LUMO_COLOR_TYPE_RGB_ALPHA, bit_depth 8).
 * params is unused. */
LUMO_API void lumo_read_lumo(lumo_structp ctx, lumo_infop info, int transforms, void *params);

/* ------------------------------------------------------------------ */
/* Transformation requests                                             */
/* ------------------------------------------------------------------ */

LUMO_API void lumo_set_bgr(lumo_structp ctx);
LUMO_API void lumo_set_swap(lumo_structp ctx);
LUMO_API void lumo_set_packing(lumo_structp ctx);
LUMO_API void lumo_set_packswap(lumo_structp ctx);
LUMO_API void lumo_set_shift(lumo_structp ctx, const lumo_color_8 *true_bits);
/* Returns the number of passes the caller must run: 7 or 1. */
LUMO_API int lumo_set_interlace_handling(lumo_structp ctx);
LUMO_API void lumo_set_filler(lumo_structp ctx, lumo_uint_32 filler, int flags);
/* Read: rows of 8 or 16 bits without alpha (gray or RGB, as the earlier
 * requests leave them) get an alpha sample after the colour, all ones
 * (0xff, or 0xffff at 16 bits), and the row and record layouts name the
 * alpha: gray becomes LUMO_COLOR_TYPE_GRAY_ALPHA, RGB becomes
 * LUMO_COLOR_TYPE_RGB_ALPHA.  Rows that already carry alpha, palette indices
 * and gray below 8 bits (without lumo_set_expand) pass unchanged.  It is the
 * filler request with that value and position, so a later lumo_set_filler
 * replaces it; the alpha requests (invert, swap) that follow act on it. */
LUMO_API void lumo_set_opaque_alpha(lumo_structp ctx);
LUMO_API void lumo_set_swap_alpha(lumo_structp ctx);
LUMO_API void lumo_set_invert_alpha(lumo_structp ctx);
LUMO_API void lumo_set_invert_mono(lumo_structp ctx);
LUMO_API void lumo_set_strip_16(lumo_structp ctx);
LUMO_API void lumo_set_strip_alpha(lumo_structp ctx);
LUMO_API void lumo_set_expand(lumo_structp ctx);
LUMO_API void lumo_set_palette_to_rgb(lumo_structp ctx);
LUMO_API void lumo_set_gray_1_2_4_to_8(lumo_structp ctx);
LUMO_API void lumo_set_tRNS_to_alpha(lumo_structp ctx);
LUMO_API void lumo_set_gray_to_rgb(lumo_structp ctx);
LUMO_API void lumo_set_gamma(lumo_structp ctx, double screen_gamma, double default_file_gamma);
LUMO_API void lumo_set_background(lumo_structp ctx, const lumo_color_16 *background_color,
                                  int background_gamma_code, int need_expand,
                                  double background_gamma);
LUMO_API void lumo_set_rgb_to_gray(lumo_structp ctx, int error_action, double red,
                                   double green);
LUMO_API void lumo_set_rgb_to_gray_fixed(lumo_structp ctx, int error_action,
                                         lumo_fixed_point red, lumo_fixed_point green);
LUMO_API lumo_byte lumo_get_rgb_to_gray_status(lumo_structp ctx);
LUMO_API void lumo_set_dither(lumo_structp ctx, lumo_color *palette, int num_palette,
                              int maximum_colors, const lumo_uint_16 *histogram,
                              int full_dither);
LUMO_API void lumo_build_grayscale_palette(int bit_depth, lumo_color *palette);
LUMO_API void lumo_set_read_user_transform_fn(lumo_structp ctx, lumo_user_transform_fn fn);
LUMO_API void lumo_set_write_user_transform_fn(lumo_structp ctx, lumo_user_transform_fn fn);
LUMO_API void lumo_set_user_transform_info(lumo_structp ctx, void *user_transform_ptr,
                                           int user_transform_depth,
                                           int user_transform_channels);
LUMO_API void *lumo_get_user_transform_ptr(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Push-mode (progressive) reading                                     */
/* ------------------------------------------------------------------ */

LUMO_API void lumo_set_progressive_read_fn(lumo_structp ctx, void *progressive_ptr,
                                           lumo_progressive_info_fn info_fn,
                                           lumo_progressive_row_fn row_fn,
                                           lumo_progressive_end_fn end_fn);
LUMO_API void *lumo_get_progressive_ptr(lumo_structp ctx);
/* Feeds one piece of the datastream, of any size. */
LUMO_API void lumo_process_data(lumo_structp ctx, lumo_infop info, lumo_bytep buffer,
                                lumo_uint_32 buffer_size);
/* Merges the row just delivered into old_row (when new_row is not null). */
LUMO_API void lumo_progressive_combine_row(lumo_structp ctx, lumo_bytep old_row,
                                           lumo_bytep new_row);

/* ------------------------------------------------------------------ */
/* Writing                                                             */
/* ------------------------------------------------------------------ */

/* Write the signature and the chunks before the image data from the record.
 * A record without a header raises "lumo_write_info called before
 * lumo_set_IHDR" (naming the function called: lumo_write_info_before_PLTE,
 * lumo_write_info or lumo_write_lumo) before any byte is written. */
LUMO_API void lumo_write_info_before_PLTE(lumo_structp ctx, lumo_infop info);
LUMO_API void lumo_write_info(lumo_structp ctx, lumo_infop info);
LUMO_API void lumo_write_row(lumo_structp ctx, lumo_bytep row);
LUMO_API void lumo_write_rows(lumo_structp ctx, lumo_bytepp rows, lumo_uint_32 num_rows);
LUMO_API void lumo_write_image(lumo_structp ctx, lumo_bytepp image);
/* info may be null: then only IEND is written. */
LUMO_API void lumo_write_end(lumo_structp ctx, lumo_infop info);
/* Whole-image write from a filled record: lumo_write_info, the LUMO_XFORM_
 * transformations (PACKING, PACKSWAP, INVERT_MONO, SHIFT with sBIT, BGR,
 * SWAP_ALPHA, SWAP_ENDIAN, INVERT_ALPHA, STRIP_FILLER), the rows of
 * info->row_pointers when LUMO_INFO_IDAT is valid, and lumo_write_end.
 * Without rows it ends in the error "No IDATs written into file". */
LUMO_API void lumo_write_lumo(lumo_structp ctx, lumo_infop info, int transforms, void *params);
LUMO_API void lumo_set_compression_level(lumo_structp ctx, int level);
LUMO_API void lumo_set_compression_mem_level(lumo_structp ctx, int mem_level);
LUMO_API void lumo_set_compression_strategy(lumo_structp ctx, int strategy);
LUMO_API void lumo_set_compression_window_bits(lumo_structp ctx, int window_bits);
LUMO_API void lumo_set_compression_method(lumo_structp ctx, int method);
LUMO_API void lumo_set_flush(lumo_structp ctx, int nrows);
LUMO_API void lumo_write_flush(lumo_structp ctx);
LUMO_API void lumo_set_filter(lumo_structp ctx, int method, int filters);
LUMO_API void lumo_set_filter_heuristics(lumo_structp ctx, int heuristic_method,
                                         int num_weights, const double *filter_weights,
                                         const double *filter_costs);
/* Chunks of the caller's own. */
LUMO_API void lumo_write_chunk(lumo_structp ctx, const lumo_byte *chunk_name,
                               const lumo_byte *data, lumo_uint_32 length);
LUMO_API void lumo_write_chunk_start(lumo_structp ctx, const lumo_byte *chunk_name,
                                     lumo_uint_32 length);
LUMO_API void lumo_write_chunk_data(lumo_structp ctx, const lumo_byte *data,
                                    lumo_uint_32 length);
LUMO_API void lumo_write_chunk_end(lumo_structp ctx);

#ifdef __cplusplus
}
#endif

#endif /* LUMO_H */
