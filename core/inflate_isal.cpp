// inflate_isal.cpp -- ISA-L's igzip under the image data, with zlib's behaviour at its edges
//
// igzip decodes several times faster than zlib, but it is not zlib at the
// edges, and the readers (and their callers) see zlib there:
//
// - The zlib header.  igzip's own parsing does not check the window size
//   and reports its faults by other codes, so the two header bytes are read
//   here, in zlib's order of checks and with zlib's texts, and igzip starts
//   after them with the raw deflate data.  A preset dictionary stops the
//   stream, as zlib does, once its identifier is in.
// - The check value.  igzip's Adler-32 runs at a fifth of the speed of the
//   library's (adler.cpp), a large part of inflating compressible images;
//   so the library keeps the check over the output, as with zlib, and
//   reads the four bytes after the deflate data itself.
// - Output met before a failure.  igzip decodes a call's first bytes into a
//   buffer of its own and, on a fault, drops what did not fit the caller's
//   output.  zlib hands out every byte before the fault, over as many calls
//   as the output needs; so after a fault the bytes still in igzip's buffer
//   are handed out first, and the fault is reported by the call that has
//   none left to give, and by every later one.
// - A distance too far back.  igzip copies such a match before it reports
//   it, so its output runs on past the point where zlib stops, by the
//   match's length, which igzip does not keep.  Such a distance can only be
//   met in a stream's first 32 KB of output, so the compressed bytes of that
//   much are kept, and at the fault zlib itself finds where the output
//   stops.  Keeping them costs memory every decode pays, so only 16 KB are
//   kept: a stream whose first 32 KB of output took more compressed bytes
//   than that (data that hardly compresses) shows, at such a fault, igzip's
//   output, which runs on by that one match (at most 258 bytes) before the
//   same failure.  Every row before the match is the same.
// - Error codes.  igzip has a handful where zlib has a dozen texts; the
//   mapping is the table below, and where one code stands for several zlib
//   faults the text chosen is the one PNG data meets most.
//
// One difference is left, on damaged data only: zlib refuses a block whose
// code lengths make an incomplete or over-full code where the block
// starts, even before the whole header is in, while igzip takes an
// incomplete code and fails only at a code it lacks, or not at all.  There
// the output before the failure, and its text, can differ; the bytes both
// give agree (fuzz/fuzz_inflate.cpp checks that much).
//
// Everything is in one block the context owns (about 100 KB, most of it
// igzip's state), allocated when image data first arrives and reused for
// every later stream of the context.
#include <isa-l.h>
#if LUMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstring>

#include "core/core.h"
#include "core/inflate_engine.h"
#include "core/messages.h"
#include "core/state.h"

namespace lumo::detail {

namespace {

// The phases of one stream:  header -> body -> trailer -> ended, and from
// header, body or trailer to failed.  Every phase but body answers without
// igzip.
enum : lumo_byte { at_header = 0, in_body = 1, at_trailer = 2, ended = 3, failed = 4 };

// Output a distance can reach before the start from, at most: the window,
// less one, plus the longest match.
constexpr lumo_uint_32 early_output = 32768 + 258;
constexpr lumo_uint_32 early_room = 16 * 1024;

struct isal_inflater {
    inflate_state igzip;
    lumo_byte phase;
    lumo_byte header_have;  // bytes of the zlib header (and dictionary id) taken
    lumo_byte header[6];
    lumo_byte trailer_have;   // bytes of the check value taken
    lumo_uint_32 check;       // Adler-32 of the output so far
    lumo_uint_32 trailer;     // the check value's bytes, big-endian
    lumo_byte past_end[8];    // bytes igzip took after the stream's end, from input since replaced
    lumo_uint_32 stream_out;  // output handed out so far in this stream
    lumo_uint_32 early_have;  // compressed bytes of the stream's start kept in early_in
    lumo_byte early_lost;     // the start did not fit in early_in
    lumo_byte early_in[early_room];
    int failure;          // zlib's code for the failure, in the failed phase
    const char *message;  // and its text (null for a dictionary request)
};

isal_inflater *inflater_of(lumo_structp ctx) {
    return static_cast<isal_inflater *>(ctx->state->engine_state);
}

void release(lumo_structp ctx) {
    lumo_free(ctx, ctx->state->engine_state);
    ctx->state->engine_state = nullptr;
    ctx->state->engine_release = nullptr;
}

int fail(lumo_structp ctx, isal_inflater &f, int code, const char *message) {
    f.phase = failed;
    f.failure = code;
    f.message = message;
    ctx->zstream.msg = const_cast<char *>(message);
    return code;
}

// igzip's faults as zlib texts.  INVALID_BLOCK is every fault of a block's
// header: a block type of 3, stored lengths that disagree, code lengths
// that make no code; zlib names each, igzip does not say which, and a bad
// block type is what damaged image data shows most.  INVALID_SYMBOL is a
// code that means nothing in its table: zlib's "invalid literal/length
// code", or its distance twin, told apart by nothing igzip keeps, so the
// first, the more common.
const char *zlib_text(int isal_code) {
    switch (isal_code) {
        case ISAL_INVALID_BLOCK:
            return msg::invalid_block_type;
        case ISAL_INVALID_SYMBOL:
            return msg::invalid_literal_length_code;
        case ISAL_INVALID_LOOKBACK:
            return msg::invalid_distance_too_far_back;
        default:
            return msg::decompression_error;
    }
}

// zlib's HEAD and DICTID states: two bytes, checked in zlib's order, then
// the four-byte dictionary id when FDICT asks for one.  Returns true when
// the body can start.
bool take_header(lumo_structp ctx, isal_inflater &f, int *code) {
    z_stream &zs = ctx->zstream;
    *code = Z_OK;
    while (zs.avail_in != 0) {
        const lumo_byte need = f.header_have >= 2 && (f.header[1] & 0x20) ? 6 : 2;
        if (f.header_have >= need) break;
        f.header[f.header_have++] = *zs.next_in++;
        --zs.avail_in;
        ++zs.total_in;
        if (f.header_have != 2) continue;
        const unsigned cmf = f.header[0], flg = f.header[1];
        if (((cmf << 8) | flg) % 31 != 0) {
            *code = fail(ctx, f, Z_DATA_ERROR, msg::incorrect_header_check);
            return false;
        }
        if ((cmf & 0x0f) != Z_DEFLATED) {
            *code = fail(ctx, f, Z_DATA_ERROR, msg::unknown_compression_method);
            return false;
        }
        if ((cmf >> 4) + 8 > 15) {
            *code = fail(ctx, f, Z_DATA_ERROR, msg::invalid_window_size);
            return false;
        }
    }
    if (f.header_have < 2) return false;
    if (f.header[1] & 0x20) {
        if (f.header_have < 6) return false;
        // zlib leaves its message alone here: the readers' generic text.
        *code = fail(ctx, f, Z_NEED_DICT, nullptr);
        return false;
    }
    isal_inflate_init(&f.igzip);
    f.igzip.crc_flag = ISAL_DEFLATE;
    f.check = 1;
    f.trailer_have = 0;
    f.trailer = 0;
    f.phase = in_body;
    return true;
}

// Bytes igzip decoded into its own buffer but could not hand out.
lumo_uint_32 held_back(const isal_inflater &f) {
    return static_cast<lumo_uint_32>(f.igzip.tmp_out_valid - f.igzip.tmp_out_processed);
}

// The body's input, kept while a distance can still reach before the start.
void keep_early_input(isal_inflater &f, const lumo_byte *in, lumo_uint_32 taken) {
    if (f.stream_out >= early_output || f.early_lost) return;
    if (taken > early_room - f.early_have) {
        f.early_lost = 1;
        return;
    }
    std::memcpy(f.early_in + f.early_have, in, taken);
    f.early_have += taken;
}

// Where zlib's output stops, inflating the kept start of the stream: the
// place of the distance too far back, or -1 when zlib cannot say (no
// memory, or another fault first).
long zlib_stop(lumo_structp ctx, isal_inflater &f) {
    z_stream z{};
    z.zalloc = lumo_zlib_alloc;
    z.zfree = lumo_zlib_free;
    z.opaque = ctx;
    if (inflateInit2(&z, -15) != Z_OK) return -1;
    z.next_in = f.early_in;
    z.avail_in = f.early_have;
    lumo_byte scratch[1024];
    int ret = Z_OK;
    while (ret == Z_OK) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        ret = inflate(&z, Z_NO_FLUSH);
    }
    const bool too_far = ret == Z_DATA_ERROR && z.msg != nullptr &&
                         std::strcmp(z.msg, msg::invalid_distance_too_far_back) == 0;
    const long stop = too_far ? long(z.total_out) : -1;
    inflateEnd(&z);
    return stop;
}

// After igzip's distance too far back: the output of this call, and what
// igzip holds back, end where zlib's does.
void cut_at_zlib_stop(lumo_structp ctx, isal_inflater &f, lumo_uint_32 produced) {
    if (f.early_lost) return;
    const long stop = zlib_stop(ctx, f);
    if (stop < 0) return;
    z_stream &zs = ctx->zstream;
    inflate_state &s = f.igzip;
    const lumo_uint_32 handed = f.stream_out + produced;
    if (lumo_uint_32(stop) < handed) {
        const lumo_uint_32 back = handed - lumo_uint_32(stop);
        if (back > produced) return;
        zs.next_out -= back;
        zs.avail_out += back;
        zs.total_out -= back;
        s.tmp_out_valid = s.tmp_out_processed;
        return;
    }
    const lumo_uint_32 allowed = lumo_uint_32(stop) - handed;
    if (held_back(f) > allowed) s.tmp_out_valid = s.tmp_out_processed + int32_t(allowed);
}

int repeat_failure(lumo_structp ctx, isal_inflater &f) {
    z_stream &zs = ctx->zstream;
    lumo_uint_32 n = held_back(f);
    if (n > zs.avail_out) n = zs.avail_out;
    if (n != 0) {
        std::memcpy(zs.next_out, f.igzip.tmp_out_buffer + f.igzip.tmp_out_processed, n);
        f.igzip.tmp_out_processed += int32_t(n);
        zs.next_out += n;
        zs.avail_out -= n;
        zs.total_out += n;
    }
    if (held_back(f) != 0) return Z_OK;
    ctx->zstream.msg = const_cast<char *>(f.message);
    return f.failure;
}

// The check value complete: the stream ends, or fails as zlib does.
int end_of_check(lumo_structp ctx, isal_inflater &f) {
    if (f.trailer != f.check) return fail(ctx, f, Z_DATA_ERROR, msg::incorrect_data_check);
    f.phase = ended;
    return Z_STREAM_END;
}

// The check value's bytes from the input, as far as it has them.
int take_trailer(lumo_structp ctx, isal_inflater &f) {
    z_stream &zs = ctx->zstream;
    while (f.trailer_have < 4 && zs.avail_in != 0) {
        f.trailer = (f.trailer << 8) | *zs.next_in++;
        --zs.avail_in;
        ++zs.total_in;
        ++f.trailer_have;
    }
    return f.trailer_have < 4 ? Z_OK : end_of_check(ctx, f);
}

// igzip reads ahead into its bit buffer, so at the deflate data's end it
// may hold the check value and bytes after the stream; zlib leaves the
// latter in the input, where the readers find them as extra data.  Taken
// in this call, they go back to the input; taken earlier, from input the
// reader has since replaced, the input becomes a copy of them: the readers
// only ask whether any are left.
int end_of_data(lumo_structp ctx, isal_inflater &f, lumo_uint_32 taken) {
    z_stream &zs = ctx->zstream;
    const inflate_state &s = f.igzip;
    const lumo_uint_32 held = lumo_uint_32(s.read_in_length) / 8;
    // The bit buffer's oldest bits are its lowest: padding, then the bytes.
    const unsigned padding = unsigned(s.read_in_length) % 8;
    lumo_uint_32 i = 0;
    for (; i < held && f.trailer_have < 4; ++i, ++f.trailer_have)
        f.trailer = (f.trailer << 8) | lumo_byte(s.read_in >> (padding + 8 * i));
    f.phase = at_trailer;
    const lumo_uint_32 after = held - i;
    if (after == 0) return take_trailer(ctx, f);
    if (after <= taken) {
        zs.next_in -= after;
        zs.avail_in += after;
        zs.total_in -= after;
    } else {
        for (lumo_uint_32 k = 0; k < after; ++k)
            f.past_end[k] = lumo_byte(s.read_in >> (padding + 8 * (i + k)));
        zs.next_in = f.past_end;
        zs.avail_in = after;
    }
    return end_of_check(ctx, f);
}

int run_body(lumo_structp ctx, isal_inflater &f) {
    z_stream &zs = ctx->zstream;
    inflate_state &s = f.igzip;
    const lumo_byte *in = zs.next_in;
    const lumo_byte *out = zs.next_out;
    s.next_in = zs.next_in;
    s.avail_in = zs.avail_in;
    s.next_out = zs.next_out;
    s.avail_out = zs.avail_out;
    const int ret = isal_inflate(&s);
    zs.total_in += uLong(s.next_in - zs.next_in);
    zs.total_out += uLong(s.next_out - zs.next_out);
    zs.next_in = s.next_in;
    zs.avail_in = s.avail_in;
    zs.next_out = s.next_out;
    zs.avail_out = s.avail_out;
    const lumo_uint_32 produced = lumo_uint_32(zs.next_out - out);
    keep_early_input(f, in, lumo_uint_32(zs.next_in - in));
    if (ret == ISAL_INVALID_LOOKBACK) cut_at_zlib_stop(ctx, f, produced);
    f.stream_out += lumo_uint_32(zs.next_out - out);
    if (ret < 0) {
        fail(ctx, f, Z_DATA_ERROR, zlib_text(ret));
        return repeat_failure(ctx, f);
    }
    if (zs.next_out != out) f.check = lumo_adler32(ctx, f.check, out, size_t(zs.next_out - out));
    if (s.block_state == ISAL_BLOCK_FINISH)
        return end_of_data(ctx, f, lumo_uint_32(zs.next_in - in));
    return Z_OK;
}

// Nothing is held back until igzip has run on this stream.
void start_stream(isal_inflater &f) {
    f.phase = at_header;
    f.header_have = 0;
    f.igzip.tmp_out_valid = f.igzip.tmp_out_processed = 0;
    f.stream_out = 0;
    f.early_have = 0;
    f.early_lost = 0;
}

void reset(lumo_structp ctx) {
    if (isal_inflater *f = inflater_of(ctx)) start_stream(*f);
}

int run(lumo_structp ctx) {
    if (ctx->state->engine_state == nullptr) {
        ctx->state->engine_state = lumo_malloc(ctx, sizeof(isal_inflater));
        ctx->state->engine_release = release;
        start_stream(*inflater_of(ctx));
    }
    isal_inflater &f = *inflater_of(ctx);
    switch (f.phase) {
        case at_header: {
            int code = Z_OK;
            if (!take_header(ctx, f, &code)) return code;
            return run_body(ctx, f);
        }
        case in_body:
            return run_body(ctx, f);
        case at_trailer:
            return take_trailer(ctx, f);
        case ended:
            return Z_STREAM_END;
        default:
            return repeat_failure(ctx, f);
    }
}

#define LUMO_ISAL_TEXT(x) #x
#define LUMO_ISAL_VERSION(major, minor) "isa-l " LUMO_ISAL_TEXT(major) "." LUMO_ISAL_TEXT(minor)

// A stream at hand whole may go through libdeflate instead (inflate_whole.cpp).
#if LUMO_HAVE_LIBDEFLATE
#define LUMO_ISAL_WHOLE " + libdeflate " LIBDEFLATE_VERSION_STRING
#else
#define LUMO_ISAL_WHOLE ""
#endif

const char *name() {
    return LUMO_ISAL_VERSION(ISAL_MAJOR_VERSION, ISAL_MINOR_VERSION) LUMO_ISAL_WHOLE;
}

}  // namespace

const lumo_inflate_engine lumo_isal_engine = {reset, run, name};

}  // namespace lumo::detail
