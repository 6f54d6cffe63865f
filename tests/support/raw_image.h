// raw_image.h -- an image's raw samples through our reader and through libspng, for the writer's round trips
//
// Header-only, so that only the tests linked with libspng (LUMO_HAVE_SPNG)
// see its part.  libspng is a black box: spng_ctx_new, spng_set_png_buffer,
// spng_get_ihdr, spng_decoded_image_size, spng_decode_image (SPNG_FMT_RAW),
// spng_ctx_free.
#pragma once

#include "support/colour_decode.h"
#include "support/png_builder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef LUMO_HAVE_SPNG
#include <spng.h>
#endif

namespace lumo_test {

inline std::string base_name(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

struct RawImage {
    bool ok = false;
    std::string error;
    lumo_uint_32 width = 0, height = 0, rowbytes = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    unsigned pixel_depth = 0;
    std::vector<lumo_color> palette;
    Bytes pixels;  // height rows of rowbytes, padding bits cleared
};

inline void clear_padding(Bytes &pixels, size_t width, unsigned pixel_depth, size_t rowbytes) {
    const unsigned used = unsigned(width * pixel_depth % 8);
    if (used == 0 || rowbytes == 0) return;
    for (size_t at = rowbytes - 1; at < pixels.size(); at += rowbytes)
        pixels[at] &= uint8_t(0xFF00u >> used);
}

// The raw samples through the library's sequential reader (de-interlaced by
// the library, no other transformation).
inline RawImage decode_lumo(const Bytes &png) {
    RawImage d;
    const Decoded r = decode_png(png, [&](lumo_structp c, lumo_infop info) {
        d.interlace = lumo_get_interlace_type(c, info);
    });
    d.ok = r.ok;
    d.error = r.msg.error;
    d.width = r.width;
    d.height = r.height;
    d.rowbytes = r.rowbytes;
    d.bit_depth = r.bit_depth;
    d.color_type = r.color_type;
    d.pixel_depth = unsigned(r.pixel_depth);
    if (r.color_type == LUMO_COLOR_TYPE_PALETTE)
        for (size_t i = 0; i + 2 < r.palette.size(); i += 3)
            d.palette.push_back({r.palette[i], r.palette[i + 1], r.palette[i + 2]});
    d.pixels = r.pixels;
    clear_padding(d.pixels, d.width, d.pixel_depth, d.rowbytes);
    return d;
}

#ifdef LUMO_HAVE_SPNG
inline bool decode_spng(const Bytes &png, const RawImage &like, Bytes *pixels) {
    spng_ctx *s = spng_ctx_new(0);
    if (!s) return false;
    size_t size = 0;
    spng_ihdr ihdr{};
    bool ok = spng_set_png_buffer(s, png.data(), png.size()) == 0 && spng_get_ihdr(s, &ihdr) == 0 &&
              spng_decoded_image_size(s, SPNG_FMT_RAW, &size) == 0;
    if (ok) {
        pixels->assign(size, 0);
        ok = spng_decode_image(s, pixels->data(), size, SPNG_FMT_RAW, 0) == 0;
    }
    spng_ctx_free(s);
    clear_padding(*pixels, like.width, like.pixel_depth, like.rowbytes);
    return ok && ihdr.width == like.width && ihdr.height == like.height;
}
#endif

// Why png does not decode, through both readers, to exactly im's samples;
// empty when it does.
inline std::string round_trip_fault(const RawImage &im, const Bytes &png, int *interlace = nullptr) {
    const RawImage back = decode_lumo(png);
    if (!back.ok) return back.error;
    if (interlace) *interlace = back.interlace;
    if (back.pixels != im.pixels) return "samples differ (library)";
#ifdef LUMO_HAVE_SPNG
    Bytes theirs;
    if (!decode_spng(png, im, &theirs)) return "libspng refused it";
    if (theirs != im.pixels) return "samples differ (libspng)";
#endif
    return {};
}

// Written files checked by one `pngcheck -q` call, in a scratch folder
// removed at the end.  Without pngcheck installed the checks pass, with a
// note on stderr.
class PngcheckBatch {
  public:
    PngcheckBatch() {
        available_ = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
        if (!available_) std::fprintf(stderr, "note: pngcheck not installed; its checks are skipped\n");
        dir_ = mkdtemp(template_);
    }
    ~PngcheckBatch() {
        if (dir_) rmdir(dir_);
    }
    PngcheckBatch(const PngcheckBatch &) = delete;
    PngcheckBatch &operator=(const PngcheckBatch &) = delete;
    bool ok() const { return dir_ != nullptr; }
    void add(const std::string &name, const Bytes &png) {
        const std::string file = std::string(dir_) + "/" + std::to_string(count_++) + "_" + name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
        files_ += " " + file;
    }
    // pngcheck over the files added since the last call, which are then removed.
    bool check_and_clear() {
        const bool valid = !available_ || std::system(("pngcheck -q" + files_).c_str()) == 0;
        const bool removed = std::system(("rm -f" + files_).c_str()) == 0;
        files_.clear();
        return valid && removed;
    }

  private:
    char template_[40] = "/tmp/lumo_pngcheck_XXXXXX";
    const char *dir_ = nullptr;
    bool available_ = false;
    int count_ = 0;
    std::string files_;
};

}  // namespace lumo_test
