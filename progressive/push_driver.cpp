// push_driver.cpp -- push-mode reading: the state machine over the caller's pieces
//
// The caller hands us the datastream in pieces of any size.  A unit that has
// to be parsed whole (a chunk header, a chunk a decoder reads at once, a CRC)
// is parsed only when all its bytes are at hand; until then its bytes wait in
// the save buffer.  Image data, skipped data and gathered text are consumed
// where they lie and never saved.  The chunk decoders of the sequential
// reader are reused unchanged: our buffer reader (lumo_push_take) is their
// read callback, and they are only called once everything they will read is
// here.  Every piece of resumable state lives in the context, so processing
// may stop at any byte -- to wait for more input, or by an error.
//
// The states (process_mode) and their transitions:
//
//   SIGNATURE --8 good bytes--> CHUNK <------------------------------+
//                                 |  known chunk: its decoder, stay  |
//                                 |--tEXt / zTXt--> TEXT / ZTXT -----+ (CRC read)
//                                 |--unknown, empty IDAT--> SKIP ----+ (CRC read)
//                                 |--first IDAT (info_fn)--> IDAT    |
//                                 |                          |  IDAT header: stay (after the
//                                 |                          |  stream's end, under the warn
//                                 |                          |  action: SKIP)
//                                 |                          +--other header, stream
//                                 |                             ended: CHUNK, header held
//                                 +--IEND (end_fn)--> DONE: every later byte ignored
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "progressive/progressive.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

enum PushState : lumo_uint_32 {
    push_signature = LUMO_PUSH_SIGNATURE,
    push_chunk = LUMO_PUSH_CHUNK,
    push_idat = LUMO_PUSH_IDAT,
    push_skip = LUMO_PUSH_SKIP,
    push_text = LUMO_PUSH_tEXt,
    push_ztxt = LUMO_PUSH_zTXt,
    push_done = LUMO_PUSH_DONE,
};

// A caller's piece is worked through in slices of at most this many bytes.
// The save buffer never holds more than one incomplete unit -- under
// 2^31 + 4 bytes, since longer chunks are refused -- so the count of bytes
// at hand, saved plus slice, always fits in 32 bits.
constexpr lumo_uint_32 slice_limit = 1u << 30;

constexpr lumo_uint_32 header_size = 8;  // length and type
// The longest chunk of bounded size: a palette of 256 entries.
constexpr lumo_uint_32 whole_chunk_palette_room = 768;
constexpr lumo_uint_32 crc_size = 4;

bool held(lumo_structp ctx) { return (ctx->mode & LUMO_MODE_PUSH_HEADER_HELD) != 0; }
void release_header(lumo_structp ctx) { ctx->mode &= ~LUMO_MODE_PUSH_HEADER_HELD; }

// Reads the length and type of the next chunk from the 8 bytes at hand.  The
// framing refuses lengths above 2^31 - 1, so push_length + 4 cannot wrap.
void take_header(lumo_structp ctx) {
    ctx->push_length = lumo_read_chunk_header(ctx);
    ctx->mode |= LUMO_MODE_PUSH_HEADER_HELD;
}

// The signature is one unit, checked whole as the sequential reader checks
// it, so both keep the same bytes in the record.
void read_signature(lumo_structp ctx, lumo_infop info) {
    const lumo_uint_32 first = ctx->sig_bytes;  // at most 8 (lumo_set_sig_bytes)
    const lumo_uint_32 n = 8 - first;
    if (ctx->push_available < n) {
        lumo_push_save_for_later(ctx);
        return;
    }
    lumo_push_take(ctx, info->signature + first, n);
    ctx->sig_bytes = 8;
    lumo_check_signature(ctx, info->signature, first, n);
    ctx->process_mode = push_chunk;
}

// The first IDAT: the header chunks are done, so the caller hears of them and
// prepares the rows (lumo_read_update_info or lumo_start_read_image).
void begin_image_data(lumo_structp ctx, lumo_infop info) {
    // Without the order check the rows would be set up from a header that
    // was never read.
    lumo_check_idat_order(ctx);
    ctx->idat_remaining = ctx->push_length;
    ctx->mode |= LUMO_MODE_IDAT_BEGUN;
    ctx->process_mode = push_idat;
    // Without prepared rows lumo_push_idat_data drops the data, and the read
    // ends in "Not enough compressed data".
    if (ctx->info_fn) ctx->info_fn(ctx, info);
    lumo_push_begin_animation(ctx);
}

// A chunk decoded at once waits whole in the save buffer, so its length is
// held to the caller's limit -- or to the longest valid fixed-size chunk
// (PLTE), which a small limit must not refuse.  Returns false when it has to
// wait for more bytes.
bool decode_whole(lumo_structp ctx, lumo_infop info, const lumo_chunk_rule &rule) {
    if (ctx->push_length > whole_chunk_palette_room &&
        lumo_chunk_over_limit(ctx, ctx->push_length)) {
        lumo_push_skip(ctx, ctx->push_length);
        return true;
    }
    if (ctx->push_available < ctx->push_length + crc_size) return false;
    lumo_decode_chunk(ctx, info, rule, ctx->push_length);
    if (ctx->mode & LUMO_MODE_IEND_DONE) {
        ctx->process_mode = push_done;
        if (ctx->end_fn) ctx->end_fn(ctx, info);
    }
    return true;
}

// Dispatch of the held header in the chunk state, by the chunk table; the
// keep list does not send known types elsewhere.  Returns false when the
// chunk has to wait for more bytes (the header stays held).
bool dispatch_chunk(lumo_structp ctx, lumo_infop info) {
    switch (lumo_push_frame_chunk(ctx, info)) {
        case lumo_push_frame_step::done:
            release_header(ctx);
            return true;
        case lumo_push_frame_step::frame_data:
            return true;  // the header stays held for the image-data state
        case lumo_push_frame_step::wait:
            return false;
        case lumo_push_frame_step::not_a_frame_chunk:
            break;
    }
    const lumo_chunk_rule *rule = lumo_find_chunk_rule(ctx, ctx->chunk_name);
    bool done = true;
    if (rule == nullptr) {
        done = lumo_push_unknown(ctx, info);
    } else if (rule->arrival == lumo_chunk_arrival::image_data) {
        if (!(ctx->mode & LUMO_MODE_IDAT_BEGUN)) {
            begin_image_data(ctx, info);  // the header stays held for the IDAT state
            return true;
        }
        // We are back in this state only after the image data ended.
        lumo_late_idat(ctx, ctx->push_length);
        lumo_push_skip(ctx, ctx->push_length);
    } else if (rule->arrival == lumo_chunk_arrival::gathered) {
        lumo_push_start_text(ctx, rule->name == lumo_tEXt ? push_text : push_ztxt);
    } else {
        done = decode_whole(ctx, info, *rule);
    }
    if (done) release_header(ctx);
    return done;
}

void read_chunk(lumo_structp ctx, lumo_infop info) {
    if (!held(ctx)) {
        if (ctx->push_available < header_size) {
            lumo_push_save_for_later(ctx);
            return;
        }
        take_header(ctx);
    }
    if (!dispatch_chunk(ctx, info)) lumo_push_save_for_later(ctx);
}

void read_image_data(lumo_structp ctx) {
    if (!held(ctx)) {
        if (ctx->push_available < lumo_push_header_room(ctx)) {
            lumo_push_save_for_later(ctx);
            return;
        }
        take_header(ctx);
        ctx->idat_remaining = ctx->push_length;
        if (!lumo_image_data_chunk(ctx)) {
            ctx->idat_remaining = 0;
            // The held header goes to the chunk state once the image data is
            // known to be complete; after the last row the stream may lack
            // only its end.
            ctx->process_mode = push_chunk;
            if (!(ctx->flags & LUMO_FLAG_ZSTREAM_ENDED)) {
                if (ctx->row_buf == nullptr || !lumo_image_complete(ctx))
                    lumo_error(ctx, msg::not_enough_compressed_data);
                lumo_image_end_damage(ctx, msg::not_enough_compressed_data,
                                      msg::image_data_stream_has_no_end);
            }
            lumo_push_frame_over(ctx);
            return;
        }
        // A further IDAT after the stream's end: skipped whole when the
        // caller lets that be damage after the image.
        if ((ctx->flags & LUMO_FLAG_ZSTREAM_ENDED) && ctx->idat_remaining != 0 &&
            ctx->state->read->end_action == LUMO_END_ACT_WARN) {
            lumo_late_idat(ctx, ctx->idat_remaining);
            release_header(ctx);
            const lumo_uint_32 rest = ctx->idat_remaining;
            ctx->idat_remaining = 0;
            lumo_push_skip(ctx, rest);
            return;
        }
    }
    while (ctx->idat_remaining != 0) {
        const lumo_byte *run;
        const lumo_uint_32 n = lumo_push_next_run(ctx, ctx->idat_remaining, &run);
        if (n == 0) return;  // everything at hand is used: wait for more
        lumo_crc_update(ctx, run, n);
        ctx->idat_remaining -= n;
        lumo_push_idat_data(ctx, run, n);
    }
    if (ctx->push_available < crc_size) {
        lumo_push_save_for_later(ctx);
        return;
    }
    lumo_crc_finish(ctx, 0);
    release_header(ctx);  // the next header is read in this state
}

// Works through one slice of the caller's piece.
void process_slice(lumo_structp ctx, lumo_infop info, lumo_bytep buffer, lumo_uint_32 size) {
    ctx->current_next = buffer;
    ctx->current_size = size;
    ctx->push_available = lumo_checked_add(ctx, size, ctx->save_size);
    bool running = true;
    while (running && ctx->push_available != 0) {
        switch (static_cast<PushState>(ctx->process_mode)) {
            case push_signature:
                read_signature(ctx, info);
                break;
            case push_chunk:
                read_chunk(ctx, info);
                break;
            case push_idat:
                read_image_data(ctx);
                break;
            case push_skip:
                lumo_push_skip(ctx, ctx->skip_length);
                break;
            case push_text:
            case push_ztxt:
                lumo_push_gather_text(ctx, info);
                break;
            case push_done:
            default:
                running = false;
                break;  // after IEND every byte is ignored
        }
    }
}

}  // namespace

namespace {

// Most pieces the decoders take are a chunk header, a CRC or a tiny
// chunk's data, for which a call of memcpy costs more than the bytes.  Four
// to eight bytes go as two four-byte words (overlapping below eight), so
// that the reader's four-byte loads of a length, a type or a CRC are served
// straight from the stores.
inline void copy_piece(lumo_bytep to, const lumo_byte *from, lumo_uint_32 n) {
    if (n > 8) {
        std::memcpy(to, from, n);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (lumo_uint_32 i = 0; i < n; ++i) to[i] = from[i];
    }
}

}  // namespace

void lumo_push_take(lumo_structp ctx, lumo_bytep destination, lumo_uint_32 length) {
    // The driver checks that the bytes are at hand before anything reads;
    // a read beyond them would otherwise hand out bytes that were never pushed.
    if (length > ctx->push_available) lumo_error(ctx, msg::read_error);
    lumo_uint_32 from_saved = length < ctx->save_size ? length : ctx->save_size;
    if (from_saved != 0) {
        copy_piece(destination, ctx->save_next, from_saved);
        ctx->save_next += from_saved;
        ctx->save_size -= from_saved;
    }
    const lumo_uint_32 from_current = length - from_saved;
    if (from_current != 0) {
        copy_piece(destination + from_saved, ctx->current_next, from_current);
        ctx->current_next += from_current;
        ctx->current_size -= from_current;
    }
    ctx->push_available -= length;
}

lumo_uint_32 lumo_push_next_run(lumo_structp ctx, lumo_uint_32 limit, const lumo_byte **run) {
    lumo_uint_32 n;
    if (ctx->save_size != 0) {
        n = limit < ctx->save_size ? limit : ctx->save_size;
        *run = ctx->save_next;
        ctx->save_next += n;
        ctx->save_size -= n;
    } else {
        n = limit < ctx->current_size ? limit : ctx->current_size;
        *run = ctx->current_next;
        ctx->current_next += n;
        ctx->current_size -= n;
    }
    ctx->push_available -= n;
    return n;
}

void lumo_push_save_for_later(lumo_structp ctx) {
    if (ctx->save_size != 0 && ctx->save_next != ctx->save_buffer)
        std::memmove(ctx->save_buffer, ctx->save_next, ctx->save_size);
    const lumo_uint_32 needed = lumo_checked_add(ctx, ctx->save_size, ctx->current_size);
    if (needed > ctx->save_capacity) {
        // Grow by at least the old size as well, so that a long chunk pushed
        // a byte at a time costs linear, not quadratic, copying.
        lumo_uint_32 grown = lumo_checked_add(ctx, needed, 256);
        if (ctx->save_capacity < 0x80000000u && grown < 2 * ctx->save_capacity)
            grown = 2 * ctx->save_capacity;
        auto *block = static_cast<lumo_byte *>(lumo_malloc(ctx, grown));
        if (ctx->save_size != 0) std::memcpy(block, ctx->save_buffer, ctx->save_size);
        lumo_free(ctx, ctx->save_buffer);
        ctx->save_buffer = block;
        ctx->save_capacity = grown;
    }
    if (ctx->current_size != 0) {
        std::memcpy(ctx->save_buffer + ctx->save_size, ctx->current_next, ctx->current_size);
        ctx->current_next += ctx->current_size;
        ctx->current_size = 0;
    }
    ctx->save_size = needed;
    ctx->save_next = ctx->save_buffer;
    ctx->push_available = 0;
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" void lumo_set_progressive_read_fn(lumo_structp ctx, void *progressive_ptr,
                                             lumo_progressive_info_fn info_fn,
                                             lumo_progressive_row_fn row_fn,
                                             lumo_progressive_end_fn end_fn) {
    LUMO_CHECK_READ(ctx);
    ctx->info_fn = info_fn;
    ctx->row_fn = row_fn;
    ctx->end_fn = end_fn;
    lumo_set_read_fn(ctx, progressive_ptr, lumo_push_take);
}

extern "C" void *lumo_get_progressive_ptr(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return ctx->io_ptr;
}

extern "C" void lumo_process_data(lumo_structp ctx, lumo_infop info, lumo_bytep buffer,
                                  lumo_uint_32 buffer_size) {
    LUMO_CHECK_READ(ctx);
    if (!info) return;
    do {
        const lumo_uint_32 slice = buffer_size < slice_limit ? buffer_size : slice_limit;
        process_slice(ctx, info, buffer, slice);
        buffer += slice;
        buffer_size -= slice;
    } while (buffer_size != 0 && ctx->process_mode < push_done);
}
