// chunk_block.cpp -- whole-chunk blocks and the placement steps shared by the chunk decoders
#include <cstring>

#include "core/core.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// First allocation for a chunk read whole.  Most text, profile and palette
// chunks fit; a larger one grows by doubling as its bytes arrive.
constexpr lumo_uint_32 first_block_room = 64u * 1024u;

}  // namespace

lumo_bytep lumo_hold_chunk_data(lumo_structp ctx, lumo_uint_32 length) {
    lumo_free_chunk_block(ctx, ctx->state->read->chunk_data);
    // The block is sized by the bytes read so far, never by the length
    // field alone: a chunk claiming 2 GB in a short file must fail on the
    // missing bytes, not first reserve the 2 GB.
    lumo_uint_32 room = length < first_block_room ? length : first_block_room;
    ctx->state->read->chunk_data = lumo_chunk_block(ctx, lumo_checked_add(ctx, room, 1));
    lumo_uint_32 have = 0;
    while (have < length) {
        if (have == room) {
            const lumo_uint_32 wider = length - room > room ? room * 2 : length;
            auto *grown =
                static_cast<lumo_bytep>(lumo_malloc(ctx, lumo_checked_add(ctx, wider, 1)));
            std::memcpy(grown, ctx->state->read->chunk_data, have);
            lumo_free_chunk_block(ctx, ctx->state->read->chunk_data);
            ctx->state->read->chunk_data = grown;
            room = wider;
        }
        const lumo_uint_32 piece = room - have;
        lumo_crc_read(ctx, ctx->state->read->chunk_data + have, piece);
        have += piece;
    }
    ctx->state->read->chunk_data[length] = 0;
    return ctx->state->read->chunk_data;
}

lumo_bytep lumo_read_chunk_block(lumo_structp ctx, lumo_uint_32 length) {
    if (lumo_chunk_over_limit(ctx, length)) {
        lumo_crc_finish(ctx, length);
        return nullptr;
    }
    lumo_bytep block = lumo_hold_chunk_data(ctx, length);
    if (lumo_crc_finish(ctx, 0) != 0) {
        lumo_release_chunk_blocks(ctx);
        return nullptr;
    }
    return block;
}

void lumo_release_chunk_blocks(lumo_structp ctx) {
    lumo_free_chunk_block(ctx, ctx->state->read->chunk_data);
    lumo_free_chunk_block(ctx, ctx->state->read->chunk_work);
}

bool lumo_skip_chunk_if(lumo_structp ctx, bool condition, lumo_uint_32 length,
                        const char *message) {
    if (!condition) return false;
    lumo_warning(ctx, message);
    lumo_crc_finish(ctx, length);
    return true;
}

bool lumo_ancillary_in_place(lumo_structp ctx, lumo_uint_32 length, const char *missing_ihdr,
                             const char *after_idat) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, missing_ihdr);
    return !lumo_skip_chunk_if(ctx, (ctx->mode & LUMO_MODE_IDAT_BEGUN) != 0, length, after_idat);
}

}  // namespace lumo::detail
