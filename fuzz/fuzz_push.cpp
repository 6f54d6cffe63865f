// fuzz_push.cpp -- push-mode read against sequential read of the same bytes
//
// Both readers decode the input with the same transformations.  Where the
// sequential read completes, the push read must complete with the same
// rows; where the push read completes, so must the sequential one.  A push
// read of a truncated file just waits for more input, which is the
// sequential reader's "Read Error".  A difference aborts, like a crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

struct Decoded {
    bool complete = false;
    lumo_uint_32 width = 0, height = 0, rowbytes = 0;
    int pixel_depth = 0;
    std::vector<uint8_t> image;

    // The bits after the last pixel of a row below 8 bits per pixel carry
    // no pixel and are left as the row merge leaves them: not compared.
    // Pack-swapped rows hold their first pixel in the low bits, so their
    // padding is the high bits of the last byte.
    void clear_padding(bool packswapped) {
        const unsigned used = unsigned((uint64_t(width) * pixel_depth) % 8);
        if (used == 0 || rowbytes == 0) return;
        const uint8_t keep = packswapped ? uint8_t((1u << used) - 1) : uint8_t(0xff00u >> used);
        for (lumo_uint_32 y = 0; y < height; ++y)
            image[size_t(y) * rowbytes + rowbytes - 1] &= keep;
    }
};

struct SeqJob {
    lumo_structp ctx;
    lumo_infop info;
    MemIn in;
    uint32_t opts;
    Decoded *out;
    lumo_bytep *rows;
};

bool sized(Decoded *out, lumo_structp ctx, lumo_infop info) {
    out->width = info->width;
    out->height = info->height;
    out->rowbytes = lumo_get_rowbytes(ctx, info);
    out->pixel_depth = info->pixel_depth;
    const uint64_t total = uint64_t(out->rowbytes) * out->height;
    if (out->rowbytes == 0 || total > kMaxImageBytes) return false;
    out->image.assign(total, 0);
    return true;
}

void run_sequential(void *arg) {
    auto *job = static_cast<SeqJob *>(arg);
    use_mem_input(job->ctx, &job->in);
    lumo_read_info(job->ctx, job->info);
    request_transforms(job->ctx, job->info, job->opts);
    lumo_set_interlace_handling(job->ctx);
    lumo_read_update_info(job->ctx, job->info);
    if (!sized(job->out, job->ctx, job->info)) return;
    job->rows = static_cast<lumo_bytep *>(std::malloc(sizeof(lumo_bytep) * job->out->height));
    for (lumo_uint_32 y = 0; y < job->out->height; ++y)
        job->rows[y] = job->out->image.data() + size_t(y) * job->out->rowbytes;
    lumo_read_image(job->ctx, job->rows);
    lumo_read_end(job->ctx, job->info);
    job->out->complete = true;
}

struct PushJob {
    lumo_structp ctx;
    lumo_infop info;
    const uint8_t *data;
    size_t size;
    uint32_t opts;
    Decoded *out;
    bool too_big;
};

void on_info(lumo_structp ctx, lumo_infop info) {
    auto *job = static_cast<PushJob *>(lumo_get_progressive_ptr(ctx));
    request_transforms(ctx, info, job->opts);
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
    if (!sized(job->out, ctx, info)) {
        job->too_big = true;
        lumo_error(ctx, "image too large for the fuzzer");
    }
}

void on_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 row_number, int) {
    auto *job = static_cast<PushJob *>(lumo_get_progressive_ptr(ctx));
    if (row_number >= job->out->height) std::abort();  // rows must stay in the image
    lumo_progressive_combine_row(
        ctx, job->out->image.data() + size_t(row_number) * job->out->rowbytes, row);
}

void on_end(lumo_structp ctx, lumo_infop) {
    static_cast<PushJob *>(lumo_get_progressive_ptr(ctx))->out->complete = true;
}

void run_push(void *arg) {
    auto *job = static_cast<PushJob *>(arg);
    lumo_set_progressive_read_fn(job->ctx, job, on_info, on_row, on_end);
    // Piece sizes follow a small generator seeded from the options.
    uint32_t state = job->opts | 1;
    size_t at = 0;
    while (at < job->size && !job->out->complete) {
        state = state * 1103515245u + 12345u;
        size_t piece = 1 + (state >> 16) % ((job->opts & 0x100) ? 7 : 4096);
        if (piece > job->size - at) piece = job->size - at;
        lumo_process_data(job->ctx, job->info, const_cast<lumo_bytep>(job->data + at),
                          static_cast<lumo_uint_32>(piece));
        at += piece;
    }
}

}  // namespace

int fuzz_push(const uint8_t *data, size_t size) {
    const uint32_t opts = options(data, size) & ~0x80000u;  // dither tables differ per call
    Decoded seq, push;

    SeqJob s{};
    s.ctx = quiet_read_context();
    if (!s.ctx) return 0;
    s.info = lumo_create_info_struct(s.ctx);
    s.in = {data, size, 0};
    s.opts = opts;
    s.out = &seq;
    const bool seq_ok = guarded(s.ctx, run_sequential, &s) && seq.complete;
    std::free(s.rows);
    lumo_destroy_read_struct(&s.ctx, &s.info, nullptr);

    PushJob p{};
    p.ctx = quiet_read_context();
    if (!p.ctx) return 0;
    p.info = lumo_create_info_struct(p.ctx);
    p.data = data;
    p.size = size;
    p.opts = opts;
    p.out = &push;
    guarded(p.ctx, run_push, &p);
    const bool push_ok = push.complete;
    const bool skipped = p.too_big;
    lumo_destroy_read_struct(&p.ctx, &p.info, nullptr);

    // An image too large to hold is decoded only up to its header.
    if (skipped || (seq.width && seq.image.empty())) return 0;
    if (seq_ok != push_ok) {
        std::fprintf(stderr, "push and sequential reads disagree: sequential %s, push %s\n",
                     seq_ok ? "complete" : "failed", push_ok ? "complete" : "failed");
        std::abort();
    }
    // Pack-swapping (option bit 0x8) applies to rows that stay below 8 bits.
    const bool packswapped = (opts & 0x8) != 0;
    seq.clear_padding(packswapped);
    push.clear_padding(packswapped);
    if (seq_ok && (seq.image != push.image || seq.rowbytes != push.rowbytes)) {
        std::fprintf(stderr, "push and sequential reads give different rows\n");
        std::abort();
    }
    return 0;
}

}  // namespace lumo_fuzz
