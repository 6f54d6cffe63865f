// chunk_cases.h -- table-driven decoding of small datastreams built around a few chunks
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/guard.h"
#include "support/png_builder.h"

namespace lumo_test {

struct Chunk {
    std::string type;
    Bytes data;
    bool good_crc = true;
};

// A 1x1 image of the given colour type (bit depth 8): IHDR, the `before`
// chunks, one empty IDAT, the `after` chunks, IEND.  A palette image needs
// its PLTE among `before`.
Bytes small_png(int color_type, const std::vector<Chunk> &before,
                const std::vector<Chunk> &after = {});

// lumo_read_info into r.info, then (when it returned) lumo_read_end into
// r.end_info.  False when an error ended it.
bool read_info_and_end(Reader &r, MemoryInput &in);

// One decoding case: the datastream, every warning in order, the error (empty
// for none) and, for a run that ends without error, a check of the records.
struct ChunkCase {
    std::string name = {};
    Bytes stream = {};                             // when not empty, read instead of small_png
    std::function<void(lumo_structp)> setup = {};  // settings made before reading
    int color_type = 0;
    std::vector<Chunk> before = {};
    std::vector<Chunk> after = {};
    std::vector<std::string> warnings = {};
    std::string error = {};
    std::function<void(lumo_structp, lumo_infop info, lumo_infop end_info)> check = {};
    std::string stderr_text = {};  // a line that must reach the standard error stream
};

// Runs a case and reports every mismatch through gtest assertions.
void run_chunk_case(const ChunkCase &c);

inline std::ostream &operator<<(std::ostream &os, const ChunkCase &c) { return os << c.name; }
inline std::string case_name(const ChunkCase &c) { return c.name; }

// Palette of n entries, gray levels 0, 1, 2, ...
Bytes gray_palette(int n);

}  // namespace lumo_test
