// ops.cpp -- one call per measured operation, over buffers prepared once per image
#include "ops.h"

namespace bench {

const char *const kOpLabel[kOpCount] = {"lumo",
                                        "spng",
                                        "stb",
                                        "lodepng",
                                        "lumo raw",
                                        "spng raw",
                                        "lumo push",
                                        "zlib inflate",
                                        "lumo encode",
                                        "spng encode",
                                        "stb encode",
                                        "lodepng encode",
                                        "lumo best encode"};

std::vector<lumo_bytep> Work::rows_of(Bytes &pixels, size_t rowbytes, uint32_t height) {
    std::vector<lumo_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + size_t(y) * rowbytes;
    return rows;
}

Work::Work(const Image &img)
    : rgba(img.rgba_size()),
      raw(img.raw_size()),
      push(img.rgba_size()),
      rgba_rows(rows_of(rgba, size_t(img.width) * 4, img.height)),
      raw_rows(rows_of(raw, img.raw_rowbytes, img.height)),
      push_rows(rows_of(push, size_t(img.width) * 4, img.height)) {}

namespace {

// A decoder into one of the work buffers; keep gets a copy for checking.
bool kept(bool ok, const Bytes &out, Bytes *keep) {
    if (ok && keep) *keep = out;
    return ok;
}

}  // namespace

bool run_op(int op, const Image &img, Work &w, Bytes *keep, std::string *error) {
    switch (op) {
        case kDecodeLumo:
            return kept(lumo_decode_rgba(img, w.rgba_rows.data(), error), w.rgba, keep);
        case kDecodeSpng:
            return kept(spng_decode_rgba(img, w.rgba.data(), error), w.rgba, keep);
        case kDecodeStb:
            return stb_decode_rgba(img, keep, error);
        case kDecodeLodepng:
            return lodepng_decode_rgba(img, keep, error);
        case kRawLumo:
            return kept(lumo_decode_raw(img, w.raw_rows.data(), error), w.raw, keep);
        case kRawSpng:
            return kept(spng_decode_raw(img, w.raw.data(), error), w.raw, keep);
        case kPushLumo:
            return kept(lumo_decode_push(img, w.push_rows.data(), error), w.push, keep);
        case kInflate:
            return inflate_alone(img, error);
        case kEncodeLumo:
        case kEncodeLumoBest: {
            const bool best = op == kEncodeLumoBest;
            return kept(lumo_encode_rgba(img, w.source_rows.data(), best, &w.encoded, error),
                        w.encoded, keep);
        }
        case kEncodeSpng:
            return spng_encode_rgba(img, w.source.data(), keep, error);
        case kEncodeStb:
            return stb_encode_rgba(img, w.source.data(), keep, error);
        case kEncodeLodepng:
            return lodepng_encode_rgba(img, w.source.data(), keep, error);
        default:
            *error = "no such operation";
            return false;
    }
}

}  // namespace bench
