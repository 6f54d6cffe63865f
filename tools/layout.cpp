// layout.cpp -- choosing the smallest exact colour type and bit depth for an image
#include "layout.h"

#include <algorithm>
#include <unordered_map>

namespace lumo_tool {

namespace {

uint16_t scale_to_16(unsigned v, int depth) {
    if (depth == 16) return uint16_t(v);
    const unsigned max = (1u << depth) - 1;
    return uint16_t(v * 65535u / max);
}

// Whether a canonical sample is exact at `depth`, i.e. v = k * 65535 / (2^d - 1).
bool fits_depth(uint16_t v, int depth) {
    if (depth == 16) return true;
    const unsigned step = 65535u / ((1u << depth) - 1);
    return v % step == 0;
}

unsigned at_depth(uint16_t v, int depth) {
    return depth == 16 ? v : v / (65535u / ((1u << depth) - 1));
}

void put_sample(uint8_t *&p, unsigned v, int depth) {
    if (depth == 16) {
        *p++ = uint8_t(v >> 8);
        *p++ = uint8_t(v);
    } else {
        *p++ = uint8_t(v);
    }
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
                unsigned v = r.bit_depth == 16 ? unsigned(p[0] << 8 | p[1]) : p[0];
                p += r.bit_depth == 16 ? 2 : 1;
                s[c] = scale_to_16(v, r.bit_depth);
            }
            q[0] = s[0];
            q[1] = colour ? s[1] : s[0];
            q[2] = colour ? s[2] : s[0];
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
    if (!decode(png, opts, &raster, report)) return false;
    *out = to_rgba16(raster);
    return true;
}

Layout smallest_layout(const Rgba16 &img) {
    const size_t n = size_t(img.width) * img.height;
    const uint16_t *px = img.px.data();
    bool opaque = true, gray = true, fits8 = true;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t *p = px + 4 * i;
        if (p[3] != 65535) opaque = false;
        if (p[0] != p[1] || p[1] != p[2]) gray = false;
        for (int c = 0; c < 4; ++c)
            if (p[c] % 257) fits8 = false;
    }
    // One fully transparent colour, used by no opaque pixel, and no partial alpha.
    bool keyed = false;
    uint16_t key[3] = {0, 0, 0};
    if (!opaque) {
        keyed = true;
        bool found = false;
        for (size_t i = 0; i < n && keyed; ++i) {
            const uint16_t *p = px + 4 * i;
            if (p[3] == 0) {
                if (!found) {
                    std::copy(p, p + 3, key);
                    found = true;
                } else if (!std::equal(p, p + 3, key)) {
                    keyed = false;
                }
            } else if (p[3] != 65535) {
                keyed = false;
            }
        }
        for (size_t i = 0; i < n && keyed; ++i) {
            const uint16_t *p = px + 4 * i;
            if (p[3] == 65535 && std::equal(p, p + 3, key)) keyed = false;
        }
    }
    int gray_depth = 16;
    if (gray && fits8) {
        for (int d : {1, 2, 4, 8}) {
            bool ok = true;
            for (size_t i = 0; i < n && ok; ++i) ok = fits_depth(px[4 * i], d);
            if (ok) {
                gray_depth = d;
                break;
            }
        }
    }
    // Palette candidates: at most 256 distinct 8-bit colours.
    std::unordered_map<uint32_t, int> colours;
    bool palette_ok = fits8;
    for (size_t i = 0; i < n && palette_ok; ++i) {
        const uint16_t *p = px + 4 * i;
        const uint32_t c = uint32_t(p[0] / 257) << 24 | uint32_t(p[1] / 257) << 16 |
                           uint32_t(p[2] / 257) << 8 | uint32_t(p[3] / 257);
        colours.emplace(c, 0);
        if (colours.size() > 256) palette_ok = false;
    }
    const int count = int(colours.size());
    const int index_depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;

    // Bits per pixel of the candidates; the palette must be strictly smaller.
    const bool alpha_channel = !opaque && !keyed;
    const int sample_depth = fits8 ? 8 : 16;
    int best_bpp;
    int colour_type;
    int depth;
    if (gray) {
        depth = alpha_channel ? sample_depth : gray_depth;
        colour_type = alpha_channel ? LUMO_COLOR_TYPE_GRAY_ALPHA : LUMO_COLOR_TYPE_GRAY;
        best_bpp = alpha_channel ? 2 * depth : depth;
    } else {
        depth = sample_depth;
        colour_type = alpha_channel ? LUMO_COLOR_TYPE_RGB_ALPHA : LUMO_COLOR_TYPE_RGB;
        best_bpp = (alpha_channel ? 4 : 3) * depth;
    }
    if (palette_ok && index_depth < best_bpp) {
        colour_type = LUMO_COLOR_TYPE_PALETTE;
        depth = index_depth;
    }

    Layout out;
    Raster &r = out.raster;
    r.width = img.width;
    r.height = img.height;
    r.color_type = colour_type;
    r.bit_depth = depth;
    r.channels = colour_type == LUMO_COLOR_TYPE_GRAY || colour_type == LUMO_COLOR_TYPE_PALETTE ? 1
                 : colour_type == LUMO_COLOR_TYPE_GRAY_ALPHA                                   ? 2
                 : colour_type == LUMO_COLOR_TYPE_RGB                                          ? 3
                                                                                               : 4;
    r.rowbytes = r.width * r.channels * (depth == 16 ? 2 : 1);
    r.pixels.resize(size_t(r.rowbytes) * r.height);

    if (colour_type == LUMO_COLOR_TYPE_PALETTE) {
        // Entries with alpha first, so the tRNS chunk stays short.
        std::vector<uint32_t> list;
        for (const auto &kv : colours) list.push_back(kv.first);
        std::sort(list.begin(), list.end(), [](uint32_t a, uint32_t b) {
            const bool ta = (a & 0xff) != 0xff, tb = (b & 0xff) != 0xff;
            return ta != tb ? ta : a < b;
        });
        for (size_t i = 0; i < list.size(); ++i) {
            colours[list[i]] = int(i);
            out.palette.push_back(
                {uint8_t(list[i] >> 24), uint8_t(list[i] >> 16), uint8_t(list[i] >> 8)});
            if ((list[i] & 0xff) != 0xff) out.trans.push_back(uint8_t(list[i]));
        }
    }
    if (keyed && colour_type != LUMO_COLOR_TYPE_PALETTE &&
        colour_type != LUMO_COLOR_TYPE_GRAY_ALPHA && colour_type != LUMO_COLOR_TYPE_RGB_ALPHA) {
        out.has_key = true;
        out.key.gray = uint16_t(at_depth(key[0], depth));
        out.key.red = uint16_t(at_depth(key[0], depth));
        out.key.green = uint16_t(at_depth(key[1], depth));
        out.key.blue = uint16_t(at_depth(key[2], depth));
    }
    for (lumo_uint_32 y = 0; y < r.height; ++y) {
        uint8_t *q = r.row(y);
        for (lumo_uint_32 x = 0; x < r.width; ++x) {
            const uint16_t *p = px + 4 * (size_t(y) * r.width + x);
            switch (colour_type) {
                case LUMO_COLOR_TYPE_PALETTE:
                    *q++ = uint8_t(colours[uint32_t(p[0] / 257) << 24 | uint32_t(p[1] / 257) << 16 |
                                           uint32_t(p[2] / 257) << 8 | uint32_t(p[3] / 257)]);
                    break;
                case LUMO_COLOR_TYPE_GRAY:
                    put_sample(q, at_depth(p[0], depth), depth);
                    break;
                case LUMO_COLOR_TYPE_GRAY_ALPHA:
                    put_sample(q, at_depth(p[0], depth), depth);
                    put_sample(q, at_depth(p[3], depth), depth);
                    break;
                default:
                    for (int c = 0; c < (colour_type == LUMO_COLOR_TYPE_RGB_ALPHA ? 4 : 3); ++c)
                        put_sample(q, at_depth(p[c], depth), depth);
            }
        }
    }
    return out;
}

lumo_color_8 layout_sbit(const lumo_color_8 &o, int source_type, const Layout &layout) {
    if (!(o.red | o.green | o.blue | o.gray | o.alpha)) return o;
    const Raster &r = layout.raster;
    const bool colour = (source_type & LUMO_COLOR_MASK_COLOR) != 0;
    const int cap = r.color_type == LUMO_COLOR_TYPE_PALETTE ? 8 : r.bit_depth;
    const auto clamp = [cap](int v) { return lumo_byte(std::min(v, cap)); };
    lumo_color_8 sig;
    sig.red = clamp(colour ? o.red : o.gray);
    sig.green = clamp(colour ? o.green : o.gray);
    sig.blue = clamp(colour ? o.blue : o.gray);
    sig.gray = clamp(colour ? std::max({o.red, o.green, o.blue}) : o.gray);
    sig.alpha = clamp(o.alpha ? o.alpha : cap);
    return sig;
}

bool layout_colour(const Layout &layout, uint16_t r, uint16_t g, uint16_t b, lumo_color_16 *out) {
    const int depth = layout.raster.bit_depth;
    *out = lumo_color_16{};
    if (layout.raster.color_type == LUMO_COLOR_TYPE_PALETTE) {
        for (size_t i = 0; i < layout.palette.size(); ++i) {
            const lumo_color &c = layout.palette[i];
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
