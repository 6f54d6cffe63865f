// inflate_outcome.h -- one image-data engine over a zlib stream, cut as the readers cut it
//
// Shared by the engines' fuzz target and their unit test: both inflate a
// stream with each engine, handing it over `in_step` bytes at a time into
// `out_step` bytes of output room per call, and compare what came out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/inflate_engine.h"

namespace lumo_fuzz {

struct InflateOutcome {
    std::vector<uint8_t> out;     // every byte the engine gave, up to the cap
    int code = 0;                 // the last call's zlib code (Z_BUF_ERROR: wanted input)
    std::string text;             // its message, on failure
    bool left_after_end = false;  // input was left after the stream's end
    bool raised = false;          // the library raised an error (memory only)
};

// The engine stops being called once this much output has come.
constexpr size_t kMaxInflateOutput = 8u << 20;
// The code of an engine that took no input and gave no output with input
// at hand: zlib never does.
constexpr int kInflateStuck = -100;

InflateOutcome inflate_with(const lumo::detail::lumo_inflate_engine &engine, const uint8_t *data,
                            size_t size, size_t in_step, size_t out_step);

}  // namespace lumo_fuzz
