// rows.cpp -- the sequential row reader: inflate one pass row, unfilter, transform, merge
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "read/read.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

namespace lumo::detail {

namespace {

// With library de-interlacing every pass is walked over all image rows;
// row_number is then an image row, and only some of them carry pixels of the
// pass.  Passes 1, 3 and 5 have no columns in images of width up to 4, 2, 1.
bool row_in_pass(lumo_uint_32 row, int pass, lumo_uint_32 width) {
    switch (pass) {
        case 0:
            return (row & 7) == 0;
        case 1:
            return (row & 7) == 0 && width > 4;
        case 2:
            return (row & 7) == 4;
        case 3:
            return (row & 3) == 0 && width > 2;
        case 4:
            return (row & 3) == 2;
        case 5:
            return (row & 1) == 0 && width > 1;
        default:
            return (row & 1) == 1;
    }
}

// For an image row the pass does not carry, whether the display row still
// shows this pass's last row replicated over it.
bool display_covers(lumo_uint_32 row, int pass) {
    switch (pass) {
        case 2:
            return (row & 4) != 0;
        case 4:
            return (row & 2) != 0;
        case 6:
            return false;
        default:
            return true;
    }
}

bool image_complete(lumo_structp ctx) {
    return ctx->interlaced ? ctx->pass > 6 : ctx->row_number >= ctx->pass_rows;
}

// Inflates straight into row_buf + got until `need` bytes are there.
void inflate_direct(lumo_structp ctx, lumo_uint_32 got, lumo_uint_32 need) {
    z_stream &zs = ctx->zstream;
    zs.next_out = ctx->row_buf + got;
    zs.avail_out = need - got;
    do {
        const bool ended = lumo_read_inflate_step(ctx, "Decompression error");
        if (ended) {
            // The stream ended inside this row: the rest of the image is missing.
            if (zs.avail_out != 0) lumo_error(ctx, "Not enough image data");
            break;
        }
    } while (zs.avail_out != 0);
    const lumo_uint_32 produced = need - got - zs.avail_out;
    ctx->ahead_left -= produced < ctx->ahead_left ? produced : ctx->ahead_left;
}

// Inflates into the area after row_buf's rows until it holds `need` bytes
// not yet taken, as far ahead as the image's remaining data and the area
// allow.  Input is refilled only while the row asked for is incomplete, so
// the file is never read further than one row at a time would read it; a
// zlib failure past the bytes of that row is left for the row that reaches
// it (zlib reports it again on the next call).
void inflate_ahead(lumo_structp ctx, lumo_uint_32 need) {
    lumo_bytep area = ctx->row_buf + ctx->row_buf_size;
    const lumo_uint_32 have = ctx->ahead_end - ctx->ahead_pos;
    std::memmove(area, area + ctx->ahead_pos, have);
    ctx->ahead_pos = 0;
    ctx->ahead_end = have;
    z_stream &zs = ctx->zstream;
    while (ctx->ahead_end < need) {
        uint64_t room = ctx->ahead_size - ctx->ahead_end;
        if (room > ctx->ahead_left) room = ctx->ahead_left;
        if (room < need - ctx->ahead_end) room = need - ctx->ahead_end;
        zs.next_out = area + ctx->ahead_end;
        zs.avail_out = static_cast<uInt>(room);
        // A failure met ahead is this row's now: zlib reports it again, or
        // the refill does when no input remains to show it.
        const int ret = lumo_read_inflate_call(ctx);
        const lumo_uint_32 produced = static_cast<lumo_uint_32>(room - zs.avail_out);
        ctx->ahead_end += produced;
        ctx->ahead_left -= produced < ctx->ahead_left ? produced : ctx->ahead_left;
        if (ret == Z_STREAM_END) {
            // The stream ended before the row asked for is whole: the rest of
            // the image is missing.
            if (ctx->ahead_end < need) lumo_error(ctx, "Not enough image data");
            break;
        }
        if (ret != Z_OK && ctx->ahead_end < need)
            lumo_error(ctx, zs.msg ? zs.msg : "Decompression error");
    }
    zs.next_out = nullptr;
    zs.avail_out = 0;
}

// Puts exactly one filtered row of the current pass into row_buf.
void inflate_row(lumo_structp ctx) {
    const lumo_uint_32 need = ctx->pass_row_bytes;
    lumo_bytep area = ctx->row_buf + ctx->row_buf_size;
    const lumo_uint_32 have = ctx->ahead_end - ctx->ahead_pos;
    // The stream ended while inflating ahead, inside this row.
    if (have != 0 && have < need && (ctx->flags & LUMO_FLAG_ZSTREAM_ENDED))
        lumo_error(ctx, "Not enough image data");
    if (need <= ctx->ahead_size / 2) {
        if (ctx->ahead_end - ctx->ahead_pos < need) inflate_ahead(ctx, need);
        std::memcpy(ctx->row_buf, area + ctx->ahead_pos, need);
        ctx->ahead_pos += need;
        return;
    }
    // Rows too long for the area (or no area): what was inflated ahead
    // starts the row, the rest goes straight into it.
    const lumo_uint_32 got = have < need ? have : need;
    std::memcpy(ctx->row_buf, area + ctx->ahead_pos, got);
    ctx->ahead_pos += got;
    if (got < need) inflate_direct(ctx, got, need);
}

// The row operations work in place in row_buf, which was sized at set-up for
// the requests of that time.  A request made later that widens pixels would
// write past it, so it is refused before any row operation runs.
}  // namespace

void lumo_read_transform_row(lumo_structp ctx, lumo_bytep row) {
    // A widening request made after the row set-up would overrun row_buf.
    if (lumo_read_row_buffer_bytes(ctx) > ctx->row_buf_size)
        lumo_error(ctx, "Transformation requested after row set-up needs a larger row buffer");
    lumo_do_read_transformations(ctx, row);
    // The widening for de-interlacing and the merges read whole rows of
    // this layout; a caller's transform must not have outgrown the buffer.
    const lumo_row_info *ri = &ctx->row_info;
    const uint64_t groups = (uint64_t(ctx->width) + 7) & ~uint64_t(7);
    if (groups * ri->pixel_depth / 8 + 1 > ctx->row_buf_size ||
        uint64_t(ri->rowbytes) + 1 > ctx->row_buf_size)
        lumo_error(ctx, "Transformed row does not fit the row buffer");
}

void lumo_read_image_rows(lumo_structp ctx, lumo_bytepp image, lumo_uint_32 allocate_rowbytes) {
    const int passes = lumo_set_interlace_handling(ctx);
    ctx->pass_rows = ctx->height;
    for (int p = 0; p < passes; ++p) {
        for (lumo_uint_32 i = 0; i < ctx->height; ++i) {
            // A row is allocated when the first pass that holds data for it
            // reaches it, so memory follows the data actually decoded.
            if (allocate_rowbytes && image[i] == nullptr && !image_complete(ctx)) {
                const bool deinterlace =
                    ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE);
                if (!deinterlace || row_in_pass(ctx->row_number, ctx->pass, ctx->width)) {
                    image[i] = static_cast<lumo_bytep>(lumo_malloc(ctx, allocate_rowbytes));
                    std::memset(image[i], 0, allocate_rowbytes);
                }
            }
            lumo_read_row(ctx, image[i], nullptr);
        }
    }
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_read_row(lumo_structp ctx, lumo_bytep row, lumo_bytep display_row) {
    LUMO_CHECK_READ(ctx);
    if (ctx == nullptr) return;
    if (!(ctx->mode & LUMO_MODE_IDAT_BEGUN)) lumo_error(ctx, "Invalid attempt to read row data");
    if (!(ctx->flags & LUMO_FLAG_ROW_INIT_DONE)) lumo_read_start_row(ctx);

    if (image_complete(ctx)) {
        // Every row has been read: look for more data as for any other row,
        // which normally finds IEND; data that is there anyway is too much.
        lumo_read_refill_input(ctx);
        lumo_error(ctx, "Extra compressed data");
    }

    const bool deinterlace = ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE);
    const int pass = ctx->pass;
    if (deinterlace && !row_in_pass(ctx->row_number, pass, ctx->width)) {
        if (display_row != nullptr && display_covers(ctx->row_number, pass))
            lumo_combine_row(ctx, display_row, lumo_pass_dsp_mask[pass]);
        lumo_read_finish_row(ctx);
        return;
    }

    inflate_row(ctx);

    lumo_row_info *ri = &ctx->row_info;
    ri->width = ctx->pass_row_width;
    ri->color_type = ctx->color_type;
    ri->bit_depth = ctx->bit_depth;
    ri->channels = ctx->channels;
    ri->pixel_depth = ctx->pixel_depth;
    ri->rowbytes = lumo_row_bytes(ri->width, ri->pixel_depth);

    if (ctx->row_buf[0] != 0)
        lumo_read_filter_row(ctx, ri, ctx->row_buf + 1, ctx->prev_row + 1, ctx->row_buf[0]);
    std::memcpy(ctx->prev_row, ctx->row_buf, size_t(ri->rowbytes) + 1);
    ctx->prev_row_is_zero = 0;

    if (deinterlace) {
        if (ctx->transformations != 0) lumo_read_transform_row(ctx, ctx->row_buf + 1);
        // Without a display row, whole-byte pixels go straight to their
        // columns: widening them first would write each up to eight times.
        if (display_row != nullptr || row == nullptr || !lumo_scatter_pass_row(ctx, row)) {
            if (pass <= 5) lumo_do_read_interlace(ctx);
            if (display_row != nullptr)
                lumo_combine_row(ctx, display_row, lumo_pass_dsp_mask[pass]);
            if (row != nullptr) lumo_combine_row(ctx, row, lumo_pass_mask[pass]);
        }
    } else {
        // A row that only widens on its way is finished in the caller's row:
        // the finished row is the widest, so no step reaches past what the
        // caller holds, and the finished bytes are not copied once more.
        const bool in_caller_row = row != nullptr && display_row == nullptr &&
                                   ctx->transformations != 0 && lumo_read_rows_only_widen(ctx);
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

    lumo_read_finish_row(ctx);

    if (ctx->read_status_fn != nullptr) ctx->read_status_fn(ctx, ctx->row_number, ctx->pass);
}

void lumo_read_rows(lumo_structp ctx, lumo_bytepp row, lumo_bytepp display_row,
                    lumo_uint_32 num_rows) {
    LUMO_CHECK_READ(ctx);
    if (ctx == nullptr || (row == nullptr && display_row == nullptr)) return;
    for (lumo_uint_32 i = 0; i < num_rows; ++i)
        lumo_read_row(ctx, row ? row[i] : nullptr, display_row ? display_row[i] : nullptr);
}

void lumo_read_image(lumo_structp ctx, lumo_bytepp image) {
    LUMO_CHECK_READ(ctx);
    if (ctx == nullptr || image == nullptr) return;
    lumo::detail::lumo_read_image_rows(ctx, image, 0);
}

}  // extern "C"
