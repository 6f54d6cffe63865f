// rows.cpp -- the sequential row reader: inflate one pass row, unfilter, transform, merge
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "core/adam7.h"
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {

namespace {

// Puts exactly one filtered row of the current pass into row_buf, reading
// the file only while that row is incomplete.
void inflate_row(lumo_structp ctx) {
    while (!lumo_image_row_ready(ctx, ctx->idat_remaining)) lumo_read_refill_input(ctx);
}

// After the row just read: the next one, and after the last row the end of
// the image data.  The caller asks for every image row in each of the seven
// passes when the library de-interlaces.  The status callback hears of the
// row read before the end is looked for: damage after the last row costs no
// row.
void finish_row(lumo_structp ctx, bool read) {
    lumo_read_next_row(ctx, lumo_pass_walk::every);
    if (read && ctx->read_status_fn != nullptr) ctx->read_status_fn(ctx, ctx->row_number, ctx->pass);
    if (!lumo_image_complete(ctx)) return;
    while (!lumo_image_data_drain(ctx, ctx->idat_remaining))
        if (!lumo_read_refill_input(ctx)) return;
}

// The row operations work in place in row_buf, which was sized at set-up for
// the requests of that time.  A request made later that widens pixels would
// write past it, so it is refused before any row operation runs.
}  // namespace

void lumo_read_transform_row(lumo_structp ctx, lumo_bytep row) {
    // A widening request made after the row set-up would overrun row_buf.
    if (lumo_read_row_buffer_bytes(ctx) > ctx->state->read->row_buf_size)
        lumo_error(ctx, msg::transformation_requested_after_row_set_up_needs);
    lumo_do_read_transformations(ctx, row);
    // The widening for de-interlacing and the merges read whole rows of
    // this layout; a caller's transform must not have outgrown the buffer.
    const lumo_row_info *ri = &ctx->row_info;
    const uint64_t groups = (uint64_t(ctx->width) + 7) & ~uint64_t(7);
    if (groups * ri->pixel_depth / 8 + 1 > ctx->state->read->row_buf_size ||
        uint64_t(ri->rowbytes) + 1 > ctx->state->read->row_buf_size)
        lumo_error(ctx, msg::transformed_row_does_not_fit_the_row);
}

void lumo_read_image_rows(lumo_structp ctx, lumo_bytepp image, lumo_uint_32 allocate_rowbytes) {
    const int passes = lumo_set_interlace_handling(ctx);
    ctx->pass_rows = ctx->height;
    lumo_read_every_row(ctx, true);
    for (int p = 0; p < passes; ++p) {
        for (lumo_uint_32 i = 0; i < ctx->height; ++i) {
            // A row is allocated when the first pass that holds data for it
            // reaches it, so memory follows the data actually decoded.
            if (allocate_rowbytes && image[i] == nullptr && !lumo_image_complete(ctx)) {
                const bool deinterlace =
                    ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE);
                if (!deinterlace || lumo_image_row_in_pass(ctx->row_number, ctx->pass, ctx->width)) {
                    image[i] = static_cast<lumo_bytep>(lumo_malloc(ctx, allocate_rowbytes));
                    std::memset(image[i], 0, allocate_rowbytes);
                }
            }
            lumo_read_row(ctx, image[i], nullptr);
        }
    }
    lumo_read_every_row(ctx, false);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_read_row(lumo_structp ctx, lumo_bytep row, lumo_bytep display_row) {
    LUMO_CHECK_READ(ctx);
    if (!(ctx->mode & LUMO_MODE_IDAT_BEGUN)) lumo_error(ctx, msg::invalid_attempt_to_read_row_data);
    if (!(ctx->flags & LUMO_FLAG_ROW_INIT_DONE)) lumo_read_start_row(ctx);

    if (lumo_image_complete(ctx)) {
        // Every row has been read: look for more data as for any other row,
        // which normally finds IEND; data that is there anyway is too much.
        lumo_read_refill_input(ctx);
        lumo_error(ctx, msg::extra_compressed_data);
    }

    const bool deinterlace = ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE);
    const int pass = ctx->pass;
    if (deinterlace && !lumo_image_row_in_pass(ctx->row_number, pass, ctx->width)) {
        if (display_row != nullptr && lumo_pass_display_covers(ctx->row_number, pass))
            lumo_combine_row(ctx, display_row, lumo_adam7[pass].display_mask);
        finish_row(ctx, false);
        return;
    }

    // A row that only widens on its way is finished in the caller's row:
    // the finished row is the widest, so no step reaches past what the
    // caller holds, and the finished bytes are not copied once more.
    const bool in_caller_row = !deinterlace && row != nullptr && display_row == nullptr &&
                               ctx->transformations != 0 && lumo_read_rows_only_widen(ctx);
    // Left untouched in row_buf, the row becomes the previous one by trading
    // buffers after it is delivered, not by a copy.
    const bool stays = !deinterlace && (ctx->transformations == 0 || in_caller_row);

    // Such a row, unfiltered already where it was inflated, goes straight
    // to the caller's row, leaving prev_row behind: the row reader only
    // unfilters rows again after one of an unknown filter type, which it
    // takes as it is and keeps in prev_row.
    lumo_read_state &rd = *ctx->state->read;
    rd.delivered = 0;
    rd.deliver_to = stays && row != nullptr && display_row == nullptr ? row : nullptr;
    inflate_row(ctx);
    rd.deliver_to = nullptr;
    if (rd.delivered) {
        lumo_read_set_row_info(ctx);
        rd.prev_row_is_zero = 0;
        if (ctx->transformations != 0) lumo_read_transform_row(ctx, row);
        finish_row(ctx, true);
        return;
    }
    lumo_read_unfilter_row(ctx, stays);
    lumo_row_info *ri = &ctx->row_info;

    if (deinterlace) {
        if (ctx->transformations != 0) lumo_read_transform_row(ctx, ctx->row_buf + 1);
        // Without a display row, whole-byte pixels go straight to their
        // columns: widening them first would write each up to eight times.
        if (display_row != nullptr || row == nullptr || !lumo_scatter_pass_row(ctx, row)) {
            if (pass <= 5) lumo_do_read_interlace(ctx);
            if (display_row != nullptr)
                lumo_combine_row(ctx, display_row, lumo_adam7[pass].display_mask);
            if (row != nullptr) lumo_combine_row(ctx, row, lumo_adam7[pass].mask);
        }
    } else {
        lumo_bytep finished = ctx->row_buf + 1;
        if (in_caller_row) {
            std::memcpy(row, finished, ri->rowbytes);
            finished = row;
        }
        if (ctx->transformations != 0) lumo_read_transform_row(ctx, finished);
        // A whole-row copy covers the image width even for the narrower rows
        // of a pass; what lies past this row is zeros, never stale bytes.
        const lumo_uint_32 full = lumo_row_bytes(ctx->width, ri->pixel_depth);
        if (ri->rowbytes < full) std::memset(finished + ri->rowbytes, 0, full - ri->rowbytes);
        if (!in_caller_row) {
            if (row != nullptr) lumo_combine_row(ctx, row, 0xff);
            if (display_row != nullptr) lumo_combine_row(ctx, display_row, 0xff);
        }
    }
    if (stays) lumo_read_keep_row(ctx);

    finish_row(ctx, true);
}

void lumo_read_rows(lumo_structp ctx, lumo_bytepp row, lumo_bytepp display_row,
                    lumo_uint_32 num_rows) {
    LUMO_CHECK_READ(ctx);
    if ((row == nullptr && display_row == nullptr)) return;
    for (lumo_uint_32 i = 0; i < num_rows; ++i)
        lumo_read_row(ctx, row ? row[i] : nullptr, display_row ? display_row[i] : nullptr);
}

void lumo_read_image(lumo_structp ctx, lumo_bytepp image) {
    LUMO_CHECK_READ(ctx);
    if (image == nullptr) return;
    lumo::detail::lumo_read_image_rows(ctx, image, 0);
}

}  // extern "C"
