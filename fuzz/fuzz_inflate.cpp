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
#include "inflate_outcome.h"

namespace lumo_fuzz {

namespace {

size_t step_of(uint8_t choice, size_t whole) {
    if (choice < 64) return 1 + choice % 8;
    if (choice < 128) return 1 + size_t(choice) * 37;
    if (choice < 192) return 4096 + size_t(choice) * 511;
    return whole == 0 ? 1 : whole;
}

[[noreturn]] void differ(const char *what, const InflateOutcome &a, const InflateOutcome &b) {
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
    const size_t out_step = step_of(data[size - 2], kMaxInflateOutput);
    const InflateOutcome z =
        inflate_with(lumo::detail::lumo_zlib_engine, data, size, in_step, out_step);
#if LUMO_HAVE_ISAL
    const InflateOutcome i =
        inflate_with(lumo::detail::lumo_isal_engine, data, size, in_step, out_step);
    if (z.raised || i.raised) return 0;
    // Where the output was cut at the cap, the ends are not compared.
    if (z.out.size() >= kMaxInflateOutput && i.out.size() >= kMaxInflateOutput) {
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
        // Where the input runs out mid-stream, ISA-L has not decoded the
        // literals of its last table lookup whose bits are not all in
        // (it decodes up to three at a time), while zlib gives each one
        // whose own code is in: ISA-L is behind by at most two bytes.
        const bool truncated_short = z.code == Z_BUF_ERROR && z.out.size() > i.out.size() &&
                                     z.out.size() - i.out.size() <= 2;
        if (z.code == i.code && z.text == i.text && z.out.size() != i.out.size() && !match_run_on &&
            !truncated_short)
            differ("output before the failure", z, i);
    }
    if (z.left_after_end != i.left_after_end) differ("input left after the end", z, i);
#endif
    return 0;
}

}  // namespace lumo_fuzz
