// fuzz_read.cpp -- sequential read of any input, with transformations chosen by its last bytes
#include <cstdlib>

#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

struct ReadJob {
    lumo_structp ctx;
    lumo_infop info;
    lumo_infop end_info;
    MemIn in;
    uint32_t opts;
    lumo_bytep row;  // one row, allocated by the job and freed by the caller
};

void run_read(void *arg) {
    auto *job = static_cast<ReadJob *>(arg);
    lumo_structp ctx = job->ctx;
    use_mem_input(ctx, &job->in);
    // Both settings have to be made before lumo_read_info, which already reads chunks they govern.
    if (job->opts & 0x100) lumo_set_crc_action(ctx, LUMO_CRC_ACT_WARN_KEEP, LUMO_CRC_ACT_WARN_KEEP);
    if (job->opts & 0x100000) lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
    lumo_read_info(ctx, job->info);
    request_transforms(ctx, job->info, job->opts);
    const int passes = lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, job->info);
    const uint64_t rowbytes = lumo_get_rowbytes(ctx, job->info);
    // row is still null on this path, and freeing a null pointer does nothing.
    if (rowbytes == 0 || rowbytes * job->info->height > kMaxImageBytes) return;
    job->row = static_cast<lumo_bytep>(std::malloc(rowbytes));
    // One buffer serves every row of every pass, since the pixels are not compared with anything;
    // the read itself is the test.
    for (int pass = 0; pass < passes; ++pass)
        for (lumo_uint_32 y = 0; y < job->info->height; ++y) lumo_read_row(ctx, job->row, nullptr);
    lumo_read_end(ctx, job->end_info);
}

}  // namespace

int fuzz_read(const uint8_t *data, size_t size) {
    ReadJob job{};
    job.ctx = quiet_read_context();
    if (!job.ctx) return 0;
    job.info = lumo_create_info_struct(job.ctx);
    job.end_info = lumo_create_info_struct(job.ctx);
    job.in = {data, size, 0};
    job.opts = options(data, size);
    // A library error is an expected outcome here, so the result is not looked at.
    guarded(job.ctx, run_read, &job);
    // Freed here and not in run_read, because an error jumps past the end of that function.
    std::free(job.row);
    lumo_destroy_read_struct(&job.ctx, &job.info, &job.end_info);
    return 0;
}

}  // namespace lumo_fuzz
