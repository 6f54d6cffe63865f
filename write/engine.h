// engine.h -- the deflate engines behind the image data, and the presets that choose among them
//
// zlib is always there and streams; ISA-L's igzip streams too; libdeflate
// and zopfli take the whole filtered image in one buffer.  Every engine but
// zlib is optional at build time (LUMO_HAVE_ISAL, _LIBDEFLATE, _ZOPFLI).
// The choice is made twice: at IHDR (engine: what the preset or the
// caller's explicit zlib settings ask for) and at the first row
// (active_engine: what this write can use, as a whole-buffer engine needs
// every row handed over at once).
#pragma once

#include "lumo.h"

#include <cstddef>

#if LUMO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace lumo::detail {

enum class lumo_engine : lumo_byte { zlib, isal, libdeflate, zopfli };

// What a preset fixes.  The zlib settings stand in for an engine the build
// lacks, and for strips when the preferred engine cannot make them.
struct lumo_preset_settings {
    lumo_engine whole;      // for rows given whole
    int whole_level;        // in that engine's scale (zopfli: 0 = by image size)
    lumo_engine streaming;  // for rows one at a time and for strips: zlib or isal
    int streaming_level;
    int zlib_level, zlib_strategy;
    lumo_byte filters;         // images of whole bytes per sample
    lumo_byte packed_filters;  // palette images and packed pixels
};

// The table entry of a LUMO_PRESET_ value (valid values only).
const lumo_preset_settings &lumo_preset(int preset);
// Built in, and for ISA-L also found at run time.
bool lumo_engine_available(lumo_engine engine);

#if LUMO_HAVE_ISAL
// ISA-L's deflate, in a build that links ISA-L for its inflate; a build
// without it gives its presets zlib settings instead.
struct lumo_isal_api {
    void (*deflate_init)(isal_zstream *stream);
    int (*deflate)(isal_zstream *stream);
    int (*deflate_set_dict)(isal_zstream *stream, uint8_t *dict, uint32_t dict_len);
};
const lumo_isal_api *lumo_isal();
lumo_uint_32 lumo_isal_level_buf_size(int level);
#endif

// At IHDR, after the filters are chosen: the zlib defaults a preset gives
// (level, strategy, filters) where the caller set none, and the engine.
void lumo_preset_defaults(lumo_structp ctx, int color_type, int bit_depth);
void lumo_choose_engine(lumo_structp ctx);

// At the first row: whether the rows collect in image_buf, and the
// streaming engine's stream when the rows go to one.
void lumo_start_engine(lumo_structp ctx);

// Streaming: one step of the active engine over zstream's input into its
// output window (zstream.next_out / avail_out, as for zlib).  Flush is
// Z_NO_FLUSH, Z_SYNC_FLUSH or Z_FINISH; true when Z_FINISH has ended the stream.
bool lumo_engine_deflate(lumo_structp ctx, int flush);
void lumo_engine_reset(lumo_structp ctx);

// A filtered row into image_buf.
void lumo_collect_filtered_row(lumo_structp ctx, const lumo_byte *row, size_t length);
// The collected image compressed (by the whole-buffer engine, or in strips)
// and written as IDAT chunks; the buffers are released.
void lumo_compress_collected(lumo_structp ctx);
// Writes data as IDAT chunks of zbuf_size bytes, the last one shorter.
void lumo_write_idat_pieces(lumo_structp ctx, const lumo_byte *data, size_t length);

// ---- strips (parallel_encode.cpp) ----------------------------------------
// The collected image as one zlib stream of strips on encode_threads
// threads, written as IDAT chunks.
void lumo_compress_strips(lumo_structp ctx);
void lumo_release_strips(lumo_structp ctx);
// Whether the workers can filter and compress this image's rows straight
// from the caller's row pointers (caller_rows) rather than from image_buf.
bool lumo_strips_read_rows(lumo_structp ctx);

// Releases everything the engines hold (write_state.cpp calls it).
void lumo_release_engines(lumo_structp ctx);

}  // namespace lumo::detail
