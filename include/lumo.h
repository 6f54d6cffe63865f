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
 * The destroy functions release every buffer the context and its records
 * own.  Warnings go to the warning callback, or to stderr, and processing
 * goes on.
 *
 * Handles and failed contexts.  Every function that takes a context first
 * checks the handle, as zlib checks its streams, before it looks at any
 * other argument:
 *   - ctx null: the call does nothing and returns 0 (or null), unless its
 *     entry says otherwise.
 *   - ctx not a live context (memory that never was one, or a context
 *     already destroyed): the line "liblumo error: <function> called with
 *     a handle that is not a live context" goes to stderr and the call does
 *     nothing, for none of that memory's callbacks or jump target can be
 *     trusted.  The check reads a word that creation sets and destroy
 *     clears, so it catches memory that never was a context and a destroyed
 *     context whose block the allocator kept (a pool, a custom allocator).
 *     A block the allocator really released may be reused or unmapped, and
 *     reading it is undefined: no check can promise to catch that, so do not
 *     use a context after destroying it (destroy nulls your pointer for this).
 *   - a live context of the wrong kind: a function that needs a read
 *     context raises "<function> called with a write context", one that
 *     needs a write context "<function> called with a read context".  Each
 *     group below says which kind its functions take.
 *   - a context on which an error has been raised has failed, and stays
 *     failed until it is destroyed: every function then raises
 *     "<function> called after an earlier error" instead of working on the
 *     half-updated state the error left, except those that only read or
 *     release: the destroy functions, lumo_destroy_info_struct,
 *     lumo_free_data, lumo_data_freer, every lumo_get_ function (what was
 *     read before the error stays readable), lumo_malloc and lumo_free, and
 *     the functions of "Errors and warnings".
 * lumo_error itself, given no live context, has no jump target and cannot
 * return: it writes its line to stderr and aborts.  The information record
 * carries no check of its own: pass the one created for the same context.
 * Functions that take no context (lumo_sig_cmp, the date conversions, the
 * version functions) work at any time.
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
struct lumo_state_def; /* private to the library */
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

/* What damage after the last row does, for lumo_set_image_end_action. */
#define LUMO_END_ACT_ERROR 0
#define LUMO_END_ACT_WARN 1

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
    /* Everything else the library keeps lies behind this pointer, in records
     * of its own (set up by creation and by the initialisers). */
    struct lumo_state_def *state;
};

/* ------------------------------------------------------------------ */
/* Exported data                                                       */
/* ------------------------------------------------------------------ */
/* Defined in core/ (data.cpp). */

/* The library's version, "1.0.12" and its terminator. */
LUMO_API extern const char lumo_liblumo_ver[18];

/* The names of the chunks the library knows, each four letters and a zero
 * byte, for lumo_write_chunk and for comparing with lumo_unknown_chunk.name. */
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

/* Adam7 geometry, indexed by pass 0..6: first column, column step, first
 * row, row step, and masks with bit 0x80 >> (x % 8) set for the columns x
 * that the pass fills: its own pixels (lumo_pass_mask), or for display its
 * pixels widened over the columns later passes fill (lumo_pass_dsp_mask,
 * the mask lumo_progressive_combine_row merges under). */
LUMO_API extern const int lumo_pass_start[7];
LUMO_API extern const int lumo_pass_inc[7];
LUMO_API extern const int lumo_pass_ystart[7];
LUMO_API extern const int lumo_pass_yinc[7];
LUMO_API extern const int lumo_pass_mask[7];
LUMO_API extern const int lumo_pass_dsp_mask[7];

/* ------------------------------------------------------------------ */
/* Errors and warnings                                                 */
/* ------------------------------------------------------------------ */
/* Implemented in core/ (errors.cpp).  These work on a context of either
 * kind, failed or not. */

/* Fatal error: runs the error callback, then writes "liblumo error: %s\n"
 * to stderr and longjmps to ctx->jmpbuf with 1.  Never returns.  The
 * context is failed from here on (see "Handles and failed contexts").
 * Without a live context (ctx null, destroyed or foreign) there is no jump
 * target: it writes the line and aborts.  message may be null (an empty
 * text). */
LUMO_API LUMO_NORETURN void lumo_error(lumo_structp ctx, const char *message);
/* Reports through the warning callback, or to stderr as
 * "liblumo warning: %s\n" when there is none, and returns.  A message
 * starting with '#' has its leading number (up to the first space in
 * positions 1..14) skipped.  Without a live context the stderr line is
 * written.  message may be null. */
LUMO_API void lumo_warning(lumo_structp ctx, const char *message);
/* As lumo_error and lumo_warning, the message prefixed with the current
 * chunk type and ": " (a byte that is not a letter shows as [XX]); the
 * message is cut to 63 characters, and may be null for the bare chunk type.
 * Without a live context: lumo_error and lumo_warning with the bare message. */
LUMO_API LUMO_NORETURN void lumo_chunk_error(lumo_structp ctx, const char *message);
LUMO_API void lumo_chunk_warning(lumo_structp ctx, const char *message);
/* Installs the callbacks and the value lumo_get_error_ptr returns; null
 * callbacks select the default handlers.  An error callback may longjmp
 * itself; one that returns is followed by the default line and jump. */
LUMO_API void lumo_set_error_fn(lumo_structp ctx, void *error_ptr, lumo_error_fn error_fn,
                                lumo_error_fn warning_fn);
/* The error_ptr given at creation or to lumo_set_error_fn. */
LUMO_API void *lumo_get_error_ptr(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Memory                                                              */
/* ------------------------------------------------------------------ */
/* Implemented in core/ (memory.cpp).  A context of either kind. */

/* A block of `size` bytes from the context's allocator, not cleared; size
 * 0 gives null.  Raises "Out of Memory" when the allocator refuses.  Works
 * on a failed context. */
LUMO_API void *lumo_malloc(lumo_structp ctx, lumo_uint_32 size);
/* Releases a block from lumo_malloc; a null block is ignored.  Works on a
 * failed context. */
LUMO_API void lumo_free(lumo_structp ctx, void *block);
/* memcpy and memset of `size` bytes (nothing for 0); return dest.  ctx is
 * not used and may be anything. */
LUMO_API void *lumo_memcpy_check(lumo_structp ctx, void *dest, const void *src,
                                 lumo_uint_32 size);
LUMO_API void *lumo_memset_check(lumo_structp ctx, void *dest, int value, lumo_uint_32 size);

/* ------------------------------------------------------------------ */
/* Contexts                                                            */
/* ------------------------------------------------------------------ */
/* Implemented in context/ (context.cpp), above every other folder; the
 * allocator functions in core/ (memory.cpp), the zlib stream and compression
 * buffer calls in core/ (core_state.cpp). */

/* Makes a context for reading or for writing.  Pass LUMO_LIBLUMO_VER_STRING
 * as user_ver; error_ptr, error_fn and warning_fn are as for
 * lumo_set_error_fn and may be null.  Returns null when the version is
 * incompatible or memory runs out (after the callbacks have seen the
 * messages); nothing is left allocated then.  A read context starts with an
 * open inflate stream and default stdio input; call lumo_init_io or
 * lumo_set_read_fn before reading.  A write context starts with stdio
 * output and the default filter choice.  Raises nothing: creation handles
 * its own errors. */
LUMO_API lumo_structp lumo_create_read_struct(const char *user_ver, void *error_ptr,
                                              lumo_error_fn error_fn, lumo_error_fn warning_fn);
LUMO_API lumo_structp lumo_create_write_struct(const char *user_ver, void *error_ptr,
                                               lumo_error_fn error_fn,
                                               lumo_error_fn warning_fn);
/* The same, with the caller's allocator for every block of the context,
 * its records and zlib's state (null functions select the heap).  The
 * allocator receives a context whose lumo_get_mem_ptr gives mem_ptr: for
 * the context's own block a stand-in that carries only the allocator's
 * values, and for its release a copy of the context being released. */
LUMO_API lumo_structp lumo_create_read_struct_2(const char *user_ver, void *error_ptr,
                                                lumo_error_fn error_fn, lumo_error_fn warning_fn,
                                                void *mem_ptr, lumo_malloc_fn malloc_fn,
                                                lumo_free_fn free_fn);
LUMO_API lumo_structp lumo_create_write_struct_2(const char *user_ver, void *error_ptr,
                                                 lumo_error_fn error_fn,
                                                 lumo_error_fn warning_fn, void *mem_ptr,
                                                 lumo_malloc_fn malloc_fn, lumo_free_fn free_fn);
/* Replaces the allocator (null functions select the heap); only safe before
 * the library has allocated anything that the new free function could not
 * release.  Either kind. */
LUMO_API void lumo_set_mem_fn(lumo_structp ctx, void *mem_ptr, lumo_malloc_fn malloc_fn,
                              lumo_free_fn free_fn);
/* The allocator's mem_ptr; works on a failed context. */
LUMO_API void *lumo_get_mem_ptr(lumo_structp ctx);
/* Deprecated: turn memory the caller obtained itself, of at least
 * sizeof(lumo_struct) bytes, into a context of the kind named; whatever
 * it held is overwritten, not released, except the jmpbuf, on which the
 * caller must have called setjmp.  ctx must not be null.  The caller's
 * sizes of the two records are checked first: too small raises (to stderr,
 * the callbacks are cleared) "The lumo struct allocated by the application
 * for reading is too small." or the info record's counterpart, before
 * anything is written into the block.  lumo_read_init and lumo_write_init
 * pass sizes 0, so they always raise. */
LUMO_API void lumo_read_init_2(lumo_structp ctx, const char *user_ver, size_t lumo_struct_size,
                               size_t lumo_info_size);
LUMO_API void lumo_write_init_2(lumo_structp ctx, const char *user_ver, size_t lumo_struct_size,
                                size_t lumo_info_size);
LUMO_API void lumo_read_init(lumo_structp ctx);
LUMO_API void lumo_write_init(lumo_structp ctx);
/* Release the context and the given records with everything they own, and
 * set the caller's pointers to null.  Any address may be null or point to
 * null; records given without their context lose only their own block, not
 * what they hold (that needs the context's allocator).
 * Meant for the caller's error handler: works on a failed context and
 * raises nothing.  A live context of the other kind is left alone after the
 * warning "lumo_destroy_read_struct called with a write context; nothing
 * released" (or the converse); a handle that is not a live context gets the
 * stderr line of every refused call.  Either way nothing is released and
 * the pointers stay as they are. */
LUMO_API void lumo_destroy_read_struct(lumo_structpp ctx_ptr, lumo_infopp info_ptr,
                                       lumo_infopp end_info_ptr);
LUMO_API void lumo_destroy_write_struct(lumo_structpp ctx_ptr, lumo_infopp info_ptr);
/* Read context.  Resets the inflate stream for a new zlib stream; returns
 * inflateReset's code, Z_STREAM_ERROR for a null or dead handle. */
LUMO_API int lumo_reset_zstream(lumo_structp ctx);
/* Either kind.  Replaces the compression buffer (default 8192 bytes);
 * raises "Out of Memory".  On write it also bounds each IDAT.  While the
 * buffer holds image data in progress it is kept, after the warning
 * "Compression buffer not replaced: it holds image data in progress". */
LUMO_API void lumo_set_compression_buffer_size(lumo_structp ctx, lumo_uint_32 size);
/* The compression buffer's size; works on a failed context. */
LUMO_API lumo_uint_32 lumo_get_compression_buffer_size(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Input and output                                                    */
/* ------------------------------------------------------------------ */
/* Implemented in core/ (io.cpp). */

/* Either kind.  Reads or writes the stdio stream fp with the default
 * callbacks (fp may be null until the first byte moves; then the default
 * reader raises "Read Error" and the writer "Write Error"). */
LUMO_API void lumo_init_io(lumo_structp ctx, FILE *fp);
/* The io_ptr given to lumo_init_io, lumo_set_read_fn or lumo_set_write_fn;
 * works on a failed context, as callbacks need it. */
LUMO_API void *lumo_get_io_ptr(lumo_structp ctx);
/* Either kind.  A null read_fn selects fread on the FILE in io_ptr, a null
 * write_fn fwrite and a null flush_fn fflush.  Setting a reader drops any
 * writer (with two warnings), and vice versa. */
LUMO_API void lumo_set_read_fn(lumo_structp ctx, void *io_ptr, lumo_rw_fn read_fn);
LUMO_API void lumo_set_write_fn(lumo_structp ctx, void *io_ptr, lumo_rw_fn write_fn,
                                lumo_flush_fn flush_fn);
/* Read context, and write context: the callback called after each row
 * (null for none). */
LUMO_API void lumo_set_read_status_fn(lumo_structp ctx, lumo_read_status_fn fn);
LUMO_API void lumo_set_write_status_fn(lumo_structp ctx, lumo_write_status_fn fn);

/* ------------------------------------------------------------------ */
/* Signature and CRC policy                                            */
/* ------------------------------------------------------------------ */
/* Implemented in core/ (frame.cpp). */

/* 0 when bytes[start..start+count) match the PNG signature (both clipped to
 * the eight bytes; nothing to compare is a match), else the sign of the
 * first difference.  sig must hold the bytes compared. */
LUMO_API int lumo_sig_cmp(const lumo_byte *sig, size_t start, size_t num_to_check);
/* 1 when the first num bytes of sig match the signature, else 0. */
LUMO_API int lumo_check_sig(const lumo_byte *sig, int num);
/* Either kind.  The caller has already read (or, writing, written) this
 * many signature bytes; a negative count is 0.  Raises "Too many bytes for
 * PNG signature." above 8. */
LUMO_API void lumo_set_sig_bytes(lumo_structp ctx, int num_bytes);
/* Either kind (a write context stores it and ignores it).  What a wrong CRC
 * does in critical and in ancillary chunks (LUMO_CRC_ACT_).  A critical
 * chunk cannot be discarded: LUMO_CRC_ACT_WARN_DISCARD warns "Can't discard
 * critical data on CRC error." and selects the default.  For ancillary
 * chunks every warning action (DEFAULT, WARN_DISCARD, WARN_KEEP) warns
 * "<type>: CRC error" and discards the chunk before any of it reaches the
 * record or the user chunk callback, in both readers; NO_CHECK keeps it. */
LUMO_API void lumo_set_crc_action(lumo_structp ctx, int crit_action, int ancil_action);
/* Read contexts only, before the rows are read (sequential and push mode
 * alike).  What damage after the last row of the image does: bytes after
 * the end of the compressed image data, a wrong or missing check value
 * after complete pixel data, image data after the stream's end (a
 * non-empty IDAT after it, such as the last IDAT written twice).
 * LUMO_END_ACT_ERROR, the default, raises the error (the same text as
 * without this call: "Extra compressed data", "incorrect data check",
 * "Not enough image data" or, in push mode, "Not enough compressed data",
 * "Too many IDAT's found" or, in push mode, "Extra compression data"),
 * always after every row before the damage has reached the caller.
 * LUMO_END_ACT_WARN makes it the warning "Extra compressed data",
 * "incorrect data check", "Image data stream has no end" or "Too many IDAT's
 * found" (given once, not for every byte), ends the image data there and
 * completes the read: every row was whole and sound.  Damage before or
 * inside the last row stays an error.  Any other value selects
 * LUMO_END_ACT_ERROR.  An empty IDAT after the stream's end carries nothing
 * and is passed over under either action. */
LUMO_API void lumo_set_image_end_action(lumo_structp ctx, int action);

/* ------------------------------------------------------------------ */
/* Limits on what a datastream may make the reader spend               */
/* ------------------------------------------------------------------ */
/* Implemented in read/ (limits.cpp). */

/* Every read context starts with these limits; they bound the memory a
 * hostile file can make the reader commit before its data proves
 * anything.  Each setter may be called at any time before the header (or
 * the chunk concerned) is read, on a context of either kind; a maximum
 * of 0, or one above 2147483647 (the PNG limit), selects 2147483647, that
 * is no limit of our own.  The limits concern reading only (sequential
 * and push mode alike); on a write context they are stored and ignored.
 * The getters return the value in force, and work on a failed context. */
#define LUMO_USER_WIDTH_MAX 1000000u
#define LUMO_USER_HEIGHT_MAX 8388608u
#define LUMO_USER_CHUNK_MALLOC_MAX 8388608u
#define LUMO_USER_DECOMPRESSED_MAX 8388608u
#define LUMO_USER_CHUNK_COUNT_MAX 1000u

/* Largest width and height accepted in IHDR.  A header beyond them is the
 * error "Image width exceeds user limit in IHDR" (or height), raised
 * before anything is sized from it, in both readers.
 *
 * The width guards the reader's row buffers: the current and previous row,
 * the inflate-ahead area, each a row of the widest pixel the requests can
 * make (at most 64 bits) plus a few bytes.  The default of 1000000 passes
 * every real image and keeps each at 8 MB at most, a few tens of megabytes
 * together.
 *
 * The height guards no buffer of a row-by-row read (lumo_read_row,
 * lumo_read_image into the caller's rows, the push reader): those cost the
 * same for any height.  It guards the one allocation sized by the height
 * alone, before any image data: the array of row pointers lumo_read_lumo
 * makes (height times the size of a pointer, 64 MiB at the default on a
 * 64-bit system).  The rows themselves are allocated as the image data
 * reaches them, so they cost what the data proves.  The default of 8388608
 * passes any image whose rows the library can hold (a 1 x 2000000 image
 * decodes); lower it when reading untrusted images whole. */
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

/* Largest number of bytes that the compressed chunks (zTXt, iTXt and iCCP) of
 * one datastream may inflate to, all together: every inflated byte counts,
 * whether its chunk is kept or not.  Inflation stops where the allowance
 * runs out, so neither one small chunk that would inflate to gigabytes nor
 * many that each inflate to megabytes costs more than this in memory or
 * time: the chunk that passes it is dropped (nothing stored) after the
 * warning "Decompressed data exceeds user limit in zTXt chunk" (or iCCP),
 * and the read goes on.  Default 8 MiB. */
LUMO_API void lumo_set_decompressed_chunk_max(lumo_structp ctx, lumo_uint_32 bytes);
LUMO_API lumo_uint_32 lumo_get_decompressed_chunk_max(lumo_structp ctx);

/* Largest number of entries of one kind that a datastream may make the
 * reader store in the records: text entries (tEXt, zTXt, iTXt together),
 * suggested palettes (sPLT) and kept unknown chunks, each counted on its
 * own over the whole datastream (both records of lumo_read_end alike).
 * It guards the records' arrays and the small blocks of each entry, which
 * would otherwise let many tiny chunks cost several times their own size.
 * Past it an entry is dropped after one warning per kind and datastream
 * ("Too many text chunks; the rest are dropped", or sPLT, or unknown), and
 * the read goes on.  Only what is stored counts: in the sequential reader
 * a chunk the caller's chunk callback handled is not stored and does not
 * count (the push reader stores it all the same).  Default 1000, far
 * above what real files carry.  Entries the caller sets with lumo_set_text
 * and the like do not count. */
LUMO_API void lumo_set_chunk_count_max(lumo_structp ctx, lumo_uint_32 count);
LUMO_API lumo_uint_32 lumo_get_chunk_count_max(lumo_structp ctx);

/* What a hostile datastream can cost, at most, in every reader entry point
 * (lumo_read_info, lumo_read_row(s), lumo_read_image, lumo_read_end,
 * lumo_read_lumo, lumo_process_data and the push callbacks' set-up), with
 * W = width x 8 + 1 (a row of the widest pixel), C the chunk limit, Z the
 * inflation allowance, N the per-kind count limit and H the height:
 *
 *   memory                                    at most
 *   context, records, zlib's state            256 KiB
 *   row buffers (every reader)                6 W        (48 MB at 1000000)
 *   the chunk held whole (push: saved)        its length, C at most
 *   inflating zTXt, iTXt, iCCP                2 Z        (all chunks together)
 *   stored entries, per kind (text, sPLT,     N x (128 + the entry's bytes)
 *     kept unknown); iTXt counts as text and inflates under Z, as zTXt
 *   lumo_read_lumo only                       H x sizeof(pointer), plus
 *                                             rowbytes for each row the
 *                                             data reaches and the next one
 *
 *   time        linear in the input bytes plus the bytes inflated (at most
 *               Z for metadata; image data inflates to at most the rows the
 *               header describes): per such byte at most 50 times a plain
 *               image file's time per byte (measured: 25 for a file of
 *               nothing but tiny chunks, 12 for empty IDATs, 22 for bombs).
 *
 * Many tiny or empty chunks, empty IDATs, inflation bombs and the largest
 * header with almost no data all stay within these sums; the rows of a
 * row-by-row read are the caller's, lumo_read_lumo's are allocated as the
 * image data reaches them (an interlaced image's first pass reaches one row
 * in eight with an eighth of a row's data). */

/* ------------------------------------------------------------------ */
/* Version strings and dates                                           */
/* ------------------------------------------------------------------ */
/* Implemented in core/ (version.cpp). */

/* Static texts: the copyright notice, the library's version ("1.0.12"),
 * the version this header names, and the header's long version line.  ctx
 * is not used and may be anything. */
LUMO_API const char *lumo_get_copyright(lumo_structp ctx);
LUMO_API const char *lumo_get_liblumo_ver(lumo_structp ctx);
LUMO_API const char *lumo_get_header_ver(lumo_structp ctx);
LUMO_API const char *lumo_get_header_version(lumo_structp ctx);
/* The library's version as a number, 10012. */
LUMO_API lumo_uint_32 lumo_access_version_number(void);
/* Either kind.  The time as RFC 1123 text ("8 Jun 2001 12:00:00 +0000");
 * fields out of range are folded into range.  The text lives in a buffer
 * owned by the context and is overwritten by the next call.  ptime must not
 * be null.  Raises "Out of Memory" (first call only). */
LUMO_API const char *lumo_convert_to_rfc1123(lumo_structp ctx, const lumo_time *ptime);
/* Fill *ptime from a calendar time, or from a time_t taken as UTC.  Neither
 * pointer may be null. */
LUMO_API void lumo_convert_from_struct_tm(lumo_time *ptime, const struct tm *ttime);
LUMO_API void lumo_convert_from_time_t(lumo_time *ptime, time_t ttime);

/* ------------------------------------------------------------------ */
/* The information record                                              */
/* ------------------------------------------------------------------ */
/* Implemented in info/ (record.cpp; the items in header.cpp,
 * colorspace.cpp, physical.cpp, text_records.cpp, keep.cpp).
 *
 * Every function of this part takes a context of either kind and the
 * record the library made for it.  A null info makes a call do nothing
 * and return 0.  The setters copy what they are given (the record may be
 * handed its own arrays back) and raise "Out of Memory"; an argument that
 * cannot describe the item is warned about and nothing is stored, as each
 * entry says.  The getters hand out pointers into the record, valid until
 * the item is replaced or released, return the item's LUMO_INFO_ bit (or
 * a count) when it is present and every required output pointer is
 * non-null, and 0 otherwise, leaving the outputs alone; optional outputs
 * (marked below) may be null.  The getters and the releasers work on a
 * failed context: what was read before an error stays readable. */

/* A new, empty record owned by ctx; null when memory runs out (no error is
 * raised: a record may be wanted before a jump target exists). */
LUMO_API lumo_infop lumo_create_info_struct(lumo_structp ctx);
/* Releases the record, everything it owns and the context's keep list
 * (lumo_set_keep_unknown_chunks), and sets *info_ptr to null.  info_ptr and
 * *info_ptr may be null. */
LUMO_API void lumo_destroy_info_struct(lumo_structp ctx, lumo_infopp info_ptr);
/* Releases the items of mask (LUMO_FREE_ bits) that the library owns; num =
 * -1: every entry of text, unknown chunks and sPLT, and the items whole;
 * otherwise only entry num of those. */
LUMO_API void lumo_free_data(lumo_structp ctx, lumo_infop info, lumo_uint_32 mask, int num);
/* Who releases the items of mask: LUMO_FREER_LIBRARY or LUMO_FREER_CALLER;
 * another value warns "Unknown freer parameter in lumo_data_freer.". */
LUMO_API void lumo_data_freer(lumo_structp ctx, lumo_infop info, int freer, lumo_uint_32 mask);
/* Clears the LUMO_INFO_ bits of mask; the items stay allocated. */
LUMO_API void lumo_set_invalid(lumo_structp ctx, lumo_infop info, int mask);
/* info->valid & flag. */
LUMO_API lumo_uint_32 lumo_get_valid(lumo_structp ctx, lumo_infop info, lumo_uint_32 flag);
/* The rows for lumo_read_lumo and lumo_write_lumo (null to drop them); they
 * stay the caller's.  Rows the library allocated before are released. */
LUMO_API void lumo_set_rows(lumo_structp ctx, lumo_infop info, lumo_bytepp row_pointers);
/* The record's rows, or null. */
LUMO_API lumo_bytepp lumo_get_rows(lumo_structp ctx, lumo_infop info);

/* Header, palette, transparency */

/* Stores the header after checking every field, so a refused header leaves
 * the record as it was.  Raises "Image width or height is zero in IHDR",
 * "Invalid image size in IHDR" (above 2^31 - 1), "Invalid bit depth in
 * IHDR", "Invalid color type in IHDR", "Invalid color type/bit depth
 * combination in IHDR", "Unknown interlace method in IHDR", "Unknown
 * compression method in IHDR", "Unknown filter method in IHDR".  A width
 * whose rows pass 2^31 - 1 bytes is stored with rowbytes 0 after the
 * warning "Width too large to process image data; rowbytes will
 * overflow.". */
LUMO_API void lumo_set_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 width,
                            lumo_uint_32 height, int bit_depth, int color_type,
                            int interlace_type, int compression_type, int filter_type);
/* The header fields; 1, or 0 when width, height, bit_depth or color_type is
 * null (the three methods are optional outputs).  Warns "Width too large
 * for liblumo to process image data." for rows past 2^31 - 1 bytes. */
LUMO_API lumo_uint_32 lumo_get_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 *width,
                                    lumo_uint_32 *height, int *bit_depth, int *color_type,
                                    int *interlace_type, int *compression_type,
                                    int *filter_type);
/* The palette, 0 to 256 entries (palette null only with 0); any other
 * count warns "Invalid palette length; palette not stored.".  The stored
 * array always has room for 256 entries, the unused ones black. */
LUMO_API void lumo_set_PLTE(lumo_structp ctx, lumo_infop info, const lumo_color *palette,
                            int num_palette);
/* num_palette is optional. */
LUMO_API lumo_uint_32 lumo_get_PLTE(lumo_structp ctx, lumo_infop info, lumo_color **palette,
                                    int *num_palette);
/* Transparency: num_trans alpha values for palette entries (trans, may be
 * null) and the transparent colour of other images (trans_values, may be
 * null).  A count outside 0..256 warns "Invalid number of transparent
 * colors; tRNS not stored.".  The alpha array has room for 256 entries, the
 * unused ones opaque. */
LUMO_API void lumo_set_tRNS(lumo_structp ctx, lumo_infop info, const lumo_byte *trans,
                            int num_trans, const lumo_color_16 *trans_values);
/* Each output is optional; LUMO_INFO_tRNS when one that fits the colour
 * type was filled (trans for palette images, trans_values for the others,
 * or num_trans); trans is set to null for images without a palette. */
LUMO_API lumo_uint_32 lumo_get_tRNS(lumo_structp ctx, lumo_infop info, lumo_byte **trans,
                                    int *num_trans, lumo_color_16 **trans_values);
/* The background colour; null stores nothing. */
LUMO_API void lumo_set_bKGD(lumo_structp ctx, lumo_infop info, const lumo_color_16 *background);
LUMO_API lumo_uint_32 lumo_get_bKGD(lumo_structp ctx, lumo_infop info,
                                    lumo_color_16 **background);
/* The histogram, one entry for each palette entry (set the palette first;
 * without one it warns "Palette size 0, hIST allocation skipped.").  null
 * stores nothing. */
LUMO_API void lumo_set_hIST(lumo_structp ctx, lumo_infop info, const lumo_uint_16 *hist);
LUMO_API lumo_uint_32 lumo_get_hIST(lumo_structp ctx, lumo_infop info, lumo_uint_16 **hist);
/* Significant bits per channel; null stores nothing. */
LUMO_API void lumo_set_sBIT(lumo_structp ctx, lumo_infop info, const lumo_color_8 *sig_bit);
LUMO_API lumo_uint_32 lumo_get_sBIT(lumo_structp ctx, lumo_infop info, lumo_color_8 **sig_bit);

/* The record's fields, 0 without a record; after lumo_read_update_info
 * they describe the rows the caller receives. */
LUMO_API lumo_uint_32 lumo_get_rowbytes(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_image_width(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_image_height(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_bit_depth(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_color_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_filter_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_interlace_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_compression_type(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_byte lumo_get_channels(lumo_structp ctx, lumo_infop info);
/* The eight signature bytes as read, or null without a record. */
LUMO_API lumo_byte *lumo_get_signature(lumo_structp ctx, lumo_infop info);

/* Colour space */

/* The file gamma, as a double or times 100000; 0 is stored after the
 * warning "Setting gamma=0". */
LUMO_API void lumo_set_gAMA(lumo_structp ctx, lumo_infop info, double file_gamma);
LUMO_API void lumo_set_gAMA_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point int_gamma);
LUMO_API lumo_uint_32 lumo_get_gAMA(lumo_structp ctx, lumo_infop info, double *file_gamma);
LUMO_API lumo_uint_32 lumo_get_gAMA_fixed(lumo_structp ctx, lumo_infop info,
                                          lumo_fixed_point *int_gamma);
/* The chromaticities of white and the three primaries, stored as given. */
LUMO_API void lumo_set_cHRM(lumo_structp ctx, lumo_infop info, double white_x, double white_y,
                            double red_x, double red_y, double green_x, double green_y,
                            double blue_x, double blue_y);
LUMO_API void lumo_set_cHRM_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point white_x,
                                  lumo_fixed_point white_y, lumo_fixed_point red_x,
                                  lumo_fixed_point red_y, lumo_fixed_point green_x,
                                  lumo_fixed_point green_y, lumo_fixed_point blue_x,
                                  lumo_fixed_point blue_y);
/* Every output is optional. */
LUMO_API lumo_uint_32 lumo_get_cHRM(lumo_structp ctx, lumo_infop info, double *white_x,
                                    double *white_y, double *red_x, double *red_y,
                                    double *green_x, double *green_y, double *blue_x,
                                    double *blue_y);
LUMO_API lumo_uint_32 lumo_get_cHRM_fixed(lumo_structp ctx, lumo_infop info,
                                          lumo_fixed_point *white_x, lumo_fixed_point *white_y,
                                          lumo_fixed_point *red_x, lumo_fixed_point *red_y,
                                          lumo_fixed_point *green_x, lumo_fixed_point *green_y,
                                          lumo_fixed_point *blue_x, lumo_fixed_point *blue_y);
/* The sRGB rendering intent; lumo_set_sRGB_gAMA_and_cHRM also stores the
 * gamma and chromaticities sRGB implies. */
LUMO_API void lumo_set_sRGB(lumo_structp ctx, lumo_infop info, int intent);
LUMO_API void lumo_set_sRGB_gAMA_and_cHRM(lumo_structp ctx, lumo_infop info, int intent);
LUMO_API lumo_uint_32 lumo_get_sRGB(lumo_structp ctx, lumo_infop info, int *intent);
/* The ICC profile (proflen bytes) and its name; a null name or profile
 * stores nothing. */
LUMO_API void lumo_set_iCCP(lumo_structp ctx, lumo_infop info, const char *name,
                            int compression_type, const lumo_byte *profile,
                            lumo_uint_32 proflen);
/* compression_type is optional. */
LUMO_API lumo_uint_32 lumo_get_iCCP(lumo_structp ctx, lumo_infop info, char **name,
                                    int *compression_type, lumo_byte **profile,
                                    lumo_uint_32 *proflen);

/* Physical layout */

/* The image offset, pixel dimensions and physical scale, stored as given. */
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
/* Pixel calibration: purpose and units must not be null, params holds
 * nparams strings (a null entry is stored empty); a count outside 0..255
 * warns "Invalid pCAL parameter count; pCAL not stored.". */
LUMO_API void lumo_set_pCAL(lumo_structp ctx, lumo_infop info, const char *purpose,
                            lumo_int_32 X0, lumo_int_32 X1, int type, int nparams,
                            const char *units, char **params);
LUMO_API lumo_uint_32 lumo_get_pCAL(lumo_structp ctx, lumo_infop info, char **purpose,
                                    lumo_int_32 *X0, lumo_int_32 *X1, int *type, int *nparams,
                                    char **units, char ***params);
/* Derived values, 0 when the record lacks the chunk or its unit does not
 * fit: pixels per metre (pHYs in metres; both axes equal for the third),
 * y over x resolution, and the offset in micrometres or pixels. */
LUMO_API lumo_uint_32 lumo_get_x_pixels_per_meter(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_y_pixels_per_meter(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_uint_32 lumo_get_pixels_per_meter(lumo_structp ctx, lumo_infop info);
LUMO_API float lumo_get_pixel_aspect_ratio(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_x_offset_microns(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_y_offset_microns(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_x_offset_pixels(lumo_structp ctx, lumo_infop info);
LUMO_API lumo_int_32 lumo_get_y_offset_pixels(lumo_structp ctx, lumo_infop info);

/* Text, time, suggested palettes, unknown chunks */

/* Appends num_text entries (text null or num_text <= 0: nothing).  An entry
 * with a null key is passed over; one with compression LUMO_ITXT_PLAIN or
 * LUMO_ITXT_DEFLATED goes to lumo_set_itxt (empty language and translated
 * keyword); one with a larger compression warns "iTXt chunk not
 * supported." and is passed over; an empty text is stored as tEXt. */
LUMO_API void lumo_set_text(lumo_structp ctx, lumo_infop info, const lumo_text *text,
                            int num_text);
/* The number of entries; text and num_text are optional, and *num_text is 0
 * whenever no entries are handed out, for any handle. */
LUMO_API lumo_uint_32 lumo_get_text(lumo_structp ctx, lumo_infop info, lumo_text **text,
                                    int *num_text);
/* The modification time (null stores nothing); ignored once the writer has
 * written its tIME chunk. */
LUMO_API void lumo_set_tIME(lumo_structp ctx, lumo_infop info, const lumo_time *mod_time);
LUMO_API lumo_uint_32 lumo_get_tIME(lumo_structp ctx, lumo_infop info, lumo_time **mod_time);
/* Appends nentries suggested palettes (entries null only with 0); a null
 * name is stored empty. */
LUMO_API void lumo_set_sPLT(lumo_structp ctx, lumo_infop info, const lumo_sPLT_t *entries,
                            int nentries);
/* The number of palettes; entries is optional. */
LUMO_API lumo_uint_32 lumo_get_sPLT(lumo_structp ctx, lumo_infop info, lumo_sPLT_t **entries);
/* Appends num_unknowns chunks for the writer (unknowns null or count <= 0:
 * nothing); each one's location is taken from the context's progress now,
 * and lumo_set_unknown_chunk_location changes it (an index out of range does
 * nothing). */
LUMO_API void lumo_set_unknown_chunks(lumo_structp ctx, lumo_infop info,
                                      const lumo_unknown_chunk *unknowns, int num_unknowns);
LUMO_API void lumo_set_unknown_chunk_location(lumo_structp ctx, lumo_infop info, int chunk,
                                              int location);
/* The number of chunks; entries is optional. */
LUMO_API lumo_uint_32 lumo_get_unknown_chunks(lumo_structp ctx, lumo_infop info,
                                              lumo_unknown_chunk **entries);
/* Either kind: whether a PLTE of no entries is accepted (bit 0). */
LUMO_API void lumo_permit_empty_plte(lumo_structp ctx, int empty_plte_permitted);
/* Either kind.  chunk_list holds num_chunks 4-letter names, each followed by
 * one byte of room (5 bytes an entry), kept with the value keep
 * (LUMO_KEEP_); later entries win.  With num_chunks 0 the keep value sets
 * the default for every unknown chunk; a null list or a negative count does
 * nothing.  Raises "Out of Memory". */
LUMO_API void lumo_set_keep_unknown_chunks(lumo_structp ctx, int keep,
                                           const lumo_byte *chunk_list, int num_chunks);
/* Read context.  The callback that sees each unknown chunk first (null for
 * none), and the value lumo_get_user_chunk_ptr returns (either kind, also
 * on a failed context). */
LUMO_API void lumo_set_read_user_chunk_fn(lumo_structp ctx, void *user_chunk_ptr,
                                          lumo_user_chunk_fn read_user_chunk_fn);
LUMO_API void *lumo_get_user_chunk_ptr(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Sequential reading                                                  */
/* ------------------------------------------------------------------ */
/* Implemented in read/.
 *
 * Every function of this part needs a read context (a write context raises
 * "<function> called with a write context") that has not failed.  Bytes
 * come through the read callback, whose failures are errors; a datastream
 * that breaks a rule raises the message of that rule (a bad chunk CRC, a
 * chunk out of place, image data that does not inflate).  info must be the
 * record made for this context. */

/* Reads the signature and every chunk up to the first IDAT into info
 * (which must not be null).  Once per context: called again (or after
 * lumo_read_lumo, or lumo_read_lumo after it) it raises "lumo_read_info
 * called after the header was read" (for lumo_read_lumo, "lumo_read_lumo
 * called ...").  Costs: "What a hostile datastream can cost" above. */
LUMO_API void lumo_read_info(lumo_structp ctx, lumo_infop info);
/* After the rows: the chunks after the image data, up to IEND, into info
 * (null: they are read, checked and dropped).  A caller may stop reading
 * rows early: the rest of the image data is skipped.  Costs: "What a
 * hostile datastream can cost" above. */
LUMO_API void lumo_read_end(lumo_structp ctx, lumo_infop info);
/* After lumo_read_info and the transformation requests: runs the
 * transformation set-up and describes the output rows in info.  A second
 * call warns "Ignoring extra lumo_read_update_info() call; row buffer not
 * reallocated" and changes nothing. */
LUMO_API void lumo_read_update_info(lumo_structp ctx, lumo_infop info);
/* Runs the row set-up without describing it in a record (lumo_read_row
 * does it at the first row otherwise). */
LUMO_API void lumo_start_read_image(lumo_structp ctx);
/* The next row, after lumo_read_info (else "Invalid attempt to read row
 * data").  row receives the finished row; display_row (interlaced images)
 * the row with the pixels the passes so far give widened over the columns
 * still to come.  Either may be null; both may point to one buffer.  Each
 * buffer holds at least info->rowbytes bytes as lumo_read_update_info
 * describes them.  With interlace handling (lumo_set_interlace_handling)
 * the caller reads every row once per pass into the same buffers.  A row
 * past the image raises "Extra compressed data"; data that ends early, "Not
 * enough image data".  Costs: "What a hostile datastream can cost" above. */
LUMO_API void lumo_read_row(lumo_structp ctx, lumo_bytep row, lumo_bytep display_row);
/* lumo_read_row for num_rows rows: row[i] and display_row[i] (either array
 * may be null, not both).  Costs: as lumo_read_row. */
LUMO_API void lumo_read_rows(lumo_structp ctx, lumo_bytepp row, lumo_bytepp display_row,
                             lumo_uint_32 num_rows);
/* Every row of every pass into image[0 .. height-1] (image null: nothing).
 * Costs: "What a hostile datastream can cost" above. */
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
 * params is unused.  Raises what the calls it makes raise, and "Out of
 * Memory" when the rows cannot be allocated.  Costs: "What a hostile
 * datastream can cost" above, the row pointers and rows included. */
LUMO_API void lumo_read_lumo(lumo_structp ctx, lumo_infop info, int transforms, void *params);

/* ------------------------------------------------------------------ */
/* Transformation requests                                             */
/* ------------------------------------------------------------------ */
/* Implemented in transform/ (requests.cpp, dither.cpp, rgb_to_gray.cpp).
 *
 * Requests are made after lumo_read_info (they depend on the header) and
 * before lumo_read_update_info; on write, after lumo_write_info and before
 * the first row.  The ones that exist for both directions (bgr, swap,
 * packing, packswap, shift, interlace handling, filler, swap and invert
 * alpha, invert mono, user transform info) take a context of either kind;
 * the others need a read context (lumo_set_write_user_transform_fn a write
 * context).  None takes a failed context.  A request the image cannot
 * honour is passed over by the row pipeline. */

/* RGB as BGR; 16-bit samples little-endian (16-bit images only); rows of
 * one pixel a byte below 8 bits (lumo_set_packing), with the first pixel in
 * the low-order bits (lumo_set_packswap). */
LUMO_API void lumo_set_bgr(lumo_structp ctx);
LUMO_API void lumo_set_swap(lumo_structp ctx);
LUMO_API void lumo_set_packing(lumo_structp ctx);
LUMO_API void lumo_set_packswap(lumo_structp ctx);
/* Samples scaled from (read) or to (write) the significant bits given;
 * null does nothing. */
LUMO_API void lumo_set_shift(lumo_structp ctx, const lumo_color_8 *true_bits);
/* Returns the number of passes the caller must run: 7 for an interlaced
 * image (the library then interlaces or de-interlaces), else 1 (also for a
 * null or dead handle). */
LUMO_API int lumo_set_interlace_handling(lumo_structp ctx);
/* Read: a filler sample (the low byte of filler) before or after the
 * colour of rows without alpha (LUMO_FILLER_BEFORE or _AFTER).  Write: the
 * caller's rows carry such a sample, which is dropped. */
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
/* Alpha before the colour (ARGB); alpha inverted (0 opaque); gray 1-bit
 * images inverted (0 white). */
LUMO_API void lumo_set_swap_alpha(lumo_structp ctx);
LUMO_API void lumo_set_invert_alpha(lumo_structp ctx);
LUMO_API void lumo_set_invert_mono(lumo_structp ctx);
/* Read: 16-bit samples to 8; alpha dropped. */
LUMO_API void lumo_set_strip_16(lumo_structp ctx);
LUMO_API void lumo_set_strip_alpha(lumo_structp ctx);
/* Read: palette to RGB, gray below 8 bits to 8, tRNS to alpha; the four
 * names are one request. */
LUMO_API void lumo_set_expand(lumo_structp ctx);
LUMO_API void lumo_set_palette_to_rgb(lumo_structp ctx);
LUMO_API void lumo_set_gray_1_2_4_to_8(lumo_structp ctx);
LUMO_API void lumo_set_tRNS_to_alpha(lumo_structp ctx);
/* Read: gray samples become RGB. */
LUMO_API void lumo_set_gray_to_rgb(lumo_structp ctx);
/* Read: gamma correction from default_file_gamma, the gamma the rows are
 * taken to have (it replaces the file's gAMA: pass the record's when it has
 * one), to a display of screen_gamma; nothing happens when their product is
 * within 5% of 1. */
LUMO_API void lumo_set_gamma(lumo_structp ctx, double screen_gamma, double default_file_gamma);
/* Read: alpha composited over background_color (null does nothing), whose
 * gamma background_gamma_code says (LUMO_BG_GAMMA_; UNKNOWN warns
 * "Application must supply a known background gamma" and does nothing);
 * need_expand: the colour is in the file's own terms, as bKGD gives it, and
 * is expanded with the rows. */
LUMO_API void lumo_set_background(lumo_structp ctx, const lumo_color_16 *background_color,
                                  int background_gamma_code, int need_expand,
                                  double background_gamma);
/* Read: RGB to gray with weights red and green (blue the rest; negative
 * selects the defaults, a sum above 1 warns "ignoring out of range
 * rgb_to_gray coefficients"); error_action LUMO_GRAY_ACTION_ says what a
 * pixel that was not gray does.  Palette images are expanded first. */
LUMO_API void lumo_set_rgb_to_gray(lumo_structp ctx, int error_action, double red,
                                   double green);
LUMO_API void lumo_set_rgb_to_gray_fixed(lumo_structp ctx, int error_action,
                                         lumo_fixed_point red, lumo_fixed_point green);
/* Read: 1 once a row has held a pixel that was not gray; works on a failed
 * context. */
LUMO_API lumo_byte lumo_get_rgb_to_gray_status(lumo_structp ctx);
/* Read: RGB rows to indices of palette (num_palette entries, the caller's;
 * reduced to maximum_colors when longer, by histogram when given), with
 * full_dither an error-diffusion dither.  Raises "Out of Memory". */
LUMO_API void lumo_set_dither(lumo_structp ctx, lumo_color *palette, int num_palette,
                              int maximum_colors, const lumo_uint_16 *histogram,
                              int full_dither);
/* Fills palette (room for 2^bit_depth entries) with an even gray ramp for
 * bit depth 1, 2, 4 or 8; other depths and a null palette do nothing. */
LUMO_API void lumo_build_grayscale_palette(int bit_depth, lumo_color *palette);
/* The caller's row callback, last of the read steps (read context) or first
 * of the write steps (write context); null for none. */
LUMO_API void lumo_set_read_user_transform_fn(lumo_structp ctx, lumo_user_transform_fn fn);
LUMO_API void lumo_set_write_user_transform_fn(lumo_structp ctx, lumo_user_transform_fn fn);
/* Either kind: the value lumo_get_user_transform_ptr returns (also on a
 * failed context), and the depth and channels the read callback's rows
 * will have (0: unchanged). */
LUMO_API void lumo_set_user_transform_info(lumo_structp ctx, void *user_transform_ptr,
                                           int user_transform_depth,
                                           int user_transform_channels);
LUMO_API void *lumo_get_user_transform_ptr(lumo_structp ctx);

/* ------------------------------------------------------------------ */
/* Push-mode (progressive) reading                                     */
/* ------------------------------------------------------------------ */
/* Implemented in progressive/.
 *
 * Read context, not failed.  The datastream arrives in pieces of any size;
 * the callbacks run from inside lumo_process_data as the pieces complete
 * the header (info_fn, where the caller makes its requests and calls
 * lumo_read_update_info), each row of each pass (row_fn) and the end
 * (end_fn).  A callback may raise or longjmp itself. */

/* The three callbacks (each may be null) and the value
 * lumo_get_progressive_ptr returns; replaces the read callback.  Costs of
 * the push read: "What a hostile datastream can cost" above. */
LUMO_API void lumo_set_progressive_read_fn(lumo_structp ctx, void *progressive_ptr,
                                           lumo_progressive_info_fn info_fn,
                                           lumo_progressive_row_fn row_fn,
                                           lumo_progressive_end_fn end_fn);
/* Either kind, also on a failed context. */
LUMO_API void *lumo_get_progressive_ptr(lumo_structp ctx);
/* Feeds the next buffer_size bytes of the datastream (info must be the
 * record for this context; null does nothing).  Raises what the
 * datastream's rules raise, as the sequential reader does, and "Not enough
 * compressed data" for image data that ends early; bytes after IEND are
 * ignored.  Costs: "What a hostile datastream can cost" above. */
LUMO_API void lumo_process_data(lumo_structp ctx, lumo_infop info, lumo_bytep buffer,
                                lumo_uint_32 buffer_size);
/* From row_fn: merges the row just delivered into old_row (the caller's
 * copy of that image row) under the current pass's mask; a null old_row or
 * new_row does nothing (new_row null: the pass has nothing for this row). */
LUMO_API void lumo_progressive_combine_row(lumo_structp ctx, lumo_bytep old_row,
                                           lumo_bytep new_row);

/* ------------------------------------------------------------------ */
/* Writing                                                             */
/* ------------------------------------------------------------------ */
/* Implemented in write/.
 *
 * Every function of this part needs a write context (a read context raises
 * "<function> called with a read context") that has not failed.  Bytes go
 * out through the write callback, whose failures are errors; deflate
 * failures raise zlib's message. */

/* Write the signature and the chunks before the image data from the record.
 * A record without a header raises "lumo_write_info called before
 * lumo_set_IHDR" (naming the function called: lumo_write_info_before_PLTE,
 * lumo_write_info or lumo_write_lumo) before any byte is written.  A palette
 * image without a palette raises "Valid palette required for paletted
 * images\n" (the text ends in a newline).  info must not be null. */
LUMO_API void lumo_write_info_before_PLTE(lumo_structp ctx, lumo_infop info);
LUMO_API void lumo_write_info(lumo_structp ctx, lumo_infop info);
/* The next row, in the caller's layout as the requests describe it (rowbytes
 * of the image width), after lumo_write_info ("Image rows written before
 * the header").  With interlace handling every row once per pass.  Raises
 * "Too many rows written for the image", "Row layout requested after the
 * first row needs a larger row buffer" and "Transformed row does not match
 * the image's pixel layout" (a request or callback that changed the row
 * into something the file cannot hold).  row must not be null. */
LUMO_API void lumo_write_row(lumo_structp ctx, lumo_bytep row);
/* lumo_write_row for rows[0 .. num_rows-1]; rows must not be null. */
LUMO_API void lumo_write_rows(lumo_structp ctx, lumo_bytepp rows, lumo_uint_32 num_rows);
/* Every row of every pass from image[0 .. height-1]; image must not be null. */
LUMO_API void lumo_write_image(lumo_structp ctx, lumo_bytepp image);
/* The chunks after the image data from info (null: only IEND), then IEND.
 * Raises "No IDATs written into file" when no row was written. */
LUMO_API void lumo_write_end(lumo_structp ctx, lumo_infop info);
/* Whole-image write from a filled record: lumo_write_info, the LUMO_XFORM_
 * transformations (PACKING, PACKSWAP, INVERT_MONO, SHIFT with sBIT, BGR,
 * SWAP_ALPHA, SWAP_ENDIAN, INVERT_ALPHA, STRIP_FILLER), the rows of
 * info->row_pointers when LUMO_INFO_IDAT is valid, and lumo_write_end.
 * Without rows it ends in the error "No IDATs written into file".  params
 * is unused. */
LUMO_API void lumo_write_lumo(lumo_structp ctx, lumo_infop info, int transforms, void *params);
/* deflate's parameters for the image data, used as given when the stream
 * starts (zlib refuses bad ones then).  Windows above 15 bits warn "Only
 * compression windows <= 32k supported by PNG", below 8 "Only compression
 * windows >= 256 supported by PNG"; 8 becomes 9 ("Compression window is
 * being reset to 512").  A method other than 8 warns "Only compression
 * method 8 is supported by PNG". */
LUMO_API void lumo_set_compression_level(lumo_structp ctx, int level);
LUMO_API void lumo_set_compression_mem_level(lumo_structp ctx, int mem_level);
LUMO_API void lumo_set_compression_strategy(lumo_structp ctx, int strategy);
LUMO_API void lumo_set_compression_window_bits(lumo_structp ctx, int window_bits);
LUMO_API void lumo_set_compression_method(lumo_structp ctx, int method);
/* Flush the compressed data every nrows rows (0, or negative: never). */
LUMO_API void lumo_set_flush(lumo_structp ctx, int nrows);
/* Flush the compressed data of the rows so far and call the flush
 * callback; only while rows are being written (otherwise nothing). */
LUMO_API void lumo_write_flush(lumo_structp ctx);
/* The filters the writer may choose from: method 0 (anything else raises
 * "Unknown custom filter method"), filters a LUMO_FILTER_ set or one filter
 * number 0..4 (5..7 warn "Unknown row filter for method 0" and select
 * None).  After the first row, filters that need the previous row cannot be
 * added ("Can't add Up filter after starting", and so for Average and
 * Paeth). */
LUMO_API void lumo_set_filter(lumo_structp ctx, int method, int filters);
/* How the writer chooses among the filters (LUMO_FILTER_HEURISTIC_; others
 * warn "Unknown filter heuristic method"): with WEIGHTED, num_weights
 * earlier rows' filters weigh in by filter_weights, and filter_costs
 * weighs each filter (both may be null: all 1).  Raises "Out of Memory". */
LUMO_API void lumo_set_filter_heuristics(lumo_structp ctx, int heuristic_method,
                                         int num_weights, const double *filter_weights,
                                         const double *filter_costs);
/* Chunks of the caller's own, written where the call stands in the
 * datastream: the whole chunk, or its start (name and total length), data
 * in any number of pieces, and its end (the CRC).  chunk_name is four
 * letters; data may be null only with length 0. */
LUMO_API void lumo_write_chunk(lumo_structp ctx, const lumo_byte *chunk_name,
                               const lumo_byte *data, lumo_uint_32 length);
LUMO_API void lumo_write_chunk_start(lumo_structp ctx, const lumo_byte *chunk_name,
                                     lumo_uint_32 length);
LUMO_API void lumo_write_chunk_data(lumo_structp ctx, const lumo_byte *data,
                                    lumo_uint_32 length);
LUMO_API void lumo_write_chunk_end(lumo_structp ctx);

/* ---- Modern metadata: international text, Exif, coding-independent code points, HDR levels ---- */
/* Implemented in info/ (modern.cpp, itxt.cpp), read/ (modern_chunks.cpp,
 * text_chunks.cpp) and write/ (modern_chunks.cpp).
 *
 * These items are kept outside lumo_info's public members (whose layout
 * and size are unchanged), in a block the record owns; only the accessors
 * reach them.  They follow the rules of "The information record" above:
 * setters copy, getters hand out pointers into the record valid until the
 * item is replaced or released, the LUMO_INFO_ bit (or a count) when
 * present.  Each setter that refuses an argument warns and stores nothing.
 * The reader stores what a datastream carries; a chunk with a wrong
 * length, a bad value, a second copy, or out of its place (cICP, mDCv and
 * cLLi before PLTE and IDAT, eXIf before IDAT) is warned about and
 * dropped, a CRC error follows the CRC policy.  The writer writes each item
 * where the chunk ordering rules put it: cICP, mDCv, cLLi before PLTE,
 * eXIf before the image data, iTXt among the text chunks.
 *
 * The reader knows these chunks: keeping every unknown chunk
 * (lumo_set_keep_unknown_chunks with no list) no longer keeps them.  A
 * caller who keeps unknown chunks and names one of the five in the list
 * with LUMO_KEEP_IF_SAFE or LUMO_KEEP_ALWAYS still gets it as a raw
 * lumo_unknown_chunk, undecoded, as before. */

LUMO_API extern const lumo_byte lumo_eXIf[5];
LUMO_API extern const lumo_byte lumo_cICP[5];
LUMO_API extern const lumo_byte lumo_mDCv[5];
LUMO_API extern const lumo_byte lumo_cLLi[5];

/* Item bits of lumo_info.valid, after the older ones. */
#define LUMO_INFO_eXIf 0x10000u
#define LUMO_INFO_cICP 0x20000u
#define LUMO_INFO_mDCv 0x40000u
#define LUMO_INFO_cLLi 0x80000u
/* Ownership bits of lumo_info.free_mask.  LUMO_FREE_ALL keeps its value
 * (0x7FFF): name these beside it to release them through lumo_free_data.
 * Destroying the record releases them in any case. */
#define LUMO_FREE_EXIF 0x8000u
#define LUMO_FREE_ITXT 0x10000u

/* Coding-independent code points (ITU-T H.273).  PNG samples are RGB (or
 * grey), so matrix_coefficients must be 0; video_full_range is 0 or 1.
 * Anything else warns "Invalid cICP matrix coefficients" or "Invalid cICP
 * full-range flag" and stores nothing.  When present it is the image's
 * colour information, above iCCP, sRGB, gAMA and cHRM: for the gamma
 * transformations, transfer function 13 is the sRGB curve, and any other
 * transfer function leaves the file gamma unknown (one warning, "cICP
 * transfer function has no gamma; gamma correction skipped", when gamma
 * correction was asked for).  Every output of the getter is optional. */
LUMO_API void lumo_set_cICP(lumo_structp ctx, lumo_infop info, int colour_primaries,
                            int transfer_function, int matrix_coefficients,
                            int video_full_range);
LUMO_API lumo_uint_32 lumo_get_cICP(lumo_structp ctx, lumo_infop info, int *colour_primaries,
                                    int *transfer_function, int *matrix_coefficients,
                                    int *video_full_range);

/* Mastering display colour volume, as the chunk stores it: chromaticities
 * in units of 0.00002, luminances in units of 0.0001 cd/m2. */
typedef struct lumo_mdcv_struct {
    lumo_uint_16 red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
    lumo_uint_32 max_luminance;
    lumo_uint_32 min_luminance;
} lumo_mdcv;
/* null stores nothing. */
LUMO_API void lumo_set_mDCv(lumo_structp ctx, lumo_infop info, const lumo_mdcv *mdcv);
LUMO_API lumo_uint_32 lumo_get_mDCv(lumo_structp ctx, lumo_infop info, lumo_mdcv **mdcv);

/* Content light level, MaxCLL and MaxFALL in units of 0.0001 cd/m2 (0:
 * unknown).  Both outputs of the getter are optional. */
LUMO_API void lumo_set_cLLi(lumo_structp ctx, lumo_infop info, lumo_uint_32 max_cll,
                            lumo_uint_32 max_fall);
LUMO_API lumo_uint_32 lumo_get_cLLi(lumo_structp ctx, lumo_infop info, lumo_uint_32 *max_cll,
                                    lumo_uint_32 *max_fall);

/* The Exif profile, `length` bytes (a TIFF structure starting "II*\0" or
 * "MM\0*"; other starts are stored, the reader warns "eXIf data has no
 * byte-order mark").  A null profile or a length of 0 stores nothing.
 * Both outputs are required. */
LUMO_API void lumo_set_eXIf(lumo_structp ctx, lumo_infop info, const lumo_byte *exif,
                            lumo_uint_32 length);
LUMO_API lumo_uint_32 lumo_get_eXIf(lumo_structp ctx, lumo_infop info, lumo_byte **exif,
                                    lumo_uint_32 *length);

/* International text.  Values of lumo_itxt.compression; lumo_set_text
 * takes them too (lumo_text.compression 1 or 2: stored as an iTXt entry
 * with empty language and translated keyword, no longer refused). */
#define LUMO_ITXT_PLAIN 1    /* iTXt, text stored as it is */
#define LUMO_ITXT_DEFLATED 2 /* iTXt, text deflated */
/* The keyword of the iTXt entry that holds an XMP packet (Adobe's XMP
 * standard, part 3). */
#define LUMO_XMP_KEYWORD "XML:com.adobe.xmp"

/* One iTXt entry.  When the library made it, one block holds the key, the
 * language tag, the translated keyword and the text, each with a zero
 * byte; `key` owns the block.  The key is Latin-1 (the keyword rules of
 * tEXt), the language tag ASCII, the translated keyword and the text UTF-8,
 * each possibly empty but the key.  Text that is not valid UTF-8 is kept
 * as its bytes (the reader warns "iTXt text is not valid UTF-8").
 * text_before places the entry among the tEXt and zTXt entries of
 * lumo_get_text: it came after text entries 0 .. text_before - 1 and
 * before the others (the setter fills it in from the record's text count
 * at the time of the call, ignoring the caller's value). */
typedef struct lumo_itxt_struct {
    int compression; /* LUMO_ITXT_PLAIN or LUMO_ITXT_DEFLATED */
    char *key;
    char *lang;
    char *translated_key;
    char *text;
    lumo_uint_32 text_length;
    lumo_uint_32 text_before;
} lumo_itxt;
/* Appends num entries (entries null or num <= 0: nothing).  An entry with
 * a null key is passed over; null strings are stored empty; a compression
 * other than the two above is stored as LUMO_ITXT_PLAIN.  The reader
 * counts iTXt among the text entries of lumo_set_chunk_count_max and
 * inflates it under the allowance of lumo_set_decompressed_chunk_max, as
 * zTXt.  Raises "Out of Memory". */
LUMO_API void lumo_set_itxt(lumo_structp ctx, lumo_infop info, const lumo_itxt *entries, int num);
/* The number of entries; entries and num are optional (*num is 0 when none
 * are handed out). */
LUMO_API lumo_uint_32 lumo_get_itxt(lumo_structp ctx, lumo_infop info, lumo_itxt **entries,
                                    int *num);

/* Kinds lumo_get_text_chunk returns. */
#define LUMO_TEXT_CHUNK_tEXt 1
#define LUMO_TEXT_CHUNK_zTXt 2
#define LUMO_TEXT_CHUNK_iTXt 3
/* Every text chunk of the record in file order, one index at a time
 * (0, 1, ... until it returns 0): the entry's kind, with *text pointed at
 * its lumo_get_text entry (tEXt, zTXt) or *itxt at its lumo_get_itxt entry
 * (iTXt), and the other set to null.  Both outputs are optional.  0 past
 * the last entry, leaving the outputs alone.  Each call looks through the
 * iTXt entries, so a walk costs (text chunks) x (iTXt entries).  Writing each entry back with
 * lumo_set_text or lumo_set_itxt in this order keeps the order. */
LUMO_API int lumo_get_text_chunk(lumo_structp ctx, lumo_infop info, lumo_uint_32 index,
                                 lumo_text **text, lumo_itxt **itxt);
/* ---- animation (acTL, fcTL, fdAT) ---- */
/* An animated PNG holds, besides its default image (IDAT), a number of
 * frames: each an fcTL chunk (its control values) and its image data, in
 * IDAT for the default image when that is the first frame, else in fdAT
 * chunks after IDAT.  Every frame has the header's bit depth, colour type,
 * palette, transparency and interlace method, and a width and height of its
 * own; it stands at an offset on the canvas (the header's size).
 *
 * Reading.  A caller who never calls a function of this section gets the
 * default image exactly as from a still PNG: fcTL and fdAT after the image
 * data go to the unknown-chunk handling as before (skipped, or kept when
 * unknown chunks are kept), and acTL and an fcTL before it are also kept
 * there when unknown chunks are.  A keep list that names acTL or fcTL
 * (lumo_set_keep_unknown_chunks, LUMO_KEEP_IF_SAFE or ALWAYS) sends them to
 * the unknown-chunk handler only: the file then reads as a still image.
 *
 * After lumo_read_info, lumo_get_acTL tells whether the file is an
 * animation; then each lumo_read_frame_head makes the next frame current,
 * lumo_get_next_frame_fcTL gives its control values, and the usual row
 * calls (lumo_read_row, lumo_read_rows, lumo_read_image) read its rows
 * through the same transformations as the default image: rows of the
 * frame's width (the first `width` pixels of a row of info's rowbytes),
 * `height` rows of them.  lumo_read_end then reads the rest of the file.
 *
 * Faults, and what each one costs.  The default image is always read as a
 * still image would be; problems of the animation only end the animation
 * early, with a warning given once, at the first call of this section that
 * meets them ("the animation ends" below: lumo_read_frame_head returns 0,
 * the frames before stay good):
 *   - acTL with a length other than 8, 0 frames or more than 2^31 - 1, a
 *     second acTL, or acTL only after the image data has begun: no
 *     animation (lumo_get_acTL is 0);
 *   - fcTL before IDAT without an acTL, a second one, one whose sequence
 *     number is not 0, or one whose frame does not cover the canvas
 *     exactly at offset 0: no animation;
 *   - fdAT before IDAT: no animation;
 *   - fcTL with a length other than 26, a sequence number out of order, a
 *     frame outside the canvas, of zero width or height, or with a dispose
 *     or blend op other than those of LUMO_DISPOSE_OP_ and LUMO_BLEND_OP_:
 *     the animation ends before that frame;
 *   - a frame without fdAT data (the next fcTL or IEND comes first), or
 *     its first fdAT out of sequence: the animation ends before it;
 *   - fewer frames than acTL declares (IEND comes first): the animation ends
 *     at the last frame, with a warning;
 *   - fcTL after the last declared frame: ignored with a warning, like all
 *     later frames;
 *   - more frames than lumo_set_animation_limits allows, or a frame that
 *     would pass the allowance of decoded pixels: the animation ends before
 *     that frame.
 * Damage inside a frame's data while its rows are read is an error, as it
 * is inside the default image's: an fdAT out of sequence or shorter than its
 * sequence number, frame data that ends before the last row ("Not enough
 * image data"), or a damaged zlib stream.  Frame data left over after the
 * frame's last row, and data in an fdAT after its stream ended, is the error
 * "Extra compressed data", or under LUMO_END_ACT_WARN
 * (lumo_set_image_end_action) a warning, exactly as after the image data.
 * The frames before the fault have been delivered. */

#define LUMO_DISPOSE_OP_NONE 0       /* the canvas stays as the frame left it */
#define LUMO_DISPOSE_OP_BACKGROUND 1 /* the frame's region becomes transparent black */
#define LUMO_DISPOSE_OP_PREVIOUS 2   /* the region goes back to what it was before */
#define LUMO_BLEND_OP_SOURCE 0       /* the frame replaces its region, alpha included */
#define LUMO_BLEND_OP_OVER 1         /* the frame is composited over the region */

/* Default limits (lumo_set_animation_limits).  4096 frames is over a minute
 * at 60 frames a second, several times the longest sticker or UI
 * animation.  The pixel allowance counts the canvas once per frame, since
 * composing a frame writes the whole canvas: 2^30 pixels is 4096 frames of
 * a 512 x 512 sticker, or 500 frames of 1920 x 1080, 4 GiB of 8-bit RGBA
 * canvases in all -- seconds of work, where an unbounded count would let a
 * file of a few kilobytes (thousands of tiny fdAT frames over a large
 * canvas) ask for hours of composing. */
#define LUMO_USER_ANIMATION_FRAMES_MAX 4096u
#define LUMO_USER_ANIMATION_PIXELS_MAX 1073741824ull

/* Limits on the animation a read context serves: the number of frames and
 * the pixels counted against the allowance (the canvas once per frame,
 * default image included when it is a frame).  0 means no limit of the
 * library's own.  Either kind of context; the getters also on a failed one. */
LUMO_API void lumo_set_animation_limits(lumo_structp ctx, lumo_uint_32 frames_max,
                                        unsigned long long pixels_max);
LUMO_API lumo_uint_32 lumo_get_animation_frames_max(lumo_structp ctx);
LUMO_API unsigned long long lumo_get_animation_pixels_max(lumo_structp ctx);

/* Read: after lumo_read_info (or in the push reader's info callback).
 * Nonzero when the file is a usable animation: then num_frames and
 * num_plays (each may be null) are the acTL's values (num_plays 0: forever).
 * 0 for a still image, an animation refused as described above (the
 * reason warned once), or a write context. */
LUMO_API lumo_uint_32 lumo_get_acTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 *num_frames,
                                    lumo_uint_32 *num_plays);
/* Read: 1 when the default image is not part of the animation (no fcTL came
 * before IDAT), 0 when it is the first frame or the file is not animated. */
LUMO_API int lumo_get_first_frame_is_hidden(lumo_structp ctx, lumo_infop info);

/* Read, sequential: makes the next frame current and returns 1, or returns 0
 * when the animation has no more frames (then nothing changes; call
 * lumo_read_end).  Call it after lumo_read_info and lumo_read_update_info
 * (or lumo_start_read_image); the transformations set then hold for every
 * frame.  Rows of the current image not yet read are read and discarded
 * first: the first call passes over the default image when it is hidden,
 * and makes it current, unread, when it is the first frame.  Chunks between
 * frames are handled as by lumo_read_end.  Raises what reading rows raises;
 * the faults that end the animation are warnings (above). */
LUMO_API int lumo_read_frame_head(lumo_structp ctx, lumo_infop info);
/* The current frame's control values (each pointer may be null); nonzero
 * while a frame is current (after lumo_read_frame_head returned 1, or in
 * the push reader between a frame's start and end callbacks).  A delay
 * denominator of 0 in the file is given as 100. */
LUMO_API lumo_uint_32 lumo_get_next_frame_fcTL(lumo_structp ctx, lumo_infop info,
                                               lumo_uint_32 *width, lumo_uint_32 *height,
                                               lumo_uint_32 *x_offset, lumo_uint_32 *y_offset,
                                               lumo_uint_16 *delay_num, lumo_uint_16 *delay_den,
                                               lumo_byte *dispose_op, lumo_byte *blend_op);
/* The number of the current frame, 0 for the first; 0 before any. */
LUMO_API lumo_uint_32 lumo_get_current_frame(lumo_structp ctx);

/* The push reader: frame_start is called before the first row of each frame
 * (lumo_get_next_frame_fcTL then gives its values), frame_end after its last
 * row; the row callback delivers its rows between them, with rows of the
 * frame's width and row numbers within the frame.  A hidden default image's
 * rows come first, outside any frame.  Frames are delivered only when the
 * info callback prepared the rows (lumo_read_update_info or
 * lumo_start_read_image); without these callbacks (or with both null)
 * frames are not decoded and the push reader gives the default image only,
 * as for a still image.  Set them before the first data is pushed. */
typedef void (*lumo_progressive_frame_fn)(lumo_structp, lumo_uint_32 frame_number);
LUMO_API void lumo_set_progressive_frame_fn(lumo_structp ctx,
                                            lumo_progressive_frame_fn frame_start,
                                            lumo_progressive_frame_fn frame_end);

/* Composition: the animation as a viewer shows it.  One call reads a whole
 * animation from a read context whose input is set (lumo_init_io or
 * lumo_set_read_fn) and whose header has not been read, and hands each
 * composed canvas to `canvas_fn`: canvas_width x canvas_height pixels of
 * RGBA, 8 bits per sample (depth 8) or 16 bits big-endian (depth 16), rows
 * of width * 4 * depth / 8 bytes, top row first, with the frame's delay (a
 * denominator of 0 given as 100).  The canvas is the library's, valid
 * during the call.  A still image, or an animation refused as above, gives
 * its default image as one canvas with delay 0/100; a hidden default image
 * is not given.
 * Every sample type is widened to RGBA (palette with tRNS, gray and
 * gray-alpha, 1..8 bits scaled to 8, and to 16 by v * 257); no gamma is
 * applied.  Each play starts from a fully
 * transparent black canvas; after each frame, its dispose op is applied to
 * its region (a first frame's PREVIOUS counts as BACKGROUND): for PREVIOUS
 * only that region is kept, never a second canvas.
 * Frames are composed at the higher of the file's depth (16 for 16-bit
 * files, else 8) and `depth`: a 16-bit file is composed at 16 bits and its
 * 8-bit canvases are rounded from that (v * 255 / 65535 to the nearest).
 * Blend OVER is the alpha-over operator on non-premultiplied samples at that
 * depth (max = 255 or 65535): a source alpha of max replaces, of 0
 * keeps the canvas; otherwise, with sa, da the alphas and u = max - sa,
 *   a = sa * max + da * u,  out alpha = round(a / max),
 *   out colour = round((sc * sa * max + dc * da * u) / a),
 * round meaning to the nearest integer, halves up; out alpha 0 gives
 * transparent black.  SOURCE copies the frame's samples.
 * canvas_fn may raise or jump away; the read then stops.  Raises as reading
 * rows does; after the last canvas the file is read to IEND. */
typedef void (*lumo_canvas_fn)(lumo_structp ctx, const lumo_byte *canvas, lumo_uint_32 frame_number,
                               lumo_uint_16 delay_num, lumo_uint_16 delay_den);
LUMO_API void lumo_compose_animation(lumo_structp ctx, lumo_infop info, int depth,
                                     lumo_canvas_fn canvas_fn);

/* Writing.  lumo_set_acTL, before lumo_write_info, declares an animation of
 * num_frames frames (1 or more, at most 2^31 - 1) played num_plays times (0:
 * forever); with first_frame_hidden the default image is written first, as
 * a still image's rows, and is not a frame.  Then for each frame:
 * lumo_write_frame_head with its control values, its rows (lumo_write_row,
 * lumo_write_rows or lumo_write_image, with the frame's width and height),
 * and optionally lumo_write_frame_tail.  The first frame of a visible
 * default image is the IDAT and must cover the canvas at offset 0; later
 * frames go to fdAT chunks.  The library numbers the sequence and splits the
 * frame data as it does IDAT; filters, compression settings and interlacing
 * apply to every frame.  Refused (error): a frame outside the canvas, of
 * zero size or unknown ops, a frame head before the previous frame's rows
 * are all written, more frames than declared, and lumo_write_end with fewer.
 * Write context only. */
LUMO_API void lumo_set_acTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 num_frames,
                            lumo_uint_32 num_plays, int first_frame_hidden);
LUMO_API void lumo_write_frame_head(lumo_structp ctx, lumo_infop info, lumo_uint_32 width,
                                    lumo_uint_32 height, lumo_uint_32 x_offset,
                                    lumo_uint_32 y_offset, lumo_uint_16 delay_num,
                                    lumo_uint_16 delay_den, lumo_byte dispose_op,
                                    lumo_byte blend_op);
/* Raises "Frame rows missing" unless every row of the current frame has been
 * written. */
LUMO_API void lumo_write_frame_tail(lumo_structp ctx, lumo_infop info);

/* ---- Simple interface ---- */
/* One call from a PNG (a file name, a stdio stream, memory or a read
 * callback) to pixels in a layout the caller names, and one call back.  No
 * context, no setjmp: each call makes its own context, runs the full
 * interface above under its own guard, and returns a code (LUMO_OK, 0, or a
 * LUMO_ERR_ value).  Calls share no state, so any number of threads may
 * decode and encode at once.  Nothing here writes to stderr.
 *
 *     lumo_image img = {0};
 *     img.format = LUMO_FORMAT_RGBA8;
 *     if (lumo_decode_file("in.png", &img, NULL, NULL) != LUMO_OK) ...;
 *     ... img.pixels, img.width, img.height, img.stride ...
 *     lumo_image_free(&img);
 *
 * The optional `options` (null: lumo_options_init's values) set the
 * reader's limits and the encoder's preset and reduction; the optional
 * `status` receives the code, a message, where in the datastream a failure
 * happened, and the warnings.  What these calls hand out (pixels, metadata,
 * encoded files) comes from the C library's malloc and goes back through
 * lumo_image_free and lumo_data_free; each call's context uses the heap too.
 * The calls above decode an animation's default image; the animation
 * calls at the end of this section give every frame. */

/* Pixel formats (lumo_image.format).  Samples in the order the name gives,
 * interleaved, rows top to bottom.  Every PNG decodes to every format:
 * palettes and tRNS are expanded, low depths scaled up, 16-bit samples
 * reduced to 8 (the high byte, as lumo_set_strip_16) or 8-bit
 * ones widened to 16 (v * 257), gray copied to red, green and blue, colour
 * reduced to gray (lumo_set_rgb_to_gray's default weights), alpha added
 * opaque or dropped.  16-bit samples are in host byte order unless
 * LUMO_DECODE_BIG_ENDIAN.  AS_STORED is the file's own layout: its colour
 * type and depth (lumo_image.color_type, .bit_depth), palette indices as
 * they are, samples below 8 bits packed (first pixel in the high bits),
 * de-interlaced. */
#define LUMO_FORMAT_AS_STORED 0
#define LUMO_FORMAT_GRAY8 1
#define LUMO_FORMAT_GRAYA8 2
#define LUMO_FORMAT_RGB8 3
#define LUMO_FORMAT_RGBA8 4
#define LUMO_FORMAT_BGRA8 5
#define LUMO_FORMAT_GRAY16 6
#define LUMO_FORMAT_GRAYA16 7
#define LUMO_FORMAT_RGB16 8
#define LUMO_FORMAT_RGBA16 9
#define LUMO_FORMAT_BGRA16 10

/* lumo_image.flags.  BIG_ENDIAN: 16-bit samples in the file's byte order,
 * both ways.  COMPOSITE (decode): alpha is composited over
 * lumo_options.background and the format's alpha, if any, is opaque.
 * GAMMA (decode): samples corrected from the file's gamma (gAMA, else
 * 1/2.2) to lumo_options.screen_gamma; without it samples are the file's.
 * HEADER_ONLY (decode): only the header is read; width, height, stride and
 * size are filled and no pixels are decoded.  METADATA (decode): the
 * metadata record is filled (lumo_image.metadata). */
#define LUMO_DECODE_BIG_ENDIAN 0x1u
#define LUMO_DECODE_COMPOSITE 0x2u
#define LUMO_DECODE_GAMMA 0x4u
#define LUMO_DECODE_HEADER_ONLY 0x8u
#define LUMO_DECODE_METADATA 0x10u

/* Result codes. */
#define LUMO_OK 0
#define LUMO_ERR_ARGUMENT 1 /* a null or inconsistent argument */
#define LUMO_ERR_IO 2       /* a file could not be opened, read or written; a callback failed */
#define LUMO_ERR_DATA 3     /* the datastream breaks a PNG rule, or ends early */
#define LUMO_ERR_LIMIT 4    /* the datastream passes a limit of lumo_options */
#define LUMO_ERR_MEMORY 5   /* memory ran out */
#define LUMO_ERR_BUFFER 6   /* the caller's buffer or stride is too small */

/* Encoder presets (lumo_options.preset) are the LUMO_PRESET_ values of
 * lumo_set_compression_preset ("Compression presets" below). */

/* Per-call options.  Fill with lumo_options_init, then change fields. */
typedef struct lumo_options_struct {
    /* Reader limits, as the lumo_set_ calls of "Limits" take them (0: no
     * limit).  frames_max and animation_pixels_max bound the animation
     * calls (lumo_set_animation_limits); other decodes ignore them. */
    lumo_uint_32 width_max;
    lumo_uint_32 height_max;
    lumo_uint_32 chunk_max;   /* lumo_set_chunk_malloc_max */
    lumo_uint_32 inflate_max; /* lumo_set_decompressed_chunk_max */
    lumo_uint_32 frames_max;
    /* Encoder: LUMO_PRESET_, and the lossless layout reduction (1, the
     * default: the smallest exact file among the format's own layout and
     * the smallest colour type and depth that hold every pixel exactly). */
    int preset;
    int reduce;
    /* Decoding with LUMO_DECODE_COMPOSITE: red, green, blue on the 16-bit
     * scale (0..65535; gray images take green).  With LUMO_DECODE_GAMMA:
     * the display's gamma exponent (2.2 by default). */
    lumo_uint_16 background[3];
    double screen_gamma;
    /* The animation calls' allowance of decoded pixels (the canvas once per
     * frame; LUMO_USER_ANIMATION_PIXELS_MAX by default, 0: no limit). */
    unsigned long long animation_pixels_max;
} lumo_options;

/* Text kinds (lumo_meta_text.kind): the chunk an entry came from or goes
 * to.  Decoding lists every text chunk, whatever its kind, in file order
 * (the chunks after the image data too); encoding writes the entries in
 * their order, each as its kind.  zTXt is always deflated; iTXt is
 * deflated when its text is longer than 200 bytes, except XMP (keyword
 * "XML:com.adobe.xmp"), kept plain where scanners look for its packet.
 * The compression of a decoded iTXt is not reported. */
#define LUMO_META_TEXT_tEXt 0
#define LUMO_META_TEXT_zTXt 1
#define LUMO_META_TEXT_iTXt 2

typedef struct lumo_meta_text_struct {
    int kind;                 /* LUMO_META_TEXT_ */
    char *keyword;            /* 1 to 79 bytes, Latin-1 */
    char *text;               /* Latin-1 (tEXt, zTXt) or UTF-8 (iTXt), zero-ended */
    size_t text_length;       /* bytes before the zero */
    char *language;           /* iTXt: ASCII language tag, "" if none; null otherwise */
    char *translated_keyword; /* iTXt: UTF-8, "" if none; null otherwise (encode: null is "") */
} lumo_meta_text;

/* lumo_metadata.valid: which items hold data. */
#define LUMO_META_ICC 0x1u
#define LUMO_META_GAMMA 0x2u
#define LUMO_META_SRGB 0x4u
#define LUMO_META_CHRM 0x8u
#define LUMO_META_CICP 0x10u
#define LUMO_META_PHYS 0x20u
#define LUMO_META_TIME 0x40u
#define LUMO_META_EXIF 0x80u
#define LUMO_META_KEY 0x100u
#define LUMO_META_MDCV 0x200u
#define LUMO_META_CLLI 0x400u

/* The metadata of an image, both ways.  Decoded (LUMO_DECODE_METADATA) it
 * is one block the library allocates, pointers into it included, released
 * by lumo_image_free.  For encoding the caller fills its own and keeps
 * ownership; the library only reads it.  Each item is written where the
 * chunk ordering rules put it; one the full interface's setter refuses (a
 * cICP matrix other than 0, for one) is left out with a warning in the
 * status. */
typedef struct lumo_metadata_struct {
    lumo_uint_32 valid;        /* LUMO_META_ bits */
    lumo_meta_text *text;      /* text_count entries, in file order */
    lumo_uint_32 text_count;
    char *icc_name;            /* LUMO_META_ICC: the profile's name and bytes */
    lumo_byte *icc_profile;
    lumo_uint_32 icc_size;
    lumo_fixed_point gamma;    /* LUMO_META_GAMMA: gAMA times 100000 */
    int srgb_intent;           /* LUMO_META_SRGB: 0 to 3 */
    lumo_fixed_point chrm[8];  /* LUMO_META_CHRM: white x, y, red x, y, green x, y, blue x, y */
    lumo_byte cicp[4];         /* LUMO_META_CICP: primaries, transfer, matrix (0), full range (0, 1) */
    lumo_uint_32 phys_x;       /* LUMO_META_PHYS: pixels per unit, unit 1 the metre */
    lumo_uint_32 phys_y;
    int phys_unit;
    lumo_time time;            /* LUMO_META_TIME */
    lumo_byte *exif;           /* LUMO_META_EXIF: the eXIf bytes, a TIFF structure */
    lumo_uint_32 exif_size;
    /* Decode only, for LUMO_FORMAT_AS_STORED: the file's palette, the alpha
     * of its first trans_count entries, and (LUMO_META_KEY) the transparent
     * colour of a gray or RGB image at the file's depth.  The encoder makes
     * its own from the pixels and ignores these. */
    lumo_color *palette;
    lumo_uint_32 palette_count;
    lumo_byte *trans;
    lumo_uint_32 trans_count;
    lumo_color_16 key;
    /* The HDR levels beside cICP, as their chunks store them (see
     * lumo_mdcv and lumo_set_cLLi): LUMO_META_MDCV the mastering display,
     * LUMO_META_CLLI MaxCLL and MaxFALL in units of 0.0001 cd/m2. */
    lumo_mdcv mdcv;
    lumo_uint_32 max_cll;
    lumo_uint_32 max_fall;
} lumo_metadata;

/* An image both ways.  The caller sets `format` and `flags` (and, to decode
 * into its own buffer, `pixels`, `stride`); decoding fills the rest.  To
 * encode the caller sets width, height, format, flags, pixels, stride (0:
 * rows packed), metadata (optional) and, for LUMO_FORMAT_AS_STORED, the
 * colour type (gray, gray+alpha, RGB or RGBA; palette images are refused)
 * and bit depth. */
typedef struct lumo_image_struct {
    lumo_uint_32 width;
    lumo_uint_32 height;
    int format;           /* LUMO_FORMAT_ */
    lumo_uint_32 flags;   /* LUMO_DECODE_ */
    void *pixels;         /* rows, each `stride` bytes apart */
    size_t stride;        /* 0 on decode: rows packed, filled with the minimum */
    size_t size;          /* decode: bytes the pixels take, (height - 1) * stride + a row */
    int color_type;       /* the file's colour type and bit depth; AS_STORED encode: given */
    int bit_depth;
    int interlaced;       /* the file is Adam7-interlaced */
    lumo_metadata *metadata;
    void *owned_pixels;   /* private: what lumo_image_free releases */
    void *owned_metadata;
} lumo_image;

/* How many warning texts the status keeps, and their length. */
#define LUMO_STATUS_WARNINGS 4
#define LUMO_STATUS_TEXT 128

/* Where in a datastream something happened.  offset, row and pass are -1
 * when they do not apply.  chunk and offset name the chunk being read (its
 * first byte, the length field, counted from the signature's first byte;
 * "" and 0 for the signature); for something in the image data, the IDAT
 * chunk its bytes came from, with the image row being decoded and, for an
 * interlaced image, the pass (0 to 6; -1 otherwise).  Decoding only. */
typedef struct lumo_location_struct {
    char chunk[5];
    long long offset;
    long long row;
    int pass;
} lumo_location;

/* What a call did: the code (as returned), the message ("" on success) and
 * where the failure happened (every field -1 or "" for a failure outside
 * the datastream); every warning counted, and the first few kept with
 * where each arose. */
typedef struct lumo_status_struct {
    int code;
    char message[LUMO_STATUS_TEXT];
    lumo_location at;
    lumo_uint_32 warning_count;
    struct {
        char text[LUMO_STATUS_TEXT];
        lumo_location at;
    } warnings[LUMO_STATUS_WARNINGS];
} lumo_status;

/* A read callback: copies up to `size` bytes to `buffer` and returns how
 * many it copied (0: the end of the data); a negative value is an I/O
 * failure.  A write callback takes all `size` bytes and returns 0, or a
 * negative value for a failure. */
typedef long (*lumo_simple_read_fn)(void *user, void *buffer, size_t size);
typedef int (*lumo_simple_write_fn)(void *user, const void *data, size_t size);

/* The defaults: the library's limits (LUMO_USER_ above, frames 1000),
 * LUMO_PRESET_DEFAULT, reduction on, a white background, gamma 2.2. */
LUMO_API void lumo_options_init(lumo_options *options);

/* Decode.  image must not be null; on entry its format, flags, and to
 * decode into the caller's buffer its pixels and stride (0: rows packed)
 * are read; everything else is overwritten.  With pixels null the library
 * allocates the buffer (rows packed; release with lumo_image_free).  A
 * caller's buffer must hold image->size bytes at its stride, as a first
 * call with LUMO_DECODE_HEADER_ONLY reports them (LUMO_ERR_BUFFER, before
 * any pixel is decoded, otherwise).  On failure the library's buffer and
 * metadata are released, and a caller's buffer holds what was decoded.
 * The chunks after the image data are read and checked too.  A stdio
 * stream is read from where it stands, left after IEND (or where the
 * failure was) and not closed; a read callback is called until it has
 * given what the reader needs. */
LUMO_API int lumo_decode_file(const char *path, lumo_image *image, const lumo_options *options,
                              lumo_status *status);
LUMO_API int lumo_decode_stdio(FILE *fp, lumo_image *image, const lumo_options *options,
                               lumo_status *status);
LUMO_API int lumo_decode_memory(const void *data, size_t size, lumo_image *image,
                                const lumo_options *options, lumo_status *status);
LUMO_API int lumo_decode_callback(lumo_simple_read_fn read_fn, void *user, lumo_image *image,
                                  const lumo_options *options, lumo_status *status);

/* Encode image (width, height, format, flags, pixels, stride, metadata; see
 * lumo_image) as a PNG.  lumo_encode_memory sets *data to a block the
 * library allocates and *size to its length (release with lumo_data_free);
 * on failure *data is null.  A file that cannot be written whole is
 * removed. */
LUMO_API int lumo_encode_file(const char *path, const lumo_image *image,
                              const lumo_options *options, lumo_status *status);
LUMO_API int lumo_encode_stdio(FILE *fp, const lumo_image *image, const lumo_options *options,
                               lumo_status *status);
LUMO_API int lumo_encode_memory(void **data, size_t *size, const lumo_image *image,
                                const lumo_options *options, lumo_status *status);
LUMO_API int lumo_encode_callback(lumo_simple_write_fn write_fn, void *user,
                                  const lumo_image *image, const lumo_options *options,
                                  lumo_status *status);

/* The lossless layout reduction the encoders use (reduce on), for callers
 * that write with the full interface: the smallest exact PNG layout of an
 * image's pixels.  Palette when at most 256 colours and the indices take
 * fewer bits than the samples would, gray when red = green = blue
 * everywhere, no alpha when every pixel is opaque, a tRNS colour when
 * exactly one colour is fully transparent and no other alpha occurs, and the
 * lowest bit depth that holds every sample exactly.  Palette entries with
 * alpha come first (a short tRNS), then by colour (red, green, blue, alpha
 * as one 32-bit number). */
typedef struct lumo_layout_struct {
    int color_type; /* LUMO_COLOR_TYPE_ */
    int bit_depth;
    lumo_color palette[256]; /* palette images: palette_count entries */
    int palette_count;
    lumo_byte trans[256]; /* palette images: alpha of the first trans_count entries */
    int trans_count;
    int has_key;       /* gray or RGB: `key` is the transparent colour (tRNS) */
    lumo_color_16 key; /* at the layout's depth */
} lumo_layout;

/* The layout of image (width, height, format, flags, pixels, stride as for
 * encoding).  LUMO_OK, or LUMO_ERR_ARGUMENT / LUMO_ERR_BUFFER for an image
 * that cannot be encoded. */
LUMO_API int lumo_choose_layout(const lumo_image *image, lumo_layout *layout);
/* image's rows in layout (as lumo_choose_layout chose it for this image)
 * into out, rows out_stride bytes apart: one sample or index a byte below
 * 8 bits (lumo_set_packing's layout), 16-bit samples big-endian; a row
 * takes width * channels bytes, twice that at 16 bits. */
LUMO_API int lumo_layout_rows(const lumo_image *image, const lumo_layout *layout, void *out,
                              size_t out_stride);

/* Release what a decode allocated in image (pixels, when the library's,
 * and the metadata) and clear those fields; a caller's buffer is left
 * alone.  Null, or an image with nothing allocated, does nothing. */
LUMO_API void lumo_image_free(lumo_image *image);
/* Release a block lumo_encode_memory returned; null does nothing. */
LUMO_API void lumo_data_free(void *data);

/* Animation.  Every frame of an animated PNG as a viewer shows it (the
 * composition of lumo_compose_animation: each frame drawn on the canvas
 * with its blend op, the previous frame's dispose op applied first), in one
 * of LUMO_FORMAT_RGBA8, BGRA8, RGBA16 or BGRA16 (16-bit samples in host
 * order unless LUMO_DECODE_BIG_ENDIAN; other flags are ignored).  A still
 * PNG, or an animation the reader refuses, is one frame of delay 0.  Faults
 * that end an animation early (see "animation" above: a bad fcTL, a frame
 * past lumo_options.frames_max or the pixel allowance) are warnings in the
 * status, and the frames before them are given; damage inside a frame's
 * data is an error, with its location.
 *
 *     lumo_animation anim = {0};
 *     anim.format = LUMO_FORMAT_RGBA8;
 *     if (lumo_decode_animation_file("in.png", &anim, NULL, NULL) != LUMO_OK) ...;
 *     ... anim.frames[i].pixels, anim.frames[i].delay ...
 *     lumo_animation_free(&anim); */

/* One frame: the whole canvas (lumo_animation.width x height, rows `stride`
 * bytes apart), its delay as the file gives it (a denominator of 0 is given
 * as 100) and in seconds, and for encoding where it stands. */
typedef struct lumo_frame_struct {
    void *pixels;
    size_t stride; /* encode: 0 means rows packed */
    lumo_uint_16 delay_num;
    lumo_uint_16 delay_den;
    double delay; /* decode: delay_num / delay_den; encode: ignored */
    lumo_uint_32 index; /* decode: the frame's number, from 0 */
} lumo_frame;

/* An animation both ways.  The caller sets `format` and `flags`; decoding
 * fills the rest.  To encode the caller sets every field but `owned`:
 * frame_count frames of width x height pixels each, played `plays` times
 * (0: forever). */
typedef struct lumo_animation_struct {
    lumo_uint_32 width; /* the canvas */
    lumo_uint_32 height;
    int format;         /* LUMO_FORMAT_RGBA8, BGRA8, RGBA16 or BGRA16 */
    lumo_uint_32 flags; /* LUMO_DECODE_BIG_ENDIAN */
    lumo_uint_32 plays;
    lumo_uint_32 frame_count;
    lumo_frame *frames;
    size_t frame_size; /* decode: the bytes of one frame, height * stride */
    void *owned;       /* private: what lumo_animation_free releases */
} lumo_animation;

/* Decode every frame into blocks the library allocates (rows packed),
 * released together by lumo_animation_free.  anim must not be null; its
 * format and flags are read, everything else overwritten.  On failure
 * nothing stays allocated.  The file's data must stay as given during the
 * call; the file is read to IEND. */
LUMO_API int lumo_decode_animation_memory(const void *data, size_t size, lumo_animation *anim,
                                          const lumo_options *options, lumo_status *status);
LUMO_API int lumo_decode_animation_file(const char *path, lumo_animation *anim,
                                        const lumo_options *options, lumo_status *status);
/* Releases what a decode allocated and clears frames and frame_count; null,
 * or a record with nothing allocated (a caller's own), does nothing. */
LUMO_API void lumo_animation_free(lumo_animation *anim);

/* Frame by frame, with one canvas of memory: open reads the header and
 * fills anim's width, height, plays, frame_count (the count the file
 * declares; fewer may come) and frame_size, and sets *it; each
 * lumo_animation_next composes the following frame into *frame, whose
 * pixels are the iterator's and stay valid until the next call, and
 * returns LUMO_OK, or LUMO_ANIMATION_END once every frame has been given
 * and the file read to IEND, or an error code (then every later call
 * returns it again).  Each call fills its own status (may be null).  The
 * memory given to open must stay until close; close releases everything
 * (null does nothing).  On failure open sets *it to null. */
#define LUMO_ANIMATION_END (-1)
typedef struct lumo_animation_iter_struct lumo_animation_iter;
LUMO_API int lumo_animation_open_memory(const void *data, size_t size, lumo_animation *anim,
                                        const lumo_options *options, lumo_status *status,
                                        lumo_animation_iter **it);
LUMO_API int lumo_animation_open_file(const char *path, lumo_animation *anim,
                                      const lumo_options *options, lumo_status *status,
                                      lumo_animation_iter **it);
LUMO_API int lumo_animation_next(lumo_animation_iter *it, lumo_frame *frame, lumo_status *status);
LUMO_API void lumo_animation_close(lumo_animation_iter *it);

/* Encode anim (width, height, format, flags, plays, frame_count frames,
 * each with its pixels, stride and delay) as an animated PNG whose default
 * image is the first frame.  Each later frame is written as the region in
 * which it differs from the frame before (blend source, dispose none), so
 * decoding gives back every frame exactly; a frame equal to the one before
 * is a one-pixel frame.  lumo_options.preset applies; reduce is not used
 * (every frame keeps the format's own layout).  Memory and file as
 * lumo_encode_memory and lumo_encode_file. */
LUMO_API int lumo_encode_animation_memory(void **data, size_t *size, const lumo_animation *anim,
                                          const lumo_options *options, lumo_status *status);
LUMO_API int lumo_encode_animation_file(const char *path, const lumo_animation *anim,
                                        const lumo_options *options, lumo_status *status);
/* ---- inflate engine ---- */
/* The engine this build inflates image data with, and its version: for
 * example "isa-l 2.30" or "zlib 1.2.13".  Compressed text and profiles
 * always inflate with zlib.  A static string; may be called at any time. */
LUMO_API const char *lumo_get_inflate_engine(void);

/* ---- Compression presets and parallel encode ---- */
/* A preset fixes, for the image data, the deflate engine, its settings and
 * the filter strategy, as one choice between speed and size:
 *   LUMO_PRESET_DEFAULT  the tool's default, between FAST and SMALL: smaller
 *                        than zlib's default level, and faster (libdeflate
 *                        level 4);
 *   LUMO_PRESET_FAST     as fast as the encoder goes (ISA-L's deflate at
 *                        level 1);
 *   LUMO_PRESET_SMALL    slower, smaller than zlib's level 9 (libdeflate
 *                        level 10);
 *   LUMO_PRESET_BEST     smallest, far slower (zopfli).
 * Every preset filters each row with Sub, and palette images and pixels
 * of fewer than 8 bits not at all.
 * libdeflate and zopfli compress the whole image in one buffer: they are
 * used only for rows given whole (lumo_write_image, lumo_write_lumo), and
 * then the library holds the filtered image and its compressed form (about
 * twice the file's image rows) until the image data is written; rows written
 * one at a time use a streaming engine (ISA-L, or zlib).  An engine the
 * library was built without is replaced by zlib settings of the same
 * intent.  A context on which no preset is set writes exactly what it wrote
 * before presets existed (zlib, level 6).
 *
 * Call before lumo_write_info (the choice is fixed when IHDR is written).
 * The preset replaces whatever level, strategy and filters were set before
 * it; calls made after it win: lumo_set_filter replaces the preset's
 * filters, and lumo_set_compression_level, _strategy, _mem_level or
 * _window_bits return the image data to zlib with those settings (the
 * preset's zlib settings filling in the rest).  Other values of preset warn
 * "Unknown compression preset" and change nothing. */
#define LUMO_PRESET_DEFAULT 0 /* the tool's default: between fast and small */
#define LUMO_PRESET_FAST 1
#define LUMO_PRESET_SMALL 2
#define LUMO_PRESET_BEST 3
LUMO_API void lumo_set_compression_preset(lumo_structp ctx, int preset);
/* Image data compressed on several threads.  0 (the default) writes one
 * deflate stream as ever.  threads >= 1 cuts the filtered image, when it is
 * given whole (lumo_write_image, lumo_write_lumo), into strips of a size
 * fixed by the image, each compressed on its own with the previous strip's
 * last 32 KiB as its dictionary and ended on a byte boundary, joined into
 * one zlib stream; the file is the same for every threads >= 1, and 1 uses
 * no thread but the caller's.  At most threads - 1 POSIX threads are made,
 * for the length of the image data's compression, and joined before the
 * call returns; a thread that cannot be made leaves its work to the
 * others.  Strips are made by the streaming engines: zlib settings, and
 * ISA-L under LUMO_PRESET_FAST; a preset whose engine takes the whole image
 * (libdeflate, zopfli) compresses it on the calling thread whatever the
 * count.  The workers allocate with malloc, not with the context's
 * allocator.  Failures in a worker are raised on the calling
 * thread.  Rows written one at a time ignore this setting.  Negative
 * values count as 0; more than 64 count as 64. */
LUMO_API void lumo_set_encode_threads(lumo_structp ctx, int threads);

/* ---- Filter choice by estimated compressed cost ---- */
/* A heuristic of lumo_set_filter_heuristics: each row takes the allowed
 * filter whose bytes have the lowest order-0 entropy (the bits a Huffman
 * code of that row alone would need), rather than the lowest sum of
 * absolute values.  Slower; it suits offline recompression. */
#define LUMO_FILTER_HEURISTIC_ENTROPY 3
/* Each row takes the allowed filter whose bytes zlib compresses smallest
 * after the rows already chosen (the last 32 KiB of them as its
 * dictionary): the closest estimate, and the slowest, five deflates a row. */
#define LUMO_FILTER_HEURISTIC_DEFLATE 4

#ifdef __cplusplus
}
#endif

#endif /* LUMO_H */
