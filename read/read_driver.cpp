// read_driver.cpp -- the sequential reader's chunk loops: lumo_read_info and lumo_read_end
#include "core/core.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

using chunk_decoder = void (*)(lumo_structp, lumo_infop, lumo_uint_32);

struct ancillary_decoder {
    const lumo_byte *type;
    chunk_decoder decode;
};

// The ancillary types with a decoder of their own; any other type goes to
// the unknown-chunk handler.
constexpr ancillary_decoder ancillary_decoders[] = {
    {lumo_bKGD, lumo_handle_bKGD}, {lumo_cHRM, lumo_handle_cHRM}, {lumo_gAMA, lumo_handle_gAMA},
    {lumo_hIST, lumo_handle_hIST}, {lumo_oFFs, lumo_handle_oFFs}, {lumo_pCAL, lumo_handle_pCAL},
    {lumo_sCAL, lumo_handle_sCAL}, {lumo_pHYs, lumo_handle_pHYs}, {lumo_sBIT, lumo_handle_sBIT},
    {lumo_sRGB, lumo_handle_sRGB}, {lumo_iCCP, lumo_handle_iCCP}, {lumo_sPLT, lumo_handle_sPLT},
    {lumo_tEXt, lumo_handle_tEXt}, {lumo_tIME, lumo_handle_tIME}, {lumo_tRNS, lumo_handle_tRNS},
    {lumo_zTXt, lumo_handle_zTXt},
};

bool is(lumo_structp ctx, const lumo_byte *type) {
    return lumo_chunk_name_is(ctx->chunk_name, type);
}

void decode_ancillary_or_unknown(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    for (const ancillary_decoder &d : ancillary_decoders) {
        if (is(ctx, d.type)) return d.decode(ctx, info, length);
    }
    lumo_handle_unknown(ctx, info, length);
}

void check_signature(lumo_structp ctx, lumo_infop info) {
    const lumo_uint_32 checked = ctx->sig_bytes;
    if (checked >= 8) return;
    // Signature bytes are not part of any chunk, so they bypass the CRC.
    lumo_read_data(ctx, info->signature + checked, 8 - checked);
    ctx->sig_bytes = 8;
    if (lumo_sig_cmp(info->signature, checked, 8 - checked) == 0) return;
    // Bytes 4 to 7 (CR LF SUB LF) are the ones a text-mode transfer damages.
    if (checked <= 3 && lumo_sig_cmp(info->signature, checked, 4 - checked) != 0)
        lumo_error(ctx, "Not a PNG file");
    lumo_error(ctx, "PNG file corrupted by ASCII conversion");
}

void check_idat_order(lumo_structp ctx) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, "Missing IHDR before IDAT");
    if (ctx->color_type == 3 && !(ctx->mode & LUMO_MODE_PLTE_DONE))
        lumo_error(ctx, "Missing PLTE before IDAT");
}

// A listed type goes to the unknown-chunk handler even when a decoder
// knows it.  PLTE handed over that way still counts as the palette.
void handle_listed(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_handle_unknown(ctx, info, length);
    if (is(ctx, lumo_PLTE)) ctx->mode |= LUMO_MODE_PLTE_DONE;
}

// After the image data only empty IDAT chunks may still come, and only
// while the image data has not been closed by another chunk.
void refuse_late_idat(lumo_structp ctx, lumo_uint_32 length) {
    if (length != 0 || (ctx->mode & LUMO_MODE_IDAT_OVER)) lumo_error(ctx, "Too many IDAT's found");
}

}  // namespace

}  // namespace lumo::detail

using namespace lumo::detail;

void lumo::detail::lumo_require_unread_header(lumo_structp ctx, const char *message) {
    if (ctx->mode & LUMO_MODE_IHDR_DONE) lumo_error(ctx, message);
}

extern "C" void lumo_read_info(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_READ(ctx);
    if (!ctx || !info) return;
    lumo_require_unread_header(ctx, "lumo_read_info called after the header was read");
    check_signature(ctx, info);
    for (;;) {
        const lumo_uint_32 length = lumo_read_chunk_header(ctx);
        if (is(ctx, lumo_IHDR)) {
            lumo_handle_IHDR(ctx, info, length);
        } else if (is(ctx, lumo_IEND)) {
            lumo_handle_IEND(ctx, info, length);
        } else if (lumo_chunk_keep_value(ctx, ctx->chunk_name) != 0) {
            const bool idat = is(ctx, lumo_IDAT);
            if (idat) ctx->mode |= LUMO_MODE_IDAT_BEGUN;
            handle_listed(ctx, info, length);
            if (idat) {
                check_idat_order(ctx);
                return;
            }
        } else if (is(ctx, lumo_PLTE)) {
            lumo_handle_PLTE(ctx, info, length);
        } else if (is(ctx, lumo_IDAT)) {
            // The data stays unread: the row decoder takes it from here.
            check_idat_order(ctx);
            ctx->idat_remaining = length;
            ctx->mode |= LUMO_MODE_IDAT_BEGUN;
            return;
        } else {
            decode_ancillary_or_unknown(ctx, info, length);
        }
    }
}

extern "C" void lumo_read_end(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_READ(ctx);
    if (!ctx) return;
    // The row decoder has read the last IDAT's data; skipping whatever it
    // left keeps the stream in step when rows were not all read.
    lumo_crc_finish(ctx, ctx->idat_remaining);
    ctx->idat_remaining = 0;
    do {
        const lumo_uint_32 length = lumo_read_chunk_header(ctx);
        if (is(ctx, lumo_IHDR)) {
            lumo_handle_IHDR(ctx, info, length);
        } else if (is(ctx, lumo_IEND)) {
            lumo_handle_IEND(ctx, info, length);
        } else if (lumo_chunk_keep_value(ctx, ctx->chunk_name) != 0) {
            if (is(ctx, lumo_IDAT))
                refuse_late_idat(ctx, length);
            else
                ctx->mode |= LUMO_MODE_IDAT_OVER;
            handle_listed(ctx, info, length);
        } else if (is(ctx, lumo_IDAT)) {
            refuse_late_idat(ctx, length);
            lumo_crc_finish(ctx, 0);
        } else if (is(ctx, lumo_PLTE)) {
            lumo_handle_PLTE(ctx, info, length);
        } else {
            decode_ancillary_or_unknown(ctx, info, length);
        }
    } while (!(ctx->mode & LUMO_MODE_IEND_DONE));
}
