// push_rows.cpp -- push-mode rows: each run of image data through the engine, rows delivered
//
// The image-data engine (read/image_data.cpp) completes rows from each run
// as it arrives, however the compressed bytes were split.  A complete row is
// unfiltered, transformed and delivered; when the library de-interlaces,
// every pass reports every image row (null where the pass has nothing new),
// so a caller can refine a full-size image with lumo_progressive_combine_row.
#include <cstring>

#include "core/adam7.h"
#include "core/core.h"
#include "core/messages.h"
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
    // De-interlaced, every pass with columns reports all `height` rows.
    lumo_read_next_row(ctx, lumo_pass_walk::with_columns);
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

// The completed row in row_buf: unfiltered, transformed and delivered.
void process_row(lumo_structp ctx) {
    lumo_read_unfilter_row(ctx);
    if (ctx->transformations) lumo_read_transform_row(ctx, ctx->row_buf + 1);
    if (ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE)) {
        if (ctx->pass <= 5) lumo_do_read_interlace(ctx);
        emit_deinterlaced(ctx);
    } else {
        emit(ctx, ctx->row_buf + 1);
    }
}

}  // namespace

void lumo_push_idat_data(lumo_structp ctx, const lumo_byte *bytes, lumo_uint_32 count) {
    if (ctx->flags & LUMO_FLAG_ZSTREAM_ENDED) {
        // Bytes of the stream's last IDAT after its end.
        if (count != 0)
            lumo_image_end_damage(ctx, msg::extra_compression_data, msg::extra_compressed_data);
        return;
    }
    // No rows were prepared (the info callback set nothing up): nothing can
    // be delivered, and the read ends with "Not enough compressed data".
    if (!ctx->row_buf || count == 0) return;
    z_stream &z = ctx->zstream;
    z.next_in = const_cast<lumo_bytep>(bytes);  // zlib only reads through it
    z.avail_in = count;
    // Whatever stays unused waits in zlib's window, never in this run: the
    // engine returns only once the run is used up (or the image has ended).
    while (!lumo_image_complete(ctx)) {
        if (!lumo_image_row_ready(ctx, 0)) return;
        process_row(ctx);
    }
    lumo_image_data_drain(ctx, 0);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" void lumo_progressive_combine_row(lumo_structp ctx, lumo_bytep old_row,
                                             lumo_bytep new_row) {
    LUMO_CHECK_READ(ctx);
    // new_row only says whether the pass has something for this image row;
    // the pixels themselves are still in the row buffer.
    if (!ctx || !old_row || !new_row || ctx->pass > 6) return;
    lumo_combine_row(ctx, old_row, lumo_adam7[ctx->pass].display_mask);
}
