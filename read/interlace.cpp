// interlace.cpp -- widening Adam7 pass rows to full width and merging them into the caller's rows
//
// A pass row holds every s-th pixel of an image row (s the pass's column
// step).  Widening repeats each pixel s times in place, working from the
// right so no source pixel is overwritten before it is read: destination
// pixel i * s + k is never left of source pixel i.  Merging then copies the
// columns selected by an 8-bit mask, bit 0x80 >> (x % 8) for column x; since
// pass pixel i now sits at every column of its block, the same widened row
// serves both the sparse row mask and the filled-in display mask.
//
// Merging works on whole pixel groups: 8 pixels of d bits are d bytes, so
// the column mask becomes d byte masks once per call, and each destination
// byte is a select between its old value and the source.  That serves every
// pixel depth alike, packed or not.
#include <cstdint>
#include <cstring>

#include "core/adam7.h"
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"
#include "transform/row_layout.h"

namespace lumo::detail {

namespace {

// Bit shift of pixel j (0 = leftmost) within its byte, for D-bit pixels.
template <unsigned D>
inline unsigned packed_shift(size_t j, bool swap) {
    return swap ? unsigned(j) * D : 8u - D - unsigned(j) * D;
}

template <unsigned D>
void widen_packed(lumo_bytep row, lumo_uint_32 w, unsigned s, bool swap) {
    constexpr unsigned per_byte = 8 / D;
    constexpr unsigned pixel_mask = (1u << D) - 1;
    for (size_t i = w; i-- > 0;) {
        const unsigned v = (row[i / per_byte] >> packed_shift<D>(i % per_byte, swap)) & pixel_mask;
        for (size_t p = (i + 1) * s; p-- > i * s;) {
            const unsigned shift = packed_shift<D>(p % per_byte, swap);
            lumo_byte &b = row[p / per_byte];
            b = lumo_byte((b & ~(pixel_mask << shift)) | (v << shift));
        }
    }
}

template <unsigned N>
void widen_bytes(lumo_bytep row, lumo_uint_32 w, unsigned s) {
    for (size_t i = w; i-- > 0;) {
        lumo_byte pixel[N];
        lumo_copy_bytes<N>(pixel, row + i * N);
        for (size_t p = i * s, end = p + s; p < end; ++p) lumo_copy_bytes<N>(row + p * N, pixel);
    }
}

// Pixels wider than 64 bits come only from a caller's transform.
void widen_wide(lumo_bytep row, lumo_uint_32 w, unsigned s, size_t bytes) {
    lumo_byte pixel[32];
    for (size_t i = w; i-- > 0;) {
        std::memcpy(pixel, row + i * bytes, bytes);
        for (size_t p = i * s, end = p + s; p < end; ++p)
            std::memcpy(row + p * bytes, pixel, bytes);
    }
}

// Byte masks for one group of 8 pixels of d bits under column mask `mask`.
void group_masks(lumo_bytep out, unsigned d, unsigned mask, bool swap) {
    std::memset(out, 0, d);
    const bool packed_swap = swap && d < 8 && 8 % d == 0;
    for (unsigned x = 0; x < 8; ++x) {
        if (!(mask & (0x80u >> x))) continue;
        if (packed_swap) {
            const unsigned per_byte = 8 / d;
            out[x / per_byte] |= lumo_byte(((1u << d) - 1) << ((x % per_byte) * d));
            continue;
        }
        for (unsigned bit = x * d; bit < (x + 1) * d; ++bit)
            out[bit / 8] |= lumo_byte(0x80u >> (bit % 8));
    }
}

inline void select_bytes(lumo_bytep dst, const lumo_byte *src, const lumo_byte *m, size_t n) {
    for (size_t k = 0; k < n; ++k) dst[k] = lumo_byte((dst[k] & ~m[k]) | (src[k] & m[k]));
}

// Pass pixel i to column start + i * step.
template <unsigned N>
void scatter(lumo_bytep row, const lumo_byte *src, lumo_uint_32 w, unsigned start, unsigned step) {
    lumo_bytep out = row + size_t(start) * N;
    for (lumo_uint_32 i = 0; i < w; ++i, src += N, out += size_t(step) * N)
        lumo_copy_bytes<N>(out, src);
}

// Every whole row that the merge or widening touches lies inside row_buf.
void check_fits(lumo_structp ctx, uint64_t pixels, unsigned d) {
    if ((pixels * d + 7) / 8 + 1 > ctx->state->read->row_buf_size)
        lumo_error(ctx, msg::interlaced_row_does_not_fit_the_row);
}

}  // namespace

bool lumo_scatter_pass_row(lumo_structp ctx, lumo_bytep row) {
    const lumo_row_info *ri = &ctx->row_info;
    if (ctx->pass > 6 || ctx->row_buf == nullptr) return false;
    const unsigned start = lumo_adam7[ctx->pass].x0;
    const unsigned step = lumo_adam7[ctx->pass].dx;
    const lumo_byte *src = ctx->row_buf + 1;
    const lumo_uint_32 w = ri->width;
    // The pass row's pixels land inside the image width.
    if (w != 0 && start + uint64_t(w - 1) * step >= ctx->width) return false;
    switch (ri->pixel_depth) {
        case 8:
            scatter<1>(row, src, w, start, step);
            return true;
        case 16:
            scatter<2>(row, src, w, start, step);
            return true;
        case 24:
            scatter<3>(row, src, w, start, step);
            return true;
        case 32:
            scatter<4>(row, src, w, start, step);
            return true;
        case 48:
            scatter<6>(row, src, w, start, step);
            return true;
        case 64:
            scatter<8>(row, src, w, start, step);
            return true;
        default:
            return false;
    }
}

void lumo_do_read_interlace(lumo_structp ctx) {
    // Pass 6 has step 1; there is nothing to widen after the last pass.
    if (ctx->pass > 5 || ctx->row_buf == nullptr) return;
    lumo_row_info *ri = &ctx->row_info;
    const unsigned s = lumo_adam7[ctx->pass].dx;
    const unsigned d = ri->pixel_depth;
    const lumo_uint_32 w = ri->width;
    const uint64_t wide = uint64_t(w) * s;
    check_fits(ctx, wide, d);

    lumo_bytep row = ctx->row_buf + 1;
    const bool swap = (ctx->transformations & LUMO_TR_PACKSWAP) != 0;
    switch (d) {
        case 1:
            widen_packed<1>(row, w, s, swap);
            break;
        case 2:
            widen_packed<2>(row, w, s, swap);
            break;
        case 4:
            widen_packed<4>(row, w, s, swap);
            break;
        case 8:
            widen_bytes<1>(row, w, s);
            break;
        case 16:
            widen_bytes<2>(row, w, s);
            break;
        case 24:
            widen_bytes<3>(row, w, s);
            break;
        case 32:
            widen_bytes<4>(row, w, s);
            break;
        case 48:
            widen_bytes<6>(row, w, s);
            break;
        case 64:
            widen_bytes<8>(row, w, s);
            break;
        default:
            if (d % 8 != 0) lumo_error(ctx, msg::cannot_de_interlace_rows_of_this_pixel);
            widen_wide(row, w, s, d / 8);
            break;
    }
    ri->width = static_cast<lumo_uint_32>(wide);
    ri->rowbytes = lumo_row_bytes(ri->width, d);
}

void lumo_combine_row(lumo_structp ctx, lumo_bytep row, int mask) {
    const unsigned d = ctx->row_info.pixel_depth;
    if (row == nullptr || ctx->row_buf == nullptr || d == 0) return;
    const lumo_uint_32 width = ctx->width;
    check_fits(ctx, width, d);
    const lumo_byte *src = ctx->row_buf + 1;

    if ((mask & 0xff) == 0xff) {
        std::memcpy(row, src, lumo_row_bytes(width, d));
        return;
    }

    const bool swap = (ctx->transformations & LUMO_TR_PACKSWAP) != 0;
    lumo_byte m[255];
    group_masks(m, d, unsigned(mask), swap);
    const size_t groups = width / 8;
    for (size_t g = 0; g < groups; ++g) select_bytes(row + g * d, src + g * d, m, d);

    // The last, partial group: only its first width % 8 columns exist.
    const unsigned rest = width % 8;
    if (rest != 0) {
        const size_t bytes = (size_t(rest) * d + 7) / 8;
        lumo_bytep tail = row + groups * d;
        group_masks(m, d, unsigned(mask) & (0xff00u >> rest), swap);
        select_bytes(tail, src + groups * d, m, bytes);
        // Packed rows end in bits that belong to no pixel.  No pass sets
        // them, so they would keep whatever the caller's buffer held;
        // clearing them makes every merged row the same whatever the buffer.
        if (d < 8) {
            group_masks(m, d, ~(0xff00u >> rest) & 0xffu, swap);
            tail[bytes - 1] &= lumo_byte(~m[bytes - 1]);
        }
    }
}

}  // namespace lumo::detail
