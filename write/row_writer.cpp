// row_writer.cpp -- the caller's rows through interlacing, transformations, filtering and deflate
//
// Per row: copy into row_buf (byte 0 is the filter type None), reduce to the
// current Adam7 pass when the library interlaces, run the write
// transformations, let the filter chooser pick a candidate buffer, deflate
// it, then count the row.  The buffers are made once, at the first row, and
// live with the context; prev_row and row_buf are exchanged, never copied.
#include "core/adam7.h"
#include "core/core.h"
#include "core/messages.h"
#include "transform/transform.h"
#include "write/engine.h"
#include "write/write.h"

#include <algorithm>
#include <cstdint>

using namespace lumo::detail;

namespace {

bool library_interlaces(lumo_structp ctx) {
    return ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE);
}

// Bytes of row_buf and prev_row: the wider of a full row in the caller's
// layout and in the file's, plus the filter byte.  Sized with checked
// arithmetic, since the caller's layout may be wider than the file's one
// that IHDR checked.
lumo_uint_32 row_buffer_size(lumo_structp ctx) {
    const lumo_uint_32 bits = lumo_checked_mul(
        ctx, lumo_checked_mul(ctx, ctx->user_channels, ctx->width), ctx->user_bit_depth);
    const lumo_uint_32 user = lumo_checked_add(ctx, bits, 7) / 8;
    return lumo_checked_add(ctx, std::max(user, ctx->rowbytes), 1);
}

// A row the library interlaces that has no pixel in the current pass.
bool row_outside_pass(lumo_structp ctx) {
    return ctx->pass >= lumo_adam7_pass_count ||
           !lumo_image_row_in_pass(ctx->row_number, ctx->pass, ctx->width);
}

// The current pass's extent, as the caller hands its rows over.
void set_pass_extent(lumo_structp ctx) {
    ctx->pass_rows = lumo_pass_row_count(ctx->height, ctx->pass);
    ctx->pass_width = lumo_pass_columns(ctx->width, ctx->pass);
}

}  // namespace

namespace lumo::detail {

void lumo_write_start_row(lumo_structp ctx) {
    const lumo_uint_32 size = row_buffer_size(ctx);
    const lumo_byte mask = ctx->filter_mask;

    ctx->row_buf = static_cast<lumo_bytep>(lumo_malloc(ctx, size));
    ctx->row_buf[0] = 0;
    // Remembered: a layout request made after this row (lumo_set_filler,
    // lumo_set_packing) widens the caller's rows past what is allocated.
    ctx->state->write->row_buf_size = size;
    if (mask & LUMO_FILTER_SUB) ctx->sub_row = lumo_alloc_filter_row(ctx, 1);
    if (mask & (LUMO_FILTER_UP | LUMO_FILTER_AVG | LUMO_FILTER_PAETH)) {
        ctx->prev_row = static_cast<lumo_bytep>(lumo_calloc(ctx, size));
        if (mask & LUMO_FILTER_UP) ctx->up_row = lumo_alloc_filter_row(ctx, 2);
        if (mask & LUMO_FILTER_AVG) ctx->avg_row = lumo_alloc_filter_row(ctx, 3);
        if (mask & LUMO_FILTER_PAETH) ctx->paeth_row = lumo_alloc_filter_row(ctx, 4);
    }

    if (ctx->interlaced && !(ctx->transformations & LUMO_TR_INTERLACE)) {
        set_pass_extent(ctx);
    } else {
        ctx->pass_rows = ctx->height;
        ctx->pass_width = ctx->width;
    }
    ctx->zstream.next_out = ctx->zbuf;
    ctx->zstream.avail_out = ctx->zbuf_size;
    lumo_start_engine(ctx);
}

void lumo_write_finish_row(lumo_structp ctx) {
    if (++ctx->row_number < ctx->pass_rows) return;

    if (ctx->interlaced) {
        ctx->row_number = 0;
        // The caller supplies no rows for a pass without pixels, unless the
        // library interlaces: then it hands over every image row each pass.
        const bool library = (ctx->transformations & LUMO_TR_INTERLACE) != 0;
        ctx->pass = static_cast<lumo_byte>(lumo_next_pass(
            ctx->pass, ctx->width, ctx->height,
            library ? lumo_pass_walk::every : lumo_pass_walk::with_pixels));
        if (ctx->pass < lumo_adam7_pass_count) {
            if (!library) set_pass_extent(ctx);
            // Each pass is filtered as an image of its own: its first row
            // sees a zero row above.
            if (ctx->prev_row)
                lumo_memset_check(ctx, ctx->prev_row, 0, ctx->state->write->row_buf_size);
            return;
        }
    }
    lumo_deflate_finish_image(ctx);
}

void lumo_write_filtered_row(lumo_structp ctx, lumo_bytep filtered_row) {
    if (ctx->state->write->buffering) {
        lumo_collect_filtered_row(ctx, filtered_row, size_t(ctx->row_info.rowbytes) + 1);
    } else {
        ctx->zstream.next_in = filtered_row;
        ctx->zstream.avail_in = ctx->row_info.rowbytes + 1;
        lumo_deflate_input(ctx);
    }

    if (ctx->prev_row) std::swap(ctx->prev_row, ctx->row_buf);
    lumo_write_finish_row(ctx);

    ++ctx->rows_since_flush;
    if (ctx->flush_interval != 0 && ctx->rows_since_flush >= ctx->flush_interval)
        lumo_write_flush(ctx);
}

bool lumo_write_rows_in_place(lumo_structp ctx, lumo_bytepp rows) {
    lumo_write_state &wr = *ctx->state->write;
    // Only when nothing would happen to a row between the caller and the
    // filter: no transformation, no per-row callback or flush, the
    // caller's layout the file's, and no row written yet.
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE) || ctx->interlaced || ctx->transformations != 0 ||
        ctx->write_status_fn != nullptr || ctx->flush_interval != 0 ||
        wr.encode_threads == 0 || ctx->row_buf != nullptr || ctx->row_number != 0 ||
        ctx->pass != 0 || ctx->height == 0 ||
        unsigned(ctx->user_channels) * ctx->user_bit_depth != ctx->pixel_depth)
        return false;
    // A missing row is for lumo_write_row to refuse.
    for (lumo_uint_32 y = 0; y < ctx->height; ++y)
        if (rows[y] == nullptr) return false;
    wr.caller_rows = rows;
    lumo_write_start_row(ctx);
    // The engine may still want the rows one by one; its buffers are made.
    if (wr.caller_rows == nullptr) return false;
    lumo_row_info &ri = ctx->row_info;
    ri.color_type = ctx->color_type;
    ri.width = ctx->width;
    ri.channels = ctx->channels;
    ri.bit_depth = ctx->bit_depth;
    ri.pixel_depth = ctx->pixel_depth;
    ri.rowbytes = ctx->rowbytes;
    ctx->row_number = ctx->height - 1;
    lumo_write_finish_row(ctx);
    return true;
}

}  // namespace lumo::detail

extern "C" void lumo_write_row(lumo_structp ctx, lumo_bytep row) {
    LUMO_CHECK_WRITE(ctx);
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::image_rows_written_before_the_header);
    if (ctx->row_number == 0 && ctx->pass == 0 && ctx->row_buf == nullptr)
        lumo_write_start_row(ctx);
    // A row after the last one would start a second zlib stream inside the
    // image data.
    if (lumo_write_image_complete(ctx)) lumo_error(ctx, msg::too_many_rows_written_for_the_image);

    if (library_interlaces(ctx) && row_outside_pass(ctx)) {
        lumo_write_finish_row(ctx);
        return;
    }

    lumo_row_info &ri = ctx->row_info;
    ri.color_type = ctx->color_type;
    ri.width = ctx->pass_width;
    ri.channels = ctx->user_channels;
    ri.bit_depth = ctx->user_bit_depth;
    ri.pixel_depth = static_cast<lumo_byte>(ri.bit_depth * ri.channels);
    const uint64_t row_bytes = (uint64_t(ri.pixel_depth) * ri.width + 7) / 8;
    if (row_bytes + 1 > ctx->state->write->row_buf_size)
        lumo_error(ctx, msg::row_layout_requested_after_the_first_row);
    ri.rowbytes = static_cast<lumo_uint_32>(row_bytes);
    lumo_memcpy_check(ctx, ctx->row_buf + 1, row, ri.rowbytes);

    if (library_interlaces(ctx) && ctx->pass <= 5) {
        // Pack-swapped rows keep their leftmost pixel in the low-order bits
        // until the transformations reverse them, so they are reduced in
        // that order.
        if ((ctx->transformations & LUMO_TR_PACKSWAP) && ri.bit_depth < 8)
            lumo_do_write_interlace_packswapped(&ri, ctx->row_buf + 1, ctx->pass);
        else
            lumo_do_write_interlace(&ri, ctx->row_buf + 1, ctx->pass);
        if (ri.width == 0) {
            lumo_write_finish_row(ctx);
            return;
        }
    }

    const lumo_uint_32 width = ri.width;
    if (ctx->transformations) lumo_do_write_transformations(ctx);
    // The filter buffers hold one file row; a row that does not have the
    // file's layout now (a caller's transform callback, or a request the
    // image cannot honour) would overrun them and corrupt the image.
    if (ri.pixel_depth != ctx->pixel_depth || ri.width != width ||
        ri.rowbytes != (width * ri.pixel_depth + 7) / 8)
        lumo_error(ctx, msg::transformed_row_does_not_match_the_images);

    lumo_write_find_filter(ctx, &ri);

    if (ctx->write_status_fn) ctx->write_status_fn(ctx, ctx->row_number, ctx->pass);
}
