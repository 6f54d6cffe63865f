// png_builder.h -- assemble PNG datastreams in memory, and memory I/O for contexts
#pragma once

#include "lumo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo_test {

using Bytes = std::vector<uint8_t>;

Bytes be32(uint32_t v);
Bytes be16(uint16_t v);
Bytes str_bytes(const std::string &s);  // without a terminator
Bytes cat(std::initializer_list<Bytes> parts);
Bytes zlib_compress(const Bytes &data, int level = 6);

// Builds a datastream chunk by chunk.  Starts with the PNG signature unless
// told otherwise.
class PngBuilder {
  public:
    explicit PngBuilder(bool with_signature = true);
    // A chunk with its correct CRC, or with the CRC's low bit flipped.
    PngBuilder &chunk(const char *type, const Bytes &data, bool good_crc = true);
    // A chunk header claiming `length` bytes followed by whatever data is given.
    PngBuilder &chunk_with_length(const char *type, uint32_t length, const Bytes &data,
                                  bool good_crc = true);
    PngBuilder &raw(const Bytes &bytes);
    PngBuilder &ihdr(uint32_t width, uint32_t height, int bit_depth, int color_type,
                     int interlace = 0, int compression = 0, int filter = 0);
    PngBuilder &plte(const Bytes &rgb);
    // IDAT chunks holding the zlib stream of `filtered` (filter bytes included),
    // cut into pieces of at most `piece` bytes each.
    PngBuilder &idat(const Bytes &filtered, size_t piece = 1u << 20, int level = 6);
    PngBuilder &iend();
    const Bytes &bytes() const { return out_; }

  private:
    Bytes out_;
};

// Filter type 0 before every row of a non-interlaced image whose rows are
// `rowbytes` long, taken from `pixels` in order.
Bytes unfiltered_rows(const Bytes &pixels, size_t rowbytes);

// A read callback over memory.  Reading past the end is the error "Read Error".
struct MemoryInput {
    Bytes data;
    size_t pos = 0;
};
void use_memory_input(lumo_structp ctx, MemoryInput *in);

// A write callback that appends to `data`; flushes are counted.
struct MemoryOutput {
    Bytes data;
    int flushes = 0;
};
void use_memory_output(lumo_structp ctx, MemoryOutput *out);

// Fixtures copied into tests/data.
std::string data_path(const std::string &name);
Bytes read_file(const std::string &path);
// Every PngSuite file in tests/data/pngsuite, sorted; `corrupt` selects the
// deliberately broken ones (names starting with 'x').
std::vector<std::string> pngsuite_files(bool corrupt);

}  // namespace lumo_test
