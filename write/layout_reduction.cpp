// layout_reduction.cpp -- choosing the smallest exact colour type and bit depth for an image
//
// A sample on the 16-bit scale is exact at depth d when it is a multiple of
// 65535 / (2^d - 1) (257 for 8 bits, 4369 for 4, 21845 for 2, 65535 for 1):
// those are the values PNG's scaling of a d-bit sample produces, so storing
// v / step at depth d and scaling back gives v again.  Every decision below
// keeps the pixels exact; the choice among exact layouts is by bits per
// pixel, a palette only when strictly smaller.
#include "write/layout_reduction.h"

#include <cstring>

namespace lumo::detail {

namespace {

// The product stays well within 32 bits and the division leaves no remainder, since 65535 is a
// multiple of 1, 3, 15 and 255: v = 2 at depth 2 gives 131070 / 3 = 43690.
lumo_uint_16 scale_to_16(unsigned v, int depth) {
    if (depth == 16) return lumo_uint_16(v);
    return lumo_uint_16(v * 65535u / ((1u << depth) - 1));
}

bool fits_depth(lumo_uint_16 v, int depth) {
    return depth == 16 || v % (65535u / ((1u << depth) - 1)) == 0;
}

// Exact only for values that pass fits_depth; others are truncated, so 43690 at depth 2 gives 2,
// but 43700 gives 2 as well.
unsigned at_depth(lumo_uint_16 v, int depth) {
    return depth == 16 ? v : v / (65535u / ((1u << depth) - 1));
}

// Packs red, green, blue and alpha from high byte to low, the key of the hash table. Two 16-bit
// colours can share a key unless every sample is a multiple of 257.
lumo_uint_32 rgba8(const lumo_uint_16 p[4]) {
    return lumo_uint_32(p[0] / 257) << 24 | lumo_uint_32(p[1] / 257) << 16 |
           lumo_uint_32(p[2] / 257) << 8 | lumo_uint_32(p[3] / 257);
}

// The product wraps modulo 2^32 and its top 9 bits pick one of the 512 slots.
unsigned slot_of(lumo_uint_32 colour) { return (colour * 2654435761u) >> 23; }  // 9 bits

// The slot holding colour, or the free one where it belongs.
unsigned find_slot(const lumo_layout_table &l, lumo_uint_32 colour) {
    // Linear probing, wrapping from 511 to 0. A free slot is known by a negative slot_entry, not
    // by its colour, because 0 is a real colour (transparent black). The loop ends because both
    // fillers of the table stop at 256 colours, leaving at least half the slots free.
    unsigned s = slot_of(colour);
    while (l.slot_entry[s] >= 0 && l.slot_colour[s] != colour) s = (s + 1) & 511;
    return s;
}

// Puts colours that are not fully opaque ahead of opaque ones, so that the alpha list can stop at
// the last of them. Ties go by packed value, which makes the palette order independent of pixel
// order.
bool transparent_first(lumo_uint_32 a, lumo_uint_32 b) {
    const bool ta = (a & 0xff) != 0xff, tb = (b & 0xff) != 0xff;
    return ta != tb ? ta : a < b;
}

// Samples of 16 bits go out high byte first. Shallower ones take a whole byte each, even at depths
// 1, 2 and 4, and q moves past what was written.
void put_sample(lumo_byte *&q, unsigned v, int depth) {
    if (depth == 16) *q++ = lumo_byte(v >> 8);
    *q++ = lumo_byte(v);
}

}  // namespace


// Expands one pixel to red, green, blue and alpha on the 16-bit scale, whatever the source layout;
// gray is copied to all three colours and missing alpha becomes 65535.
void lumo_source_pixel(const lumo_pixel_source &src, const lumo_byte *row, lumo_uint_32 x,
                       lumo_uint_16 out[4]) {
    lumo_uint_16 s[4] = {0, 0, 0, 65535};
    const int n = src.channels;
    if (src.depth < 8) {
        const size_t bit = size_t(x) * src.depth;
        // The leftmost pixel is in the high bits. At depth 2, x = 5 starts at bit 10, so byte 1 is
        // shifted right by 8 - 2 - 2 = 4. Only one channel is read at these depths.
        const unsigned v = (row[bit / 8] >> (8 - src.depth - bit % 8)) & ((1u << src.depth) - 1);
        s[0] = scale_to_16(v, src.depth);
    } else if (src.depth == 8) {
        const lumo_byte *p = row + size_t(x) * n;
        for (int c = 0; c < n; ++c) s[c] = lumo_uint_16(p[c] * 257u);
    } else {
        const lumo_byte *p = row + size_t(x) * n * 2;
        for (int c = 0; c < n; ++c) {
            if (src.host16)
                std::memcpy(&s[c], p + 2 * c, 2);
            else
                s[c] = lumo_uint_16(p[2 * c] << 8 | p[2 * c + 1]);
        }
    }
    const bool colour = n >= 3, alpha = n == 2 || n == 4;
    out[0] = s[src.bgr ? 2 : 0];
    out[1] = colour ? s[1] : s[0];
    out[2] = colour ? s[src.bgr ? 0 : 2] : s[0];
    out[3] = alpha ? s[n - 1] : 65535;
}

// Picks the layout in table->choice and, when that is a palette, leaves the hash table mapping
// each colour to its index for lumo_layout_row. An image without pixels ends up as 1-bit gray.
void lumo_reduce_layout(const lumo_pixel_source &src, lumo_layout_table *table) {
    lumo_layout_table &l = *table;
    std::memset(&l, 0, sizeof l);
    // Zero would mark each slot as taken by entry 0, so the cleared table still needs this.
    for (lumo_int_32 &e : l.slot_entry) e = -1;
    lumo_layout &out = l.choice;
    // One walk gathers every fact: opacity, grayness, 8-bit exactness, the
    // transparent colours, the gray depth, and up to 257 distinct colours.
    bool opaque = true, gray = true, fits8 = true, keyed = true, key_found = false;
    bool palette_ok = true;
    lumo_uint_16 key[3] = {0, 0, 0};
    bool gray_fits[4] = {true, true, true, true};  // depths 1, 2, 4, 8
    unsigned colours = 0;
    for (lumo_uint_32 y = 0; y < src.height; ++y) {
        const lumo_byte *row = src.pixels + size_t(y) * src.stride;
        for (lumo_uint_32 x = 0; x < src.width; ++x) {
            lumo_uint_16 p[4];
            lumo_source_pixel(src, row, x, p);
            if (p[3] != 65535) opaque = false;
            if (p[0] != p[1] || p[1] != p[2]) gray = false;
            for (int c = 0; c < 4; ++c)
                if (p[c] % 257) fits8 = false;
            // Only the first component is tested; the result is used only if every pixel turned
            // out gray.
            for (int d = 0; d < 4; ++d)
                if (gray_fits[d] && !fits_depth(p[0], 1 << d)) gray_fits[d] = false;
            // A single colour key can stand in for alpha only if each pixel is either opaque or
            // fully transparent, and all the transparent ones share one colour.
            if (p[3] == 0) {
                if (!key_found) {
                    std::memcpy(key, p, sizeof key);
                    key_found = true;
                } else if (std::memcmp(key, p, sizeof key) != 0) {
                    keyed = false;
                }
            } else if (p[3] != 65535) {
                keyed = false;
            }
            // fits8 already covers this pixel, so no inexact colour is packed. Collection stops at
            // the first sample that needs 16 bits.
            if (palette_ok && fits8) {
                const lumo_uint_32 c = rgba8(p);
                const unsigned s = find_slot(l, c);
                if (l.slot_entry[s] < 0) {
                    if (++colours > 256) {
                        palette_ok = false;
                    } else {
                        l.slot_colour[s] = c;
                        // Just marks the slot as used; the real index is assigned after sorting.
                        // The 257th colour is never stored.
                        l.slot_entry[s] = 0;
                    }
                }
            }
        }
    }
    // Colours may have been collected before a later pixel broke 8-bit exactness.
    palette_ok = palette_ok && fits8;
    // The key colour must not also be used by an opaque pixel.
    keyed = keyed && !opaque;
    for (lumo_uint_32 y = 0; keyed && y < src.height; ++y) {
        const lumo_byte *row = src.pixels + size_t(y) * src.stride;
        for (lumo_uint_32 x = 0; keyed && x < src.width; ++x) {
            lumo_uint_16 p[4];
            lumo_source_pixel(src, row, x, p);
            // If opaque white and transparent white both occur, a white key would make the opaque
            // pixels vanish, so the alpha channel has to stay.
            if (p[3] == 65535 && std::memcmp(p, key, sizeof key) == 0) keyed = false;
        }
    }
    int gray_depth = 16;
    if (gray && fits8)
        for (int d = 0; d < 4; ++d)
            if (gray_fits[d]) {
                gray_depth = 1 << d;
                break;
            }
    const int index_depth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
    // Opaque images and keyed ones can both drop alpha without losing anything.
    const bool alpha_channel = !opaque && !keyed;
    const int sample_depth = fits8 ? 8 : 16;
    int depth, best_bpp, colour_type;
    if (gray) {
        depth = alpha_channel ? sample_depth : gray_depth;
        colour_type = alpha_channel ? LUMO_COLOR_TYPE_GRAY_ALPHA : LUMO_COLOR_TYPE_GRAY;
        best_bpp = alpha_channel ? 2 * depth : depth;
    } else {
        depth = sample_depth;
        colour_type = alpha_channel ? LUMO_COLOR_TYPE_RGB_ALPHA : LUMO_COLOR_TYPE_RGB;
        best_bpp = (alpha_channel ? 4 : 3) * depth;
    }
    // Four grays that are exact only at 8 bits become a 2-bit palette, whereas the four levels 0,
    // 21845, 43690 and 65535 stay 2-bit gray, as 2 < 2 fails. The size of the palette itself is
    // not counted.
    if (palette_ok && index_depth < best_bpp) {
        colour_type = LUMO_COLOR_TYPE_PALETTE;
        depth = index_depth;
        lumo_uint_32 list[256];
        unsigned n = 0;
        for (unsigned s = 0; s < 512; ++s)
            if (l.slot_entry[s] >= 0) {
                // Insertion into the sorted list: at most 256 entries.
                unsigned i = n++;
                while (i > 0 && transparent_first(l.slot_colour[s], list[i - 1])) {
                    list[i] = list[i - 1];
                    --i;
                }
                list[i] = l.slot_colour[s];
            }
        for (unsigned i = 0; i < n; ++i) {
            // The colour is already in the table, so this lookup finds its own slot and replaces
            // the placeholder with the sorted index.
            l.slot_entry[find_slot(l, list[i])] = lumo_int_32(i);
            out.palette[i] = {lumo_byte(list[i] >> 24), lumo_byte(list[i] >> 16), lumo_byte(list[i] >> 8)};
            // Non-opaque colours come first in the list, so trans[i] lines up with palette[i].
            if ((list[i] & 0xff) != 0xff) out.trans[out.trans_count++] = lumo_byte(list[i]);
        }
        out.palette_count = int(n);
    }
    // A palette carries transparency in its own alpha entries, so it takes no key. Gray and RGB
    // store the key at the chosen bit depth, to match the samples.
    if (keyed && (colour_type == LUMO_COLOR_TYPE_GRAY || colour_type == LUMO_COLOR_TYPE_RGB)) {
        out.has_key = 1;
        out.key.gray = lumo_uint_16(at_depth(key[0], depth));
        out.key.red = lumo_uint_16(at_depth(key[0], depth));
        out.key.green = lumo_uint_16(at_depth(key[1], depth));
        out.key.blue = lumo_uint_16(at_depth(key[2], depth));
    }
    out.color_type = colour_type;
    out.bit_depth = depth;
}

// Rebuilds the colour lookup from a given layout, so that rows can be written without running
// lumo_reduce_layout on the pixels. If the palette repeats a colour, its last index wins.
void lumo_index_palette(const lumo_layout &layout, lumo_layout_table *table) {
    lumo_layout_table &l = *table;
    l.choice = layout;
    for (lumo_int_32 &e : l.slot_entry) e = -1;
    // Entries past the tRNS ones are opaque.
    for (int i = 0; i < layout.palette_count && i < 256; ++i) {
        const lumo_color &p = layout.palette[i];
        const lumo_byte alpha = i < layout.trans_count ? layout.trans[i] : 0xff;
        const lumo_uint_32 colour = lumo_uint_32(p.red) << 24 | lumo_uint_32(p.green) << 16 |
                                    lumo_uint_32(p.blue) << 8 | alpha;
        const unsigned s = find_slot(l, colour);
        l.slot_colour[s] = colour;
        l.slot_entry[s] = i;
    }
}

// Writes row y in the chosen layout with one byte per index or sample, two at depth 16; depths
// below 8 are not packed here.
void lumo_layout_row(const lumo_pixel_source &src, const lumo_layout_table &table, lumo_uint_32 y,
                     lumo_byte *out) {
    const lumo_byte *row = src.pixels + size_t(y) * src.stride;
    const lumo_layout &l = table.choice;
    const int depth = l.bit_depth;
    lumo_byte *q = out;
    for (lumo_uint_32 x = 0; x < src.width; ++x) {
        lumo_uint_16 p[4];
        lumo_source_pixel(src, row, x, p);
        switch (l.color_type) {
            case LUMO_COLOR_TYPE_PALETTE:
                // A colour the palette lacks (the layout was not chosen for
                // these pixels) takes entry 0 rather than reading past it.
                {
                    const lumo_int_32 e = table.slot_entry[find_slot(table, rgba8(p))];
                    *q++ = lumo_byte(e < 0 ? 0 : e);
                }
                break;
            case LUMO_COLOR_TYPE_GRAY:
                // Alpha is dropped here, as it is for plain RGB below; in a keyed layout the
                // transparent pixels are recognised by their colour equalling the key.
                put_sample(q, at_depth(p[0], depth), depth);
                break;
            case LUMO_COLOR_TYPE_GRAY_ALPHA:
                put_sample(q, at_depth(p[0], depth), depth);
                put_sample(q, at_depth(p[3], depth), depth);
                break;
            default:
                for (int c = 0; c < (l.color_type == LUMO_COLOR_TYPE_RGB_ALPHA ? 4 : 3); ++c)
                    put_sample(q, at_depth(p[c], depth), depth);
        }
    }
}

}  // namespace lumo::detail
