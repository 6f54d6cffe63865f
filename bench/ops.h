// ops.h -- the measured operations of the benchmark, one per codec and job
#pragma once

#include <string>
#include <vector>

#include "bench.h"

namespace bench {

enum Op {
    kDecodeLumo,
    kDecodeSpng,
    kDecodeStb,
    kDecodeLodepng,
    kRawLumo,
    kRawSpng,
    kPushLumo,
    kInflate,
    kEncodeLumo,
    kEncodeSpng,
    kEncodeStb,
    kEncodeLodepng,
    kEncodeLumoBest,
    kOpCount
};

// The codec and the job, for messages ("lumo push", "spng encode").
extern const char *const kOpLabel[kOpCount];

inline bool is_encoder(int op) { return op >= kEncodeLumo; }

// Buffers of one image, allocated once so that what is timed is the codec.
struct Work {
    explicit Work(const Image &img);
    static std::vector<lumo_bytep> rows_of(Bytes &pixels, size_t rowbytes, uint32_t height);

    Bytes rgba, raw, push;  // outputs of the caller-buffer decoders
    std::vector<lumo_bytep> rgba_rows, raw_rows, push_rows;
    Bytes source;  // the reference RGBA8 pixels that encoders start from
    std::vector<lumo_bytep> source_rows;
    Bytes encoded;  // our encoder's output, capacity kept
};

// Runs one operation once.  keep (may be null) receives what a peer
// allocated: decoded pixels or encoded bytes.
bool run_op(int op, const Image &img, Work &w, Bytes *keep, std::string *error);

}  // namespace bench
