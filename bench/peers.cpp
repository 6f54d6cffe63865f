// peers.cpp -- the other codecs and the inflate floor, called as black boxes
#include <lodepng.h>
#include <spng.h>
#include <zlib.h>
#if BENCH_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "peers_stb.h"

namespace bench {

namespace {

// Runs spng, stb_image and lodepng on a whole image in memory, and zlib or ISA-L on its compressed
// data alone, turning each library's own error style into a bool and a message. The spng decoders
// write to the caller's buffer through one shared routine; the other codecs allocate their output,
// which is copied to keep if wanted and then released here. The inflate runs throw their output
// away and check only how the stream ended and how many bytes it gave.
bool spng_decode(const Image &img, uint8_t *out, size_t expected, int fmt, int flags,
                 std::string *error) {
    spng_ctx *ctx = spng_ctx_new(0);
    if (!ctx) {
        *error = "spng_ctx_new failed";
        return false;
    }
    size_t size = 0;
    int rc = spng_set_png_buffer(ctx, img.file.data(), img.file.size());
    // Each step runs only while rc is zero, so the first failure is the one reported at the end.
    if (rc == 0) rc = spng_decoded_image_size(ctx, fmt, &size);
    // Compared before decoding because out was allocated by the caller for exactly the expected
    // size. This early return has to free the context itself.
    if (rc == 0 && size != expected) {
        *error = "spng announces " + std::to_string(size) + " bytes, expected " +
                 std::to_string(expected);
        spng_ctx_free(ctx);
        return false;
    }
    if (rc == 0) rc = spng_decode_image(ctx, out, size, fmt, flags);
    spng_ctx_free(ctx);
    if (rc != 0) *error = "libspng error " + std::to_string(rc);
    return rc == 0;
}

void keep_copy(Bytes *keep, const uint8_t *data, size_t size) {
    if (keep) keep->assign(data, data + size);
}

}  // namespace

bool spng_decode_rgba(const Image &img, uint8_t *out, std::string *error) {
    // SPNG_DECODE_TRNS applies the file's tRNS transparency to the alpha channel.
    return spng_decode(img, out, img.rgba_size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, error);
}

bool spng_decode_raw(const Image &img, uint8_t *out, std::string *error) {
    return spng_decode(img, out, img.raw_size(), SPNG_FMT_RAW, 0, error);
}

bool spng_encode_rgba(const Image &img, const uint8_t *pixels, Bytes *keep, std::string *error) {
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) {
        *error = "spng_ctx_new failed";
        return false;
    }
    // Must be set before encoding, or there would be no internal buffer for spng_get_png_buffer to
    // return.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // Bit depth 8 with truecolour and alpha matches the RGBA8 input; the last zero means no
    // interlacing.
    struct spng_ihdr ih = {img.width, img.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    int rc = spng_set_ihdr(ctx, &ih);
    if (rc == 0)
        rc = spng_encode_image(ctx, pixels, img.rgba_size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t len = 0;
    int err = 0;
    // Taking the buffer passes its ownership to this function, so it outlives the context and is
    // released with free below. On failure the message uses rc if a step failed, otherwise the err
    // set here.
    void *out = rc == 0 ? spng_get_png_buffer(ctx, &len, &err) : nullptr;
    spng_ctx_free(ctx);
    if (!out) {
        *error = "libspng error " + std::to_string(rc ? rc : err);
        return false;
    }
    keep_copy(keep, static_cast<const uint8_t *>(out), len);
    free(out);
    return true;
}

bool stb_decode_rgba(const Image &img, Bytes *keep, std::string *error) {
    int w = 0, h = 0;
    unsigned char *p = bench_stb_load_rgba(img.file.data(), int(img.file.size()), &w, &h);
    if (!p) {
        *error = "stb_image failed";
        return false;
    }
    // Checked before the copy, which reads rgba_size bytes and could run past stb's block if the
    // dimensions differed.
    const bool ok = uint32_t(w) == img.width && uint32_t(h) == img.height;
    if (ok) keep_copy(keep, p, img.rgba_size());
    bench_stb_image_free(p);
    if (!ok) *error = "stb_image reports other dimensions";
    return ok;
}

bool stb_encode_rgba(const Image &img, const uint8_t *pixels, Bytes *keep, std::string *error) {
    int len = 0;
    unsigned char *out = bench_stb_write_rgba(pixels, int(img.width), int(img.height), &len);
    if (!out) {
        *error = "stb_image_write failed";
        return false;
    }
    keep_copy(keep, out, size_t(len));
    free(out);
    return true;
}

bool lodepng_decode_rgba(const Image &img, Bytes *keep, std::string *error) {
    unsigned char *out = nullptr;
    unsigned w = 0, h = 0;
    const unsigned rc = lodepng_decode32(&out, &w, &h, img.file.data(), img.file.size());
    const bool ok = rc == 0 && w == img.width && h == img.height;
    if (ok) keep_copy(keep, out, img.rgba_size());
    // Runs on every path; out starts as null, and free accepts that if nothing was allocated.
    free(out);
    if (!ok) *error = "lodepng error " + std::to_string(rc);
    return ok;
}

bool lodepng_encode_rgba(const Image &img, const uint8_t *pixels, Bytes *keep, std::string *error) {
    unsigned char *out = nullptr;
    size_t len = 0;
    const unsigned rc = lodepng_encode32(&out, &len, pixels, img.width, img.height);
    if (rc == 0) keep_copy(keep, out, len);
    free(out);
    if (rc != 0) *error = "lodepng error " + std::to_string(rc);
    return rc == 0;
}

namespace {

// An inflate floor's run ended at the stream's end with the rows' bytes.
bool inflated_whole(const char *who, bool ended, int rc, size_t total, const Image &img,
                    std::string *error) {
    // The ending is tested before the length, so a broken stream is reported by its code and not
    // as a wrong byte count.
    if (!ended) {
        *error = std::string(who) + " ended with " + std::to_string(rc);
        return false;
    }
    if (total != img.filtered_size) {
        *error = std::string(who) + " gave " + std::to_string(total) + " bytes, the rows need " +
                 std::to_string(img.filtered_size);
        return false;
    }
    return true;
}

}  // namespace

bool inflate_alone(const Image &img, std::string *error) {
    z_stream z;
    // inflateInit reads the allocator fields and the input pointer; zeroed allocator fields select
    // zlib's default allocator.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        *error = "inflateInit failed";
        return false;
    }
    // Each pass overwrites this window. It is static and so shared by all calls, which must
    // therefore not overlap.
    static uint8_t window[65536];
    z.next_in = const_cast<Bytef *>(img.idat.data());
    z.avail_in = uInt(img.idat.size());
    int rc;
    do {
        z.next_out = window;
        z.avail_out = sizeof window;
        // Z_OK means there is more to do: 150000 bytes take passes of 65536, 65536 and 18928, the
        // last returning Z_STREAM_END. Input that runs out early ends the loop with Z_BUF_ERROR
        // instead.
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    const size_t total = z.total_out;
    inflateEnd(&z);
    return inflated_whole("inflate", rc == Z_STREAM_END, rc, total, img, error);
}

bool isal_inflate_alone(const Image &img, std::string *error) {
#if BENCH_HAVE_ISAL
    static inflate_state s;
    // The state is static and kept between calls, so it must be reset for each stream. crc_flag is
    // set afterwards because the reset clears it.
    isal_inflate_init(&s);
    s.crc_flag = ISAL_ZLIB;
    static uint8_t window[65536];
    s.next_in = const_cast<uint8_t *>(img.idat.data());
    s.avail_in = uint32_t(img.idat.size());
    size_t total = 0;
    int rc;
    do {
        s.next_out = window;
        s.avail_out = sizeof window;
        rc = isal_inflate(&s);
        // next_out has moved past the bytes just written, so the difference is this pass's output.
        total += size_t(s.next_out - window);
    } while (rc == ISAL_DECOMP_OK && s.block_state != ISAL_BLOCK_FINISH);
    return inflated_whole("isal_inflate", rc == ISAL_DECOMP_OK, rc, total, img, error);
#else
    (void)img;
    *error = "not built with ISA-L";
    return false;
#endif
}

}  // namespace bench
