// chunk_out.cpp -- chunk framing on write: signature, chunks, IDAT and IEND
//
// Every byte a write context produces leaves through lumo_write_data from
// here.  A chunk is its 4-byte big-endian data length, its 4-byte type, the
// data and the CRC-32 of type and data.
#include "core/core.h"
#include "write/write.h"

using namespace lumo::detail;

namespace {

// Every written chunk carries its true CRC: the read-side CRC policy
// (lumo_set_crc_action), which lumo_crc_update obeys, has no say on write.
void add_to_crc(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length) {
    ctx->crc = static_cast<lumo_uint_32>(crc32(ctx->crc, data, length));
}

}  // namespace

extern "C" void lumo_write_chunk_start(lumo_structp ctx, const lumo_byte *chunk_name,
                                       lumo_uint_32 length) {
    LUMO_CHECK_WRITE(ctx);
    lumo_byte header[8];
    lumo_put_uint_32(header, length);
    for (int i = 0; i < 4; ++i) header[4 + i] = chunk_name[i];
    lumo_write_data(ctx, header, 8);
    lumo_crc_reset(ctx);
    add_to_crc(ctx, chunk_name, 4);
}

extern "C" void lumo_write_chunk_data(lumo_structp ctx, const lumo_byte *data,
                                      lumo_uint_32 length) {
    LUMO_CHECK_WRITE(ctx);
    if (data == nullptr || length == 0) return;
    add_to_crc(ctx, data, length);
    lumo_write_data(ctx, data, length);
}

extern "C" void lumo_write_chunk_end(lumo_structp ctx) {
    LUMO_CHECK_WRITE(ctx);
    lumo_byte crc[4];
    lumo_put_uint_32(crc, ctx->crc);
    lumo_write_data(ctx, crc, 4);
}

extern "C" void lumo_write_chunk(lumo_structp ctx, const lumo_byte *chunk_name,
                                 const lumo_byte *data, lumo_uint_32 length) {
    LUMO_CHECK_WRITE(ctx);
    lumo_write_chunk_start(ctx, chunk_name, length);
    lumo_write_chunk_data(ctx, data, length);
    lumo_write_chunk_end(ctx);
}

namespace lumo::detail {

void lumo_write_sig(lumo_structp ctx) {
    // The caller may have written the first bytes itself; a count beyond the
    // signature means all of it.
    lumo_uint_32 done = ctx->sig_bytes < 8 ? ctx->sig_bytes : 8;
    lumo_write_data(ctx, lumo_signature + done, 8 - done);
}

void lumo_write_IDAT(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length) {
    if (!lumo_write_frame_data(ctx, data, length)) lumo_write_chunk(ctx, lumo_IDAT, data, length);
    ctx->mode |= LUMO_MODE_IDAT_BEGUN;
}

void lumo_write_IEND(lumo_structp ctx) {
    lumo_write_chunk_start(ctx, lumo_IEND, 0);
    lumo_write_chunk_end(ctx);
    ctx->mode |= LUMO_MODE_IEND_DONE;
}

}  // namespace lumo::detail
