// ops.h -- the measured operations of the benchmark, one per codec, job and output mode
#pragma once

#include <string>
#include <vector>

#include "bench.h"
#include "lumo_api.h"

namespace bench {

// Every decoder has a fresh-output form (the caller allocates the image for
// each call and frees it after, which is what stb_image and lodepng do
// themselves); the decoders that accept the caller's buffer also have a
// reused-buffer form.  Encoders always start from an empty output.
enum Op {
    kDecodeLumo,
    kDecodeSpng,
    kDecodeStb,
    kDecodeLodepng,
    kRawLumo,
    kRawSpng,
    kPushLumo,
    // The zlib build loaded beside the linked one: fresh output only.
    kDecodeZlibBuild,
    kRawZlibBuild,
    kDecodeLumoReused,
    kDecodeSpngReused,
    kRawLumoReused,
    kRawSpngReused,
    kPushLumoReused,
    kDecodeSimple,
    kDecodeSimpleReused,
    kInflate,
    kInflateIsal,
    kEncodeLumo,
    kEncodeSpng,
    kEncodeStb,
    kEncodeLodepng,
    kEncodeLumoBest,
    // The compression presets, on one thread and on eight.
    kEncodeFast,
    kEncodeFast8,
    kEncodePreset,
    kEncodePreset8,
    kEncodeSmall,
    kEncodeSmall8,
    // The seed default (zlib level 6, every filter) in strips.
    kEncodeStrips1,
    kEncodeStrips8,
    kOpCount
};

const int kNone = -1;

// The codec and the job, for messages and --only ("lumo push", "spng reused").
extern const char *const kOpLabel[kOpCount];

inline bool is_encoder(int op) { return op >= kEncodeLumo; }
// The reused-buffer form of a fresh-output decoder, or kNone.
int reused_form(int op);

// The reused output buffers and the encoders' input, prepared once per image,
// and the zlib build's functions when it is loaded (null otherwise).
struct Work {
    Work(const Image &img, const LumoApi *zlib_build);
    static std::vector<lumo_bytep> rows_of(Bytes &pixels, size_t rowbytes, uint32_t height);

    Bytes rgba, raw, push, simple;  // outputs of the reused-buffer decoders
    std::vector<lumo_bytep> rgba_rows, raw_rows, push_rows;
    Bytes source;  // the reference RGBA8 pixels that encoders start from
    std::vector<lumo_bytep> source_rows;
    const LumoApi *zlib_build;
};

// Runs one operation once.  keep (may be null) receives a copy of what it
// produced: decoded pixels or encoded bytes.
bool run_op(int op, const Image &img, Work &w, Bytes *keep, std::string *error);

}  // namespace bench
