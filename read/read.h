// read.h -- private declarations of the chunk decoders and the sequential reader
#pragma once

#include "core/adam7.h"
#include "core/state.h"
#include "lumo.h"

namespace lumo::detail {

// Chunks held whole up to this size (with their closing zero) use a block
// inside the read state instead of the allocator (lumo_chunk_block).
inline constexpr lumo_uint_32 lumo_chunk_inline_room = 128;

// ---- the reader's private state (ctx->state->read) ------------------------
struct lumo_read_state {
    lumo_uint_32 row_buf_size;   // bytes allocated for row_buf, before the inflate-ahead area
    lumo_byte prev_row_is_zero;  // prev_row is all zeros (first row of a pass)
    lumo_uint_32
        row_filled;  // bytes of the current pass row already in row_buf, inflated straight there
    lumo_uint_32 ahead_size;        // bytes of the inflate-ahead area
    lumo_byte *ahead_area;  // that area: after row_buf's row_buf_size in the block first made
                            // for row_buf, which may since have traded places with prev_row
    lumo_uint_32 ahead_pos;         // first inflated byte there not yet taken as a row
    lumo_uint_32 ahead_end;         // end of the inflated bytes there
    unsigned long long ahead_left;  // image data bytes (filter bytes included) not yet inflated
    lumo_byte *chunk_data;          // whole-chunk block a decoder holds; destroy frees it
    lumo_byte
        *chunk_work;  // a decoder's second block (inflated text, sPLT entries); destroy frees it
    alignas(8) lumo_byte chunk_inline[lumo_chunk_inline_room];  // see lumo_chunk_block
    lumo_uint_32 user_width_max;         // widest image accepted (lumo_set_user_limits)
    lumo_uint_32 user_height_max;        // tallest image accepted
    lumo_uint_32 user_chunk_malloc_max;  // most data bytes of one chunk held at once
    lumo_uint_32 user_decompressed_max;  // most bytes zTXt and iCCP chunks may inflate to
    lumo_uint_32 decompressed_total;     // bytes inflated from them so far
    lumo_uint_32 user_chunk_count_max;   // most entries of one kind the datastream may store
    lumo_uint_32 stored[3];              // entries stored so far, by lumo_stored_kind
    lumo_byte stored_full;               // kinds whose limit was met and warned (bit per kind)
    lumo_byte end_action;                // LUMO_END_ACT_ (lumo_set_image_end_action)
    const char *end_damage;  // damage met inflating ahead, raised once the rows before it are out
    const char *end_warned;  // the last image-end warning given, not repeated for each byte
    lumo_byte header_held;   // the image data ended at this chunk's header, read already
    lumo_uint_32 held_length;  // that chunk's data length
    lumo_byte cicp_gamma;      // lumo_cicp_gamma: what a stored cICP says of the file gamma
    lumo_uint_32 user_frames_max;          // most animation frames served (lumo_set_animation_limits)
    unsigned long long user_pixels_max;    // canvas pixels all frames together may cost
    struct lumo_animation_read *animation;  // read/animation.h; made when an animation chunk comes
    // The one-call inflate of a stream at hand whole (image_data.cpp).
    lumo_byte stream_begun;  // this stream has met an engine, or had its one-call try
    lumo_byte whole_wanted;  // the caller is reading every row now (lumo_read_image)
    // While ahead_area is a block of its own holding the stream inflated
    // whole (until the stream closes): the area's usual place and size.
    lumo_byte *own_area;
    lumo_uint_32 own_area_size;
    // Rows are unfiltered in the area as soon as they are whole (image_data.cpp).
    lumo_uint_32 unfiltered_end;  // the area's rows before this are unfiltered; past 0, the
                                  // unfiltered row above the next one lies just before it
    lumo_byte unfilter_ahead;     // rows are unfiltered in the area (not after an unknown filter)
    lumo_byte *deliver_to;        // a caller's row an unfiltered row goes to from the area,
    lumo_byte delivered;          // and whether the last row taken went there
};

// What the datastream's cICP makes of the file gamma, which it overrides.
enum lumo_cicp_gamma : lumo_byte { lumo_cicp_none, lumo_cicp_srgb, lumo_cicp_no_gamma };

// Set-up (the default limits) and release of the record, and of the row and
// chunk buffers the reader owns (read_state.cpp).
void lumo_setup_read_state(lumo_structp ctx);
void lumo_release_read_state(lumo_structp ctx);

// ---- colour precedence (modern_chunks.cpp) --------------------------------
// Before the transformations are set up: a cICP outranks every other colour
// chunk and the caller's stated file gamma.  Its sRGB transfer function
// makes the file gamma the sRGB one; any other has no gamma, so the file
// gamma becomes unknown and a requested gamma correction is dropped with
// one warning rather than applied with a gamma the image does not have.
void lumo_apply_cicp_gamma(lumo_structp ctx);

// ---- the sequential reader (read_driver.cpp) -----------------------------
// Raises `message` (naming the caller's call) when the header has been read
// already: read again, the chunk reader would take image data for chunk
// headers.
void lumo_require_unread_header(lumo_structp ctx, const char *message);

// The next chunk header, unless the image data ended at one already read.
lumo_uint_32 lumo_read_next_chunk_header(lumo_structp ctx);
// One chunk after the image data, handled as lumo_read_end handles it.
void lumo_read_chunk_after_image(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);

// ---- the chunk table (chunk_table.cpp) -----------------------------------
using lumo_chunk_decoder = void (*)(lumo_structp, lumo_infop, lumo_uint_32);

// How a chunk's bytes must be at hand before its decoder runs.
enum class lumo_chunk_arrival : lumo_byte {
    whole,       // data and CRC all at once: the decoder reads them in one go
    gathered,    // text: the push reader gathers the data a run at a time
    image_data,  // IDAT: inflated as it arrives, by the image-data engine
};

struct lumo_chunk_rule {
    const lumo_byte *name;
    lumo_uint_32 word;  // the same four bytes, big-endian, for the table's index
    lumo_chunk_decoder decode;
    lumo_chunk_arrival arrival;
    // Placement and duplicates, where the table decides them (null when the
    // decoder does): fatal before IHDR, skipped with a warning once the image
    // data has begun, and a second copy (duplicate_bit held) skipped too.
    const char *missing_ihdr = nullptr;
    const char *after_idat = nullptr;
    lumo_uint_32 duplicate_bit = 0;
    const char *duplicate = nullptr;
    // Skipped with a warning once PLTE has been read (null: no such rule).
    const char *after_plte = nullptr;
    // A chunk known only since the keep list's rules were set: a caller who
    // keeps unknown chunks and names it (LUMO_KEEP_IF_SAFE or ALWAYS) gets
    // its raw bytes as before, instead of the decoder.
    bool raw_when_named = false;
};

// The entry of a chunk type a decoder knows; null for any other type, and
// for a raw_when_named type the caller's keep list names.
const lumo_chunk_rule *lumo_find_chunk_rule(lumo_structp ctx, const lumo_byte *name);
// The table's placement and duplicate rules, then the decoder.
void lumo_decode_chunk(lumo_structp ctx, lumo_infop info, const lumo_chunk_rule &rule,
                       lumo_uint_32 length);
// Compares `count` signature bytes from `first` on with the PNG signature.
void lumo_check_signature(lumo_structp ctx, const lumo_byte *signature, lumo_uint_32 first,
                          lumo_uint_32 count);
// The image data may begin: a header was read, and a palette for a palette image.
void lumo_check_idat_order(lumo_structp ctx);

// ---- chunk decoders: (context, info, data length) ------------------------
// The placement steps the table takes (lumo_chunk_rule) are done before them.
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
void lumo_handle_iTXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_eXIf(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_cICP(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_mDCv(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_cLLi(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
// lumo_handle_unknown that also copies the first copy_size data bytes
// (fewer when the chunk is shorter) into `copy`; true when they were read
// and the CRC passed.
bool lumo_take_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length, lumo_bytep copy,
                       lumo_uint_32 copy_size);
void lumo_handle_acTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_fcTL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);
void lumo_handle_fdAT(lumo_structp ctx, lumo_infop info, lumo_uint_32 length);

// Inflates the compressed part of a chunk.  `block` holds `length` bytes of
// chunk data plus one zero byte and is always taken over (released or
// returned); the first prefix_length bytes (at most length + 1) are carried
// over unchanged.  The returned block is the prefix, the inflated bytes and
// a zero byte; it is held in the context's chunk_data until released with
// lumo_release_chunk_blocks.  Every inflated byte counts against the
// datastream's allowance (lumo_set_decompressed_chunk_max); null, with
// nothing held, when the data would pass what is left of it: inflation
// stops there and the caller drops the chunk (warned here).
char *lumo_decompress_chunk(lumo_structp ctx, int compression_type, char *block,
                            lumo_uint_32 length, lumo_uint_32 prefix_length,
                            lumo_uint_32 *new_length);
// Stores the tEXt (or, compressed, zTXt) whose `length` bytes of data and
// a closing zero are `block`, taken over and released here; both readers
// call it once the chunk's CRC has passed.  The keyword must be 1 to 79
// bytes and a zTXt must inflate whole with method 0: anything else is warned
// and dropped, never stored in part.
void lumo_store_text_chunk(lumo_structp ctx, lumo_infop info, bool compressed, lumo_bytep block,
                           lumo_uint_32 length);
int lumo_chunk_keep_value(lumo_structp ctx, const lumo_byte *chunk_name);

// ---- decoder support (chunk_block.cpp) -----------------------------------
// A decoder that needs a chunk whole keeps it in the context's chunk_data
// (and a second block in chunk_work), so an error raised while it holds
// them leaves nothing that destroy cannot free.

// Reads `length` data bytes of the current chunk into chunk_data and puts a
// zero byte after them; the chunk is not finished.  The block grows as the
// bytes arrive, so a hostile length costs no more memory than the data
// actually present (twice that at most).
lumo_bytep lumo_hold_chunk_data(lumo_structp ctx, lumo_uint_32 length);
// The same, then finishes the chunk.  Null (and nothing held) when the CRC
// was wrong and the policy only warns, or when the chunk was longer than
// the caller lets a chunk hold (lumo_chunk_over_limit) and was skipped.
lumo_bytep lumo_read_chunk_block(lumo_structp ctx, lumo_uint_32 length);
void lumo_release_chunk_blocks(lumo_structp ctx);
// A block of `size` bytes for chunk data held whole: the read state's own
// small block (chunk_inline) when it fits and neither chunk_data,
// chunk_work nor the push reader's text_buffer holds it, a new allocation
// otherwise.  A file of many tiny chunks then costs no allocation per chunk.
// Every block that may be one of these is released with
// lumo_free_chunk_block, which frees an allocated one and nulls the pointer.
inline lumo_bytep lumo_chunk_block(lumo_structp ctx, lumo_uint_32 size) {
    lumo_read_state &rd = *ctx->state->read;
    lumo_bytep own = rd.chunk_inline;
    if (size <= lumo_chunk_inline_room && rd.chunk_data != own && rd.chunk_work != own &&
        ctx->text_buffer != own)
        return own;
    return static_cast<lumo_bytep>(lumo_malloc(ctx, size));
}
inline void lumo_free_chunk_block(lumo_structp ctx, lumo_bytep &block) {
    if (block != ctx->state->read->chunk_inline) lumo_free(ctx, block);
    block = nullptr;
}

inline bool lumo_info_holds(const lumo_info *info, lumo_uint_32 valid_bit) {
    return info != nullptr && (info->valid & valid_bit) != 0;
}
// Warns `message`, skips the rest of the chunk and returns true when
// `condition` holds; returns false otherwise.
bool lumo_skip_chunk_if(lumo_structp ctx, bool condition, lumo_uint_32 length, const char *message);
// The placement rule every ancillary decoder starts with: fatal before
// IHDR, warned and skipped once the image data has begun.  False when the
// chunk was skipped.
bool lumo_ancillary_in_place(lumo_structp ctx, lumo_uint_32 length, const char *missing_ihdr,
                             const char *after_idat);

// ---- the caller's limits (limits.cpp) ------------------------------------
// Gives a new context the default limits (LUMO_USER_ in lumo.h).
void lumo_init_limits(lumo_structp ctx);
// What is left of the datastream's allowance for inflated zTXt and iCCP
// data, and the count against it (saturating).
lumo_uint_32 lumo_decompressed_allowance(lumo_structp ctx);
void lumo_count_decompressed(lumo_structp ctx, lumo_uint_32 bytes);
// False when `length` data bytes of the current chunk may be held whole.
// Otherwise a critical chunk is the error "chunk data exceeds user limit",
// and an ancillary one gets that as a chunk warning and true: the caller
// then skips the chunk without holding it.
bool lumo_chunk_over_limit(lumo_structp ctx, lumo_uint_32 length);
// The record entries a datastream makes the reader store, counted by kind
// against lumo_set_chunk_count_max.  Each stores one entry (as the public
// setter does) while its kind is under the limit; past it the entry is
// dropped, with one warning per kind and datastream.  Nothing is stored,
// or counted, in a null record.
enum class lumo_stored_kind : lumo_byte { text, splt, unknown };
void lumo_store_text(lumo_structp ctx, lumo_infop info, const lumo_text &entry);
void lumo_store_itxt(lumo_structp ctx, lumo_infop info, const lumo_itxt &entry);
void lumo_store_sPLT(lumo_structp ctx, lumo_infop info, const lumo_sPLT_t &palette);
void lumo_store_unknown(lumo_structp ctx, lumo_infop info, const lumo_unknown_chunk &chunk);
// True when the next entry of `kind` would be dropped with nothing said
// (a null record, or the limit met and warned already), so that a decoder
// need not build it.
bool lumo_store_drops_quietly(lumo_structp ctx, lumo_infop info, lumo_stored_kind kind);

// ---- rows ----------------------------------------------------------------
void lumo_read_start_row(lumo_structp ctx);
// Widest pixel, in bits, that the requested read transformations can make
// of the image's pixels; row_buf is sized from it.
unsigned lumo_read_max_pixel_depth(lumo_structp ctx);
// Bytes row_buf needs for the requests as they stand: the image width
// rounded up to a group of 8 pixels at the widest depth, one more pixel and
// the filter byte.  64-bit, so a size that cannot be allocated is visible.
unsigned long long lumo_read_row_buffer_bytes(lumo_structp ctx);
// Gives the inflate stream the next run of IDAT data, passing over empty
// IDAT chunks; raises "Not enough image data" at any other chunk, and a
// failure zlib has already reported before reading anything.  Returns false
// only after the last row under LUMO_END_ACT_WARN, when the stream has no
// end: the other chunk's header is then held for lumo_read_end.
bool lumo_read_refill_input(lumo_structp ctx);
// pass_row_width and pass_row_bytes for the current pass.
void lumo_read_set_pass_geometry(lumo_structp ctx);
// Puts the row engine at the first row of an image of ctx's width and
// height, with the buffers row set-up made (an animation frame is never
// larger than the canvas they were sized for).
void lumo_read_rewind_rows(lumo_structp ctx);
// True for a chunk that continues the current image's data: IDAT, or fdAT
// (its sequence number read and checked) while a frame is read.
bool lumo_image_data_chunk(lumo_structp ctx);

// ---- the image-data engine (image_data.cpp) --------------------------------
// Both readers drive it with the compressed input they have at hand (the
// stream's next_in and avail_in).  `unread` is the number of compressed bytes
// of the current IDAT chunk not yet at hand: the stream may not end before them.

// Every row of the image has been completed.
bool lumo_image_complete(lumo_structp ctx);
// A zlib failure over the image data: zlib's message, else the library's own.
[[noreturn]] void lumo_image_data_failure(lumo_structp ctx);
// Completes the current pass row (filter byte first) in row_buf from the
// input at hand.  False when that ran out first; raises when the stream ends
// before the row ("Not enough image data") or fails.
bool lumo_image_row_ready(lumo_structp ctx, lumo_uint_32 unread);
// After the last row: the stream must end here, with no image data and no
// chunk bytes left over.  False when it needs more input to see the end;
// once it has ended, resets the stream for compressed text.
bool lumo_image_data_drain(lumo_structp ctx, lumo_uint_32 unread);
// Gives back the block a stream inflated whole in one call took beyond the
// inflate-ahead area, which is the rows' area again.
void lumo_release_whole_area(lumo_structp ctx);
// Says that the caller reads every row now and holds the whole image, so
// that the stream may take that block (lumo_read_image, the simple
// interface); and that this is over.
void lumo_read_every_row(lumo_structp ctx, bool every);
// Damage after the last row (bytes after the stream, a bad or missing check
// value, image data after the stream's end): the error `text` by default;
// under LUMO_END_ACT_WARN the warning `warning` (or `text`), not repeated
// while it stays the same, and the image data is over.
void lumo_image_end_damage(lumo_structp ctx, const char *text, const char *warning = nullptr);
// An IDAT of `length` bytes after the image data: an empty one carries
// nothing and is passed over; one with data is damage after the image.
void lumo_late_idat(lumo_structp ctx, lumo_uint_32 length);
// Unfilters the completed row in row_buf, with row_info describing it, and
// keeps it as the previous row of its pass: a copy in prev_row, or, when
// the caller will leave row_buf as it is (`stays`), nothing until
// lumo_read_keep_row trades the two buffers once the row is delivered.
void lumo_read_unfilter_row(lumo_structp ctx, bool stays = false);
// row_info for the current pass row as the file has it.
void lumo_read_set_row_info(lumo_structp ctx);
void lumo_read_keep_row(lumo_structp ctx);
// Moves on to the next row, and at the end of a pass to the next pass the
// walk takes (the walk given applies when the library de-interlaces).
void lumo_read_next_row(lumo_structp ctx, lumo_pass_walk deinterlaced_walk);

void lumo_read_filter_row(lumo_structp ctx, lumo_row_info *row_info, lumo_bytep row,
                          const lumo_byte *prev_row, int filter);
// Unfilters in place `count` rows of the file's pixels laid `stride` bytes
// apart, each its filter byte and then its bytes, every one against the one
// before it and the first against `prev` (the pixel bytes of the row above
// it; null for a first row of a pass, under zeros).  A row done is left with
// filter type None.  Stops at a row of an unknown filter type, which the row
// reader warns of when it gets there; returns the rows done.
lumo_uint_32 lumo_unfilter_rows(lumo_structp ctx, lumo_bytep rows, lumo_uint_32 count,
                                lumo_uint_32 stride, const lumo_byte *prev);
// Paeth over `count` rows (2 to lumo_paeth_rows_most) from `first` on,
// `stride` apart, each of n bytes of bpp-byte pixels (3 or 4; at least 64
// pixels) under the decoded row `above`, at a kernel tier of AVX2 or above:
// worth it where the row above is not mostly flat (lumo_paeth_rows_pay).
// The filter bytes are left as they are.
bool lumo_paeth_rows_pay(const lumo_byte *above, size_t n, unsigned bpp);
unsigned lumo_paeth_rows_most(unsigned tier, unsigned bpp);
void lumo_paeth_rows(lumo_bytep first, unsigned count, size_t stride, const lumo_byte *above,
                     size_t n, unsigned bpp, unsigned tier);
// Average over `count` rows (2 to 5) from `first` on, `stride` apart, each
// of n bytes of 3-byte pixels, under the decoded row `above` (null for a
// first row of a pass), where lumo_average_rows_take says so.  The filter
// bytes are left as they are.
bool lumo_average_rows_take(unsigned tier, unsigned bpp, size_t n);
void lumo_average_rows(lumo_bytep first, unsigned count, size_t stride, const lumo_byte *above,
                       size_t n);
// Widens the row in row_buf to the full pass width of the current pass.
void lumo_do_read_interlace(lumo_structp ctx);
// Copies the pixels of row_buf selected by mask (bit 0x80 >> (x % 8)) into row.
void lumo_combine_row(lumo_structp ctx, lumo_bytep row, int mask);
// The current pass row, not widened, straight to its columns of `row` (what
// widening and merging under the pass's own mask give) when its pixels are
// whole bytes; false, with nothing done, otherwise.
bool lumo_scatter_pass_row(lumo_structp ctx, lumo_bytep row);
// Runs the read transformations on `row` (the row in row_buf, or a caller's
// row for lumo_read_rows_only_widen requests), refusing a request made after
// set-up that needs a wider buffer and a transformed row that no longer
// fits; shared by the sequential and the push reader.
void lumo_read_transform_row(lumo_structp ctx, lumo_bytep row);
// All passes of all rows into image[].  With allocate_rowbytes, a null row
// is allocated (cleared, that many bytes) when the data first reaches it.
void lumo_read_image_rows(lumo_structp ctx, lumo_bytepp image, lumo_uint_32 allocate_rowbytes);

}  // namespace lumo::detail
