// fuzz_write.cpp -- write an image described by the input, read it back, compare samples
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

// Turns the fuzz input into a small image plus encoder settings, writes it as a PNG in memory and
// reads it back, aborting unless the samples agree. fuzz_write unpacks an option word into a
// Picture, and run_write and run_read_back each drive one library context under guarded, taking
// their arguments through a job record. The two halves share the PNG bytes and the Picture, whose
// row size the read side must reproduce. Since the described image is meant to be valid, a library
// error while writing or reading also counts as a failure.
struct Format {
    int color_type, bit_depth, channels;
};
constexpr Format kFormats[] = {
    {0, 1, 1}, {0, 2, 1}, {0, 4, 1}, {0, 8, 1}, {0, 16, 1}, {2, 8, 3}, {2, 16, 3}, {3, 1, 1},
    {3, 2, 1}, {3, 4, 1}, {3, 8, 1}, {4, 8, 2}, {4, 16, 2}, {6, 8, 4}, {6, 16, 4},
};
constexpr int kFilterSets[] = {LUMO_FILTER_NONE,
                               LUMO_FILTER_SUB,
                               LUMO_FILTER_UP,
                               LUMO_FILTER_AVG,
                               LUMO_FILTER_PAETH,
                               LUMO_FILTER_ALL,
                               LUMO_FILTER_SUB | LUMO_FILTER_PAETH,
                               0};

// The entries of rows point into pixels, so pixels must not be resized once rows is filled. Zero
// in filters, heuristic or threads leaves the corresponding setter uncalled.
struct Picture {
    lumo_uint_32 width, height, rowbytes;
    Format fmt;
    bool interlace;
    int filters, level, heuristic;
    int preset, threads;  // preset -1: none
    std::vector<uint8_t> pixels;
    std::vector<lumo_bytep> rows;
};

// The bits after the last pixel of a packed row carry nothing; the reader
// may leave anything there, so they are cleared before comparing.
void clear_padding(std::vector<uint8_t> &image, const Picture &p) {
    // Example: width 3, one channel, depth 1 gives used = 3, and 0xff00 >> 3 cut to a byte is
    // 0xe0, which keeps the three leading bits. A result of 0 means the last byte is full.
    const unsigned used = (p.width * p.fmt.channels * p.fmt.bit_depth) % 8;
    if (used == 0) return;
    for (lumo_uint_32 y = 0; y < p.height; ++y)
        image[size_t(y) * p.rowbytes + p.rowbytes - 1] &= uint8_t(0xff00u >> used);
}

struct WriteJob {
    lumo_structp ctx;
    lumo_infop info;
    Picture *pic;
    std::vector<uint8_t> *out;
};

// A library error may leave by longjmp, so locals here must not need destructors.
void run_write(void *arg) {
    auto *job = static_cast<WriteJob *>(arg);
    Picture &p = *job->pic;
    use_mem_output(job->ctx, job->out);
    lumo_set_compression_level(job->ctx, p.level);
    // After the level, so that the preset's own engine runs.
    if (p.preset >= 0) lumo_set_compression_preset(job->ctx, p.preset);
    if (p.threads) lumo_set_encode_threads(job->ctx, p.threads);
    // Set after the preset, because a later filter call replaces the preset's own choice.
    if (p.filters) lumo_set_filter(job->ctx, 0, p.filters);
    if (p.heuristic) {
        static const double weights[3] = {1.0, 0.8, 0.6};
        static const double costs[5] = {1.0, 1.2, 1.1, 1.5, 2.0};
        lumo_set_filter_heuristics(job->ctx, LUMO_FILTER_HEURISTIC_WEIGHTED, 3, weights, costs);
    }
    lumo_set_IHDR(job->ctx, job->info, p.width, p.height, p.fmt.bit_depth, p.fmt.color_type,
                  p.interlace ? 1 : 0, 0, 0);
    if (p.fmt.color_type == 3) {
        lumo_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {lumo_byte(i), lumo_byte(255 - i), lumo_byte(i * 7)};
        // The palette has exactly 2^depth entries (4 at depth 2), so whatever index the fuzzed
        // pixels hold is within it.
        lumo_set_PLTE(job->ctx, job->info, palette, 1 << p.fmt.bit_depth);
    }
    lumo_write_info(job->ctx, job->info);
    lumo_write_image(job->ctx, p.rows.data());
    lumo_write_end(job->ctx, job->info);
}

struct BackJob {
    lumo_structp ctx;
    lumo_infop info;
    MemIn in;
    Picture *pic;
    std::vector<uint8_t> *image;
    std::vector<lumo_bytep> *rows;
};

void run_read_back(void *arg) {
    auto *job = static_cast<BackJob *>(arg);
    use_mem_input(job->ctx, &job->in);
    lumo_read_info(job->ctx, job->info);
    lumo_set_interlace_handling(job->ctx);
    lumo_read_update_info(job->ctx, job->info);
    // Checked before any row is read: the row buffers were sized from the Picture, and a larger
    // layout would write past them.
    if (lumo_get_rowbytes(job->ctx, job->info) != job->pic->rowbytes ||
        job->info->height != job->pic->height)
        std::abort();
    lumo_read_image(job->ctx, job->rows->data());
    lumo_read_end(job->ctx, job->info);
}

}  // namespace

int fuzz_write(const uint8_t *data, size_t size) {
    // Keeps body, computed below as size - 4, at 4 or more, so the modulo that repeats the pixel
    // bytes never divides by zero.
    if (size < 8) return 0;
    const uint32_t o = options(data, size);
    Picture p{};
    p.width = 1 + (o & 63);
    p.height = 1 + ((o >> 6) & 63);
    // Fifteen formats for a four-bit field: the value 15 wraps to entry 0.
    p.fmt = kFormats[((o >> 12) & 15) % (sizeof kFormats / sizeof kFormats[0])];
    p.interlace = (o >> 16) & 1;
    p.filters = kFilterSets[(o >> 17) & 7];
    // Takes all twelve bits from 20 up, so the level varies together with the heuristic, preset
    // and thread bits.
    p.level = int((o >> 20) % 10);
    p.heuristic = int((o >> 24) & 1);
    p.preset = int((o >> 25) & 7) - 1;  // 0: none, 1-4: a preset, 5-7: none
    if (p.preset > LUMO_PRESET_BEST) p.preset = -1;
    p.threads = int((o >> 28) & 3);
    // Rounded up to whole bytes: 3 pixels of one 4-bit channel are 12 bits, giving 2 bytes.
    p.rowbytes = (p.width * p.fmt.channels * p.fmt.bit_depth + 7) / 8;
    p.pixels.resize(size_t(p.rowbytes) * p.height);
    // Pixels are the input's bytes, repeated as needed.
    const size_t body = size - 4;
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = data[i % body];
    p.rows.resize(p.height);
    for (lumo_uint_32 y = 0; y < p.height; ++y)
        p.rows[y] = p.pixels.data() + size_t(y) * p.rowbytes;
    // Copied before writing, both to detect an encoder that alters the caller's rows and to serve
    // as the reference for the decoded image.
    const std::vector<uint8_t> original = p.pixels;

    std::vector<uint8_t> png;
    WriteJob w{quiet_write_context(), nullptr, &p, &png};
    if (!w.ctx) return 0;
    w.info = lumo_create_info_struct(w.ctx);
    const bool written = guarded(w.ctx, run_write, &w);
    lumo_destroy_write_struct(&w.ctx, &w.info);
    if (!written) {
        std::fprintf(stderr, "writing a valid image failed\n");
        std::abort();
    }
    if (p.pixels != original) std::abort();  // the caller's rows must be left alone
    std::vector<uint8_t> expected = original;
    clear_padding(expected, p);

    std::vector<uint8_t> image(p.pixels.size());
    std::vector<lumo_bytep> rows(p.height);
    for (lumo_uint_32 y = 0; y < p.height; ++y) rows[y] = image.data() + size_t(y) * p.rowbytes;
    BackJob b{quiet_read_context(), nullptr, {png.data(), png.size(), 0}, &p, &image, &rows};
    if (!b.ctx) return 0;
    b.info = lumo_create_info_struct(b.ctx);
    const bool read = guarded(b.ctx, run_read_back, &b);
    lumo_destroy_read_struct(&b.ctx, &b.info, nullptr);
    // Both sides need the same masking before the comparison. After a failed read this is
    // harmless, as image has its full size from the start.
    clear_padding(image, p);
    if (!read || image != expected) {
        std::fprintf(stderr, "write round trip differs (%ux%u, type %d, depth %d)\n", p.width,
                     p.height, p.fmt.color_type, p.fmt.bit_depth);
        std::abort();
    }
    return 0;
}

}  // namespace lumo_fuzz
