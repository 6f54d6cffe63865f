// image_data.cpp -- the image-data engine both readers drive: inflate, row completion, image end
//
// The engine works only from the compressed input at hand (the stream's
// next_in / avail_in) and says when that ran out; where more comes from is
// the driver's business.  The sequential reader refills it through the
// caller's read function, one IDAT piece at a time and only while the row
// asked for is incomplete, so the file is never read further than that row
// needs.  The push reader hands over each run of IDAT data as it arrives
// and returns for more.  Every piece of state is in the context, so the
// engine can stop for input at any byte.
//
// zlib's output goes to an inflate-ahead area after row_buf, many rows long:
// zlib keeps to its fast loop, which stops short of the end of every output
// area, and a row is complete whenever enough bytes have come out, however
// the compressed bytes were split.  A row longer than half the area (or
// with no area at all) is inflated straight into row_buf instead; what was
// already inflated ahead starts it.  The area never takes more than the
// image's own data (ahead_left), so the stream's end is met only after the
// last row, by the drain.
//
// A zlib failure met past the bytes of the row at hand is left for the row
// that reaches it: zlib reports it again on the next call, so every row
// before the failure is the caller's, as it would be row by row.  Bytes
// after the stream's end are kept in end_damage for the same reason: met
// while inflating ahead, they are raised at the row that stops short, or
// after the last row by the drain.  Damage after the last row (those bytes,
// a bad or missing check value, more IDAT data) is an error unless the
// caller chose LUMO_END_ACT_WARN: every row is then sound and the image
// complete, so it becomes a warning and the image data is over.
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "core/adam7.h"
#include "core/core.h"
#include "core/inflate_engine.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// The stream ended before the row at hand: bytes after that end were the
// first fault met, as they are without inflating ahead.
[[noreturn]] void stream_ended_early(lumo_structp ctx) {
    const char *damage = ctx->state->read->end_damage;
    lumo_error(ctx, damage != nullptr ? damage : msg::not_enough_image_data);
}

// The image data is over: later compressed text shares this stream.
void close_stream(lumo_structp ctx) {
    lumo_release_whole_area(ctx);
    lumo_reset_inflate(ctx);
    ctx->zstream.next_in = nullptr;
    ctx->zstream.avail_in = 0;
    ctx->state->read->end_damage = nullptr;
    ctx->flags |= LUMO_FLAG_ZSTREAM_ENDED;
    ctx->mode |= LUMO_MODE_IDAT_OVER;
}

lumo_bytep area_of(lumo_structp ctx) { return ctx->state->read->ahead_area; }

void count_inflated(lumo_structp ctx, lumo_uint_32 produced) {
    ctx->state->read->ahead_left -=
        produced < ctx->state->read->ahead_left ? produced : ctx->state->read->ahead_left;
}

// One inflate call over the input at hand; at Z_STREAM_END the stream's
// data must be all there was (`unread` counts the compressed bytes of the
// current chunk not yet at hand).
int inflate_call(lumo_structp ctx, lumo_uint_32 unread) {
    // Before its first input an engine holds nothing to give, and may still
    // be left out for the one-call try.
    if (ctx->zstream.avail_in == 0 && !ctx->state->read->stream_begun) return Z_OK;
    ctx->state->read->stream_begun = 1;
    const int ret = lumo_inflate_image(ctx);
    if (ret == Z_STREAM_END) {
        if (ctx->zstream.avail_in != 0 || unread != 0)
            ctx->state->read->end_damage = msg::extra_compressed_data;
        ctx->mode |= LUMO_MODE_IDAT_OVER;
        ctx->flags |= LUMO_FLAG_ZSTREAM_ENDED;
    }
    return ret;
}

// After a call that left the row incomplete: the stream ended inside it,
// failed, or wants more input (false).
bool row_stopped(lumo_structp ctx, int ret) {
    if (ret == Z_STREAM_END) stream_ended_early(ctx);
    if (ret != Z_OK && ret != Z_BUF_ERROR) lumo_image_data_failure(ctx);
    return false;
}

// Rows are unfiltered in the area as soon as they are whole, while the
// engine's output is still in cache, many rows in one go: the row kernels
// can then work on two rows at once where the second depends on the first.
// Only rows of one length lie there one after another, so not in an
// interlaced image; and from a row of an unknown filter type on, the row
// reader takes over, since it warns of that row when it gets to it.
void unfilter_in_area(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    const lumo_uint_32 need = ctx->pass_row_bytes;
    if (!rd.unfilter_ahead || need > rd.ahead_size / 2) return;
    const lumo_uint_32 count = (rd.ahead_end - rd.unfiltered_end) / need;
    if (count == 0) return;
    lumo_bytep area = area_of(ctx);
    // Once a row is done, the one above the next lies just before it.
    const lumo_byte *above = rd.unfiltered_end != 0 ? area + rd.unfiltered_end - need + 1 : nullptr;
    const lumo_uint_32 done = lumo_unfilter_rows(ctx, area + rd.unfiltered_end, count, need, above);
    rd.unfiltered_end += done * need;
    if (done < count) rd.unfilter_ahead = 0;
}

// A row unfiltered in the area goes straight to the caller's row when the
// row reader asks for that (deliver_to), and to row_buf otherwise.
bool take_row_from_area(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    const lumo_uint_32 need = ctx->pass_row_bytes;
    if (rd.ahead_end - rd.ahead_pos < need) return false;
    const lumo_byte *row = area_of(ctx) + rd.ahead_pos;
    if (rd.deliver_to != nullptr && rd.ahead_pos + need <= rd.unfiltered_end) {
        std::memcpy(rd.deliver_to, row + 1, need - 1);
        rd.delivered = 1;
    } else {
        std::memcpy(ctx->row_buf, row, need);
    }
    rd.ahead_pos += need;
    return true;
}

// Each of the two ways below makes one inflate call, even with no input at
// hand: zlib may still hold output from the input it has taken.

bool row_from_area(lumo_structp ctx, lumo_uint_32 unread) {
    if (take_row_from_area(ctx)) return true;
    z_stream &zs = ctx->zstream;
    const lumo_uint_32 need = ctx->pass_row_bytes;
    lumo_bytep area = area_of(ctx);
    lumo_read_state &rd = *ctx->state->read;
    const lumo_uint_32 have = rd.ahead_end - rd.ahead_pos;
    // The unfiltered row above the first one still filtered stays in front.
    const lumo_uint_32 keep =
        rd.unfilter_ahead && rd.unfiltered_end != 0 && rd.unfiltered_end == rd.ahead_pos ? need : 0;
    const lumo_uint_32 shift = rd.ahead_pos - keep;
    std::memmove(area, area + shift, have + keep);
    rd.unfiltered_end -= shift < rd.unfiltered_end ? shift : rd.unfiltered_end;
    rd.ahead_pos = keep;
    rd.ahead_end = have + keep;
    // A row of at most half the area: after the move there is room for it,
    // and for the row kept in front of it.
    uint64_t room = rd.ahead_size - rd.ahead_end;
    if (room > rd.ahead_left) room = rd.ahead_left;
    if (room < need - have) room = need - have;
    zs.next_out = area + rd.ahead_end;
    zs.avail_out = static_cast<uInt>(room);
    const int ret = inflate_call(ctx, unread);
    const lumo_uint_32 produced = static_cast<lumo_uint_32>(room - zs.avail_out);
    zs.next_out = nullptr;
    zs.avail_out = 0;
    rd.ahead_end += produced;
    count_inflated(ctx, produced);
    unfilter_in_area(ctx);
    return take_row_from_area(ctx) || row_stopped(ctx, ret);
}

bool row_direct(lumo_structp ctx, lumo_uint_32 unread) {
    z_stream &zs = ctx->zstream;
    const lumo_uint_32 need = ctx->pass_row_bytes;
    if (ctx->state->read->row_filled == 0) {
        const lumo_uint_32 have = ctx->state->read->ahead_end - ctx->state->read->ahead_pos;
        const lumo_uint_32 got = have < need ? have : need;
        std::memcpy(ctx->row_buf, area_of(ctx) + ctx->state->read->ahead_pos, got);
        ctx->state->read->ahead_pos += got;
        ctx->state->read->row_filled = got;
    }
    if (ctx->state->read->row_filled < need) {
        zs.next_out = ctx->row_buf + ctx->state->read->row_filled;
        zs.avail_out = need - ctx->state->read->row_filled;
        const int ret = inflate_call(ctx, unread);
        const lumo_uint_32 produced = need - ctx->state->read->row_filled - zs.avail_out;
        zs.next_out = nullptr;
        zs.avail_out = 0;
        ctx->state->read->row_filled += produced;
        count_inflated(ctx, produced);
        if (ctx->state->read->row_filled < need) return row_stopped(ctx, ret);
    }
    ctx->state->read->row_filled = 0;
    return true;
}

// The one-call inflate (inflate_engine.h) pays where the streaming
// engine's set-up is most of the work, and on data that inflates to many
// times its size; photographs, at two or three to one, inflate faster
// streaming.
constexpr uint64_t one_call_small = 64 * 1024;
constexpr uint64_t one_call_ratio = 4;
// Beyond the inflate-ahead area, the inflated stream needs a block of its
// own as large as the image's filtered rows: only for a caller that holds
// the whole image anyway, never above this, and never larger than the input
// at hand can inflate to (deflate's limit, 258 bytes from two bits), so that
// a header claiming rows the data cannot hold costs no memory.
constexpr uint64_t whole_area_max = 16 * 1024 * 1024;
constexpr uint64_t deflate_ratio_max = 1033;

// Before the first engine call of a stream that is at hand whole (its first
// bytes, the chunk's last, nothing inflated yet): the whole stream in one
// call, into the area the rows are taken from.  The rows then come out as
// if the streaming engine had inflated them all ahead and met the stream's
// end with nothing left over, which is what it would have done; any other
// outcome changes nothing and the streaming engine takes the stream.  The
// try is made once per stream, and only for a chunk shorter than the
// compression buffer: encoders that cut the stream into many chunks cut it
// at such a size, and the try would fail at the first chunk's end.
void try_one_call(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    z_stream &zs = ctx->zstream;
    if (rd.stream_begun || zs.avail_in == 0) return;
    rd.stream_begun = 1;
    if (ctx->idat_remaining != 0 || zs.avail_in >= ctx->zbuf_size || rd.row_filled != 0 ||
        rd.ahead_end != 0)
        return;
    const uint64_t total = rd.ahead_left;
    if (total > one_call_small && total < one_call_ratio * zs.avail_in) return;
    lumo_bytep out = rd.ahead_area;
    if (total > rd.ahead_size) {
        if (!rd.whole_wanted || total > whole_area_max ||
            total > deflate_ratio_max * zs.avail_in)
            return;
        out = static_cast<lumo_bytep>(lumo_try_malloc(ctx, size_t(total)));
        if (out == nullptr) return;
    }
    if (!lumo_inflate_whole(zs.next_in, zs.avail_in, out, size_t(total))) {
        if (out != rd.ahead_area) lumo_free(ctx, out);
        return;
    }
    if (out != rd.ahead_area) {
        rd.own_area = rd.ahead_area;
        rd.own_area_size = rd.ahead_size;
        rd.ahead_area = out;
        rd.ahead_size = static_cast<lumo_uint_32>(total);
    }
    zs.next_in += zs.avail_in;
    zs.avail_in = 0;
    rd.ahead_pos = 0;
    rd.ahead_end = static_cast<lumo_uint_32>(total);
    rd.ahead_left = 0;
    ctx->mode |= LUMO_MODE_IDAT_OVER;
    ctx->flags |= LUMO_FLAG_ZSTREAM_ENDED;
    unfilter_in_area(ctx);
}

}  // namespace

void lumo_release_whole_area(lumo_structp ctx) {
    lumo_read_state &rd = *ctx->state->read;
    if (rd.own_area == nullptr) return;
    lumo_free(ctx, rd.ahead_area);
    rd.ahead_area = rd.own_area;
    rd.ahead_size = rd.own_area_size;
    rd.own_area = nullptr;
}

void lumo_read_every_row(lumo_structp ctx, bool every) {
    ctx->state->read->whole_wanted = every ? 1 : 0;
}

bool lumo_image_complete(lumo_structp ctx) {
    return ctx->interlaced ? ctx->pass >= lumo_adam7_pass_count : ctx->row_number >= ctx->pass_rows;
}

void lumo_image_data_failure(lumo_structp ctx) {
    lumo_error(ctx, ctx->zstream.msg ? ctx->zstream.msg : msg::decompression_error);
}

bool lumo_image_row_ready(lumo_structp ctx, lumo_uint_32 unread) {
    try_one_call(ctx);
    const lumo_uint_32 need = ctx->pass_row_bytes;
    const lumo_uint_32 have = ctx->state->read->ahead_end - ctx->state->read->ahead_pos;
    // The stream ended while inflating ahead, before this row was whole.
    if ((ctx->flags & LUMO_FLAG_ZSTREAM_ENDED) && have < need && ctx->state->read->row_filled == 0)
        stream_ended_early(ctx);
    if (need <= ctx->state->read->ahead_size / 2) return row_from_area(ctx, unread);
    return row_direct(ctx, unread);
}

bool lumo_image_data_drain(lumo_structp ctx, lumo_uint_32 unread) {
    z_stream &zs = ctx->zstream;
    // Inflated bytes beyond the last row, or one more that comes out now,
    // are more image data than the image has.
    if (ctx->state->read->ahead_end != ctx->state->read->ahead_pos) {
        lumo_image_end_damage(ctx, msg::extra_compressed_data);
        return true;
    }
    if (ctx->state->read->end_damage != nullptr) {
        lumo_image_end_damage(ctx, ctx->state->read->end_damage);
        return true;
    }
    if (!(ctx->flags & LUMO_FLAG_ZSTREAM_ENDED)) {
        lumo_byte scratch = 0;
        zs.next_out = &scratch;
        zs.avail_out = 1;
        const int ret = inflate_call(ctx, unread);
        const bool extra = zs.avail_out == 0;
        zs.next_out = nullptr;
        zs.avail_out = 0;
        const char *damage = nullptr;
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            damage = zs.msg ? zs.msg : msg::decompression_error;
        else if (extra)
            damage = msg::extra_compressed_data;
        else if (ctx->state->read->end_damage != nullptr)
            damage = ctx->state->read->end_damage;
        if (damage != nullptr) {
            lumo_image_end_damage(ctx, damage);
            return true;
        }
        // Without the end and without output, zlib has used all input.
        if (ret != Z_STREAM_END) return false;
    }
    close_stream(ctx);
    return true;
}

void lumo_image_end_damage(lumo_structp ctx, const char *text, const char *warning) {
    lumo_read_state &rd = *ctx->state->read;
    if (rd.end_action != LUMO_END_ACT_WARN) lumo_error(ctx, text);
    const char *said = warning != nullptr ? warning : text;
    if (said != rd.end_warned) lumo_warning(ctx, said);
    rd.end_warned = said;
    close_stream(ctx);
}

void lumo_late_idat(lumo_structp ctx, lumo_uint_32 length) {
    if (length != 0) lumo_image_end_damage(ctx, msg::too_many_idats_found);
}

void lumo_read_set_row_info(lumo_structp ctx) {
    lumo_row_info *ri = &ctx->row_info;
    ri->width = ctx->pass_row_width;
    ri->color_type = ctx->color_type;
    ri->bit_depth = ctx->bit_depth;
    ri->channels = ctx->channels;
    ri->pixel_depth = ctx->pixel_depth;
    // The row set-up has refused images whose rows do not fit in 32 bits.
    ri->rowbytes = static_cast<lumo_uint_32>((uint64_t(ri->width) * ri->pixel_depth + 7) / 8);
}

void lumo_read_unfilter_row(lumo_structp ctx, bool stays) {
    lumo_read_set_row_info(ctx);
    lumo_row_info *ri = &ctx->row_info;
    if (ctx->row_buf[0] != 0)
        lumo_read_filter_row(ctx, ri, ctx->row_buf + 1, ctx->prev_row + 1, ctx->row_buf[0]);
    // The next row of this pass is unfiltered against this one, untransformed.
    if (!stays) std::memcpy(ctx->prev_row, ctx->row_buf, size_t(ri->rowbytes) + 1);
    ctx->state->read->prev_row_is_zero = 0;
}

// Both blocks are row_buf_size long, so either serves as row_buf.
void lumo_read_keep_row(lumo_structp ctx) {
    lumo_bytep row = ctx->row_buf;
    ctx->row_buf = ctx->prev_row;
    ctx->prev_row = row;
}

void lumo_read_set_pass_geometry(lumo_structp ctx) {
    ctx->pass_row_width = ctx->interlaced ? lumo_pass_columns(ctx->width, ctx->pass) : ctx->width;
    // Never above the full row, which row set-up has proven fits with room
    // for the filter byte.
    ctx->pass_row_bytes =
        static_cast<lumo_uint_32>((uint64_t(ctx->pass_row_width) * ctx->pixel_depth + 7) / 8 + 1);
}

void lumo_read_next_row(lumo_structp ctx, lumo_pass_walk deinterlaced_walk) {
    if (++ctx->row_number < ctx->pass_rows || !ctx->interlaced) return;
    ctx->row_number = 0;
    // Each pass is filtered as an image of its own: its first row sees a
    // zero row above.
    std::memset(ctx->prev_row, 0, size_t(ctx->rowbytes) + 1);
    ctx->state->read->prev_row_is_zero = 1;
    const bool deinterlacing = (ctx->transformations & LUMO_TR_INTERLACE) != 0;
    ctx->pass = static_cast<lumo_byte>(
        lumo_next_pass(ctx->pass, ctx->width, ctx->height,
                       deinterlacing ? deinterlaced_walk : lumo_pass_walk::with_pixels));
    if (ctx->pass >= lumo_adam7_pass_count) return;
    lumo_read_set_pass_geometry(ctx);
    // De-interlaced, every pass stands for all `height` image rows.
    if (!deinterlacing) ctx->pass_rows = lumo_pass_row_count(ctx->height, ctx->pass);
}

}  // namespace lumo::detail

extern "C" void lumo_set_image_end_action(lumo_structp ctx, int action) {
    LUMO_CHECK_READ(ctx);
    ctx->state->read->end_action =
        action == LUMO_END_ACT_WARN ? LUMO_END_ACT_WARN : LUMO_END_ACT_ERROR;
}
