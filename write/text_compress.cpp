// text_compress.cpp -- deflate a text or profile whole, so its chunk length is known first
//
// A zTXt or iCCP chunk header carries the compressed length, so the data must
// be compressed completely before the first byte of the chunk goes out.  The
// context's one deflate stream (opened by IHDR, shared with the image data)
// writes into `zbuf`; every time `zbuf` fills, its contents are appended to a
// block of full pieces, and the last partial buffer simply stays in `zbuf`.
//
// The block is owned by the context (`zbuf_spare`) from the moment it exists,
// because deflate failures and the output callback both leave by longjmp:
// destroy then frees it.  It doubles when full, so the copying stays linear
// in the compressed size however long the text is.
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace lumo::detail {

namespace {

void release_pieces(lumo_structp ctx, lumo_compression_state *state) {
    lumo_free(ctx, ctx->state->write->zbuf_spare);
    ctx->state->write->zbuf_spare = nullptr;
    state->pieces = nullptr;
    state->piece_count = 0;
    state->piece_capacity = 0;
}

// Appends the full `zbuf` to the pieces and hands `zbuf` back to deflate.
void save_piece(lumo_structp ctx, lumo_compression_state *state) {
    if (state->piece_count == state->piece_capacity) {
        const long long doubled = state->piece_capacity ? 2LL * state->piece_capacity : 4;
        if (doubled > INT_MAX) lumo_error(ctx, msg::out_of_memory);
        const int capacity = static_cast<int>(doubled);
        const lumo_uint_32 bytes =
            lumo_checked_mul(ctx, static_cast<lumo_uint_32>(capacity), ctx->zbuf_size);
        // The old block stays owned by the context until the new one exists.
        auto *grown = static_cast<lumo_byte *>(lumo_malloc(ctx, bytes));
        if (state->piece_count)
            std::memcpy(grown, state->pieces,
                        static_cast<size_t>(state->piece_count) * ctx->zbuf_size);
        lumo_free(ctx, ctx->state->write->zbuf_spare);
        ctx->state->write->zbuf_spare = grown;
        state->pieces = grown;
        state->piece_capacity = capacity;
    }
    std::memcpy(state->pieces + static_cast<size_t>(state->piece_count) * ctx->zbuf_size,
                ctx->zbuf, ctx->zbuf_size);
    ++state->piece_count;
    lumo_deflate_output_to_zbuf(ctx);
}

void finish_with_stream(lumo_structp ctx) {
    deflateReset(&ctx->zstream);
    // The image rows that may follow expect the whole buffer, as IHDR left it.
    lumo_deflate_output_to_zbuf(ctx);
}

}  // namespace

lumo_uint_32 lumo_text_compress(lumo_structp ctx, const lumo_byte *data, size_t length,
                                int compression, lumo_compression_state *state) {
    state->piece_count = 0;
    state->piece_capacity = 0;
    state->pieces = nullptr;
    // A block left behind by an earlier, abandoned compression is not ours to
    // extend: start afresh.
    lumo_free(ctx, ctx->state->write->zbuf_spare);
    ctx->state->write->zbuf_spare = nullptr;

    if (compression > 2) {
        char message[48];
        std::snprintf(message, sizeof message, msg::unknown_compression_type_d, compression);
        lumo_warning(ctx, message);
    }

    z_stream &z = ctx->zstream;
    lumo_deflate_output_to_zbuf(ctx);
    // zlib counts input in uInt; a longer text is fed in slices.
    while (length > 0) {
        const uInt slice = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        z.next_in = const_cast<Bytef *>(data);
        z.avail_in = slice;
        while (z.avail_in > 0) {
            if (deflate(&z, Z_NO_FLUSH) != Z_OK) lumo_deflate_error(ctx);
            if (z.avail_out == 0) save_piece(ctx, state);
        }
        data += slice;
        length -= slice;
    }
    for (;;) {
        const int ret = deflate(&z, Z_FINISH);
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK) lumo_deflate_error(ctx);
        if (z.avail_out == 0) save_piece(ctx, state);
    }

    const lumo_uint_32 full =
        lumo_checked_mul(ctx, static_cast<lumo_uint_32>(state->piece_count), ctx->zbuf_size);
    return lumo_checked_add(ctx, full, ctx->zbuf_size - z.avail_out);
}

void lumo_write_compressed_data(lumo_structp ctx, lumo_compression_state *state) {
    const lumo_byte *piece = state->pieces;
    for (int i = 0; i < state->piece_count; ++i, piece += ctx->zbuf_size)
        lumo_write_chunk_data(ctx, piece, ctx->zbuf_size);
    if (ctx->zstream.avail_out < ctx->zbuf_size)
        lumo_write_chunk_data(ctx, ctx->zbuf, ctx->zbuf_size - ctx->zstream.avail_out);
    lumo_discard_compressed_data(ctx, state);
}

void lumo_discard_compressed_data(lumo_structp ctx, lumo_compression_state *state) {
    release_pieces(ctx, state);
    finish_with_stream(ctx);
}

}  // namespace lumo::detail
