// bench.h -- what the benchmark's codec wrappers share: the image under test and one call per codec
#pragma once

#include <lumo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// One corpus file, with the facts the harness reads from its own walk over
// the chunks (so no codec is trusted to describe the image it is timed on).
struct Image {
    std::string name;
    Bytes file;
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    int bits_per_pixel = 0;
    Bytes idat;                // the concatenated IDAT payloads: one zlib stream
    size_t filtered_size = 0;  // what inflating idat must give (filter bytes included)
    size_t raw_rowbytes = 0;   // one row in the file's own sample layout
    size_t rgba_size() const { return size_t(width) * height * 4; }
    size_t raw_size() const { return raw_rowbytes * height; }
};

// Reads and frames a PNG file; false with a message when it is not one the
// harness can measure.
bool load_image(const std::string &path, Image *img, std::string *error);

// Our side, through include/lumo.h only.  Each decoder writes `height` rows
// of the expected size through the rows array, one pointer per row into the
// caller's buffer (fresh or reused: the caller's choice, see ops.cpp).  The
// sequential decoders run on the build whose functions api holds (the linked
// one: linked_lumo(), lumo_api.h); the others on the linked build.
struct LumoApi;
bool lumo_decode_rgba(const LumoApi &api, const Image &img, lumo_bytep *rows, std::string *error);
bool lumo_decode_raw(const LumoApi &api, const Image &img, lumo_bytep *rows, std::string *error);
bool lumo_decode_push(const Image &img, lumo_bytep *rows, std::string *error);
// The simple interface's decode to RGBA8: into `out` (rows packed) or, with
// out null, into the block it allocates, which keep (may be null) copies
// before it is released.
bool lumo_simple_decode_rgba(const Image &img, uint8_t *out, Bytes *keep, std::string *error);
// Encodes 8-bit RGBA rows; `best` asks for level 9, memory level 9 and every
// filter; preset >= 0 a LUMO_PRESET_, threads > 0 the parallel encode.  The
// file is written into a block allocated for this call, as the peers do;
// keep (may be null) receives a copy before it is released.
bool lumo_encode_rgba(const Image &img, lumo_bytep *rows, bool best, int preset, int threads,
                      Bytes *keep, std::string *error);

// The peers, through exactly the calls the benchmark is allowed.  libspng's
// decoders write into the caller's buffer of exactly the expected size.
// Where a peer allocates its result, `keep` (may be null) receives a copy
// and the peer's block is released inside the call, as a timed caller would.
bool spng_decode_rgba(const Image &img, uint8_t *out, std::string *error);
bool spng_decode_raw(const Image &img, uint8_t *out, std::string *error);
bool spng_encode_rgba(const Image &img, const uint8_t *pixels, Bytes *keep, std::string *error);
bool stb_decode_rgba(const Image &img, Bytes *keep, std::string *error);
bool stb_encode_rgba(const Image &img, const uint8_t *pixels, Bytes *keep, std::string *error);
bool lodepng_decode_rgba(const Image &img, Bytes *keep, std::string *error);
bool lodepng_encode_rgba(const Image &img, const uint8_t *pixels, Bytes *keep, std::string *error);
// The floor: zlib inflate alone over img.idat into a 64 KiB buffer.
bool inflate_alone(const Image &img, std::string *error);
// The same with ISA-L's igzip, the library's default engine (the zlib
// header skipped, the Adler-32 kept and checked, as the library has it);
// fails with a note in a build without ISA-L.
bool isal_inflate_alone(const Image &img, std::string *error);

}  // namespace bench
