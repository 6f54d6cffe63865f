// test_rowops.cpp -- the read-side and shared row operations against plain scalar references
//
// Each fast operation is run on random rows of every PNG layout and of many
// widths (odd, partial last bytes, zero) and compared, bytes and row record,
// with a reference written the obvious way over decoded sample values.  The
// row buffer is exactly as long as the longer of input and output, so the
// sanitizer build catches any access beyond it.  The byte cases from the
// design follow the comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/core.h"
#include "support/guard.h"
#include "support/pixels.h"
#include "support/tiers.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace {

using namespace lumo::detail;
using lumo_test::channels_of;
using Bytes = std::vector<uint8_t>;

// A row as decoded sample values, pixels in order, channels interleaved.
struct Img {
    unsigned ct, depth, ch;
    uint32_t width;
    std::vector<unsigned> s;
};

Bytes encode(const Img &im) {
    Bytes out((uint64_t(im.width) * im.ch * im.depth + 7) / 8, 0);
    for (size_t k = 0; k < im.s.size(); ++k) {
        const unsigned v = im.s[k];
        if (im.depth == 16) {
            out[2 * k] = uint8_t(v >> 8);
            out[2 * k + 1] = uint8_t(v);
        } else if (im.depth == 8) {
            out[k] = uint8_t(v);
        } else {
            const size_t bit = k * im.depth;
            out[bit / 8] |= uint8_t(v << (8 - im.depth - bit % 8));
        }
    }
    return out;
}

lumo_row_info info_of(const Img &im) {
    lumo_row_info ri{};
    ri.width = im.width;
    ri.color_type = uint8_t(im.ct);
    ri.bit_depth = uint8_t(im.depth);
    ri.channels = uint8_t(im.ch);
    ri.pixel_depth = uint8_t(im.ch * im.depth);
    ri.rowbytes = uint32_t((uint64_t(im.width) * ri.pixel_depth + 7) / 8);
    return ri;
}

Img random_img(std::mt19937 &rng, unsigned ct, unsigned depth, uint32_t width) {
    Img im{ct, depth, channels_of(ct), width, {}};
    std::uniform_int_distribution<unsigned> d(0, (1u << depth) - 1);
    for (uint64_t k = 0; k < uint64_t(width) * im.ch; ++k) im.s.push_back(d(rng));
    return im;
}

// Runs `op` on the encoded input in a buffer of exactly the bytes the wider
// of input and expected output needs, and compares record and bytes.
void check(const Img &in, const Img &want,
           const std::function<void(lumo_row_info *, uint8_t *)> &op) {
    const Bytes src = encode(in), expect = encode(want);
    Bytes buf(std::max<size_t>(std::max(src.size(), expect.size()), 1));
    std::copy(src.begin(), src.end(), buf.begin());
    lumo_row_info ri = info_of(in);
    op(&ri, buf.data());
    const lumo_row_info wi = info_of(want);
    SCOPED_TRACE("ct " + std::to_string(in.ct) + " depth " + std::to_string(in.depth) + " width " +
                 std::to_string(in.width));
    EXPECT_EQ(ri.width, wi.width);
    EXPECT_EQ(ri.rowbytes, wi.rowbytes);
    EXPECT_EQ(ri.color_type, wi.color_type);
    EXPECT_EQ(ri.bit_depth, wi.bit_depth);
    EXPECT_EQ(ri.channels, wi.channels);
    EXPECT_EQ(ri.pixel_depth, wi.pixel_depth);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + expect.size()), expect);
}

struct Layout {
    unsigned ct, depth;
};
constexpr Layout all_layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                  {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
constexpr uint32_t widths[] = {0, 1, 2, 3, 5, 7, 8, 9, 16, 17, 33, 50};

// Calls f(img) for a random row of every layout and width.
template <class F>
void for_rows(F f) {
    std::mt19937 rng(1234);
    for (const Layout &l : all_layouts)
        for (uint32_t w : widths) f(random_img(rng, l.ct, l.depth, w));
}

// ---- references -------------------------------------------------------

Img relabel(Img im, unsigned ct, unsigned depth) {
    im.ct = ct;
    im.depth = depth;
    im.ch = channels_of(ct);
    return im;
}

Img ref_expand_palette(const Img &in, const std::vector<lumo_color> &pal, const Bytes *trans) {
    if (in.ct != 3) return in;
    Img out = relabel(in, trans ? 6 : 2, 8);
    out.s.clear();
    for (unsigned idx : in.s) {
        lumo_color c{0, 0, 0};  // what an index beyond the palette becomes
        if (idx < pal.size()) c = pal[idx];
        out.s.insert(out.s.end(), {c.red, c.green, c.blue});
        if (trans) out.s.push_back(idx < trans->size() ? (*trans)[idx] : 255);
    }
    return out;
}

Img ref_expand(const Img &in, const lumo_color_16 *tc) {
    Img out = in;
    if (in.ct == 0) {
        unsigned key = tc ? tc->gray : 0;
        if (in.depth < 8) {
            const unsigned f = 255 / ((1u << in.depth) - 1);
            for (unsigned &v : out.s) v *= f;
            key = (key * f) & 0xffff;
            out.depth = 8;
        }
        if (!tc) return out;
        Img a = relabel(out, 4, out.depth);
        a.s.clear();
        const unsigned max = (1u << out.depth) - 1;
        for (unsigned v : out.s) a.s.insert(a.s.end(), {v, v == key ? 0u : max});
        return a;
    }
    if (in.ct == 2 && tc) {
        Img a = relabel(in, 6, in.depth);
        a.s.clear();
        const unsigned max = (1u << in.depth) - 1;
        for (size_t p = 0; p < in.s.size(); p += 3) {
            const bool keyed =
                in.s[p] == tc->red && in.s[p + 1] == tc->green && in.s[p + 2] == tc->blue;
            a.s.insert(a.s.end(), {in.s[p], in.s[p + 1], in.s[p + 2], keyed ? 0u : max});
        }
        return a;
    }
    return in;
}

Img ref_gray_to_rgb(const Img &in) {
    if ((in.ct != 0 && in.ct != 4) || in.depth < 8) return in;
    Img out = relabel(in, in.ct | 2, in.depth);
    out.s.clear();
    for (size_t p = 0; p < in.s.size(); p += in.ch) {
        out.s.insert(out.s.end(), {in.s[p], in.s[p], in.s[p]});
        if (in.ch == 2) out.s.push_back(in.s[p + 1]);
    }
    return out;
}

Img ref_filler(const Img &in, unsigned filler, bool after) {
    if ((in.ct != 0 && in.ct != 2) || in.depth < 8) return in;
    Img out = in;
    out.ch = in.ch + 1;
    out.s.clear();
    // At 16 bits the sample is the low byte then the (zero) high byte.
    const unsigned f = in.depth == 8 ? (filler & 0xff) : ((filler & 0xff) << 8);
    for (size_t p = 0; p < in.s.size(); p += in.ch) {
        if (!after) out.s.push_back(f);
        out.s.insert(out.s.end(), in.s.begin() + p, in.s.begin() + p + in.ch);
        if (after) out.s.push_back(f);
    }
    return out;
}

// Moves alpha (the last sample) to the front of each pixel, or inverts it.
Img ref_alpha(const Img &in, bool swap) {
    if (in.ct != 4 && in.ct != 6) return in;
    Img out = in;
    const unsigned max = (1u << in.depth) - 1;
    for (size_t p = 0; p < in.s.size(); p += in.ch) {
        if (swap)
            std::rotate(out.s.begin() + p, out.s.begin() + p + in.ch - 1,
                        out.s.begin() + p + in.ch);
        else
            out.s[p + in.ch - 1] = max - in.s[p + in.ch - 1];
    }
    return out;
}

Img ref_unshift(const Img &in, const lumo_color_8 &sig) {
    if (in.ct == 3) return in;
    std::vector<int> shifts;
    const int d = int(in.depth);
    // A field of 0 describes no channel: nothing is shifted for it.
    auto amount = [d](int bits) { return bits == 0 ? 0 : d - bits; };
    if (in.ct & 2)
        shifts = {amount(sig.red), amount(sig.green), amount(sig.blue)};
    else
        shifts = {amount(sig.gray)};
    if (in.ct & 4) shifts.push_back(amount(sig.alpha));
    Img out = in;
    for (size_t k = 0; k < in.s.size(); ++k) {
        const int s = std::max(0, in.depth == 4 ? shifts[0] : shifts[k % shifts.size()]);
        if (in.depth == 1) continue;
        // At 2 bits any non-zero shift keeps the high bit only.
        out.s[k] = in.depth == 2 ? (shifts[0] > 0 ? in.s[k] >> 1 : in.s[k]) : in.s[k] >> s;
    }
    return out;
}

// ---- comparisons --------------------------------------------------------

// Through a passing table and through one cache kept over every case, whose
// palette and alpha are also changed in place between rows: a cached table
// must follow what it was built from, not where it lies.
TEST(RowOpsVsReference, ExpandPalette) {
    std::vector<lumo_color> pal;
    for (int i = 0; i < 11; ++i) pal.push_back({uint8_t(i * 20), uint8_t(255 - i), uint8_t(i * 7)});
    Bytes trans = {0, 10, 128};
    lumo::detail::lumo_palette_cache cache{};
    for (lumo::detail::lumo_palette_cache *c :
         {(lumo::detail::lumo_palette_cache *)nullptr, &cache})
        for_rows([&](const Img &in) {
            // A change to the palette alone, then to the alpha alone.
            for (int round = 0; round < 3; ++round) {
                if (round == 1) pal[1].green++;
                if (round == 2) trans[1]++;
                check(in, ref_expand_palette(in, pal, &trans),
                      [&](lumo_row_info *ri, uint8_t *row) {
                          lumo_do_expand_palette(ri, row, pal.data(), int(pal.size()), trans.data(),
                                                 3, c);
                      });
            }
            check(in, ref_expand_palette(in, pal, nullptr), [&](lumo_row_info *ri, uint8_t *row) {
                lumo_do_expand_palette(ri, row, pal.data(), int(pal.size()), nullptr, 0, c);
            });
        });
}

// The one-pass palette-and-filler step against the two steps it replaces,
// with a short palette (indices beyond it) and a full one.
TEST(RowOpsVsReference, ExpandPaletteWithFiller) {
    std::vector<lumo_color> short_pal, full_pal;
    for (int i = 0; i < 11; ++i)
        short_pal.push_back({uint8_t(i * 20), uint8_t(255 - i), uint8_t(i * 7)});
    for (int i = 0; i < 256; ++i)
        full_pal.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
    lumo::detail::lumo_palette_cache cache{};
    for (lumo::detail::lumo_palette_cache *c :
         {(lumo::detail::lumo_palette_cache *)nullptr, &cache})
        for (const auto *pal : {&short_pal, &full_pal})
            for_rows([&](const Img &in) {
                for (bool after : {false, true}) {
                    const Img want =
                        in.ct == 3 ? ref_filler(ref_expand_palette(in, *pal, nullptr), 0x1AB, after)
                                   : in;
                    check(in, want, [&](lumo_row_info *ri, uint8_t *row) {
                        lumo_do_expand_palette_filler(ri, row, pal->data(), int(pal->size()), 0x1AB,
                                                      after ? LUMO_FLAG_FILLER_AFTER : 0, c);
                    });
                }
            });
}

TEST(RowOpsVsReference, ExpandGrayAndKeyColour) {
    const lumo_color_16 keys[] = {{0, 1, 2, 3, 1}, {0, 200, 100, 50, 3}, {0, 300, 300, 300, 300}};
    for_rows([&](const Img &in) {
        check(in, ref_expand(in, nullptr),
              [](lumo_row_info *ri, uint8_t *row) { lumo_do_expand(ri, row, nullptr); });
        for (const lumo_color_16 &k : keys)
            check(in, ref_expand(in, &k),
                  [&](lumo_row_info *ri, uint8_t *row) { lumo_do_expand(ri, row, &k); });
    });
    // Random samples rarely equal a key: make every third pixel equal it.
    std::mt19937 rng(7);
    for (unsigned depth : {8u, 16u}) {
        Img in = random_img(rng, 2, depth, 9);
        const lumo_color_16 k{0, uint16_t(in.s[0]), uint16_t(in.s[1]), uint16_t(in.s[2]), 0};
        for (size_t p = 0; p < in.s.size(); p += 9)
            std::copy(in.s.begin(), in.s.begin() + 3, in.s.begin() + p);
        const Img want = ref_expand(in, &k);
        ASSERT_EQ(want.s[3], 0u);
        check(in, want, [&](lumo_row_info *ri, uint8_t *row) { lumo_do_expand(ri, row, &k); });
    }
}

TEST(RowOpsVsReference, UnpackAndStrip16) {
    for_rows([&](const Img &in) {
        check(in, in.depth < 8 ? relabel(in, in.ct, 8) : in,
              [](lumo_row_info *ri, uint8_t *row) { lumo_do_unpack(ri, row); });
        Img stripped = in;
        if (in.depth == 16) {
            stripped.depth = 8;
            for (unsigned &v : stripped.s) v >>= 8;  // truncation, no rounding
        }
        check(in, stripped, [](lumo_row_info *ri, uint8_t *row) { lumo_do_strip_16(ri, row); });
    });
}

TEST(RowOpsVsReference, Unshift) {
    const lumo_color_8 sigs[] = {
        {5, 6, 5, 3, 7}, {16, 16, 16, 16, 16}, {1, 2, 3, 1, 4}, {3, 11, 8, 2, 0}};
    for_rows([&](const Img &in) {
        for (const lumo_color_8 &sig : sigs)
            check(in, ref_unshift(in, sig),
                  [&](lumo_row_info *ri, uint8_t *row) { lumo_do_unshift(ri, row, &sig); });
    });
}

TEST(RowOpsVsReference, GrayToRgbFillerAlpha) {
    for_rows([&](const Img &in) {
        // At every tier of kernels.
        lumo_test::Reader r;
        const lumo_structp ctx = r.ctx;
        lumo_test::for_each_tier(ctx, [&](unsigned) {
            check(in, ref_gray_to_rgb(in),
                  [&](lumo_row_info *ri, uint8_t *row) { lumo_do_gray_to_rgb(ctx, ri, row); });
            for (bool after : {false, true})
                check(in, ref_filler(in, 0x1AB, after), [&](lumo_row_info *ri, uint8_t *row) {
                    lumo_do_read_filler(ctx, ri, row, 0xAB, after ? LUMO_FLAG_FILLER_AFTER : 0);
                });
        });
        check(in, ref_alpha(in, true),
              [](lumo_row_info *ri, uint8_t *row) { lumo_do_read_swap_alpha(ri, row); });
        check(in, ref_alpha(in, false),
              [](lumo_row_info *ri, uint8_t *row) { lumo_do_read_invert_alpha(ri, row); });
    });
}

TEST(RowOpsVsReference, SharedOperations) {
    for_rows([&](const Img &in) {
        // Red and blue exchanged, alpha stays last.
        Img bgr = in;
        if (in.ct == 2 || in.ct == 6)
            for (size_t p = 0; p < in.s.size(); p += in.ch) std::swap(bgr.s[p], bgr.s[p + 2]);
        check(in, bgr, [](lumo_row_info *ri, uint8_t *row) { lumo_do_bgr(ri, row); });

        for (bool after : {false, true}) {
            Img stripped = in;
            if (in.ch == 2 || in.ch == 4) {
                stripped = relabel(in, in.ct & ~4u, in.depth);
                stripped.ch = in.ch - 1;
                stripped.s.clear();
                for (size_t p = 0; p < in.s.size(); p += in.ch)
                    stripped.s.insert(stripped.s.end(), in.s.begin() + p + (after ? 0 : 1),
                                      in.s.begin() + p + in.ch - (after ? 1 : 0));
            }
            check(in, stripped, [&](lumo_row_info *ri, uint8_t *row) {
                lumo_do_strip_filler(ri, row, after ? LUMO_FLAG_FILLER_AFTER : 0);
            });
        }

        // Byte-level rules: whole bytes, padding bits included.
        const Bytes src = encode(in);
        Bytes mono = src, swapped = src, packed = src;
        if (in.ct == 0 && in.depth == 1)
            for (auto &b : mono) b = uint8_t(~b);
        if (in.depth == 16)
            for (size_t i = 0; i + 1 < swapped.size(); i += 2)
                std::swap(swapped[i], swapped[i + 1]);
        if (in.depth < 8)
            for (auto &b : packed) {
                unsigned r = 0;
                for (unsigned f = 0; f < 8 / in.depth; ++f)
                    r = (r << in.depth) | ((b >> (f * in.depth)) & ((1u << in.depth) - 1));
                b = uint8_t(r);
            }
        auto bytes_after = [&](void (*op)(lumo_row_info *, lumo_bytep)) {
            Bytes buf = src;
            lumo_row_info ri = info_of(in);
            op(&ri, buf.data());
            EXPECT_EQ(ri.rowbytes, info_of(in).rowbytes);
            return buf;
        };
        EXPECT_EQ(bytes_after(lumo_do_invert_mono), mono);
        EXPECT_EQ(bytes_after(lumo_do_swap_bytes), swapped);
        EXPECT_EQ(bytes_after(lumo_do_packswap), packed);
    });
}

// ---- byte cases ---------------------------------------------------------

lumo_row_info row_info(uint32_t width, unsigned ct, unsigned depth) {
    return info_of(Img{ct, depth, channels_of(ct), width, {}});
}

// Mapping the samples of a packed row, a field or a byte at a time either
// side of the 256-byte threshold, against one sample at a time; the bits
// after the last sample stay as they were.
template <unsigned Bits>
void check_packed_map() {
    constexpr unsigned per_byte = 8 / Bits;
    std::mt19937 rng(Bits);
    lumo_byte fields[16];
    for (unsigned x = 0; x < 16; ++x) fields[x] = lumo_byte((x * 7 + 3) & ((1u << Bits) - 1));
    for (uint32_t whole : {0u, 1u, 255u, 256u, 300u})
        for (unsigned rest = 0; rest < per_byte; ++rest) {
            const uint32_t count = whole * per_byte + rest;
            Bytes row(whole + 1);
            for (auto &b : row) b = lumo_byte(rng());
            Bytes want = row;
            for (uint32_t i = 0; i < count; ++i) {
                const unsigned shift = 8 - Bits - (i % per_byte) * Bits;
                const unsigned v = fields[(want[i / per_byte] >> shift) & ((1u << Bits) - 1)];
                want[i / per_byte] =
                    lumo_byte((want[i / per_byte] & ~(((1u << Bits) - 1) << shift)) | (v << shift));
            }
            lumo_map_packed_samples<Bits>(row.data(), count, fields);
            EXPECT_EQ(row, want) << Bits << " bits, " << count << " samples";
        }
}

TEST(RowOpsCases, PackedSampleMap) {
    check_packed_map<1>();
    check_packed_map<2>();
    check_packed_map<4>();
}

TEST(RowOpsCases, PaletteExpansion) {
    // 2-bit indices 0 1 2 3 0 with three trans entries: index 3 is opaque.
    const lumo_color pal[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const uint8_t trans[3] = {0, 50, 100};
    Bytes row = {0x1B, 0x00};
    row.resize(20);
    lumo_row_info ri = row_info(5, 3, 2);
    lumo_do_expand_palette(&ri, row.data(), pal, 4, trans, 3);
    EXPECT_EQ(ri.rowbytes, 20u);
    EXPECT_EQ(ri.color_type, 6);
    EXPECT_EQ(row, (Bytes{1, 2, 3, 0, 4, 5, 6, 50, 7, 8, 9, 100, 10, 11, 12, 255, 1, 2, 3, 0}));

    // An index beyond a two-entry palette reads nothing past it.
    Bytes r8 = {1, 7, 0};
    r8.resize(9);
    ri = row_info(3, 3, 8);
    lumo_do_expand_palette(&ri, r8.data(), pal, 2, nullptr, 0);
    EXPECT_EQ(ri.color_type, 2);
    EXPECT_EQ(r8, (Bytes{4, 5, 6, 0, 0, 0, 1, 2, 3}));
}

TEST(RowOpsCases, GrayExpansion) {
    // 1-bit with tRNS gray 1: ones become (255, 0), zeros (0, 255).
    const lumo_color_16 one{0, 0, 0, 0, 1};
    Bytes row = {0xA0};
    row.resize(8);
    lumo_row_info ri = row_info(4, 0, 1);
    lumo_do_expand(&ri, row.data(), &one);
    EXPECT_EQ(row, (Bytes{255, 0, 0, 255, 255, 0, 0, 255}));
    EXPECT_EQ(ri.color_type, 4);
    EXPECT_EQ(ri.pixel_depth, 16);

    // 4-bit without tRNS: multiples of 17, still gray.
    row = {0x0F, 0x7A};
    row.resize(4);
    ri = row_info(4, 0, 4);
    lumo_do_expand(&ri, row.data(), nullptr);
    EXPECT_EQ(row, (Bytes{0, 255, 119, 170}));
    EXPECT_EQ(ri.color_type, 0);
}

TEST(RowOpsCases, UnpackUnshiftStrip) {
    Bytes row = {0x12, 0x34, 0x5F};  // 4-bit, width 5: the last low nibble is padding
    row.resize(5);
    lumo_row_info ri = row_info(5, 0, 4);
    lumo_do_unpack(&ri, row.data());
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4, 5}));

    // RGB with significant bits 5, 6, 5: red and blue down by 3, green by 2.
    row = {0xF8, 0xFC, 0xF8};
    ri = row_info(1, 2, 8);
    const lumo_color_8 sig565{5, 6, 5, 0, 0};
    lumo_do_unshift(&ri, row.data(), &sig565);
    EXPECT_EQ(row, (Bytes{0x1F, 0x3F, 0x1F}));

    // The same record on a row already turned to gray (its gray field is 0,
    // as sBIT of a colour image leaves it) and on 8-bit gray-alpha with no
    // alpha bits given: those samples keep their values instead of being
    // shifted out to 0.
    row = {0xC8, 0x64};
    ri = row_info(2, 0, 8);
    lumo_do_unshift(&ri, row.data(), &sig565);
    EXPECT_EQ(row, (Bytes{0xC8, 0x64}));
    row = {0xC8, 0x80};
    ri = row_info(1, 4, 8);
    const lumo_color_8 gray_only{0, 0, 0, 4, 0};
    lumo_do_unshift(&ri, row.data(), &gray_only);
    EXPECT_EQ(row, (Bytes{0x0C, 0x80}));

    row = {0x12, 0xFF};
    ri = row_info(1, 0, 16);
    lumo_do_strip_16(&ri, row.data());
    EXPECT_EQ(row[0], 0x12);
    EXPECT_EQ(ri.rowbytes, 1u);
}

TEST(RowOpsCases, Filler16AndSharedBytes) {
    Bytes row = {1, 2, 3, 4, 5, 6};
    row.resize(8);
    lumo_row_info ri = row_info(1, 2, 16);
    lumo_test::Reader r;
    lumo_do_read_filler(r.ctx, &ri, row.data(), 0xAB, LUMO_FLAG_FILLER_AFTER);
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4, 5, 6, 0xAB, 0x00}));
    EXPECT_EQ(ri.rowbytes, 8u);
    EXPECT_EQ(ri.color_type, 2);

    Bytes px = {0xB1, 0xB2, 0x61, 0x62, 0x81, 0x82, 0xA1, 0xA2};  // R G B A at 16 bits
    ri = row_info(1, 6, 16);
    lumo_do_bgr(&ri, px.data());
    EXPECT_EQ(px, (Bytes{0x81, 0x82, 0x61, 0x62, 0xB1, 0xB2, 0xA1, 0xA2}));

    Bytes xg = {9, 1, 9, 2};
    ri = row_info(2, 4, 8);
    lumo_do_strip_filler(&ri, xg.data(), 0);
    EXPECT_EQ(Bytes(xg.begin(), xg.begin() + 2), (Bytes{1, 2}));
    EXPECT_EQ(ri.color_type, 0);
    EXPECT_EQ(ri.channels, 1);

    EXPECT_EQ(lumo_packswap_table_1[0x01], 0x80);
    EXPECT_EQ(lumo_packswap_table_1[0x10], 0x08);
    EXPECT_EQ(lumo_packswap_table_2[0x1B], 0xE4);
    EXPECT_EQ(lumo_packswap_table_4[0xAB], 0xBA);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(lumo_packswap_table_1[lumo_packswap_table_1[v]], v);
        EXPECT_EQ(lumo_packswap_table_2[lumo_packswap_table_2[v]], v);
        EXPECT_EQ(lumo_packswap_table_4[lumo_packswap_table_4[v]], v);
    }
}

}  // namespace
