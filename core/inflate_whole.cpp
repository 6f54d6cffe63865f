// inflate_whole.cpp -- libdeflate under a zlib stream held whole, beside the streaming engine
//
// Only the ISA-L build takes this way: the zlib build is the plain one,
// kept as it was to be measured and compared against.
#include "core/inflate_engine.h"

#include <zlib.h>

#if LUMO_INFLATE_ISAL && LUMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace lumo::detail {

#if LUMO_INFLATE_ISAL && LUMO_HAVE_LIBDEFLATE

namespace {

// zlib's own header rules, so that a header zlib refuses, or one that asks
// for a preset dictionary, is left to the streaming engine and its texts
// whatever libdeflate would make of it.
bool plain_zlib_header(const lumo_byte *in, size_t in_size) {
    if (in_size < 2) return false;
    const unsigned cmf = in[0], flg = in[1];
    return ((cmf << 8) | flg) % 31 == 0 && (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) <= 7 &&
           (flg & 0x20) == 0;
}

}  // namespace

bool lumo_inflate_whole(const lumo_byte *in, size_t in_size, lumo_bytep out, size_t out_size) {
    if (!plain_zlib_header(in, in_size)) return false;
    // libdeflate takes its few kilobytes from malloc; made and ended here,
    // nothing of it outlives the call, which nothing can leave early.
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    if (d == nullptr) return false;
    size_t in_used = 0, out_used = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress_ex(d, in, in_size, out, out_size, &in_used, &out_used);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && in_used == in_size && out_used == out_size;
}

#else

bool lumo_inflate_whole(const lumo_byte *, size_t, lumo_bytep, size_t) { return false; }

#endif

}  // namespace lumo::detail
