// read_driver.cpp -- the sequential reader's chunk loops: lumo_read_info and lumo_read_end
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

bool is(lumo_structp ctx, const lumo_byte *type) {
    return lumo_chunk_name_is(ctx->chunk_name, type);
}

// A chunk the table knows goes to its decoder, any other to the
// unknown-chunk handler.
void decode_known_or_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    const lumo_chunk_rule *rule = lumo_find_chunk_rule(ctx, ctx->chunk_name);
    if (rule != nullptr && rule->decode != nullptr)
        lumo_decode_chunk(ctx, info, *rule, length);
    else
        lumo_handle_unknown(ctx, info, length);
}

void check_signature(lumo_structp ctx, lumo_infop info) {
    const lumo_uint_32 checked = ctx->sig_bytes;
    if (checked >= 8) return;
    // Signature bytes are not part of any chunk, so they bypass the CRC.
    lumo_read_data(ctx, info->signature + checked, 8 - checked);
    ctx->sig_bytes = 8;
    lumo_check_signature(ctx, info->signature, checked, 8 - checked);
}

// Whether the caller's keep list sends this chunk to the unknown-chunk
// handler; IHDR and IEND always go to their decoders.
bool listed(lumo_structp ctx) {
    return !is(ctx, lumo_IHDR) && !is(ctx, lumo_IEND) &&
           lumo_chunk_keep_value(ctx, ctx->chunk_name) != 0;
}

// A listed type goes to the unknown-chunk handler even when a decoder
// knows it.  PLTE handed over that way still counts as the palette.
void handle_listed(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_handle_unknown(ctx, info, length);
    if (is(ctx, lumo_PLTE)) ctx->mode |= LUMO_MODE_PLTE_DONE;
}

}  // namespace

lumo_uint_32 lumo_read_next_chunk_header(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    if (!rd.header_held) return lumo_read_chunk_header(ctx);
    rd.header_held = 0;
    return rd.held_length;
}

void lumo_read_chunk_after_image(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    const bool idat = is(ctx, lumo_IDAT);
    if (listed(ctx)) {
        if (idat)
            lumo_late_idat(ctx, length);
        else
            ctx->mode |= LUMO_MODE_IDAT_OVER;
        handle_listed(ctx, info, length);
    } else if (idat) {
        // Passed over when empty, or when the caller lets it be damage
        // after the image.
        lumo_late_idat(ctx, length);
        lumo_crc_finish(ctx, length);
    } else {
        decode_known_or_unknown(ctx, info, length);
    }
}

}  // namespace lumo::detail

using namespace lumo::detail;

void lumo::detail::lumo_require_unread_header(lumo_structp ctx, const char *message) {
    if (ctx->mode & LUMO_MODE_IHDR_DONE) lumo_error(ctx, message);
}

extern "C" void lumo_read_info(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_READ(ctx);
    if (!info) return;
    lumo_require_unread_header(ctx, msg::lumo_read_info_called_after_the_header);
    check_signature(ctx, info);
    for (;;) {
        const lumo_uint_32 length = lumo_read_chunk_header(ctx);
        const bool idat = is(ctx, lumo_IDAT);
        if (listed(ctx)) {
            if (idat) ctx->mode |= LUMO_MODE_IDAT_BEGUN;
            handle_listed(ctx, info, length);
            if (idat) {
                lumo_check_idat_order(ctx);
                return;
            }
        } else if (idat) {
            // The data stays unread: the row decoder takes it from here.
            lumo_check_idat_order(ctx);
            ctx->idat_remaining = length;
            ctx->mode |= LUMO_MODE_IDAT_BEGUN;
            return;
        } else {
            decode_known_or_unknown(ctx, info, length);
        }
    }
}

extern "C" void lumo_read_end(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_READ(ctx);
    // The row decoder has read the last IDAT's data; skipping whatever it
    // left keeps the stream in step when rows were not all read.  When the
    // image data ended at the next chunk's header, that IDAT is finished.
    if (!ctx->state->read->header_held) lumo_crc_finish(ctx, ctx->idat_remaining);
    ctx->idat_remaining = 0;
    do {
        lumo_read_chunk_after_image(ctx, info, lumo_read_next_chunk_header(ctx));
    } while (!(ctx->mode & LUMO_MODE_IEND_DONE));
}
