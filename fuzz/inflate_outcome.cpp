// inflate_outcome.cpp -- one image-data engine over a zlib stream, cut as the readers cut it
#include "inflate_outcome.h"

#include <zlib.h>

#include <cstdlib>

#include "core/core.h"
#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

struct Job {
    lumo_structp ctx;
    const lumo::detail::lumo_inflate_engine *engine;
    const uint8_t *data;
    size_t size;
    size_t in_step, out_step;
    InflateOutcome *outcome;
};

void run_engine(void *arg) {
    Job &job = *static_cast<Job *>(arg);
    lumo_structp ctx = job.ctx;
    z_stream &zs = ctx->zstream;
    InflateOutcome &o = *job.outcome;
    lumo::detail::lumo_reset_inflate(ctx);
    job.engine->reset(ctx);
    zs.next_in = nullptr;
    zs.avail_in = 0;
    zs.msg = nullptr;
    size_t fed = 0;
    std::vector<uint8_t> room;
    for (;;) {
        if (zs.avail_in == 0 && fed < job.size) {
            const size_t n = job.size - fed < job.in_step ? job.size - fed : job.in_step;
            zs.next_in = const_cast<uint8_t *>(job.data + fed);
            zs.avail_in = uInt(n);
            fed += n;
        }
        room.resize(job.out_step);
        zs.next_out = room.data();
        zs.avail_out = uInt(room.size());
        const uInt in_before = zs.avail_in;
        o.code = job.engine->run(ctx);
        const size_t produced = room.size() - zs.avail_out;
        o.out.insert(o.out.end(), room.begin(), room.begin() + long(produced));
        zs.next_out = nullptr;
        zs.avail_out = 0;
        if (o.code == Z_STREAM_END) {
            o.left_after_end = zs.avail_in != 0 || fed < job.size;
            break;
        }
        if (o.code != Z_OK && o.code != Z_BUF_ERROR) {
            o.text = zs.msg != nullptr ? zs.msg : "";
            break;
        }
        // No output and no input taken: with all input given, nothing more
        // can come; with input at hand, the engine is stuck, which zlib
        // never is.
        if (produced == 0 && zs.avail_in == in_before && (fed >= job.size || in_before != 0)) {
            o.code = in_before != 0 ? kInflateStuck : Z_BUF_ERROR;
            break;
        }
        if (o.out.size() > kMaxInflateOutput) {
            o.code = Z_OK;
            break;
        }
    }
}

}  // namespace

InflateOutcome inflate_with(const lumo::detail::lumo_inflate_engine &engine, const uint8_t *data,
                            size_t size, size_t in_step, size_t out_step) {
    InflateOutcome o;
    lumo_structp ctx = quiet_read_context();
    if (ctx == nullptr) std::abort();
    Job job{ctx, &engine, data, size, in_step, out_step, &o};
    o.raised = !guarded(ctx, run_engine, &job);
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
    // Past the cap both engines stop at once; only what came before counts.
    if (o.out.size() > kMaxInflateOutput) o.out.resize(kMaxInflateOutput);
    return o;
}

}  // namespace lumo_fuzz
