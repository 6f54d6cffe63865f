// written_png.h -- take apart what a write context produced, for writer tests
#pragma once

#include "support/guard.h"
#include "support/png_builder.h"

#include <string>
#include <vector>

namespace lumo_test {

struct WrittenChunk {
    std::string type;
    Bytes data;
    bool crc_ok;
};

// A write context whose output is collected in memory.
struct WriteCapture {
    Writer w;
    MemoryOutput out;
    WriteCapture() { use_memory_output(w.ctx, &out); }
    lumo_structp ctx() const { return w.ctx; }
    lumo_infop info() const { return w.info; }
};

// The chunks after the 8-byte signature.  `ok` is false when the signature
// is missing or a chunk runs past the end.
std::vector<WrittenChunk> written_chunks(const Bytes &png, bool *ok = nullptr);

// The chunk types in order, joined with spaces ("IHDR gAMA IDAT IEND").
std::string chunk_order(const std::vector<WrittenChunk> &chunks);

// png without the chunks pngcheck 3 does not know (it calls cICP, mDCv and
// cLLi illegal public chunks), so that it judges everything else.
Bytes without_unknown_to_pngcheck(const Bytes &png);

// The zlib stream of all IDAT chunks, inflated: the filtered image data.
Bytes inflated_idat(const std::vector<WrittenChunk> &chunks);

}  // namespace lumo_test
