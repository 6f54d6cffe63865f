// frame.cpp -- the PNG signature, chunk CRCs under the caller's policy, chunk headers
#include <cstring>

#include "core/animation.h"
#include "core/core.h"
#include "core/messages.h"

namespace lumo::detail {

namespace {

// Whether the current chunk's CRC is computed and compared at all: an
// ancillary chunk unless both ancillary policy bits are set ("no check"), a
// critical one unless the skip bit is set.
bool crc_is_checked(lumo_structp ctx) {
    if (lumo_chunk_is_ancillary(ctx->chunk_name)) {
        const lumo_uint_32 both = LUMO_FLAG_ANCIL_CRC_KEEP | LUMO_FLAG_ANCIL_CRC_FATAL;
        return (ctx->flags & both) != both;
    }
    return (ctx->flags & LUMO_FLAG_CRIT_CRC_SKIP) == 0;
}

}  // namespace

void lumo_crc_reset(lumo_structp ctx) { ctx->crc = static_cast<lumo_uint_32>(crc32(0, nullptr, 0)); }

void lumo_crc_update(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length) {
    if (crc_is_checked(ctx) && length)
        ctx->crc = static_cast<lumo_uint_32>(crc32(ctx->crc, data, length));
}

void lumo_crc_read(lumo_structp ctx, lumo_bytep buffer, lumo_uint_32 length) {
    lumo_read_data(ctx, buffer, length);
    lumo_crc_update(ctx, buffer, length);
}

int lumo_crc_mismatch(lumo_structp ctx) {
    const bool checked = crc_is_checked(ctx);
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
    lumo_byte buf[4];
    lumo_state_def &state = *ctx->state;
    const unsigned long long start = state.bytes_read;
    lumo_read_data(ctx, buf, 4);
    const lumo_uint_32 length = lumo_get_uint_32(buf);
    lumo_crc_reset(ctx);
    lumo_crc_read(ctx, ctx->chunk_name, 4);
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
