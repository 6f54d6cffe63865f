// apng_anims.h -- animated PNGs described by their samples, built chunk by chunk, a reference composer and the shared cases
//
// Animations are built from plain sample values, so readers are checked
// against files the library's writer did not make; the expected canvases
// come from a reference composer written from the format's rules in
// floating point, independent of the library's integer formulation.  The
// compose cases cover every blend and dispose op, colour type and depth.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lumo.h"
#include "support/chunk_cases.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/push.h"

namespace lumo_test {

// Describes animations as plain samples, writes them out as PNG files and works out the canvases
// they should give. compose_cases returns the animations; build turns one into bytes through
// chunks_of and serialize, while reference_compose draws the same Anim directly, with no file
// between. library_compose runs the library over the bytes, and both results end up as a Composed,
// so they can be compared canvas by canvas and delay by delay. The library's canvases arrive
// through the shared pointer current_run, so one such run at a time can be under way.
inline uint32_t get_be32(const uint8_t *b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// ---- animations described by their samples ------------------------------

struct Frame {
    uint32_t w = 0, h = 0, x = 0, y = 0;
    uint16_t delay_num = 1, delay_den = 10;
    // dispose 0 keeps the canvas, 1 clears the frame's region, 2 puts back what the region held
    // before; blend 0 copies the pixels, 1 draws them over the canvas.
    uint8_t dispose = 0, blend = 0;
    std::vector<unsigned> samples;  // w * h * channels, in file order
};

struct Anim {
    uint32_t width = 0, height = 0;
    int bit_depth = 8, color_type = 6, interlace = 0;
    // Raw chunk data: plte holds RGB triples; trns holds one alpha byte per palette entry, or for
    // gray the clear sample as two big-endian bytes. An empty one leaves its chunk out.
    Bytes plte, trns;
    uint32_t plays = 0;
    bool hidden = false;
    Frame default_image;  // when hidden; otherwise frames[0] is the default image
    std::vector<Frame> frames;
    // Must not be 0, since chunks_of advances by it.
    size_t fdat_piece = 1u << 20;  // fdAT data cut into pieces of this size
    bool empty_fdats = false;      // an empty fdAT after each piece
};

// A frame filled by a function of its pixel (x, y) and channel.
inline Frame frame_of(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int channels,
               const std::function<unsigned(uint32_t, uint32_t, int)> &value) {
    Frame f;
    f.w = w, f.h = h, f.x = x, f.y = y;
    // Rows outermost and channels innermost, the order that the index (y * w + x) * channels + c
    // relies on.
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
            for (int c = 0; c < channels; ++c) f.samples.push_back(value(i, j, c));
    return f;
}

// A frame of one RGBA colour.
inline Frame solid(uint32_t w, uint32_t h, uint32_t x, uint32_t y, std::array<unsigned, 4> rgba,
            uint8_t dispose = 0, uint8_t blend = 0) {
    // Writes four samples per pixel, so the frame fits colour type 6 unless the caller replaces
    // its samples.
    Frame f = frame_of(w, h, x, y, 4, [&](uint32_t, uint32_t, int c) { return rgba[c]; });
    f.dispose = dispose;
    f.blend = blend;
    return f;
}

// One packed row of samples x0, x0 + dx, ... of row y.
inline Bytes pack_row(const Anim &a, const Frame &f, uint32_t y, uint32_t x0, uint32_t dx) {
    const int ch = channels_of(a.color_type);
    Bytes out;
    unsigned acc = 0, bits = 0;
    for (uint32_t x = x0; x < f.w; x += dx)
        for (int c = 0; c < ch; ++c) {
            const unsigned v = f.samples[(size_t(y) * f.w + x) * ch + c];
            if (a.bit_depth == 16) {
                out.push_back(uint8_t(v >> 8));
                out.push_back(uint8_t(v));
            } else if (a.bit_depth == 8) {
                out.push_back(uint8_t(v));
            } else {
                // The leftmost pixel ends up in the highest bits: 2-bit samples 1, 2, 3, 0 give
                // 0x6c. A sample must fit the bit depth, because nothing masks it.
                acc = (acc << a.bit_depth) | v;
                bits += a.bit_depth;
                // Depths 1, 2 and 4 divide 8, so the count meets 8 exactly and no sample straddles
                // two bytes.
                if (bits == 8) out.push_back(uint8_t(acc)), acc = 0, bits = 0;
            }
        }
    // A partly filled last byte is moved up and padded with zeros: with nine 1-bit pixels, the
    // ninth lands in the top bit of the second byte.
    if (bits != 0) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

struct Pass {
    uint32_t x0, y0, dx, dy;
};
// The Adam7 passes in file order. In a full 8x8 tile they hold 1, 1, 2, 4, 8, 16 and 32 pixels, 64
// in all, so each pixel is sent once.
constexpr Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The frame's filtered image data (filter None), interlaced when the
// animation is.
inline Bytes image_data(const Anim &a, const Frame &f) {
    Bytes out;
    auto add_rows = [&](const Pass &p) {
        // A pass without columns adds nothing, not even filter bytes. In a 4-pixel-wide frame the
        // second pass, which starts at column 4, is such a pass; a pass without rows falls out of
        // the loop below.
        if (p.x0 >= f.w) return;
        for (uint32_t y = p.y0; y < f.h; y += p.dy) {
            out.push_back(0);
            const Bytes row = pack_row(a, f, y, p.x0, p.dx);
            out.insert(out.end(), row.begin(), row.end());
        }
    };
    if (a.interlace)
        for (const Pass &p : adam7) add_rows(p);
    else
        add_rows({0, 0, 1, 1});
    return out;
}

// The frame's rows as the reader gives them untransformed (de-interlaced).
inline std::vector<Bytes> file_rows(const Anim &a, const Frame &f) {
    std::vector<Bytes> rows;
    // Unlike image_data, these rows carry no filter byte and ignore the interlacing.
    for (uint32_t y = 0; y < f.h; ++y) rows.push_back(pack_row(a, f, y, 0, 1));
    return rows;
}

inline Bytes fctl_data(uint32_t sequence, const Frame &f) {
    // The format fixes this order and the size: five 4-byte numbers, two 2-byte delays and two
    // single bytes make 26.
    return cat({be32(sequence), be32(f.w), be32(f.h), be32(f.x), be32(f.y), be16(f.delay_num),
                be16(f.delay_den), Bytes{f.dispose, f.blend}});
}

inline std::vector<Chunk> chunks_of(const Anim &a) {
    std::vector<Chunk> out;
    out.push_back({"IHDR", cat({be32(a.width), be32(a.height),
                                Bytes{uint8_t(a.bit_depth), uint8_t(a.color_type), 0, 0,
                                      uint8_t(a.interlace)}})});
    // The count covers the animation's frames alone; a hidden default image is not one of them.
    out.push_back({"acTL", cat({be32(uint32_t(a.frames.size())), be32(a.plays)})});
    if (!a.plte.empty()) out.push_back({"PLTE", a.plte});
    if (!a.trns.empty()) out.push_back({"tRNS", a.trns});
    // fcTL and fdAT draw their numbers from this one counter, so the order of the pushes below is
    // also the order of the numbers.
    uint32_t sequence = 0;
    size_t first = 0;
    // An fcTL ahead of IDAT makes the default image frame 0. A hidden one gets no fcTL, and the
    // loop below then starts at frames[0]. When nothing is hidden, frames must not be empty.
    if (!a.hidden) {
        out.push_back({"fcTL", fctl_data(sequence++, a.frames[0])});
        first = 1;
    }
    out.push_back({"IDAT", zlib_compress(image_data(a, a.hidden ? a.default_image : a.frames[0]))});
    for (size_t i = first; i < a.frames.size(); ++i) {
        out.push_back({"fcTL", fctl_data(sequence++, a.frames[i])});
        // Each frame is a zlib stream of its own, compressed whole and only then cut, so a cut can
        // fall anywhere in the stream.
        const Bytes z = zlib_compress(image_data(a, a.frames[i]));
        for (size_t at = 0; at < z.size(); at += a.fdat_piece) {
            // The last piece takes what is left: 12 bytes in pieces of 5 become 5, 5 and 2.
            const size_t n = std::min(a.fdat_piece, z.size() - at);
            out.push_back(
                {"fdAT", cat({be32(sequence++), Bytes(z.begin() + at, z.begin() + at + n)})});
            // Even an empty fdAT carries its four-byte sequence number and uses one up.
            if (a.empty_fdats) out.push_back({"fdAT", be32(sequence++)});
        }
    }
    out.push_back({"IEND", {}});
    return out;
}

// Works on a plain list, so a caller can change the chunks from chunks_of before they become
// bytes.
inline Bytes serialize(const std::vector<Chunk> &chunks) {
    PngBuilder b;
    for (const Chunk &c : chunks) b.chunk(c.type.c_str(), c.data, c.good_crc);
    return b.bytes();
}

inline Bytes build(const Anim &a) { return serialize(chunks_of(a)); }

// ---- the reference composer ------------------------------------------------

using Canvas = std::vector<unsigned>;  // width * height * 4 samples at the canvas depth

// A pixel as RGBA at 8 bits (files of 1 to 8 bits) or 16, as expansion
// defines it: palette and tRNS, gray scaled to 8 bits by its maximum.
inline std::array<unsigned, 4> expanded(const Anim &a, const unsigned *s) {
    const unsigned max = a.bit_depth == 16 ? 65535u : 255u;
    const unsigned file_max = (1u << a.bit_depth) - 1u;
    // The division is exact, as 1, 3 and 15 all divide 255: a 2-bit sample of 1 becomes 85.
    auto scale = [&](unsigned v) { return a.bit_depth >= 8 ? v : v * 255u / file_max; };
    switch (a.color_type) {
        case 3: {
            // Entries past the end of tRNS are opaque. The sample must name an entry that plte
            // has, since the lookup is not checked.
            const unsigned alpha = s[0] < a.trns.size() ? a.trns[s[0]] : 255u;
            return {a.plte[3 * s[0]], a.plte[3 * s[0] + 1], a.plte[3 * s[0] + 2], alpha};
        }
        case 0: {
            // The key is compared with the sample as stored in the file, before scaling.
            const bool clear =
                a.trns.size() == 2 && s[0] == ((unsigned(a.trns[0]) << 8) | a.trns[1]);
            const unsigned g = scale(s[0]);
            return {g, g, g, clear ? 0u : max};
        }
        case 4:
            return {s[0], s[0], s[0], s[1]};
        case 2:
            return {s[0], s[1], s[2], max};
        default:
            return {s[0], s[1], s[2], s[3]};
    }
}

// Both depths are 8 or 16. Multiplying by 257 repeats the byte, so 128 becomes 32896 and comes
// back as 128; other 16-bit values round to the nearest, 30000 to 117.
inline unsigned to_depth(unsigned v, unsigned from, unsigned to) {
    if (from == to) return v;
    if (to == 16) return v * 257u;
    return unsigned(std::floor(v * 255.0 / 65535.0 + 0.5));
}

// Draws src over dst with colours not premultiplied by alpha, hence the division by the resulting
// alpha. Blue at alpha 128 over opaque red gives 127, 0, 128 with alpha 255.
inline void reference_blend(unsigned *dst, const std::array<unsigned, 4> &src, unsigned depth) {
    const double m = depth == 16 ? 65535.0 : 255.0;
    const double sa = src[3] / m, da = dst[3] / m;
    const double a = sa + da * (1 - sa);
    // Two fully clear pixels would divide by zero; the result is clear black.
    if (a == 0) {
        for (int c = 0; c < 4; ++c) dst[c] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c)
        dst[c] = unsigned(std::floor((src[c] * sa + dst[c] * da * (1 - sa)) / a + 0.5));
    dst[3] = unsigned(std::floor(a * m + 0.5));
}

// Both lists hold one entry per frame, in play order; a delay is numerator, then denominator.
struct Composed {
    std::vector<Canvas> canvases;
    std::vector<std::pair<unsigned, unsigned>> delays;
};

inline Composed reference_compose(const Anim &a, unsigned out_depth) {
    // Composed at 16 bits for a 16-bit file, whatever the canvas shown.
    const unsigned depth = a.bit_depth == 16 ? 16u : out_depth;
    Composed out;
    Canvas canvas(size_t(a.width) * a.height * 4, 0);
    const unsigned file_depth = a.bit_depth == 16 ? 16 : 8;
    const int ch = channels_of(a.color_type);
    for (size_t k = 0; k < a.frames.size(); ++k) {
        const Frame &f = a.frames[k];
        if (k == 0) std::fill(canvas.begin(), canvas.end(), 0u);
        // Taken before the frame is drawn, because dispose 2 restores from it.
        const Canvas before = canvas;
        for (uint32_t y = 0; y < f.h; ++y)
            for (uint32_t x = 0; x < f.w; ++x) {
                std::array<unsigned, 4> px = expanded(a, &f.samples[(size_t(y) * f.w + x) * ch]);
                // Samples reach the composing depth before any blending, so an 8-bit file shown at
                // 16 bits is also blended at 16.
                for (unsigned &v : px) v = to_depth(v, file_depth, depth);
                // The frame must lie inside the canvas; the index is not checked here.
                unsigned *dst = &canvas[((size_t(f.y) + y) * a.width + f.x + x) * 4];
                const unsigned max = depth == 16 ? 65535u : 255u;
                // Opaque pixels are copied and clear ones skipped, so rounding in the blend can
                // touch only partly transparent pixels.
                if (f.blend == 0 || px[3] == max)
                    std::copy(px.begin(), px.end(), dst);
                else if (px[3] != 0)
                    reference_blend(dst, px, depth);
            }
        // The canvas is shown before the frame is disposed of, so disposal first becomes visible
        // in the next canvas.
        Canvas shown = canvas;
        // Changes values only for a 16-bit file shown at 8 bits: rounding comes after blending,
        // and the running canvas keeps its full depth.
        for (unsigned &v : shown) v = to_depth(v, depth, out_depth);
        out.canvases.push_back(shown);
        // The format reads a denominator of 0 as 100, that is, hundredths of a second.
        out.delays.push_back({f.delay_num, f.delay_den == 0 ? 100u : f.delay_den});
        // Nothing precedes the first frame, so restoring the previous canvas means clearing the
        // region.
        const int dispose = k == 0 && f.dispose == 2 ? 1 : f.dispose;
        for (uint32_t y = 0; y < f.h; ++y)
            for (uint32_t x = 0; x < f.w; ++x)
                for (int c = 0; c < 4; ++c) {
                    const size_t at = ((size_t(f.y) + y) * a.width + f.x + x) * 4 + c;
                    if (dispose == 1) canvas[at] = 0;
                    if (dispose == 2) canvas[at] = before[at];
                }
    }
    return out;
}

// ---- the library's composer ------------------------------------------------

struct ComposeRun {
    Composed composed;
    unsigned depth = 8;
    // The callback is not told the height in a named argument, so it sizes its copy from these,
    // which must be set before the run.
    uint32_t width = 0, height = 0;
};

// The composer's callback finds its run through this pointer: the read
// callback's pointer is the input, and the error pointer the messages.
inline ComposeRun *current_run = nullptr;

inline void collect_canvas(lumo_structp, const lumo_byte *canvas, lumo_uint_32, lumo_uint_16 num,
                    lumo_uint_16 den) {
    ComposeRun &r = *current_run;
    const size_t samples = size_t(r.width) * r.height * 4;
    Canvas c(samples);
    // 16-bit samples arrive as big-endian byte pairs and become single numbers, the form
    // reference_compose uses.
    for (size_t i = 0; i < samples; ++i)
        c[i] = r.depth == 16 ? (unsigned(canvas[2 * i]) << 8) | canvas[2 * i + 1] : canvas[i];
    r.composed.canvases.push_back(std::move(c));
    r.composed.delays.push_back({num, den});
}

inline bool library_compose(const Bytes &png, unsigned depth, ComposeRun &run,
                     Messages *messages = nullptr) {
    // Canvases are appended to run, so each call needs a fresh one; after a failure it still holds
    // those delivered before it.
    Reader r;
    MemoryInput in{png};
    use_memory_input(r.ctx, &in);
    run.depth = depth;
    // Width and height sit at bytes 16 and 20, after the 8-byte signature and IHDR's length and
    // type, so png needs at least 24 bytes.
    run.width = get_be32(png.data() + 16);
    run.height = get_be32(png.data() + 20);
    current_run = &run;
    const bool ok =
        guarded(r.ctx, [&] { lumo_compose_animation(r.ctx, r.info, int(depth), collect_canvas); });
    current_run = nullptr;
    if (messages) *messages = r.msg;
    return ok;
}

// ---- compose semantics -----------------------------------------------------

constexpr std::array<unsigned, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255},
    blue_half{0, 0, 255, 128}, clear{0, 0, 0, 0}, white_faint{255, 255, 255, 1},
    gray_mid{100, 100, 100, 200};

inline Anim canvas_of(uint32_t width, uint32_t height, int color_type, int bit_depth = 8) {
    Anim a;
    a.width = width;
    a.height = height;
    a.color_type = color_type;
    a.bit_depth = bit_depth;
    return a;
}

inline Anim rgba_anim(std::vector<Frame> frames) {
    Anim a;
    a.width = 4;
    a.height = 4;
    a.frames = std::move(frames);
    return a;
}

struct ComposeCase {
    std::string name;
    Anim anim;
};

inline std::vector<ComposeCase> compose_cases() {
    std::vector<ComposeCase> cases;
    // The last two arguments of solid are dispose, then blend: 0, 1 draws over the canvas, while
    // 1, 0 copies and clears afterwards.
    cases.push_back({"over_a_solid_frame",
                     rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 1, 1, blue_half, 0, 1)})});
    // The canvas stays partly transparent, so each blend divides by an alpha below 1 and builds on
    // the rounded result before it.
    cases.push_back(
        {"over_repeatedly_on_one_region",
         rgba_anim({solid(4, 4, 0, 0, gray_mid), solid(2, 3, 1, 0, blue_half, 0, 1),
                    solid(2, 3, 1, 0, blue_half, 0, 1), solid(2, 3, 1, 0, gray_mid, 0, 1)})});
    cases.push_back({"over_onto_transparent_canvas",
                     rgba_anim({solid(4, 4, 0, 0, clear), solid(3, 3, 0, 0, blue_half, 0, 1),
                                solid(3, 3, 1, 1, gray_mid, 0, 1)})});
    // Copying a clear frame cuts a hole in the red; drawn over, it would change nothing.
    cases.push_back({"source_with_a_transparent_frame",
                     rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 2, 2, clear, 0, 0)})});
    cases.push_back({"source_with_a_nearly_transparent_frame",
                     rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 0, 2, white_faint, 0, 0),
                                solid(4, 1, 0, 0, white_faint, 0, 1)})});
    // The last frame lies outside the cleared region, so the final canvas still shows the hole.
    cases.push_back({"dispose_background_inside_the_region",
                     rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 1, 1, green, 1, 0),
                                solid(1, 1, 0, 0, blue_half, 0, 1)})});
    cases.push_back({"dispose_background_before_the_region",
                     rgba_anim({solid(4, 4, 0, 0, red, 1), solid(2, 2, 2, 0, green, 0, 1)})});
    cases.push_back({"dispose_previous_on_the_first_frame",
                     rgba_anim({solid(4, 4, 0, 0, red, 2), solid(1, 4, 3, 0, green, 0, 0)})});
    cases.push_back({"dispose_previous_on_the_last_frame",
                     rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 1, 1, green, 2, 0)})});
    // The blue and green regions share pixel (2, 2), which must be green again when the gray frame
    // is drawn over it.
    cases.push_back(
        {"dispose_previous_inside_a_region",
         rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 1, 1, green, 0, 0),
                    solid(2, 2, 2, 2, blue_half, 2, 1), solid(3, 3, 0, 0, gray_mid, 0, 1)})});
    cases.push_back({"dispose_none", rgba_anim({solid(4, 4, 0, 0, red), solid(2, 2, 0, 0, green),
                                                solid(2, 2, 2, 2, blue_half, 0, 1)})});
    {
        // Red must appear in no canvas. Frame 0 covers only part of the canvas, and the rest stays
        // clear.
        Anim a = rgba_anim({solid(3, 2, 1, 2, green), solid(4, 4, 0, 0, blue_half, 0, 1)});
        a.hidden = true;
        a.default_image = solid(4, 4, 0, 0, red);
        cases.push_back({"default_image_hidden", a});
    }
    {
        Anim a = rgba_anim(
            {solid(4, 4, 0, 0, red), frame_of(4, 4, 0, 0, 4, [](uint32_t x, uint32_t y, int c) {
                 return c == 3 ? 40 * (x + y) : (60 * (x + c)) % 256;
             })});
        a.frames[1].blend = 1;
        // Five-byte pieces split the second frame's zlib stream, with an empty chunk after each
        // piece; the first frame stays whole in IDAT.
        a.fdat_piece = 5;
        a.empty_fdats = true;
        cases.push_back({"frame_data_split_over_fdat_including_empty_ones", a});
    }
    for (int depth : {1, 2, 8}) {
        // Nine pixels do not fill whole bytes at 1 or 2 bits, so the rows end in padding.
        Anim a = canvas_of(9, 3, 3, depth);
        const unsigned entries = 1u << depth;
        for (unsigned i = 0; i < entries; ++i)
            for (unsigned c = 0; c < 3; ++c) a.plte.push_back(uint8_t(i * 37 + c * 80));
        // Entry 0 is clear, entry 1 has alpha 120 and later ones are opaque.
        a.trns = {0, 120};
        const unsigned top = entries - 1;
        a.frames.push_back(frame_of(
            9, 3, 0, 0, 1, [&](uint32_t x, uint32_t y, int) { return (x + y) % (top + 1); }));
        // Alternates a blended entry with an opaque one; at 1 bit, top is also entry 1, so every
        // pixel is blended.
        a.frames.push_back(frame_of(
            5, 2, 3, 1, 1, [&](uint32_t x, uint32_t, int) { return x % 2 == 0 ? 1u : top; }));
        a.frames[1].blend = 1;
        cases.push_back({"palette_" + std::to_string(depth) + "_bit_with_trns", a});
    }
    {
        Anim a = canvas_of(5, 4, 0);
        a.trns = {0, 7};
        a.frames.push_back(
            frame_of(5, 4, 0, 0, 1, [](uint32_t x, uint32_t y, int) { return 7 + 50 * x + y; }));
        // The left column matches the key 7 and leaves the canvas alone; the right one is opaque
        // and replaces it.
        a.frames.push_back(
            frame_of(2, 2, 3, 2, 1, [](uint32_t x, uint32_t, int) { return x == 0 ? 7u : 200u; }));
        a.frames[1].blend = 1;
        cases.push_back({"gray_8_bit", a});
    }
    {
        Anim a = canvas_of(5, 4, 4);
        a.frames.push_back(frame_of(5, 4, 0, 0, 2, [](uint32_t x, uint32_t y, int c) {
            return c == 0 ? 40 * x : 255 - 30 * y;
        }));
        a.frames.push_back(frame_of(3, 3, 1, 1, 2, [](uint32_t x, uint32_t y, int c) {
            return c == 0 ? 250 - 20 * y : 60 * x + 10;
        }));
        a.frames[1].blend = 1;
        a.frames[1].dispose = 1;
        a.frames.push_back(solid(1, 1, 0, 0, {0, 0, 0, 0}));
        // Replaces solid's four samples with the two that gray with alpha needs: gray 9, alpha 99.
        a.frames[2].samples = {9, 99};
        a.frames[2].blend = 1;
        cases.push_back({"gray_alpha_8_bit", a});
    }
    {
        Anim a = canvas_of(4, 3, 6, 16);
        a.frames.push_back(frame_of(4, 3, 0, 0, 4, [](uint32_t x, uint32_t y, int c) {
            return c == 3 ? 65535u - 9000u * x : 12345u * (x + 1) + 777u * y + 1000u * c;
        }));
        a.frames.push_back(frame_of(3, 2, 1, 1, 4, [](uint32_t x, uint32_t y, int c) {
            return c == 3 ? 30000u + 7u * x + y : 60000u - 999u * x - 3u * c;
        }));
        a.frames[1].blend = 1;
        cases.push_back({"rgba_16_bit", a});
    }
    {
        Anim a = rgba_anim({frame_of(4, 4, 0, 0, 4,
                                     [](uint32_t x, uint32_t y, int c) {
                                         return c == 3 ? 255u : 30u * x + 50u * y + 5u * c;
                                     }),
                            frame_of(3, 3, 1, 0, 4, [](uint32_t x, uint32_t y, int c) {
                                return c == 3 ? 100u + 40u * y : 70u * x + c;
                            })});
        a.width = a.height = 4;
        a.frames[0].w = a.frames[0].h = 4;
        a.frames[1].blend = 1;
        // Applies to both frames; at 4x4 and 3x3 the second and third passes hold no pixels.
        a.interlace = 1;
        cases.push_back({"interlaced", a});
    }
    return cases;
}

// gtest names each case by its name (found through the type's namespace).
inline void PrintTo(const ComposeCase &c, std::ostream *os) { *os << c.name; }

}  // namespace lumo_test
