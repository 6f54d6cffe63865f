// row_setup.cpp -- sizing the row buffers, and the sequential reader's feed of IDAT data
//
// Row set-up runs once per image, before the first row.  It must know the
// widest pixel any requested transformation can produce, because every row
// operation works in place in row_buf and de-interlacing widens pass rows to
// the full image width (rounded up to a group of 8 pixels) at that depth.
// All sizes are formed in 64 bits and refused when they do not fit the 32-bit
// sizes the rest of the library (and zlib's avail_out) works with.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/adam7.h"
#include "core/core.h"
#include "core/cpu.h"
#include "core/messages.h"
#include "read/read.h"
#include "transform/transform.h"

namespace lumo::detail {

namespace {

constexpr uint64_t max_u32 = 0xffffffffu;

// Inflating one row at a time leaves zlib's fast loop for its careful one
// near the end of every row; inflating ahead into an area of at least this
// size, and of four rows, lets a call run over several rows.  zlib also
// copies the last 32 KiB of each call's output into its window, so the
// larger the area, the less of the image is copied twice.
constexpr uint64_t ahead_area = 128 * 1024;

// Bytes of the image's zlib stream: every row of every pass that has pixels,
// with its filter byte.
uint64_t image_stream_bytes(lumo_structp ctx) {
    const uint64_t depth = ctx->pixel_depth;
    if (!ctx->interlaced)
        return uint64_t(ctx->height) * ((uint64_t(ctx->width) * depth + 7) / 8 + 1);
    uint64_t total = 0;
    for (int p = 0; p < lumo_adam7_pass_count; ++p) {
        const uint64_t width = lumo_pass_columns(ctx->width, p);
        if (width != 0)
            total += uint64_t(lumo_pass_row_count(ctx->height, p)) * ((width * depth + 7) / 8 + 1);
    }
    return total;
}

}  // namespace

unsigned lumo_read_max_pixel_depth(lumo_structp ctx) {
    const lumo_uint_32 tr = ctx->transformations;
    const unsigned ct = ctx->color_type;
    unsigned m = ctx->pixel_depth;

    if ((tr & LUMO_TR_PACKING) && ctx->bit_depth < 8) m = 8;

    if (tr & LUMO_TR_EXPAND) {
        if (ct == 3) {
            m = ctx->trans_count ? 32 : 24;
        } else if (ct == 0) {
            if (m < 8) m = 8;
            if (ctx->trans_count) m *= 2;
        } else if (ct == 2) {
            if (ctx->trans_count) m = (4 * m) / 3;
        }
    }

    if (tr & LUMO_TR_FILLER) {
        if (ct == 3)
            m = 32;
        else if (ct == 0)
            m = m <= 8 ? 16 : 32;
        else if (ct == 2)
            m = m <= 32 ? 32 : 64;
    }

    if (tr & LUMO_TR_GRAY_TO_RGB) {
        if ((ctx->trans_count && (tr & LUMO_TR_EXPAND)) || (tr & LUMO_TR_FILLER) || ct == 4) {
            m = m <= 16 ? 32 : 64;
        } else if (m <= 8) {
            m = ct == 6 ? 32 : 24;
        } else {
            m = ct == 6 ? 64 : 48;
        }
    }

    if (tr & LUMO_TR_USER_TRANSFORM) {
        const unsigned user = unsigned(ctx->user_transform_depth) * ctx->user_transform_channels;
        if (user > m) m = user;
    }
    return m;
}

unsigned long long lumo_read_row_buffer_bytes(lumo_structp ctx) {
    const uint64_t m = lumo_read_max_pixel_depth(ctx);
    const uint64_t groups = (uint64_t(ctx->width) + 7) & ~uint64_t(7);
    return groups * m / 8 + (m + 7) / 8 + 1;
}

void lumo_read_start_row(lumo_structp ctx) {
    // Transformation set-up reads the header; before it there is no image.
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::invalid_attempt_to_read_row_data);

    ctx->zstream.avail_in = 0;
    // The row reader takes a message here as a failure it met ahead.
    ctx->zstream.msg = nullptr;
    lumo_apply_cicp_gamma(ctx);
    lumo_init_read_transformations(ctx);
    lumo_choose_kernel_tier(ctx);

    // The file's own row, and the widest transformed and widened row, must be
    // representable with their filter byte before anything is sized from them.
    const uint64_t file_row = (uint64_t(ctx->width) * ctx->pixel_depth + 7) / 8;
    const uint64_t buffer = lumo_read_row_buffer_bytes(ctx);
    if (file_row + 1 > max_u32 || buffer > max_u32 || file_row != ctx->rowbytes)
        lumo_error(ctx, msg::rowbytes_overflow_in_lumo_read_start_row);

    // A second set-up cannot happen (ROW_INIT_DONE), but never leak a buffer.
    lumo_free(ctx, ctx->row_buf);
    ctx->row_buf = nullptr;
    ctx->state->read->row_buf_size = 0;
    lumo_free(ctx, ctx->prev_row);
    ctx->prev_row = nullptr;

    // Not cleared: a hostile header can ask for a very wide row that no data
    // ever fills, and clearing would commit all of it.  The reader writes
    // every byte it hands out (rows.cpp).
    // The inflate-ahead area follows the row area in the same block, so it
    // is released with row_buf; never larger than the image's data.
    const uint64_t stream = image_stream_bytes(ctx);
    uint64_t ahead = std::max(ahead_area, 4 * (file_row + 1));
    if (ahead > stream) ahead = stream;
    if (buffer + ahead > max_u32) ahead = 0;
    ctx->row_buf =
        static_cast<lumo_bytep>(lumo_malloc(ctx, static_cast<lumo_uint_32>(buffer + ahead)));
    ctx->state->read->row_buf_size = static_cast<lumo_uint_32>(buffer);
    ctx->state->read->ahead_size = static_cast<lumo_uint_32>(ahead);
    ctx->state->read->ahead_area = ctx->row_buf + buffer;
    // As long as row_buf's row part: the sequential reader trades the two
    // instead of copying a row it delivers untouched (lumo_read_keep_row).
    ctx->prev_row = static_cast<lumo_bytep>(lumo_malloc(ctx, static_cast<lumo_uint_32>(buffer)));
    lumo_read_rewind_rows(ctx);

    ctx->flags |= LUMO_FLAG_ROW_INIT_DONE;
}

void lumo_read_rewind_rows(lumo_structp ctx) {
    ctx->pass = 0;
    ctx->row_number = 0;
    if (ctx->interlaced && !(ctx->transformations & LUMO_TR_INTERLACE))
        ctx->pass_rows = lumo_pass_row_count(ctx->height, 0);
    else
        ctx->pass_rows = ctx->height;
    lumo_read_set_pass_geometry(ctx);
    lumo_read_state &rd = *ctx->state->read;
    lumo_release_whole_area(ctx);
    rd.stream_begun = 0;
    rd.unfiltered_end = 0;
    rd.unfilter_ahead = !ctx->interlaced;
    rd.deliver_to = nullptr;
    rd.ahead_pos = rd.ahead_end = 0;
    rd.ahead_left = image_stream_bytes(ctx);
    rd.row_filled = 0;
    std::memset(ctx->prev_row, 0, size_t(ctx->rowbytes) + 1);
    rd.prev_row_is_zero = 1;
}

bool lumo_read_refill_input(lumo_structp ctx) {
    // A failure met while inflating ahead of the rows is reported as itself,
    // not as whatever chunk follows the data it was met in.
    if (ctx->zstream.msg != nullptr) lumo_error(ctx, ctx->zstream.msg);
    lumo_read_state &rd = *ctx->state->read;
    if (rd.header_held) lumo_error(ctx, msg::not_enough_image_data);
    while (ctx->idat_remaining == 0) {
        lumo_crc_finish(ctx, 0);
        ctx->idat_remaining = lumo_read_chunk_header(ctx);
        if (lumo_image_data_chunk(ctx)) continue;
        // After the last row the stream may lack only its end.
        if (!lumo_image_complete(ctx) || (ctx->flags & LUMO_FLAG_ZSTREAM_ENDED))
            lumo_error(ctx, msg::not_enough_image_data);
        rd.held_length = ctx->idat_remaining;
        ctx->idat_remaining = 0;
        rd.header_held = 1;
        lumo_image_end_damage(ctx, msg::not_enough_image_data, msg::image_data_stream_has_no_end);
        return false;
    }
    const lumo_uint_32 n =
        ctx->idat_remaining < ctx->zbuf_size ? ctx->idat_remaining : ctx->zbuf_size;
    lumo_crc_read(ctx, ctx->zbuf, n);
    ctx->idat_remaining -= n;
    ctx->zstream.next_in = ctx->zbuf;
    ctx->zstream.avail_in = n;
    return true;
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_read_update_info(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_READ(ctx);
    if (info == nullptr) return;
    if (!(ctx->flags & LUMO_FLAG_ROW_INIT_DONE))
        lumo_read_start_row(ctx);
    else
        lumo_warning(ctx,
                     msg::ignoring_extra_lumo_read_update_info_call);
    lumo_read_transform_info(ctx, info);
}

void lumo_start_read_image(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    if (!(ctx->flags & LUMO_FLAG_ROW_INIT_DONE)) lumo_read_start_row(ctx);
}

}  // extern "C"
