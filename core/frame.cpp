// frame.cpp -- the PNG signature, chunk CRCs under the caller's policy, chunk headers
//
// The chunk CRC is CRC-32 as zlib computes it, reflected, polynomial
// 0xedb88320.  Two kinds of run reach it: image data, in pieces of
// kilobytes, and the few bytes of everything else -- a chunk type, a short
// text, a palette.  A file of many tiny chunks is nothing but the second
// kind, and there a library call costs more than its bytes (zlib goes a byte
// at a time below 64 bytes; ISA-L takes 12 ns or more for anything under 16
// bytes).  So short runs go through our own slice-by-8 tables, eight
// bytes a step, and long runs through the fastest kernel the build has:
// ISA-L's folding kernel (about ten times zlib's speed) in the build whose
// image engine is ISA-L, zlib's crc32 otherwise.  The split points are
// measured: below them our loop is the faster of the two.
#include <array>
#include <cstring>

#if LUMO_INFLATE_ISAL
#include <isa-l/crc.h>
#endif

#include "core/animation.h"
#include "core/core.h"
#include "core/messages.h"

namespace lumo::detail {

namespace {

// crc_tables[0] is the byte-at-a-time table; crc_tables[k][b] is the CRC
// register after byte b is followed by k zero bytes, which lets one step
// fold eight bytes by eight independent look-ups.
constexpr std::array<std::array<lumo_uint_32, 256>, 8> make_crc_tables() {
    std::array<std::array<lumo_uint_32, 256>, 8> t{};
    for (lumo_uint_32 n = 0; n < 256; ++n) {
        lumo_uint_32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (lumo_uint_32 n = 0; n < 256; ++n)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    return t;
}
constexpr auto crc_tables = make_crc_tables();

inline lumo_uint_32 load_le32(const lumo_byte *p) {
    return lumo_uint_32(p[0]) | lumo_uint_32(p[1]) << 8 | lumo_uint_32(p[2]) << 16 |
           lumo_uint_32(p[3]) << 24;
}

// One step over four bytes already folded into the register, which `k`
// more bytes follow within the step (4 for the first word of eight).
inline lumo_uint_32 fold4(lumo_uint_32 c, int k) {
    const auto &t = crc_tables;
    return t[k + 3][c & 0xff] ^ t[k + 2][(c >> 8) & 0xff] ^ t[k + 1][(c >> 16) & 0xff] ^
           t[k][c >> 24];
}

// The register (not yet inverted) after `length` more bytes.  The last one
// to three bytes are folded as one step too: with n bytes left, byte i of
// (register ^ data) is followed by n - 1 - i more, and the register's
// untouched high bytes simply move down by n.
lumo_uint_32 crc_short(lumo_uint_32 c, const lumo_byte *p, size_t length) {
    while (length >= 8) {
        c = fold4(c ^ load_le32(p), 4) ^ fold4(load_le32(p + 4), 0);
        p += 8;
        length -= 8;
    }
    if (length >= 4) {
        c = fold4(c ^ load_le32(p), 0);
        p += 4;
        length -= 4;
    }
    const auto &t = crc_tables;
    switch (length) {
        case 3:
            c ^= lumo_uint_32(p[0]) | lumo_uint_32(p[1]) << 8 | lumo_uint_32(p[2]) << 16;
            return (c >> 24) ^ t[2][c & 0xff] ^ t[1][(c >> 8) & 0xff] ^ t[0][(c >> 16) & 0xff];
        case 2:
            c ^= lumo_uint_32(p[0]) | lumo_uint_32(p[1]) << 8;
            return (c >> 16) ^ t[1][c & 0xff] ^ t[0][(c >> 8) & 0xff];
        case 1:
            return (c >> 8) ^ t[0][(c ^ p[0]) & 0xff];
        default:
            return c;
    }
}

// Measured on one core, over each length with runs chained (each CRC the
// next one's start, as within a chunk) and independent (as across chunks):
// ISA-L takes 12 to 17 ns for anything under 16 bytes and wins from about
// 32 bytes on; zlib, byte by byte below 64 bytes and slow to start its
// wider loop, wins only from about 400.
#if LUMO_INFLATE_ISAL
constexpr size_t crc_short_limit = 32;
#else
constexpr size_t crc_short_limit = 400;
#endif

}  // namespace

lumo_uint_32 lumo_crc32(lumo_uint_32 crc, const lumo_byte *data, size_t length) {
    if (length < crc_short_limit) return ~crc_short(~crc, data, length);
#if LUMO_INFLATE_ISAL
    return crc32_gzip_refl(crc, data, length);
#else
    // zlib takes its length as uInt; a chunk's data is under 2^31 bytes.
    return static_cast<lumo_uint_32>(crc32(crc, data, static_cast<uInt>(length)));
#endif
}

int lumo_crc_mismatch(lumo_structp ctx) {
    const bool checked = lumo_crc_is_checked(ctx);
    lumo_byte stored[4];
    // The stored CRC is always consumed, even when it is not compared.
    lumo_read_data(ctx, stored, 4);
    if (!checked) return 0;
    return lumo_get_uint_32(stored) != ctx->crc ? 1 : 0;
}

int lumo_crc_finish(lumo_structp ctx, lumo_uint_32 skip) {
    // Skipped data still goes through the CRC, a buffer at a time.
    const lumo_uint_32 piece = ctx->zbuf_size;
    if (skip && (ctx->zbuf == nullptr || piece == 0)) {
        lumo_byte scratch[256];
        while (skip) {
            const lumo_uint_32 n = skip > sizeof scratch ? lumo_uint_32(sizeof scratch) : skip;
            lumo_crc_read(ctx, scratch, n);
            skip -= n;
        }
    }
    while (skip > piece) {
        lumo_crc_read(ctx, ctx->zbuf, piece);
        skip -= piece;
    }
    if (skip) lumo_crc_read(ctx, ctx->zbuf, skip);

    if (!lumo_crc_mismatch(ctx)) return 0;
    if (lumo_chunk_is_ancillary(ctx->chunk_name)) {
        if (ctx->flags & LUMO_FLAG_ANCIL_CRC_FATAL) lumo_chunk_error(ctx, msg::crc_error);
        lumo_chunk_warning(ctx, msg::crc_error);
    } else {
        if (!(ctx->flags & LUMO_FLAG_CRIT_CRC_KEEP)) lumo_chunk_error(ctx, msg::crc_error);
        lumo_chunk_warning(ctx, msg::crc_error);
    }
    return 1;
}

void lumo_check_chunk_name(lumo_structp ctx, const lumo_byte *type) {
    for (int i = 0; i < 4; ++i) {
        const int c = type[i];
        if (!((c >= 65 && c <= 90) || (c >= 97 && c <= 122)))
            lumo_chunk_error(ctx, msg::invalid_chunk_type);
    }
}

lumo_uint_32 lumo_read_chunk_header(lumo_structp ctx) {
    // Length and type in one read: for a file of tiny chunks each call of
    // the read callback is a good part of a chunk's cost.
    lumo_byte header[8];
    lumo_state_def &state = *ctx->state;
    const unsigned long long start = state.bytes_read;
    lumo_read_data(ctx, header, 8);
    const lumo_uint_32 length = lumo_get_uint_32(header);
    std::memcpy(ctx->chunk_name, header + 4, 4);
    // The CRC starts with the type: four bytes, so one table step.
    ctx->crc = lumo_crc_is_checked(ctx) ? ~crc_short(~0u, ctx->chunk_name, 4) : 0;
    state.chunk_offset = start;
    state.located |= lumo_located_chunk;
    // A frame's data is image data as much as the default image's.
    if (lumo_chunk_name_is(ctx->chunk_name, lumo_IDAT) ||
        lumo_chunk_name_is(ctx->chunk_name, lumo_fdAT_name)) {
        state.image_chunk_offset = start;
        std::memcpy(state.image_chunk_name, ctx->chunk_name, 5);
        state.located |= lumo_located_image;
    }
    // PNG limits chunk data to 2^31 - 1 bytes; refusing larger lengths here
    // keeps every decoder from sizing a buffer (length + 1) from one.
    if (length > lumo_max_chunk_length) lumo_chunk_error(ctx, msg::chunk_length_exceeds_2_31_1);
    return length;
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_set_sig_bytes(lumo_structp ctx, int num_bytes) {
    LUMO_CHECK_LIVE(ctx);
    if (num_bytes > 8) lumo_error(ctx, msg::too_many_bytes_for_png_signature);
    ctx->sig_bytes = static_cast<lumo_byte>(num_bytes < 0 ? 0 : num_bytes);
}

int lumo_sig_cmp(const lumo_byte *sig, size_t start, size_t num_to_check) {
    if (num_to_check > 8) num_to_check = 8;
    if (num_to_check == 0) return 0;
    if (start > 7) return 0;
    if (start + num_to_check > 8) num_to_check = 8 - start;
    for (size_t i = start; i < start + num_to_check; ++i) {
        if (sig[i] != lumo_signature[i]) return sig[i] < lumo_signature[i] ? -1 : 1;
    }
    return 0;
}

int lumo_check_sig(const lumo_byte *sig, int num) {
    return lumo_sig_cmp(sig, 0, num < 0 ? 0 : static_cast<size_t>(num)) == 0 ? 1 : 0;
}

void lumo_set_crc_action(lumo_structp ctx, int crit_action, int ancil_action) {
    LUMO_CHECK_LIVE(ctx);
    const lumo_uint_32 crit_bits = LUMO_FLAG_CRIT_CRC_KEEP | LUMO_FLAG_CRIT_CRC_SKIP;
    switch (static_cast<unsigned>(crit_action)) {
        case LUMO_CRC_ACT_UNCHANGED:
            break;
        case LUMO_CRC_ACT_WARN_KEEP:
            ctx->flags = (ctx->flags & ~crit_bits) | LUMO_FLAG_CRIT_CRC_KEEP;
            break;
        case LUMO_CRC_ACT_NO_CHECK:
            ctx->flags |= crit_bits;
            break;
        case LUMO_CRC_ACT_WARN_DISCARD:
            lumo_warning(ctx, msg::can_t_discard_critical_data_on_crc);
            [[fallthrough]];
        default:
            ctx->flags &= ~crit_bits;
            break;
    }
    const lumo_uint_32 ancil_bits = LUMO_FLAG_ANCIL_CRC_KEEP | LUMO_FLAG_ANCIL_CRC_FATAL;
    switch (static_cast<unsigned>(ancil_action)) {
        case LUMO_CRC_ACT_UNCHANGED:
            break;
        case LUMO_CRC_ACT_ERROR:
            ctx->flags = (ctx->flags & ~ancil_bits) | LUMO_FLAG_ANCIL_CRC_FATAL;
            break;
        case LUMO_CRC_ACT_WARN_KEEP:
            ctx->flags = (ctx->flags & ~ancil_bits) | LUMO_FLAG_ANCIL_CRC_KEEP;
            break;
        case LUMO_CRC_ACT_NO_CHECK:
            ctx->flags |= ancil_bits;
            break;
        default:
            ctx->flags &= ~ancil_bits;
            break;
    }
}

}  // extern "C"
