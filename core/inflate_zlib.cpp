// inflate_zlib.cpp -- zlib's inflate under the image data, with the library's own Adler-32
//
// zlib computes the Adler-32 check one byte at a time, which is a sizeable
// part of decoding an image.  For image data the library switches zlib's
// check off and keeps its own, faster one: over every byte inflated, and
// compared with the stream's last four bytes when it ends.  A mismatch is the
// failure zlib would report, with zlib's message, and stays one on every
// later call, as zlib's does.  Compressed text and profiles leave the check
// to zlib; every reset gives it back.
#include <zlib.h>

#include "core/core.h"
#include "core/inflate_engine.h"
#include "core/messages.h"
#include "core/state.h"

namespace lumo::detail {

namespace {

constexpr const char *check_failure = msg::incorrect_data_check;

enum : lumo_byte { zlib_checks = 0, library_checks = 1, check_failed = 2 };

void fail_check(lumo_structp ctx) {
    ctx->state->image_check_state = check_failed;
    ctx->zstream.msg = const_cast<char *>(check_failure);
}

int run(lumo_structp ctx) {
    z_stream &zs = ctx->zstream;
    if (ctx->state->image_check_state == check_failed) {
        fail_check(ctx);
        return Z_DATA_ERROR;
    }
#if ZLIB_VERNUM >= 0x12b0
    if (ctx->state->image_check_state == zlib_checks && inflateValidate(&zs, 0) == Z_OK) {
        ctx->state->image_check_state = library_checks;
        ctx->state->image_check = 1;
        ctx->state->image_tail = 0;
    }
#endif
    const lumo_byte *in = zs.next_in;
    const lumo_byte *out = zs.next_out;
    const int ret = inflate(&zs, Z_PARTIAL_FLUSH);
    if (ctx->state->image_check_state != library_checks) return ret;
    if (zs.next_out != out)
        ctx->state->image_check =
            lumo_adler32(ctx, ctx->state->image_check, out, size_t(zs.next_out - out));
    // The check value is the last four bytes zlib takes in; they may have
    // come in earlier calls, from input since replaced.
    const size_t taken = in != nullptr ? size_t(zs.next_in - in) : 0;
    for (size_t i = taken > 4 ? taken - 4 : 0; i < taken; ++i)
        ctx->state->image_tail = (ctx->state->image_tail << 8) | in[i];
    if (ret == Z_STREAM_END && ctx->state->image_tail != ctx->state->image_check) {
        fail_check(ctx);
        return Z_DATA_ERROR;
    }
    return ret;
}

// The stream itself is reset by lumo_reset_inflate, for text as for images;
// here only the check goes back to zlib.
void reset(lumo_structp ctx) {
#if ZLIB_VERNUM >= 0x12b0
    if (ctx->state->image_check_state != zlib_checks) inflateValidate(&ctx->zstream, 1);
#endif
    ctx->state->image_check_state = zlib_checks;
}

const char *name() {
    static const char text[] = "zlib " ZLIB_VERSION;
    return text;
}

}  // namespace

const lumo_inflate_engine lumo_zlib_engine = {reset, run, name};

}  // namespace lumo::detail
