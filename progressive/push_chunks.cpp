// push_chunks.cpp -- push-mode chunks gathered or skipped a run at a time
//
// Text chunks are gathered straight into a block of their own as their bytes
// arrive, and skipped data is only folded into the CRC, so neither ever goes
// through the save buffer.  Every block in flight -- gathered text, the data
// of an unknown chunk -- is held in text_buffer while anything can raise an
// error, so destroying the context releases it; gathered text passes to the
// sequential reader's text decoder, which holds it and its inflated form in
// the read state's chunk blocks.
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "progressive/progressive.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

constexpr lumo_uint_32 crc_size = 4;

void release_text_block(lumo_structp ctx) {
    lumo_free_chunk_block(ctx, ctx->text_buffer);
    ctx->text_next = nullptr;
}

}  // namespace

void lumo_push_skip(lumo_structp ctx, lumo_uint_32 n) {
    ctx->skip_length = n;
    ctx->process_mode = LUMO_PUSH_SKIP;
    while (ctx->skip_length != 0) {
        const lumo_byte *run;
        const lumo_uint_32 got = lumo_push_next_run(ctx, ctx->skip_length, &run);
        if (got == 0) return;  // wait for more
        lumo_crc_update(ctx, run, got);
        ctx->skip_length -= got;
    }
    if (ctx->push_available < crc_size) {
        lumo_push_save_for_later(ctx);
        return;
    }
    lumo_crc_finish(ctx, 0);
    ctx->process_mode = LUMO_PUSH_CHUNK;
}

void lumo_push_start_text(lumo_structp ctx, lumo_uint_32 state) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE) || (ctx->mode & LUMO_MODE_IEND_DONE))
        lumo_error(ctx, state == LUMO_PUSH_tEXt ? msg::out_of_place_text : msg::out_of_place_ztxt);
    release_text_block(ctx);
    // The block is made before the data arrives, so the length field alone
    // decides its size: the caller's limit bounds what a forged one costs.
    if (lumo_chunk_over_limit(ctx, ctx->push_length)) {
        lumo_push_skip(ctx, ctx->push_length);
        return;
    }
    // push_length is at most 2^31 - 1 (the framing refuses longer chunks).
    ctx->text_buffer = lumo_chunk_block(ctx, ctx->push_length + 1);
    ctx->text_buffer[ctx->push_length] = 0;
    ctx->text_next = ctx->text_buffer;
    ctx->text_size = ctx->push_length;
    ctx->text_left = ctx->push_length;
    ctx->process_mode = state;
}

void lumo_push_gather_text(lumo_structp ctx, lumo_infop info) {
    if (ctx->text_left != 0) {
        const lumo_uint_32 n =
            ctx->push_available < ctx->text_left ? ctx->push_available : ctx->text_left;
        lumo_crc_read(ctx, ctx->text_next, n);
        ctx->text_next += n;
        ctx->text_left -= n;
        if (ctx->text_left != 0) return;
    }
    if (ctx->push_available < crc_size) {
        lumo_push_save_for_later(ctx);
        return;
    }
    const bool compressed = ctx->process_mode == LUMO_PUSH_zTXt;
    ctx->process_mode = LUMO_PUSH_CHUNK;
    // Text whose CRC the policy discards never reaches the record, as in
    // the sequential reader; what passes is decoded by the same rules.
    if (lumo_crc_finish(ctx, 0) != 0) {
        release_text_block(ctx);
        return;
    }
    lumo_bytep block = ctx->text_buffer;
    ctx->text_buffer = nullptr;
    ctx->text_next = nullptr;
    lumo_store_text_chunk(ctx, info, compressed, block, ctx->text_size);
}

bool lumo_push_unknown(lumo_structp ctx, lumo_infop info) {
    const lumo_byte *name = ctx->chunk_name;
    lumo_check_chunk_name(ctx, name);
    const bool forbidden =
        !lumo_chunk_is_ancillary(name) && lumo_chunk_keep_value(ctx, name) != LUMO_KEEP_ALWAYS;
    if (forbidden && !ctx->read_user_chunk_fn) lumo_chunk_error(ctx, msg::unknown_critical_chunk);
    if (!(ctx->flags & LUMO_FLAG_KEEP_UNKNOWN)) {
        lumo_push_skip(ctx, ctx->push_length);
        return true;
    }
    // The whole chunk waits in the save buffer until it is here.
    if (lumo_chunk_over_limit(ctx, ctx->push_length)) {
        lumo_push_skip(ctx, ctx->push_length);
        return true;
    }
    if (ctx->push_available < ctx->push_length + crc_size) return false;

    // The data block is held in text_buffer, so that an error raised by the
    // callback or the setter leaves nothing unowned.
    release_text_block(ctx);
    lumo_unknown_chunk chunk{};
    std::memcpy(chunk.name, name, 4);
    chunk.name[4] = 0;
    chunk.size = ctx->push_length;
    if (chunk.size != 0) {
        ctx->text_buffer = lumo_chunk_block(ctx, chunk.size);
        lumo_crc_read(ctx, ctx->text_buffer, chunk.size);
    }
    // The CRC is here too: the chunk passes the policy before anything sees it.
    const bool discarded = lumo_crc_finish(ctx, 0) != 0 && lumo_chunk_is_ancillary(name);
    if (discarded) {
        release_text_block(ctx);
        return true;
    }
    chunk.data = ctx->text_buffer;
    if (ctx->read_user_chunk_fn && ctx->read_user_chunk_fn(ctx, &chunk) <= 0 && forbidden)
        lumo_chunk_error(ctx, msg::unknown_critical_chunk);
    lumo_store_unknown(ctx, info, chunk);
    release_text_block(ctx);
    return true;
}

}  // namespace lumo::detail
