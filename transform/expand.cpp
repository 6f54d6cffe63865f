// expand.cpp -- read-side widening: palette to colour, gray to 8 bits, tRNS to alpha, gray to RGB,
// filler
//
// Every operation here makes the row longer, so each walks from the last
// pixel to the first: pixel i's output starts at or after its input, and
// the inputs of the pixels before it lie below both.  Each pixel is read in
// full before any of its output is written, which keeps the overlap of a
// pixel with its own output harmless.
//
// The two widenings of 8-bit rows that have an SSSE3 form (gray to RGB, the
// RGB filler) go through a table by tier (core/cpu.h): their plain loops,
// then the SSSE3 section, the AVX2 filler, then the table, before the row operations.
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/cpu.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

#if LUMO_X86_KERNELS
#include <immintrin.h>
#endif

namespace lumo::detail {
namespace {

using PaletteTable = lumo_byte[256][4];

// Index to output pixel, for every index the row's depth can hold.  Indices
// at or beyond the palette get black, so a corrupt row reads nothing past
// the palette and the loop needs no range test.
void build_palette_table(PaletteTable table, unsigned entries, const lumo_color *palette,
                         unsigned num_palette, const lumo_byte *trans, unsigned num_trans) {
    for (unsigned i = 0; i < entries; ++i) {
        if (i < num_palette) {
            table[i][0] = palette[i].red;
            table[i][1] = palette[i].green;
            table[i][2] = palette[i].blue;
        } else {
            table[i][0] = table[i][1] = table[i][2] = 0;
        }
        table[i][3] = (trans && i < num_trans) ? trans[i] : 255;
    }
}

// A caller's palette or trans count, as entries of a 256-entry table.
unsigned entry_count(int n) { return n < 0 ? 0u : n > 256 ? 256u : unsigned(n); }

template <unsigned Bits, unsigned Out>
void expand_indices(lumo_bytep row, lumo_uint_32 width, const PaletteTable table) {
    lumo_uint_32 i = width;
    if constexpr (Bits == 8 && Out == 4) {
        // Four pixels a step: their indices are read before any of their 16
        // output bytes is written, and those bytes start at 4i, beyond every
        // index not yet read.  Each entry moves as one 4-byte word.
        for (; i >= 4; i -= 4) {
            lumo_bytep at = row + i - 4;
            const unsigned i0 = at[0], i1 = at[1], i2 = at[2], i3 = at[3];
            uint32_t px[4];
            std::memcpy(&px[0], table[i0], 4);
            std::memcpy(&px[1], table[i1], 4);
            std::memcpy(&px[2], table[i2], 4);
            std::memcpy(&px[3], table[i3], 4);
            std::memcpy(row + uint64_t(i - 4) * 4, px, 16);
        }
    }
    while (i-- > 0) {
        const unsigned index = Bits == 8 ? row[i] : lumo_packed_sample<Bits>(row, i);
        lumo_copy_bytes<Out>(row + uint64_t(i) * Out, table[index]);
    }
}

template <unsigned Out>
void expand_indices(unsigned depth, lumo_bytep row, lumo_uint_32 width, const PaletteTable table) {
    switch (depth) {
        case 1:
            expand_indices<1, Out>(row, width, table);
            break;
        case 2:
            expand_indices<2, Out>(row, width, table);
            break;
        case 4:
            expand_indices<4, Out>(row, width, table);
            break;
        default:
            expand_indices<8, Out>(row, width, table);
            break;
    }
}

// Appends an alpha sample to every pixel of Channels samples of Sample
// bytes: 0 (all bytes) where every sample equals its key, else all ones.
template <unsigned Channels, unsigned Sample>
void add_key_alpha(lumo_bytep row, lumo_uint_32 width, const unsigned *key) {
    constexpr unsigned in = Channels * Sample;
    constexpr unsigned out = in + Sample;
    for (lumo_uint_32 i = width; i-- > 0;) {
        const lumo_byte *src = row + uint64_t(i) * in;
        lumo_byte px[out];
        lumo_copy_bytes<in>(px, src);
        bool keyed = true;
        for (unsigned c = 0; c < Channels; ++c) {
            const unsigned v = Sample == 1 ? px[c] : (unsigned(px[2 * c]) << 8) | px[2 * c + 1];
            keyed &= v == key[c];
        }
        const lumo_byte a = keyed ? 0 : 255;
        for (unsigned b = in; b < out; ++b) px[b] = a;
        lumo_copy_bytes<out>(row + uint64_t(i) * out, px);
    }
}

// Gray (and alpha) to red, green, blue (and alpha), for the pixels from
// `first` on (the ones before stay as they are).
template <unsigned Sample, bool Alpha>
void replicate_gray(lumo_bytep row, lumo_uint_32 width, lumo_uint_32 first = 0) {
    constexpr unsigned in = Sample * (Alpha ? 2 : 1);
    constexpr unsigned out = Sample * (Alpha ? 4 : 3);
    for (lumo_uint_32 i = width; i-- > first;) {
        lumo_byte px[in];
        lumo_copy_bytes<in>(px, row + uint64_t(i) * in);
        lumo_bytep dst = row + uint64_t(i) * out;
        for (unsigned c = 0; c < 3; ++c) lumo_copy_bytes<Sample>(dst + c * Sample, px);
        if (Alpha) lumo_copy_bytes<Sample>(dst + 3 * Sample, px + Sample);
    }
}

template <unsigned Channels, unsigned Sample, bool After>
void add_filler(lumo_bytep row, lumo_uint_32 width, const lumo_byte *filler) {
    constexpr unsigned in = Channels * Sample;
    constexpr unsigned out = in + Sample;
    for (lumo_uint_32 i = width; i-- > 0;) {
        lumo_byte px[out];
        lumo_copy_bytes<in>(px + (After ? 0 : Sample), row + uint64_t(i) * in);
        lumo_copy_bytes<Sample>(px + (After ? in : 0), filler);
        lumo_copy_bytes<out>(row + uint64_t(i) * out, px);
    }
}

// 8-bit RGB, the usual way to RGBA: each pixel moves as one 4-byte word
// whose spare byte is replaced by the filler.  After the filler, the word
// starts at the pixel (its fourth byte is the next pixel's red, not yet
// overwritten: outputs written so far start at 4i + 4 > 3i + 3); before it,
// the word starts one byte early, on the previous pixel's blue.  The last
// pixel (after) and the first (before) would reach outside the row's input
// and are moved byte by byte.
template <bool After>
void add_rgb8_filler(lumo_bytep row, lumo_uint_32 width, lumo_byte filler) {
    if (width == 0) return;
    constexpr bool little = std::endian::native == std::endian::little;
    // The word's byte that receives the filler, as a mask and a value.
    constexpr unsigned spare_shift = (After == little) ? 24 : 0;
    const uint32_t keep = ~(uint32_t(0xff) << spare_shift);
    const uint32_t fill = uint32_t(filler) << spare_shift;
    lumo_uint_32 i = width;
    if (After) {
        --i;
        lumo_byte px[4] = {row[3 * uint64_t(i)], row[3 * uint64_t(i) + 1], row[3 * uint64_t(i) + 2],
                           filler};
        std::memcpy(row + 4 * uint64_t(i), px, 4);
    }
    for (const lumo_uint_32 stop = After ? 0 : 1; i-- > stop;) {
        uint32_t w;
        std::memcpy(&w, row + 3 * uint64_t(i) - (After ? 0 : 1), 4);
        w = (w & keep) | fill;
        std::memcpy(row + 4 * uint64_t(i), &w, 4);
    }
    if (!After) {
        lumo_byte px[4] = {filler, row[0], row[1], row[2]};
        std::memcpy(row, px, 4);
    }
}

// ---- plain kernels of the table below ---------------------------------------------

void gray8_to_rgb_plain(lumo_bytep row, lumo_uint_32 width, bool alpha) {
    if (alpha)
        replicate_gray<1, true>(row, width);
    else
        replicate_gray<1, false>(row, width);
}

void rgb8_filler_plain(lumo_bytep row, lumo_uint_32 width, lumo_byte filler, bool after) {
    if (after)
        add_rgb8_filler<true>(row, width, filler);
    else
        add_rgb8_filler<false>(row, width, filler);
}

// ---- SSSE3 ---------------------------------------------------------------------------

#if LUMO_X86_KERNELS
// 8-bit gray (and alpha) to RGB (and alpha) with SSSE3's byte shuffle:
// groups of 16 gray or 8 gray-alpha pixels (16 input bytes) from the last
// to the first, after the pixels past the last whole group one at a time.
// A group's output starts at three (or two) times its input's start, so it
// never reaches the input of a group below it, and each group is loaded
// before any of its output is stored.
// Each group's 16 input bytes become Stores vectors of 16 output bytes.
template <unsigned Stores>
LUMO_TARGET_SSSE3 void spread_groups(lumo_bytep row, lumo_uint_32 groups,
                                     const __m128i (&shuffles)[Stores]) {
    for (lumo_uint_32 k = groups; k-- > 0;) {
        const __m128i in =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + uint64_t(k) * 16));
        lumo_bytep out = row + uint64_t(k) * 16 * Stores;
        for (unsigned j = Stores; j-- > 0;)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * j),
                             _mm_shuffle_epi8(in, shuffles[j]));
    }
}

LUMO_TARGET_SSSE3 void gray8_to_rgb_ssse3(lumo_bytep row, lumo_uint_32 width, bool alpha) {
    const unsigned group = alpha ? 8 : 16;
    const lumo_uint_32 groups = width / group;
    if (alpha) {
        replicate_gray<1, true>(row, width, groups * group);
        const __m128i shuffles[2] = {
            _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7),
            _mm_setr_epi8(8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15)};
        spread_groups<2>(row, groups, shuffles);
    } else {
        replicate_gray<1, false>(row, width, groups * group);
        const __m128i shuffles[3] = {
            _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
            _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
            _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
        spread_groups<3>(row, groups, shuffles);
    }
}

// The shuffle that spreads four RGB pixels to four words, and the filler
// bytes it leaves clear.
inline __m128i filler_spread(bool after) {
    return after ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                 : _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
}

inline __m128i filler_bytes(lumo_byte filler, bool after) {
    return after ? _mm_set1_epi32(int(uint32_t(filler) << 24)) : _mm_set1_epi32(filler);
}

// The pixels from `done` to the end one at a time, last first: the vector
// loops do these before their groups, as their outputs lie beyond every
// group's input and output.
void rgb8_filler_tail(lumo_bytep row, lumo_uint_32 width, lumo_uint_32 done, lumo_byte filler,
                      bool after) {
    for (lumo_uint_32 i = width; i-- > done;) {
        const lumo_byte r = row[3 * uint64_t(i)], g = row[3 * uint64_t(i) + 1],
                        b = row[3 * uint64_t(i) + 2];
        lumo_bytep out = row + 4 * uint64_t(i);
        if (after) {
            out[0] = r, out[1] = g, out[2] = b, out[3] = filler;
        } else {
            out[0] = filler, out[1] = r, out[2] = g, out[3] = b;
        }
    }
}

// Four pixels a step with SSSE3's byte shuffle, from the last group to the
// first.  A step reads 16 bytes from 3j (the last four are the next group's
// input, or spare bytes of the row buffer past the input, unused either way)
// and writes 16 at 4j: every output written before starts at 4j + 16 or
// later, so what the step reads is still the input.  The pixels after the
// last whole group go one at a time; rows of fewer than four pixels take the
// word loop.
LUMO_TARGET_SSSE3 void rgb8_filler_ssse3(lumo_bytep row, lumo_uint_32 width, lumo_byte filler,
                                         bool after) {
    if (width < 4) return rgb8_filler_plain(row, width, filler, after);
    const __m128i spread = filler_spread(after);
    const __m128i fill = filler_bytes(filler, after);
    const lumo_uint_32 groups = width / 4;
    rgb8_filler_tail(row, width, groups * 4, filler, after);
    for (lumo_uint_32 k = groups; k-- > 0;) {
        const uint64_t j = uint64_t(k) * 4;
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 3 * j));
        const __m128i out = _mm_or_si128(_mm_shuffle_epi8(in, spread), fill);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4 * j), out);
    }
}

// ---- AVX2 -------------------------------------------------------------------------

// Eight pixels a step, as two groups of four in the two halves of a
// register: the step reads 28 bytes from 3j and writes 32 at 4j, both
// loads before the store, and every output written before starts at
// 4j + 32 or later, so what it reads is still the input (and within the
// row buffer, which holds the widened row).
LUMO_TARGET_AVX2 void rgb8_filler_avx2(lumo_bytep row, lumo_uint_32 width, lumo_byte filler,
                                       bool after) {
    if (width < 8) return rgb8_filler_ssse3(row, width, filler, after);
    const __m256i spread = _mm256_broadcastsi128_si256(filler_spread(after));
    const __m256i fill = _mm256_broadcastsi128_si256(filler_bytes(filler, after));
    const lumo_uint_32 groups = width / 8;
    rgb8_filler_tail(row, width, groups * 8, filler, after);
    for (lumo_uint_32 k = groups; k-- > 0;) {
        const uint64_t j = uint64_t(k) * 8;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 3 * j));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 3 * j + 12));
        const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(in, spread), fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 4 * j), out);
    }
}

#endif

// ---- the table -------------------------------------------------------------------

// The widenings with a vector form, by tier (core/cpu.h).
struct ExpandKernels {
    void (*gray8_to_rgb)(lumo_bytep row, lumo_uint_32 width, bool alpha);
    void (*rgb8_filler)(lumo_bytep row, lumo_uint_32 width, lumo_byte filler, bool after);
};

#if LUMO_X86_KERNELS
constexpr ExpandKernels ssse3_kernels = {gray8_to_rgb_ssse3, rgb8_filler_ssse3};
constexpr ExpandKernels avx2_kernels = {gray8_to_rgb_ssse3, rgb8_filler_avx2};
#else
constexpr ExpandKernels ssse3_kernels = {gray8_to_rgb_plain, rgb8_filler_plain};
constexpr ExpandKernels avx2_kernels = ssse3_kernels;
#endif
constexpr ExpandKernels expand_table[lumo_tier_count] = {
    {gray8_to_rgb_plain, rgb8_filler_plain}, ssse3_kernels, ssse3_kernels, avx2_kernels,
    avx2_kernels};

template <unsigned Channels, unsigned Sample>
void add_filler(const ExpandKernels &k, bool after, lumo_bytep row, lumo_uint_32 width,
                const lumo_byte *filler) {
    if constexpr (Channels == 3 && Sample == 1) {
        k.rgb8_filler(row, width, filler[0], after);
        return;
    }
    if (after)
        add_filler<Channels, Sample, true>(row, width, filler);
    else
        add_filler<Channels, Sample, false>(row, width, filler);
}

// The table for these inputs: the cache's when it was built from exactly
// them, else a fresh one, built into the cache when there is one.
lumo_byte (*index_table(PaletteTable local, lumo_palette_cache *cache, unsigned depth,
                        const lumo_color *palette, int num_palette, const lumo_byte *trans,
                        int num_trans, lumo_palette_output kind, lumo_byte filler))[4] {
    const unsigned np = palette ? entry_count(num_palette) : 0;
    const unsigned nt = trans ? entry_count(num_trans) : 0;
    if (cache != nullptr && cache->kind == kind && cache->filler == filler &&
        cache->num_palette == int(np) && cache->num_trans == int(nt) &&
        (np == 0 || std::memcmp(cache->palette, palette, np * sizeof(lumo_color)) == 0) &&
        (nt == 0 || std::memcmp(cache->trans, trans, nt) == 0))
        return cache->table;
    // A cached table is built for all 256 indices, so it serves rows of any
    // depth; a passing one only for the indices this row's depth can hold.
    const unsigned entries = cache != nullptr ? 256u : 1u << depth;
    lumo_byte(*table)[4] = cache != nullptr ? cache->table : local;
    build_palette_table(table, entries, palette, np, trans, nt);
    if (kind == lumo_palette_filler_after || kind == lumo_palette_filler_before) {
        for (unsigned i = 0; i < entries; ++i) {
            if (kind == lumo_palette_filler_after) {
                table[i][3] = filler;
            } else {
                table[i][3] = table[i][2];
                table[i][2] = table[i][1];
                table[i][1] = table[i][0];
                table[i][0] = filler;
            }
        }
    }
    if (cache != nullptr) {
        if (np != 0) std::memcpy(cache->palette, palette, np * sizeof(lumo_color));
        if (nt != 0) std::memcpy(cache->trans, trans, nt);
        cache->num_palette = int(np);
        cache->num_trans = int(nt);
        cache->kind = kind;
        cache->filler = filler;
    }
    return table;
}

}  // namespace

void lumo_do_expand_palette(lumo_row_info *row_info, lumo_bytep row, const lumo_color *palette,
                            int num_palette, const lumo_byte *trans, int num_trans,
                            lumo_palette_cache *cache) {
    if (row_info->color_type != 3) return;
    const unsigned depth = row_info->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;

    PaletteTable local;
    // Alpha comes with the trans array, whatever its count: entries beyond
    // the count are opaque.
    const auto table = index_table(local, cache, depth, palette, num_palette, trans, num_trans,
                                   trans ? lumo_palette_rgba : lumo_palette_rgb, 0);
    if (trans) {
        expand_indices<4>(depth, row, row_info->width, table);
        lumo_set_row_layout(row_info, 6, 8, 4);
    } else {
        expand_indices<3>(depth, row, row_info->width, table);
        lumo_set_row_layout(row_info, 2, 8, 3);
    }
}

void lumo_do_expand_palette_filler(lumo_row_info *row_info, lumo_bytep row,
                                   const lumo_color *palette, int num_palette, lumo_uint_32 filler,
                                   lumo_uint_32 flags, lumo_palette_cache *cache) {
    if (row_info->color_type != 3) return;
    const unsigned depth = row_info->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;
    // The filler's low byte, as the 8-bit filler step would add it.
    const bool after = (flags & LUMO_FLAG_FILLER_AFTER) != 0;
    PaletteTable local;
    const auto table = index_table(local, cache, depth, palette, num_palette, nullptr, 0,
                                   after ? lumo_palette_filler_after : lumo_palette_filler_before,
                                   static_cast<lumo_byte>(filler));
    expand_indices<4>(depth, row, row_info->width, table);
    // Four channels: exactly what expansion to RGB and then the filler step
    // describe, colour type 2 unless the filler is an opaque alpha.
    lumo_set_row_layout(row_info, (flags & LUMO_FLAG_FILLER_ALPHA) ? 6 : 2, 8, 4);
}

void lumo_do_expand(lumo_row_info *row_info, lumo_bytep row, const lumo_color_16 *trans_value) {
    const lumo_uint_32 w = row_info->width;
    if (row_info->color_type == 0) {
        unsigned key = trans_value ? trans_value->gray : 0;
        if (row_info->bit_depth < 8) {
            // Replication: the sample's bits repeated fill the byte exactly.
            switch (row_info->bit_depth) {
                case 1:
                    lumo_unpack_samples<1, 255>(row, w);
                    key = (key * 255) & 0xffff;
                    break;
                case 2:
                    lumo_unpack_samples<2, 85>(row, w);
                    key = (key * 85) & 0xffff;
                    break;
                case 4:
                    lumo_unpack_samples<4, 17>(row, w);
                    key = (key * 17) & 0xffff;
                    break;
                default:
                    return;
            }
            lumo_set_row_layout(row_info, 0, 8, 1);
        }
        if (!trans_value) return;
        // A key above 255 cannot match an 8-bit sample, so nothing is keyed out.
        if (row_info->bit_depth == 8)
            add_key_alpha<1, 1>(row, w, &key);
        else if (row_info->bit_depth == 16)
            add_key_alpha<1, 2>(row, w, &key);
        else
            return;
        lumo_set_row_layout(row_info, 4, row_info->bit_depth, 2);
    } else if (row_info->color_type == 2 && trans_value) {
        const unsigned key[3] = {trans_value->red, trans_value->green, trans_value->blue};
        if (row_info->bit_depth == 8)
            add_key_alpha<3, 1>(row, w, key);
        else if (row_info->bit_depth == 16)
            add_key_alpha<3, 2>(row, w, key);
        else
            return;
        lumo_set_row_layout(row_info, 6, row_info->bit_depth, 4);
    }
}

void lumo_do_gray_to_rgb(const lumo_struct *ctx, lumo_row_info *row_info, lumo_bytep row) {
    const unsigned ct = row_info->color_type;
    if (ct != 0 && ct != 4) return;
    const bool alpha = ct == 4;
    const lumo_uint_32 w = row_info->width;
    if (row_info->bit_depth == 8) {
        expand_table[ctx->state->kernel_tier].gray8_to_rgb(row, w, alpha);
    } else if (row_info->bit_depth == 16) {
        if (alpha)
            replicate_gray<2, true>(row, w);
        else
            replicate_gray<2, false>(row, w);
    } else {
        return;
    }
    lumo_set_row_layout(row_info, ct | lumo_color_bit, row_info->bit_depth, alpha ? 4 : 3);
}

void lumo_do_read_filler(const lumo_struct *ctx, lumo_row_info *row_info, lumo_bytep row,
                         lumo_uint_32 filler, lumo_uint_32 flags) {
    const ExpandKernels &k = expand_table[ctx->state->kernel_tier];
    const unsigned ct = row_info->color_type;
    if (ct != 0 && ct != 2) return;
    const bool after = (flags & LUMO_FLAG_FILLER_AFTER) != 0;
    // A 16-bit filler sample is the value's low byte, then its high byte.
    const lumo_byte bytes[2] = {static_cast<lumo_byte>(filler),
                                static_cast<lumo_byte>(filler >> 8)};
    const lumo_uint_32 w = row_info->width;
    const bool rgb = ct == 2;
    if (row_info->bit_depth == 8) {
        if (rgb)
            add_filler<3, 1>(k, after, row, w, bytes);
        else
            add_filler<1, 1>(k, after, row, w, bytes);
    } else if (row_info->bit_depth == 16) {
        if (rgb)
            add_filler<3, 2>(k, after, row, w, bytes);
        else
            add_filler<1, 2>(k, after, row, w, bytes);
    } else {
        return;
    }
    const unsigned type = (flags & LUMO_FLAG_FILLER_ALPHA) ? ct | lumo_alpha_bit : ct;
    lumo_set_row_layout(row_info, type, row_info->bit_depth, rgb ? 4 : 2);
}

}  // namespace lumo::detail
