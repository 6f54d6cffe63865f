// push_rows.cpp -- push-mode rows: inflate pushed image data, deliver each row as it completes
//
// zlib's output goes to an area several rows long after row_buf (exactly one
// row when rows are too long for one), so a row is complete whenever enough
// bytes have come out, however the compressed bytes were split.  A complete row is unfiltered,
// transformed and delivered; when the library de-interlaces, every pass reports every image row
// (null where the pass has nothing new), so a caller can refine a full-size image with
// lumo_progressive_combine_row.
#include <cstring>

#include "core/core.h"
#include "progressive/progressive.h"
#include "read/read.h"
#include "transform/transform.h"

namespace lumo::detail {

namespace {

// When the library de-interlaces, one decoded row of a pass stands for the
// image rows down to the next row of that pass, and the image rows a pass
// does not touch are reported as null rows.  Each decoded row therefore
// emits a few runs: `count` times the row (or null), for as long as `pass`
// is still `for_pass`.  The runs after the first cover rows of later passes
// that come before their first decoded row (leading rows of the next pass,
// or whole passes that only short images leave without rows).
struct EmitRun {
    lumo_byte for_pass;
    lumo_byte count;
    bool with_row;
    bool short_image_only;  // only when the image is at most 4 rows high
};

struct EmitPlan {
    EmitRun runs[4];
    int size;
};

constexpr EmitPlan emit_plans[7] = {
    {{{0, 8, true, false}, {2, 4, false, false}, {4, 2, false, true}, {6, 1, false, true}}, 4},
    {{{1, 8, true, false}, {2, 4, false, false}}, 2},
    {{{2, 4, true, false}, {2, 4, false, false}, {4, 2, false, false}}, 3},
    {{{3, 4, true, false}, {4, 2, false, false}}, 2},
    {{{4, 2, true, false}, {4, 2, false, false}, {6, 1, false, false}}, 3},
    {{{5, 2, true, false}, {6, 1, false, false}}, 2},
    {{{6, 1, true, false}, {6, 1, false, false}}, 2},
};

void emit(lumo_structp ctx, lumo_bytep row) {
    if (ctx->row_fn) ctx->row_fn(ctx, row, ctx->row_number, ctx->pass);
    lumo_push_finish_row(ctx);
}

void emit_deinterlaced(lumo_structp ctx) {
    const EmitPlan &plan = emit_plans[ctx->pass];
    for (int r = 0; r < plan.size; ++r) {
        const EmitRun &run = plan.runs[r];
        if (run.short_image_only && ctx->height > 4) continue;
        lumo_bytep row = run.with_row ? ctx->row_buf + 1 : nullptr;
        for (int i = 0; i < run.count && ctx->pass == run.for_pass; ++i) emit(ctx, row);
    }
}

// Every row of the image has been delivered: the stream may only end now.
bool image_complete(lumo_structp ctx) {
    return ctx->interlaced ? ctx->pass > 6 : ctx->row_number >= ctx->height;
}

void point_output_at_row(lumo_structp ctx) {
    ctx->zstream.next_out = ctx->row_buf;
    ctx->zstream.avail_out = ctx->pass_row_bytes;
}

// A full output area: one more row, unless the image already has them all.
void take_row(lumo_structp ctx) {
    if (image_complete(ctx)) lumo_error(ctx, "Extra compressed data");
    lumo_push_process_row(ctx);
}

}  // namespace

namespace {

// The stream has ended with every row delivered and nothing after them.
void end_of_stream(lumo_structp ctx) {
    z_stream &z = ctx->zstream;
    if (z.avail_in != 0) lumo_error(ctx, "Extra compressed data");
    // A stream that ends before the last row is a truncated image, as the
    // sequential reader reports it, not a finished one.
    if (!image_complete(ctx)) lumo_error(ctx, "Not enough image data");
    ctx->mode |= LUMO_MODE_IDAT_OVER;
    ctx->flags |= LUMO_FLAG_ZSTREAM_ENDED;
    // Later compressed text shares this stream.
    lumo_reset_inflate(ctx);
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = nullptr;
    z.avail_out = 0;
}

// Rows too long for an inflate-ahead area: zlib's output is exactly one row.
void inflate_rows(lumo_structp ctx) {
    z_stream &z = ctx->zstream;
    for (;;) {
        const int ret = lumo_inflate_image(ctx);
        if (ret == Z_STREAM_END) {
            if (z.avail_out == 0)
                take_row(ctx);
            else if (image_complete(ctx) && z.next_out != ctx->row_buf)
                lumo_error(ctx, "Extra compressed data");  // part of a row after the image
            end_of_stream(ctx);
            return;
        }
        if (ret == Z_BUF_ERROR) return;  // all input used: wait for more
        if (ret != Z_OK) lumo_error(ctx, "Decompression Error");
        if (z.avail_out == 0) {
            take_row(ctx);
            point_output_at_row(ctx);
            continue;
        }
        if (z.avail_in == 0) return;
    }
}

// Hands on every whole row inflated into the area, then moves what is left
// of the next row to the area's start.  Bytes after the last row are too many.
void deliver_rows(lumo_structp ctx) {
    lumo_bytep area = ctx->row_buf + ctx->row_buf_size;
    while (ctx->ahead_end - ctx->ahead_pos >= ctx->pass_row_bytes) {
        if (image_complete(ctx)) lumo_error(ctx, "Extra compressed data");
        std::memcpy(ctx->row_buf, area + ctx->ahead_pos, ctx->pass_row_bytes);
        ctx->ahead_pos += ctx->pass_row_bytes;
        lumo_push_process_row(ctx);
    }
    const lumo_uint_32 left = ctx->ahead_end - ctx->ahead_pos;
    if (left != 0 && image_complete(ctx)) lumo_error(ctx, "Extra compressed data");
    std::memmove(area, area + ctx->ahead_pos, left);
    ctx->ahead_pos = 0;
    ctx->ahead_end = left;
}

// zlib's output is the inflate-ahead area, many rows long: it keeps to its
// fast loop, which stops short of the end of every output area.
void inflate_ahead(lumo_structp ctx) {
    z_stream &z = ctx->zstream;
    lumo_bytep area = ctx->row_buf + ctx->row_buf_size;
    for (;;) {
        z.next_out = area + ctx->ahead_end;
        z.avail_out = ctx->ahead_size - ctx->ahead_end;
        const int ret = lumo_inflate_image(ctx);
        ctx->ahead_end = ctx->ahead_size - z.avail_out;
        // The rows before a failure are the caller's, as they would be row
        // by row.
        deliver_rows(ctx);
        if (ret == Z_STREAM_END) {
            end_of_stream(ctx);
            return;
        }
        if (ret == Z_BUF_ERROR) return;  // all input used: wait for more
        if (ret != Z_OK) lumo_error(ctx, "Decompression Error");
        if (z.avail_in == 0 && z.avail_out != 0) return;
    }
}

}  // namespace

void lumo_push_idat_data(lumo_structp ctx, const lumo_byte *bytes, lumo_uint_32 count) {
    if ((ctx->flags & LUMO_FLAG_ZSTREAM_ENDED) && count != 0)
        lumo_error(ctx, "Extra compression data");
    // No rows were prepared (the info callback set nothing up): nothing can
    // be delivered, and the read ends with "Not enough compressed data".
    if (!ctx->row_buf || count == 0) return;
    z_stream &z = ctx->zstream;
    z.next_in = const_cast<lumo_bytep>(bytes);  // zlib only reads through it
    z.avail_in = count;
    if (ctx->ahead_size != 0)
        inflate_ahead(ctx);
    else
        inflate_rows(ctx);
}

void lumo_push_process_row(lumo_structp ctx) {
    lumo_row_info &ri = ctx->row_info;
    ri.color_type = ctx->color_type;
    ri.bit_depth = ctx->bit_depth;
    ri.channels = ctx->channels;
    ri.pixel_depth = ctx->pixel_depth;
    ri.width = ctx->pass_row_width;
    // The row set-up has refused images whose rows do not fit in 32 bits.
    ri.rowbytes = static_cast<lumo_uint_32>(
        (static_cast<std::uint64_t>(ctx->pixel_depth) * ctx->pass_row_width + 7) / 8);
    lumo_read_filter_row(ctx, &ri, ctx->row_buf + 1, ctx->prev_row + 1, ctx->row_buf[0]);
    // The next row of this pass is unfiltered against this one, untransformed.
    std::memcpy(ctx->prev_row, ctx->row_buf, ri.rowbytes + 1);
    if (ctx->transformations) lumo_read_transform_row(ctx, ctx->row_buf + 1);
    if (ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE)) {
        if (ctx->pass <= 5) lumo_do_read_interlace(ctx);
        emit_deinterlaced(ctx);
    } else {
        emit(ctx, ctx->row_buf + 1);
    }
}

void lumo_push_finish_row(lumo_structp ctx) {
    ++ctx->row_number;
    if (ctx->row_number < ctx->pass_rows || !ctx->interlaced) return;
    ctx->row_number = 0;
    std::memset(ctx->prev_row, 0, ctx->rowbytes + 1);
    const bool deinterlacing = (ctx->transformations & LUMO_TR_INTERLACE) != 0;
    do {
        ++ctx->pass;
        // Passes 1, 3 and 5 start at columns 4, 2 and 1: narrower images give
        // them no pixels at all.
        if ((ctx->pass == 1 && ctx->width <= 4) || (ctx->pass == 3 && ctx->width <= 2) ||
            (ctx->pass == 5 && ctx->width <= 1))
            ++ctx->pass;
        if (ctx->pass > 6) return;  // the image is complete
        const int p = ctx->pass;
        ctx->pass_row_width =
            (ctx->width + lumo_pass_inc[p] - 1 - lumo_pass_start[p]) / lumo_pass_inc[p];
        ctx->pass_row_bytes = static_cast<lumo_uint_32>(
            (static_cast<std::uint64_t>(ctx->pass_row_width) * ctx->pixel_depth + 7) / 8 + 1);
        if (deinterlacing) return;  // every pass reports all `height` rows
        ctx->pass_rows =
            (ctx->height + lumo_pass_yinc[p] - 1 - lumo_pass_ystart[p]) / lumo_pass_yinc[p];
    } while (ctx->pass_row_width == 0 || ctx->pass_rows == 0);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" void lumo_progressive_combine_row(lumo_structp ctx, lumo_bytep old_row,
                                             lumo_bytep new_row) {
    LUMO_CHECK_READ(ctx);
    // new_row only says whether the pass has something for this image row;
    // the pixels themselves are still in the row buffer.
    if (!ctx || !old_row || !new_row || ctx->pass > 6) return;
    lumo_combine_row(ctx, old_row, lumo_pass_dsp_mask[ctx->pass]);
}
