// inflate_engine.h -- the engines that inflate image data, behind one small interface
//
// The image-data readers never name an engine: they set the context's
// z_stream input (next_in, avail_in) and output (next_out, avail_out) and
// call lumo_inflate_image (core.h), which runs the engine this build chose.
// Each engine is a table of three functions over the context:
//
//   reset  a new zlib stream starts with the next call
//   run    one call: takes what input it can, writes what output it can,
//          moves the z_stream's four fields on, and returns zlib's code:
//          Z_OK (more input or more output room wanted), Z_STREAM_END,
//          Z_NEED_DICT, or Z_DATA_ERROR with zlib's own text in msg
//   name   the engine and its version, for the version report
//
// Both engines behave alike on every input: the same output bytes however
// the input and output are split, the same failure with the same text met
// after the same output, a failure repeated by every later call, and no
// input taken after the stream's end (what is left there is extra data).
// The zlib engine is always built; the ISA-L engine where the package was
// found, and it is the default there.  The fuzz target fuzz/fuzz_inflate.cpp
// runs both on the same inputs and requires exactly that.
#pragma once

#include "lumo.h"

namespace lumo::detail {

struct lumo_inflate_engine {
    void (*reset)(lumo_structp ctx);
    int (*run)(lumo_structp ctx);
    const char *(*name)();
};

// zlib's inflate, with the library's own Adler-32 (inflate_zlib.cpp).
extern const lumo_inflate_engine lumo_zlib_engine;
#if LUMO_HAVE_ISAL
// ISA-L's igzip inflate (inflate_isal.cpp); its state is one block the
// context owns from the first image data on, released with the context.
extern const lumo_inflate_engine lumo_isal_engine;
#endif

// The engine image data goes through in this build.
const lumo_inflate_engine &lumo_image_engine();

// A whole stream at hand in one piece can go through an engine that takes
// all of its input and output in one call (libdeflate): on small streams
// it saves the streaming engine's set-up, and on very compressible data it
// runs two to three times as fast, since its window is the output itself.
// It answers all or nothing: true when `in` is exactly one sound zlib
// stream (header, data and check value) that inflates to exactly
// `out_size` bytes; otherwise false, with nothing changed but bytes of
// `out`, and the streaming engine then meets whatever is wrong at the row
// it is met in, as it would have without the try.  It never raises.
// Builds whose image engine is zlib, or that lack libdeflate, have none.
bool lumo_inflate_whole(const lumo_byte *in, size_t in_size, lumo_bytep out, size_t out_size);

}  // namespace lumo::detail
