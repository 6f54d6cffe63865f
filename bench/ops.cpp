// ops.cpp -- one call per measured operation, with its output allocated as its mode says
#include "ops.h"

#include <cstdlib>

namespace bench {

// Names each operation and runs it once on one image, choosing the codec, the output mode and the
// encoder settings from the op number alone. Fresh-output decoders of lumo and spng go through
// fresh, which allocates, decodes, copies if asked and frees; reused ones write into buffers held
// by Work, and kept copies the result. stb, lodepng and the encoders get keep directly. The labels
// are indexed by Op, so their order must follow the enum: index 0 is kDecodeLumo, "lumo", and a
// new op needs its label at the same position.
const char *const kOpLabel[kOpCount] = {"lumo",
                                        "spng",
                                        "stb",
                                        "lodepng",
                                        "lumo raw",
                                        "spng raw",
                                        "lumo push",
                                        "lumo zlib build",
                                        "lumo zlib build raw",
                                        "lumo reused",
                                        "spng reused",
                                        "lumo raw reused",
                                        "spng raw reused",
                                        "lumo push reused",
                                        "lumo simple",
                                        "lumo simple reused",
                                        "zlib inflate",
                                        "isal inflate",
                                        "lumo encode",
                                        "spng encode",
                                        "stb encode",
                                        "lodepng encode",
                                        "lumo best encode",
                                        "lumo fast",
                                        "lumo fast 8 threads",
                                        "lumo preset default",
                                        "lumo preset default 8 threads",
                                        "lumo small",
                                        "lumo small 8 threads",
                                        "lumo strips 1 thread",
                                        "lumo strips 8 threads"};

// Operations without a case give kNone, which covers stb and lodepng, the zlib build, the encoders
// and the ops that are already reused forms. kNone is -1, so callers must test for it before using
// the result as an index.
int reused_form(int op) {
    switch (op) {
        case kDecodeLumo:
            return kDecodeLumoReused;
        case kDecodeSpng:
            return kDecodeSpngReused;
        case kRawLumo:
            return kRawLumoReused;
        case kRawSpng:
            return kRawSpngReused;
        case kPushLumo:
            return kPushLumoReused;
        case kDecodeSimple:
            return kDecodeSimpleReused;
        default:
            return kNone;
    }
}

// Builds pointers into pixels without copying, so the buffer must hold rowbytes * height bytes and
// must not be resized or freed while the rows are in use. With 400 bytes a row, row 3 starts at
// byte 1200.
std::vector<lumo_bytep> Work::rows_of(Bytes &pixels, size_t rowbytes, uint32_t height) {
    std::vector<lumo_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + size_t(y) * rowbytes;
    return rows;
}

// Members are initialised in the order they are declared in ops.h, and there the buffers come
// before the row vectors that point into them; swapping the declarations would take addresses from
// vectors not yet built. simple has no rows because its decoder is handed the buffer itself.
// source and source_rows start empty and must be filled before an encoder runs.
Work::Work(const Image &img, const LumoApi *zlib)
    : rgba(img.rgba_size()),
      raw(img.raw_size()),
      push(img.rgba_size()),
      simple(img.rgba_size()),
      rgba_rows(rows_of(rgba, size_t(img.width) * 4, img.height)),
      raw_rows(rows_of(raw, img.raw_rowbytes, img.height)),
      push_rows(rows_of(push, size_t(img.width) * 4, img.height)),
      zlib_build(zlib) {}

namespace {

// A decoder into one of the reused buffers; keep gets a copy for checking.
bool kept(bool ok, const Bytes &out, Bytes *keep) {
    // A failed decode leaves keep as it was, so its contents mean something only when the result
    // is true.
    if (ok && keep) *keep = out;
    return ok;
}

// A decoder into a fresh image, allocated and released as a caller would:
// malloc for the pixels (and, for our row-pointer interface, the row
// pointers), decode, free.  glibc hands back a freed block of up to its mmap
// threshold on the next call; larger images get new pages every time, as a
// caller's would.
template <class Decode>
bool fresh(size_t rowbytes, uint32_t height, bool with_rows, Bytes *keep, std::string *error,
           Decode &&decode) {
    const size_t size = rowbytes * height;
    auto *pixels = static_cast<uint8_t *>(std::malloc(size));
    // rows stays null when the decoder takes one contiguous buffer, so the check below counts a
    // null here as a failure only if rows were requested.
    auto *rows = with_rows ? static_cast<lumo_bytep *>(std::malloc(height * sizeof(lumo_bytep)))
                           : nullptr;
    bool ok = pixels && (rows || !with_rows);
    if (!ok) *error = "out of memory for the output image";
    if (ok && rows)
        for (uint32_t y = 0; y < height; ++y) rows[y] = pixels + size_t(y) * rowbytes;
    // The decoder runs only when both allocations succeeded, and it sets the error text itself if
    // it fails.
    ok = ok && decode(pixels, rows);
    // The copy has to be made before the pixels are freed; a null keep skips it.
    if (ok && keep) keep->assign(pixels, pixels + size);
    // Both frees are reached on success and on failure, and free accepts null, so no path needs
    // its own cleanup.
    std::free(rows);
    std::free(pixels);
    return ok;
}

}  // namespace

// The caller supplies w already prepared for this same img, since the reused buffers are sized
// from its dimensions. An op outside the cases, kNone and kOpCount included, ends in the default
// branch with an error.
bool run_op(int op, const Image &img, Work &w, Bytes *keep, std::string *error) {
    const size_t rgba_row = size_t(img.width) * 4;
    const LumoApi &linked = linked_lumo();
    // This test precedes the switch because the two zlib build cases dereference w.zlib_build
    // without checking it again.
    if ((op == kDecodeZlibBuild || op == kRawZlibBuild) && !w.zlib_build) {
        *error = "the zlib build is not loaded (--lumo-zlib)";
        return false;
    }
    switch (op) {
        case kDecodeLumo:
        case kDecodeZlibBuild:
            // The lambda ignores the pixel pointer because the rows already point into that block.
            // It captures by reference, which holds because fresh calls it before returning.
            return fresh(rgba_row, img.height, true, keep, error, [&](uint8_t *, lumo_bytep *rows) {
                return lumo_decode_rgba(op == kDecodeLumo ? linked : *w.zlib_build, img, rows,
                                        error);
            });
        case kDecodeSpng:
            // spng writes to one contiguous block, so no row pointers are allocated for it.
            return fresh(rgba_row, img.height, false, keep, error, [&](uint8_t *out, lumo_bytep *) {
                return spng_decode_rgba(img, out, error);
            });
        case kDecodeStb:
            // stb, like lodepng below, allocates and releases its own image inside the call, so
            // fresh is not needed around it.
            return stb_decode_rgba(img, keep, error);
        case kDecodeLodepng:
            return lodepng_decode_rgba(img, keep, error);
        case kRawLumo:
        case kRawZlibBuild:
            // Raw output keeps the image's own row size, raw_rowbytes, instead of four bytes a
            // pixel.
            return fresh(img.raw_rowbytes, img.height, true, keep, error,
                         [&](uint8_t *, lumo_bytep *rows) {
                             return lumo_decode_raw(op == kRawLumo ? linked : *w.zlib_build, img,
                                                    rows, error);
                         });
        case kRawSpng:
            return fresh(img.raw_rowbytes, img.height, false, keep, error,
                         [&](uint8_t *out, lumo_bytep *) { return spng_decode_raw(img, out, error); });
        case kPushLumo:
            return fresh(rgba_row, img.height, true, keep, error, [&](uint8_t *, lumo_bytep *rows) {
                return lumo_decode_push(img, rows, error);
            });
        case kDecodeLumoReused:
            // The decoder writes through rgba_rows, which point into w.rgba, so the buffer passed
            // to kept holds the new pixels. kept takes it by reference and reads it only after the
            // decode has returned.
            return kept(lumo_decode_rgba(linked, img, w.rgba_rows.data(), error), w.rgba, keep);
        case kDecodeSpngReused:
            // This shares w.rgba with the reused lumo decode, so each run overwrites the other's
            // pixels; a result needed later must be taken through keep.
            return kept(spng_decode_rgba(img, w.rgba.data(), error), w.rgba, keep);
        case kRawLumoReused:
            return kept(lumo_decode_raw(linked, img, w.raw_rows.data(), error), w.raw, keep);
        case kRawSpngReused:
            return kept(spng_decode_raw(img, w.raw.data(), error), w.raw, keep);
        case kPushLumoReused:
            return kept(lumo_decode_push(img, w.push_rows.data(), error), w.push, keep);
        case kDecodeSimple:
            return lumo_simple_decode_rgba(img, nullptr, keep, error);
        case kDecodeSimpleReused:
            // Null goes in place of keep here because kept makes the copy from w.simple; the fresh
            // form above passes keep on instead.
            return kept(lumo_simple_decode_rgba(img, w.simple.data(), nullptr, error), w.simple, keep);
        case kInflate:
            // The inflate runs produce no image to hand back, so keep is left untouched.
            return inflate_alone(img, error);
        case kInflateIsal:
            return isal_inflate_alone(img, error);
        case kEncodeLumo:
        case kEncodeLumoBest:
            // The flag is true only for kEncodeLumoBest. The -1 stands where the preset ops below
            // pass a LUMO_PRESET value.
            return lumo_encode_rgba(img, w.source_rows.data(), op == kEncodeLumoBest, -1, 0, keep,
                                    error);
        case kEncodeFast:
        case kEncodeFast8:
            return lumo_encode_rgba(img, w.source_rows.data(), false, LUMO_PRESET_FAST,
                                    op == kEncodeFast8 ? 8 : 0, keep, error);
        case kEncodePreset:
        case kEncodePreset8:
            return lumo_encode_rgba(img, w.source_rows.data(), false, LUMO_PRESET_DEFAULT,
                                    op == kEncodePreset8 ? 8 : 0, keep, error);
        case kEncodeSmall:
        case kEncodeSmall8:
            return lumo_encode_rgba(img, w.source_rows.data(), false, LUMO_PRESET_SMALL,
                                    op == kEncodeSmall8 ? 8 : 0, keep, error);
        case kEncodeStrips1:
        case kEncodeStrips8:
            // Same arguments as the default encode except for the thread count: 1 or 8 here, where
            // that one passes 0.
            return lumo_encode_rgba(img, w.source_rows.data(), false, -1,
                                    op == kEncodeStrips8 ? 8 : 1, keep, error);
        case kEncodeSpng:
            // The peer encoders read contiguous pixels from w.source, while the lumo encoders read
            // the rows in w.source_rows.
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
