// modern_chunks.cpp -- decoders of eXIf, cICP, mDCv and cLLi
//
// The chunk table places all four before they run (eXIf before the image
// data; the other three before PLTE too) and drops second copies.
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// H.273's code for the sRGB transfer function (IEC 61966-2-1).
constexpr lumo_byte cicp_transfer_srgb = 13;

// Reads a fixed-size chunk into buf.  False (nothing to store) when the
// length is wrong, warned, or the CRC failed under a policy that drops it.
bool read_fixed(lumo_structp ctx, lumo_uint_32 length, lumo_byte *buf, lumo_uint_32 size,
                const char *wrong_length) {
    if (lumo_skip_chunk_if(ctx, length != size, length, wrong_length)) return false;
    lumo_crc_read(ctx, buf, size);
    return lumo_crc_finish(ctx, 0) == 0;
}

}  // namespace

void lumo_handle_cICP(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_byte buf[4];
    if (!read_fixed(ctx, length, buf, 4, msg::incorrect_cicp_chunk_length)) return;
    // Refused, with a warning, for a matrix other than the identity or a
    // full-range flag other than 0 or 1.
    if (!lumo_store_cicp(ctx, info, buf[0], buf[1], buf[2], buf[3])) return;
    ctx->state->read->cicp_gamma =
        buf[1] == cicp_transfer_srgb ? lumo_cicp_srgb : lumo_cicp_no_gamma;
}

void lumo_apply_cicp_gamma(lumo_structp ctx) {
    switch (ctx->state->read->cicp_gamma) {
        case lumo_cicp_srgb: {
            ctx->gamma = 0.45455f;
            ctx->gamma_fixed = 45455;
            // The caller's request (lumo_set_gamma) was judged against the
            // file gamma it stated: judge it again, by the same rule,
            // against the one the image has.
            const double screen = ctx->screen_gamma;
            if (screen > 0.0) {
                if (std::fabs(screen * 0.45455 - 1.0) > 0.05)
                    ctx->transformations |= LUMO_TR_GAMMA;
                else
                    ctx->transformations &= ~LUMO_TR_GAMMA;
            }
            break;
        }
        case lumo_cicp_no_gamma:
            if (ctx->transformations & LUMO_TR_GAMMA) {
                lumo_warning(ctx, msg::cicp_transfer_has_no_gamma);
                ctx->transformations &= ~LUMO_TR_GAMMA;
            }
            ctx->gamma = 0.0f;
            ctx->gamma_fixed = 0;
            break;
        default:
            break;
    }
}

void lumo_handle_mDCv(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_byte buf[24];
    if (!read_fixed(ctx, length, buf, 24, msg::incorrect_mdcv_chunk_length)) return;
    lumo_mdcv v;
    lumo_uint_16 *points[8] = {&v.red_x,  &v.red_y,  &v.green_x, &v.green_y,
                               &v.blue_x, &v.blue_y, &v.white_x, &v.white_y};
    for (int i = 0; i < 8; ++i) *points[i] = lumo_get_uint_16(buf + 2 * i);
    v.max_luminance = lumo_get_uint_32(buf + 16);
    v.min_luminance = lumo_get_uint_32(buf + 20);
    lumo_set_mDCv(ctx, info, &v);
}

void lumo_handle_cLLi(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_byte buf[8];
    if (!read_fixed(ctx, length, buf, 8, msg::incorrect_clli_chunk_length)) return;
    lumo_set_cLLi(ctx, info, lumo_get_uint_32(buf), lumo_get_uint_32(buf + 4));
}

void lumo_handle_eXIf(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (lumo_skip_chunk_if(ctx, length == 0, length, msg::incorrect_exif_chunk_length)) return;
    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (!block) return;
    // Other starts are reserved for later forms of the profile: the data is
    // kept as it is, for a caller that knows them.
    const bool marked =
        length >= 4 && (std::memcmp(block, "II*\0", 4) == 0 || std::memcmp(block, "MM\0*", 4) == 0);
    if (!marked) lumo_warning(ctx, msg::exif_data_has_no_byte_order_mark);
    lumo_set_eXIf(ctx, info, block, length);
    lumo_release_chunk_blocks(ctx);
}

}  // namespace lumo::detail
