// layout.cpp -- choosing the smallest exact colour type and bit depth for an image
#include "layout.h"

#include <algorithm>

namespace lumo_tool {

namespace {

// Converts images to 16-bit RGBA and from there to the smallest layout that loses nothing.
// decode_rgba16() feeds to_rgba16(), whose result smallest_layout() hands to the library for the
// choice and the rows. layout_sbit() and layout_colour() then restate significant bits and single
// colours in the terms of that layout. The small helpers move samples between a bit depth and the
// 0..65535 scale.
uint16_t scale_to_16(unsigned v, int depth) {
    if (depth == 16) return uint16_t(v);
    const unsigned max = (1u << depth) - 1;
    return uint16_t(v * 65535u / max);
}

// Whether a canonical sample is exact at `depth`, i.e. v = k * 65535 / (2^d - 1).
bool fits_depth(uint16_t v, int depth) {
    if (depth == 16) return true;
    // The division is exact for depths 1, 2, 4 and 8, giving steps of 65535, 21845, 4369 and 257.
    // So 32896 = 128 * 257 fits 8 bits, but leaves 2313 over 4369 and does not fit 4.
    const unsigned step = 65535u / ((1u << depth) - 1);
    return v % step == 0;
}

unsigned at_depth(uint16_t v, int depth) {
    // Exact only for a value that passed fits_depth(); any other is rounded down.
    return depth == 16 ? v : v / (65535u / ((1u << depth) - 1));
}

}  // namespace

Rgba16 to_rgba16(const Raster &r) {
    Rgba16 out;
    out.width = r.width;
    out.height = r.height;
    out.px.resize(size_t(r.width) * r.height * 4);
    const bool colour = r.channels >= 3;
    const bool alpha = r.channels == 2 || r.channels == 4;
    uint16_t *q = out.px.data();
    for (lumo_uint_32 y = 0; y < r.height; ++y) {
        const uint8_t *p = r.row(y);
        for (lumo_uint_32 x = 0; x < r.width; ++x) {
            uint16_t s[4] = {0, 0, 0, 0};
            for (int c = 0; c < r.channels; ++c) {
                // 16-bit samples are stored high byte first; every lower depth takes a whole byte
                // per sample.
                unsigned v = r.bit_depth == 16 ? unsigned(p[0] << 8 | p[1]) : p[0];
                p += r.bit_depth == 16 ? 2 : 1;
                s[c] = scale_to_16(v, r.bit_depth);
            }
            q[0] = s[0];
            q[1] = colour ? s[1] : s[0];
            q[2] = colour ? s[2] : s[0];
            // Alpha is the last channel: index 1 after gray, 3 after RGB. Without one the pixel is
            // opaque.
            q[3] = alpha ? s[r.channels - 1] : 65535;
            q += 4;
        }
    }
    return out;
}

bool decode_rgba16(Source &png, Rgba16 *out, Report *report, bool lenient_end) {
    DecodeOptions opts;  // everything expanded to 8 or 16 bits, samples scaled
    opts.expand_all = true;
    opts.lenient_end = lenient_end;
    opts.unpack = false;
    Raster raster;
    // On failure *out keeps what it held before.
    if (!decode(png, opts, &raster, report)) return false;
    *out = to_rgba16(raster);
    return true;
}

// The library's reduction, the one the simple encoder uses; the canonical
// pixels are its LUMO_FORMAT_RGBA16 in host order.
Layout smallest_layout(const Rgba16 &img) {
    lumo_image im{};
    im.width = img.width;
    im.height = img.height;
    im.format = LUMO_FORMAT_RGBA16;
    // Only a view of img's pixels, which lumo_layout_rows() reads again below.
    im.pixels = const_cast<uint16_t *>(img.px.data());
    lumo_layout chosen{};
    if (lumo_choose_layout(&im, &chosen) != LUMO_OK) {
        // Only memory can fail here: keep every sample as it is.
        chosen = lumo_layout{};
        chosen.color_type = LUMO_COLOR_TYPE_RGB_ALPHA;
        chosen.bit_depth = 16;
    }
    Layout out;
    Raster &r = out.raster;
    r.width = img.width;
    r.height = img.height;
    r.color_type = chosen.color_type;
    r.bit_depth = chosen.bit_depth;
    // Indexed by PNG colour type; 1 and 5 do not exist, hence their zeros.
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    r.channels = channels[chosen.color_type];
    // Bytes, not packed bits: a 10-pixel row of 2-bit palette indices takes 10 bytes here, not 3.
    r.rowbytes = r.width * r.channels * (chosen.bit_depth == 16 ? 2 : 1);
    r.pixels.resize(size_t(r.rowbytes) * r.height);
    lumo_layout_rows(&im, &chosen, r.pixels.data(), r.rowbytes);
    out.palette.assign(chosen.palette, chosen.palette + chosen.palette_count);
    out.trans.assign(chosen.trans, chosen.trans + chosen.trans_count);
    out.has_key = chosen.has_key != 0;
    out.key = chosen.key;
    return out;
}

lumo_color_8 layout_sbit(const lumo_color_8 &o, int source_type, const Layout &layout) {
    if (!(o.red | o.green | o.blue | o.gray | o.alpha)) return o;
    const Raster &r = layout.raster;
    const bool colour = (source_type & LUMO_COLOR_MASK_COLOR) != 0;
    // Palette entries are 8-bit colours however few bits the index takes, so the index depth must
    // not limit them.
    const int cap = r.color_type == LUMO_COLOR_TYPE_PALETTE ? 8 : r.bit_depth;
    const auto clamp = [cap](int v) { return lumo_byte(std::min(v, cap)); };
    lumo_color_8 sig;
    sig.red = clamp(colour ? o.red : o.gray);
    sig.green = clamp(colour ? o.green : o.gray);
    sig.blue = clamp(colour ? o.blue : o.gray);
    // Red 5, green 6, blue 5 give gray 6, or 4 when the layout has only 4 bits.
    sig.gray = clamp(colour ? std::max({o.red, o.green, o.blue}) : o.gray);
    // A source with no alpha bits recorded gets the full depth rather than zero.
    sig.alpha = clamp(o.alpha ? o.alpha : cap);
    return sig;
}

bool layout_colour(const Layout &layout, uint16_t r, uint16_t g, uint16_t b, lumo_color_16 *out) {
    const int depth = layout.raster.bit_depth;
    *out = lumo_color_16{};
    if (layout.raster.color_type == LUMO_COLOR_TYPE_PALETTE) {
        for (size_t i = 0; i < layout.palette.size(); ++i) {
            const lumo_color &c = layout.palette[i];
            // Multiplying by 257 brings the 8-bit entry to the 16-bit scale. The first match wins,
            // and alpha plays no part. When nothing matches, *out stays all zeros, as it does on
            // the other false returns.
            if (c.red * 257 == r && c.green * 257 == g && c.blue * 257 == b) {
                out->index = lumo_byte(i);
                return true;
            }
        }
        return false;
    }
    if (!(layout.raster.color_type & LUMO_COLOR_MASK_COLOR)) {
        if (r != g || g != b || !fits_depth(r, depth)) return false;
        out->gray = uint16_t(at_depth(r, depth));
        return true;
    }
    if (!fits_depth(r, depth) || !fits_depth(g, depth) || !fits_depth(b, depth)) return false;
    out->red = uint16_t(at_depth(r, depth));
    out->green = uint16_t(at_depth(g, depth));
    out->blue = uint16_t(at_depth(b, depth));
    return true;
}

}  // namespace lumo_tool
