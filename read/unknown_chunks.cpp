// unknown_chunks.cpp -- chunks no decoder takes: refuse, hand to the caller, store or skip
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

int lumo_chunk_keep_value(lumo_structp ctx, const lumo_byte *chunk_name) {
    if (!ctx || !chunk_name || !ctx->keep_list) return 0;
    // Searched from the end: the latest setting for a name wins.
    for (lumo_uint_32 i = ctx->keep_list_count; i-- > 0;) {
        const lumo_byte *entry = ctx->keep_list + 5 * i;
        if (std::memcmp(entry, chunk_name, 4) == 0) return entry[4];
    }
    return 0;
}

void lumo_handle_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_take_unknown(ctx, info, length, nullptr, 0);
}

bool lumo_take_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length, lumo_bytep copy,
                       lumo_uint_32 copy_size) {
    const lumo_uint_32 copied = copy == nullptr ? 0 : copy_size < length ? copy_size : length;
    const lumo_byte *name = ctx->chunk_name;
    if ((ctx->mode & LUMO_MODE_IDAT_BEGUN) && !lumo_chunk_name_is(name, lumo_IDAT))
        ctx->mode |= LUMO_MODE_IDAT_OVER;
    lumo_check_chunk_name(ctx, name);

    // A critical chunk carries something the image needs; it may only be
    // passed over when the caller asked for exactly that.
    const bool refusable =
        !lumo_chunk_is_ancillary(name) && lumo_chunk_keep_value(ctx, name) != LUMO_KEEP_ALWAYS;
    if (refusable && !ctx->read_user_chunk_fn) lumo_chunk_error(ctx, msg::unknown_critical_chunk);

    if (!(ctx->flags & LUMO_FLAG_KEEP_UNKNOWN)) {
        if (copied != 0) lumo_crc_read(ctx, copy, copied);
        return lumo_crc_finish(ctx, length - copied) == 0;
    }

    if (lumo_chunk_over_limit(ctx, length)) {
        lumo_crc_finish(ctx, length);
        return false;
    }
    lumo_unknown_chunk chunk{};
    std::memcpy(chunk.name, name, 5);
    chunk.data = lumo_hold_chunk_data(ctx, length);
    chunk.size = length;
    // An ancillary chunk whose CRC the policy discards reaches neither the
    // callback nor the record; a critical one cannot be discarded.
    if (lumo_crc_finish(ctx, 0) != 0 && lumo_chunk_is_ancillary(name)) {
        lumo_release_chunk_blocks(ctx);
        return false;
    }
    if (copied != 0) std::memcpy(copy, chunk.data, copied);
    const int handled = ctx->read_user_chunk_fn ? ctx->read_user_chunk_fn(ctx, &chunk) : 0;
    if (handled <= 0) {
        if (refusable) lumo_chunk_error(ctx, msg::unknown_critical_chunk);
        lumo_store_unknown(ctx, info, chunk);
    }
    lumo_release_chunk_blocks(ctx);
    return true;
}

}  // namespace lumo::detail
