// codec.h -- the lumo tool's bridge to the library: guarded calls, decoding, encoding
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "lumo.h"

namespace lumo_tool {

using Bytes = std::vector<uint8_t>;

// What the library said during one operation.
struct Report {
    std::string error;  // empty when the operation succeeded
    std::vector<std::string> warnings;
};

// A context with message capture.  Errors are recorded and jump back to
// the guard of `call`.
class Context {
  public:
    explicit Context(bool write);
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    lumo_structp ctx = nullptr;
    lumo_infop info = nullptr;
    lumo_infop end_info = nullptr;
    Report report;

    // Runs fn under setjmp; false when the library raised an error.  fn must
    // not hold objects with destructors across library calls.
    template <class F>
    bool call(F &&f) {
        return run([](void *p) { (*static_cast<F *>(p))(); }, static_cast<void *>(&f));
    }

  private:
    bool run(void (*fn)(void *), void *arg);
    bool write_;
};

void use_output(lumo_structp ctx, Bytes *out);

// An animation's control values as the reader met them.
struct FrameEntry {
    lumo_uint_32 width, height, x, y;
    lumo_uint_16 delay_num, delay_den;
    lumo_byte dispose, blend;
};
struct AnimationInfo {
    bool animated = false, hidden = false;
    lumo_uint_32 frames = 0, plays = 0;
    std::vector<FrameEntry> list;  // every frame read, in order
};

// Inside Context::call: reads the header, every row and the end into
// `info` as lumo_read_lumo(ctx, info, 0, nullptr) does, but each row into
// the one buffer `row` (owned outside the guard), so no pixels are kept
// and a forged size costs one row.  With `animation` (owned outside the
// guard, its list reserved by nobody: entries are added between library
// calls), every frame of an animation is read the same way and listed.
void read_rows_once(lumo_structp ctx, lumo_infop info, Bytes &row,
                    AnimationInfo *animation = nullptr);

// Pixels in a row-major buffer, one layout for the whole image.
struct Raster {
    lumo_uint_32 width = 0, height = 0;
    int bit_depth = 8;   // 8 or 16 per sample; 1, 2, 4 when one sample per byte
    int color_type = 0;  // PNG colour type of the samples
    int channels = 1;
    lumo_uint_32 rowbytes = 0;
    Bytes pixels;
    const uint8_t *row(lumo_uint_32 y) const { return pixels.data() + size_t(y) * rowbytes; }
    uint8_t *row(lumo_uint_32 y) { return pixels.data() + size_t(y) * rowbytes; }
};

struct DecodeOptions {
    bool rgba8 = false;          // expand everything to 8-bit RGBA
    bool strip16 = false;        // 16-bit samples to 8
    double screen_gamma = 0;     // > 0: gamma-correct for this display gamma
    bool background = false;     // composite over `bg`
    lumo_color_16 bg{};          // in the file's sample scale
    bool gray = false;           // colour to gray
    bool unpack = true;          // low bit depths: one sample per byte
    bool expand_palette = true;  // palette and tRNS to RGB(A)
    bool expand_all = false;     // also gray below 8 bits to 8 bits
    bool crc_fatal = false;      // validation: every CRC error is fatal, no count limit
    bool lenient_end = false;    // damage after the last row is a warning, the image complete
    bool keep_pixels = true;     // false: rows pass through one row buffer (validation)
    AnimationInfo *frames = nullptr;  // with keep_pixels false: every frame read, listed here
};

// Decodes a whole PNG read from `in` into `out`.  The raster is in the
// layout the transformations produce.  Returns false with report.error on
// failure (the source's own reason when it could not be read).
bool decode(Source &in, const DecodeOptions &opts, Raster *out, Report *report);

// A text entry: a Latin-1 key; the value as given on the command line,
// UTF-8 (or bytes that are not, taken as Latin-1).  Values Latin-1 can say
// become tEXt (zTXt when long), the others iTXt.
struct TextEntry {
    std::string key, value;
};

struct EncodeOptions {
    int preset = -1;    // LUMO_PRESET_; -1: none (the library's seed defaults)
    int threads = 0;    // lumo_set_encode_threads
    int level = -1;     // -1: library default
    int filters = -1;   // LUMO_FILTER_ set; -1: library default
    int strategy = -1;  // -1: library default
    bool interlace = false;
    std::vector<TextEntry> text;
    double gamma = 0;                 // > 0: write gAMA
    int srgb = -1;                    // >= 0: write sRGB with gAMA and cHRM
    std::vector<lumo_color> palette;  // colour type 3
    std::vector<lumo_byte> trans;     // colour type 3: alpha of the first entries
    bool has_key = false;             // gray/RGB: the transparent colour
    lumo_color_16 key{};
    lumo_color_8 sbit{};  // significant bits per channel: sBIT unless all zero
    bool has_cicp = false;  // cICP with these code points
    int cicp[4] = {};
    std::vector<lumo_byte> exif;  // eXIf unless empty
    std::string xmp;              // an XMP packet, iTXt "XML:com.adobe.xmp", unless empty
};

bool encode(const Raster &raster, const EncodeOptions &opts, Bytes *out, Report *report);
// The preset, threads, level, strategy and filters of `opts` on a write
// context, the preset first so that the explicit settings after it win.
// Inside the context's guard.
void apply_compression(lumo_structp ctx, const EncodeOptions &opts);

}  // namespace lumo_tool
