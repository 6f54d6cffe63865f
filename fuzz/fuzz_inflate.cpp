// fuzz_inflate.cpp -- the image-data engines against each other: same bytes, same end, same failure
//
// The input is a zlib stream (the seeds are the IDAT data of PNG files,
// whole and damaged).  Its last byte chooses how the input is handed over
// and its second-last how much output room each call gets, from one byte
// at a time to all at once, as the two readers split them.  Every engine
// of the build inflates it the same way, call after call, until the
// stream ends, fails, or wants input that is not there.  Then the stream
// must have ended in all or in none; where it ended, with the same bytes
// and the same answer to whether input was left after the end; where it
// did not, with the same bytes as far as all came, and with zlib's text
// for every fault the ISA-L engine tells exactly (the comparison below
// says what it cannot).  A difference aborts, like a crash.  A build
// without ISA-L runs zlib alone: no fault is all that is checked then.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/inflate_engine.h"
#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

// Output past this is not compared: the point is the engines, not memory.
constexpr size_t kMaxOutput = 8u << 20;
constexpr int kStuck = -100;

struct Outcome {
    std::vector<uint8_t> out;
    int code = Z_OK;   // the last call's code
    std::string text;  // its message, on failure
    bool left_after_end = false;
    bool raised = false;  // the library raised an error (memory only)
};

struct Job {
    lumo_structp ctx;
    const lumo::detail::lumo_inflate_engine *engine;
    const uint8_t *data;
    size_t size;
    size_t in_step, out_step;
    Outcome *outcome;
};

size_t step_of(uint8_t choice, size_t whole) {
    if (choice < 64) return 1 + choice % 8;
    if (choice < 128) return 1 + size_t(choice) * 37;
    if (choice < 192) return 4096 + size_t(choice) * 511;
    return whole == 0 ? 1 : whole;
}

void run_engine(void *arg) {
    Job &job = *static_cast<Job *>(arg);
    lumo_structp ctx = job.ctx;
    z_stream &zs = ctx->zstream;
    Outcome &o = *job.outcome;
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
            o.code = in_before != 0 ? kStuck : Z_BUF_ERROR;
            break;
        }
        if (o.out.size() > kMaxOutput) {
            o.code = Z_OK;
            break;
        }
    }
}

Outcome inflate_with(const lumo::detail::lumo_inflate_engine &engine, const uint8_t *data,
                     size_t size, size_t in_step, size_t out_step) {
    Outcome o;
    lumo_structp ctx = quiet_read_context();
    if (ctx == nullptr) std::abort();
    Job job{ctx, &engine, data, size, in_step, out_step, &o};
    o.raised = !guarded(ctx, run_engine, &job);
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
    // Past the cap both engines stop at once; only what came before counts.
    if (o.out.size() > kMaxOutput) o.out.resize(kMaxOutput);
    return o;
}

[[noreturn]] void differ(const char *what, const Outcome &a, const Outcome &b) {
    std::fprintf(stderr,
                 "fuzz_inflate: engines differ in %s: zlib %zu bytes, code %d \"%s\"%s; "
                 "other %zu bytes, code %d \"%s\"%s\n",
                 what, a.out.size(), a.code, a.text.c_str(), a.left_after_end ? ", input left" : "",
                 b.out.size(), b.code, b.text.c_str(), b.left_after_end ? ", input left" : "");
    std::abort();
}

}  // namespace

int fuzz_inflate(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t in_step = step_of(data[size - 1], size);
    const size_t out_step = step_of(data[size - 2], kMaxOutput);
    const Outcome z = inflate_with(lumo::detail::lumo_zlib_engine, data, size, in_step, out_step);
#if LUMO_HAVE_ISAL
    const Outcome i = inflate_with(lumo::detail::lumo_isal_engine, data, size, in_step, out_step);
    if (z.raised || i.raised) return 0;
    // Where the output was cut at the cap, the ends are not compared.
    if (z.out.size() >= kMaxOutput && i.out.size() >= kMaxOutput) {
        if (z.out != i.out) differ("output", z, i);
        return 0;
    }
    // The stream ends in both or in neither.
    const bool ended = z.code == Z_STREAM_END;
    if (ended != (i.code == Z_STREAM_END)) differ("whether the stream ended", z, i);
    if (ended) {
        if (z.out != i.out) differ("output", z, i);
    } else {
        // ISA-L takes code sets zlib refuses (incomplete or over-full, which
        // zlib refuses where the block starts, even before the whole header
        // is in) and fails only at a code they lack, and its one code for
        // every fault of a block header stands for several zlib texts
        // (inflate_isal.cpp).  So the bytes must agree as far as both came,
        // and the text must be zlib's wherever the engine tells the fault
        // exactly.
        const size_t common = std::min(z.out.size(), i.out.size());
        if (!std::equal(z.out.begin(), z.out.begin() + long(common), i.out.begin()))
            differ("output before the failure", z, i);
        static const char *const exact[] = {"incorrect header check", "unknown compression method",
                                            "invalid window size", "incorrect data check",
                                            "invalid distance too far back"};
        for (const char *t : exact)
            if (z.text == t && i.text != t) differ("the failure's text", z, i);
        if (z.code == Z_NEED_DICT && i.code != Z_NEED_DICT) differ("the failure", z, i);
        // At a distance too far back in a stream that hardly compresses,
        // ISA-L's output runs on by that match, at most 258 bytes.
        const bool match_run_on = z.text == "invalid distance too far back" &&
                                  i.out.size() > z.out.size() && i.out.size() - z.out.size() <= 258;
        if (z.code == i.code && z.text == i.text && z.out.size() != i.out.size() && !match_run_on)
            differ("output before the failure", z, i);
    }
    if (z.left_after_end != i.left_after_end) differ("input left after the end", z, i);
#endif
    return 0;
}

}  // namespace lumo_fuzz
