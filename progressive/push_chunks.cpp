// push_chunks.cpp -- push-mode chunks gathered or skipped a run at a time
//
// Text chunks are gathered straight into a block of their own as their bytes
// arrive, and skipped data is only folded into the CRC, so neither ever goes
// through the save buffer.  Every block in flight -- gathered text, the data
// of an unknown chunk, an inflated zTXt -- is held in text_buffer while
// anything can raise an error, so destroying the context releases it.
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "progressive/progressive.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

constexpr lumo_uint_32 crc_size = 4;

void release_text_block(lumo_structp ctx) {
    lumo_free(ctx, ctx->text_buffer);
    ctx->text_buffer = nullptr;
    ctx->text_next = nullptr;
}

void store_text(lumo_structp ctx, lumo_infop info, char *key, char *text, int compression) {
    lumo_text entry{};
    entry.compression = compression;
    entry.key = key;
    entry.text = text;
    entry.text_length = static_cast<lumo_uint_32>(std::strlen(text));
    lumo_store_text(ctx, info, entry);
}

// tEXt: the key runs to the first zero byte, the text follows it; a key
// without terminator has the empty text (the block's closing zero byte).
void finish_tEXt(lumo_structp ctx, lumo_infop info) {
    char *key = reinterpret_cast<char *>(ctx->text_buffer);
    const lumo_uint_32 key_length = static_cast<lumo_uint_32>(std::strlen(key));
    char *text = key_length < ctx->text_size ? key + key_length + 1 : key + ctx->text_size;
    store_text(ctx, info, key, text, LUMO_TEXT_PLAIN);
}

// Gives the inflated text `room` bytes of space in a fresh block that keeps
// the chunk data and the `produced` bytes so far, and points the stream into
// it.  Block layout: chunk data (text_size bytes), output, a closing zero.
lumo_uint_32 make_room(lumo_structp ctx, lumo_uint_32 room, lumo_uint_32 produced) {
    const lumo_uint_32 size = lumo_checked_add(ctx, lumo_checked_add(ctx, ctx->text_size, room), 1);
    auto *block = static_cast<lumo_byte *>(lumo_malloc(ctx, size));
    lumo_byte *old = ctx->text_buffer;
    std::memcpy(block, old, ctx->text_size + produced);
    // zlib keeps what it needs of earlier output in its own window, so the
    // buffers may move between calls.
    ctx->zstream.next_in = block + (ctx->zstream.next_in - old);
    ctx->zstream.next_out = block + ctx->text_size + produced;
    ctx->zstream.avail_out = room - produced;
    lumo_free(ctx, old);
    ctx->text_buffer = block;
    return room;
}

// zTXt: key, zero byte, method byte 0, zlib data.  Anything else, and any
// trouble while inflating, drops the chunk without a message; text beyond
// the caller's limit drops it with a warning.
void finish_zTXt(lumo_structp ctx, lumo_infop info) {
    const lumo_uint_32 size = ctx->text_size;
    const lumo_uint_32 key_length =
        static_cast<lumo_uint_32>(std::strlen(reinterpret_cast<char *>(ctx->text_buffer)));
    // Needs the terminator, the method byte and at least one compressed byte.
    if (key_length >= size || size - key_length < 3) return;
    if (ctx->text_buffer[key_length + 1] != 0) return;
    const lumo_uint_32 prefix = key_length + 2;
    const lumo_uint_32 compressed = size - prefix;

    ctx->zstream.next_in = ctx->text_buffer + prefix;
    ctx->zstream.avail_in = compressed;
    // The output never passes what is left of the caller's allowance and
    // one byte that shows the text goes on past it.  The limit is at most
    // 2^31 - 1.
    const lumo_uint_32 cap = lumo_decompressed_allowance(ctx) + 1;
    // A first guess: deflated text is rarely more than twice as short.
    lumo_uint_32 room = compressed < 128           ? 256
                        : compressed < 0x40000000u ? 2 * compressed
                                                   : compressed;
    room = make_room(ctx, room < cap ? room : cap, 0);
    bool complete = false;
    bool too_large = false;
    for (;;) {
        const int ret = inflate(&ctx->zstream, Z_PARTIAL_FLUSH);
        if (ret == Z_STREAM_END) {
            complete = room - ctx->zstream.avail_out < cap;
            too_large = !complete;
            break;
        }
        if (ret != Z_OK) break;
        if (ctx->zstream.avail_out == 0) {
            if (room == cap) {
                too_large = true;
                break;
            }
            room = make_room(ctx, room > cap / 2 ? cap : room * 2, room);
            continue;
        }
        if (ctx->zstream.avail_in == 0) break;  // the data ran out before the end
    }
    const lumo_uint_32 produced = room - ctx->zstream.avail_out;
    lumo_count_decompressed(ctx, produced);
    lumo_reset_inflate(ctx);
    ctx->zstream.next_in = nullptr;
    ctx->zstream.avail_in = 0;
    ctx->zstream.next_out = nullptr;
    ctx->zstream.avail_out = 0;
    if (too_large) lumo_warning(ctx, msg::decompressed_data_exceeds_user_limit_in_ztxt);
    if (!complete) return;
    char *key = reinterpret_cast<char *>(ctx->text_buffer);
    char *text = key + size;
    text[produced] = '\0';
    store_text(ctx, info, key, text, LUMO_TEXT_DEFLATED);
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
    ctx->text_buffer = static_cast<lumo_byte *>(lumo_malloc(ctx, ctx->push_length + 1));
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
    // A mismatch that the policy only warns about does not drop the text here.
    lumo_crc_finish(ctx, 0);
    const bool compressed = ctx->process_mode == LUMO_PUSH_zTXt;
    ctx->process_mode = LUMO_PUSH_CHUNK;
    if (compressed)
        finish_zTXt(ctx, info);
    else
        finish_tEXt(ctx, info);
    release_text_block(ctx);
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
        ctx->text_buffer = static_cast<lumo_byte *>(lumo_malloc(ctx, chunk.size));
        lumo_crc_read(ctx, ctx->text_buffer, chunk.size);
    }
    chunk.data = ctx->text_buffer;
    if (ctx->read_user_chunk_fn && ctx->read_user_chunk_fn(ctx, &chunk) <= 0 && forbidden)
        lumo_chunk_error(ctx, msg::unknown_critical_chunk);
    lumo_store_unknown(ctx, info, chunk);
    release_text_block(ctx);
    lumo_push_skip(ctx, 0);
    return true;
}

}  // namespace lumo::detail
