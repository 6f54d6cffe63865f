// main.cpp -- lumo_bench: liblumo against libspng, stb_image and lodepng over a corpus, in one run
//
// For every image, first every decoder's RGBA8 pixels are compared (libspng's
// are the reference), the raw layouts of ours and libspng's, and what every
// encoder wrote is decoded again and compared with its input; a difference
// is printed as MISMATCH and makes the exit status 1.  Then the operations
// are timed in `--reps` rounds; in each round the operations take turns in
// short slices until each has run for at least `--min-time` seconds, and
// each counts the mean time of one call, so the codecs' repetitions
// interleave.  A speed is the median over the rounds, in MB/s of the
// image's RGBA8 size (width x height x 4), so every line of the table
// compares directly; a ratio "1.20x" beside a peer is our speed
// over the peer's (above 1: we are faster), the median of the rounds' ratios,
// with their lowest and highest beside it.  Decoders are timed writing a
// fresh output image per call (the headline) and, where they accept one,
// into a buffer reused across calls; encoders write a fresh output per call.
// With --lumo-zlib, the library's zlib build, loaded as a shared object beside
// the linked default build, decodes with the same code as extra operations,
// checked and timed like every other.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "heap_count.h"
#include "report.h"

namespace bench {

namespace {

struct Options {
    double min_time = 0.3;
    int reps = 5;
    bool encode = true;
    bool recompress = true;
    std::string tool;
    std::string zlib_build;         // the zlib build's shared library, or empty
    std::vector<std::string> only;  // operation labels to time; empty: all
    std::vector<std::string> paths;
};

int g_failures = 0;

void loud(const Image &img, const std::string &what) {
    std::printf("  MISMATCH %s: %s\n", img.name.c_str(), what.c_str());
    ++g_failures;
}

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Calls of one operation over a stretch of at least `seconds`, added to
// its round's count and elapsed time; false when a call failed while being
// timed (it passed its check before).
bool time_stretch(int op, const Image &img, Work &w, double seconds, long *calls, double *elapsed) {
    std::string error;
    const double start = now();
    double spent;
    do {
        if (!run_op(op, img, w, nullptr, &error)) {
            loud(img, std::string(kOpLabel[op]) + " failed while timed: " + error);
            return false;
        }
        ++*calls;
        spent = now() - start;
    } while (spent < seconds);
    *elapsed += spent;
    return true;
}

// A round's operations take turns in slices this many to the round.
constexpr int kSlices = 6;

// Times every checked operation of one image in rounds.  Within a round the
// operations take turns in slices (A B C ... A B C ...) until each has run
// for at least min_time, and its time for the round is its elapsed time
// over its calls; so a slow spell of a shared machine, which may outlast
// one operation's stretch, falls on every codec of the round alike.  Each
// operation keeps its time of every round, and its median.
void time_interleaved(const Image &img, Work &w, const Options &o, Result &res) {
    for (int r = 0; r < o.reps; ++r) {
        long calls[kOpCount] = {};
        double elapsed[kOpCount] = {};
        for (bool more = true; more;) {
            more = false;
            for (int op = 0; op < kOpCount; ++op) {
                if (!res.ok[op] || elapsed[op] >= o.min_time) continue;
                if (!time_stretch(op, img, w, o.min_time / kSlices, &calls[op], &elapsed[op]))
                    res.ok[op] = false;
                else
                    more = more || elapsed[op] < o.min_time;
            }
        }
        for (int op = 0; op < kOpCount; ++op)
            if (res.ok[op]) res.reps[op].push_back(elapsed[op] / double(calls[op]));
    }
    for (int op = 0; op < kOpCount; ++op)
        if (res.ok[op]) res.seconds[op] = median(res.reps[op]);
}

// Describes the first difference between two decodes of the same layout.
std::string difference(const Bytes &a, const Bytes &b, size_t rowbytes, int bytes_per_pixel) {
    if (a.size() != b.size())
        return "sizes differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    size_t first = a.size(), count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            if (count++ == 0) first = i;
        }
    if (count == 0) return "";
    char text[200];
    const size_t y = first / rowbytes, x = (first % rowbytes) / size_t(bytes_per_pixel);
    std::snprintf(text, sizeof text,
                  "%zu of %zu bytes differ, the first at pixel (%zu, %zu): %d vs %d", count,
                  a.size(), x, y, a[first], b[first]);
    return text;
}

// Runs every operation once, checks the results against each other and
// records which ones may be timed; leaves the reference RGBA8 pixels in
// w.source for the encoders.
void verify(const Image &img, Work &w, Result &res, bool encode) {
    std::string err;
    Bytes decoded[kOpCount];
    for (int op = 0; op < kOpCount; ++op) {
        if (is_encoder(op)) continue;
#if !BENCH_HAVE_ISAL
        // No ISA-L in this build: its floor is left out, not failed.
        if (op == kInflateIsal) {
            res.skipped[op] = true;
            continue;
        }
#endif
        // Without the zlib build its rows are left out, not failed.
        if (!w.zlib_build && (op == kDecodeZlibBuild || op == kRawZlibBuild)) {
            res.skipped[op] = true;
            continue;
        }
        err.clear();
        res.ok[op] = run_op(op, img, w, &decoded[op], &err);
        if (!res.ok[op]) loud(img, std::string(kOpLabel[op]) + " failed: " + err);
    }
    // The reference is libspng's RGBA8 when it has one, else the first decoder that succeeded.
    int ref = -1;
    for (int op : {kDecodeSpng, kDecodeLumo, kDecodeStb, kDecodeLodepng})
        if (ref < 0 && res.ok[op]) ref = op;
    if (ref < 0) return;
    const size_t rgba_row = size_t(img.width) * 4;
    for (int op :
         {kDecodeLumo, kDecodeStb, kDecodeLodepng, kPushLumo, kDecodeZlibBuild, kDecodeLumoReused,
          kDecodeSpngReused, kPushLumoReused, kDecodeSimple, kDecodeSimpleReused}) {
        if (op == ref || !res.ok[op]) continue;
        const std::string d = difference(decoded[op], decoded[ref], rgba_row, 4);
        if (!d.empty()) {
            loud(img, std::string(kOpLabel[op]) + " against " + kOpLabel[ref] + ": " + d);
            res.ok[op] = false;
        }
    }
    for (int op : {kRawLumo, kRawZlibBuild, kRawLumoReused, kRawSpngReused}) {
        if (!res.ok[op] || !res.ok[kRawSpng]) continue;
        // Below 8 bits a pixel, the "pixel" of the message is the byte.
        const std::string d = difference(decoded[op], decoded[kRawSpng], img.raw_rowbytes,
                                         std::max(1, img.bits_per_pixel / 8));
        if (!d.empty()) {
            loud(img, std::string(kOpLabel[op]) + " against spng raw: " + d);
            res.ok[op] = false;
        }
    }
    w.source = decoded[ref];
    w.source_rows = Work::rows_of(w.source, rgba_row, img.height);

    // Each encoder's file must decode (by libspng) to exactly its input.
    for (int op = kEncodeLumo; encode && op < kOpCount; ++op) {
        Bytes out;
        err.clear();
        res.ok[op] = run_op(op, img, w, &out, &err);
        if (!res.ok[op]) {
            loud(img, std::string(kOpLabel[op]) + " failed: " + err);
            continue;
        }
        res.encoded[op] = out.size();
        Image again = img;
        again.file = out;
        Bytes back(img.rgba_size());
        std::string e2;
        std::string d = spng_decode_rgba(again, back.data(), &e2)
                            ? difference(back, w.source, rgba_row, 4)
                            : "libspng cannot read it: " + e2;
        if (!d.empty()) {
            loud(img, std::string(kOpLabel[op]) + " does not round-trip: " + d);
            res.ok[op] = false;
        }
    }
}

// Peak heap of one decode to RGBA8, the output included: the fresh-output
// forms allocate it inside the measurement, as a caller would.
void measure_heap(const Image &img, Work &w, Result &res) {
    std::string err;
    for (int op : {kDecodeLumo, kDecodeSpng, kDecodeStb, kDecodeLodepng, kPushLumo, kDecodeSimple,
                   kDecodeSimpleReused}) {
        res.heap[op] = -1;
        if (!res.ok[op]) continue;
        bench_heap_mark();
        run_op(op, img, w, nullptr, &err);
        res.heap[op] = bench_heap_peak_since_mark();
    }
}

const char *color_name(int color_type) {
    switch (color_type) {
        case 0:
            return "gray";
        case 2:
            return "RGB";
        case 3:
            return "palette";
        case 4:
            return "gray+alpha";
        case 6:
            return "RGBA";
        default:
            return "?";
    }
}

// ---------------------------------------------------------------- driver

void usage() {
    std::printf(
        "usage: lumo_bench [--min-time S] [--reps N] [--no-encode] [--no-recompress]\n"
        "                  [--lumo-tool PATH] [--lumo-zlib PATH/liblumo.so] [--only OPERATION]...\n"
        "                  [FILE.png | DIR]...\n"
        "--lumo-zlib times the library's zlib build (-DLUMO_INFLATE=zlib, shared) beside this "
        "one.\n"
        "--only times just the operations named (repeatable), e.g. --only lumo --only \"zlib "
        "inflate\";\n"
        "the names are those of the MISMATCH lines: lumo, spng, stb, lodepng, lumo raw, spng raw,\n"
        "lumo push, lumo zlib build, lumo zlib build raw, lumo reused, spng reused,\n"
        "lumo raw reused, spng raw reused, lumo push reused, lumo simple, lumo simple reused,\n"
        "zlib inflate, isal inflate, lumo encode, spng encode, stb encode, lodepng encode,\n"
        "lumo best encode, lumo fast, lumo fast 8 threads, lumo preset default,\n"
        "lumo preset default 8 threads, lumo small, lumo small 8 threads, lumo strips 1 thread,\n"
        "lumo strips 8 threads.\n"
        "Without paths it measures the corpus in %s.\n",
        LUMO_BENCH_CORPUS);
}

bool parse(int argc, char **argv, Options *o) {
#ifdef LUMO_BENCH_TOOL
    o->tool = LUMO_BENCH_TOOL;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--min-time" && has_value)
            o->min_time = std::atof(argv[++i]);
        else if (a == "--reps" && has_value)
            o->reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--lumo-tool" && has_value)
            o->tool = argv[++i];
        else if (a == "--lumo-zlib" && has_value)
            o->zlib_build = argv[++i];
        else if (a == "--only" && has_value)
            o->only.push_back(argv[++i]);
        else if (a == "--no-encode")
            o->encode = false;
        else if (a == "--no-recompress")
            o->recompress = false;
        else if (a.size() > 1 && a[0] == '-')
            return false;
        else
            o->paths.push_back(a);
    }
    for (const std::string &label : o->only)
        if (std::find(std::begin(kOpLabel), std::end(kOpLabel), label) == std::end(kOpLabel)) {
            std::printf("no operation is called \"%s\"\n", label.c_str());
            return false;
        }
    if (o->paths.empty()) o->paths.push_back(LUMO_BENCH_CORPUS);
    return true;
}

std::vector<std::string> png_files(const std::vector<std::string> &paths) {
    std::vector<std::string> files;
    for (const std::string &p : paths) {
        DIR *d = opendir(p.c_str());
        if (!d) {
            files.push_back(p);
            continue;
        }
        std::vector<std::string> found;
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
                found.push_back(p + "/" + n);
        }
        closedir(d);
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

int run(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    std::printf(
        "lumo_bench: %d interleaved repetitions of at least %.2f s per operation; speeds in MB/s\n"
        "of RGBA8 bytes (width x height x 4), the median; N.NNx = our speed over that peer's,\n"
        "the median of the repetitions' ratios, then their lowest-highest; output images fresh\n"
        "per call unless the line says \"reused\"\n",
        o.reps, o.min_time);
    std::printf("liblumo's image data inflates with %s\n", lumo_get_inflate_engine());
    LumoApi zlib_api;
    const LumoApi *zlib_build = nullptr;
    if (!o.zlib_build.empty()) {
        std::string why;
        if (load_lumo(o.zlib_build, &zlib_api, &why)) {
            zlib_build = &zlib_api;
            std::printf("the zlib build beside it (%s) with %s\n", o.zlib_build.c_str(),
                        zlib_api.get_inflate_engine());
        } else {
            std::printf("the zlib build is not timed: %s\n", why.c_str());
        }
    }
    // The allocator's settings decide what a fresh output costs (see README).
    if (const char *tunables = std::getenv("GLIBC_TUNABLES"))
        std::printf("GLIBC_TUNABLES=%s\n", tunables);
    std::vector<Result> results;
    for (const std::string &path : png_files(o.paths)) {
        Image img;
        std::string err;
        if (!load_image(path, &img, &err)) {
            std::printf("\n%s: skipped, %s\n", path.c_str(), err.c_str());
            continue;
        }
        Result r;
        r.name = img.name;
        r.path = path;
        r.file_size = img.file.size();
        r.rgba_size = img.rgba_size();
        std::printf("\n== %s: %ux%u %s %d-bit%s, %zu bytes, %zu bytes as RGBA8\n", img.name.c_str(),
                    img.width, img.height, color_name(img.color_type), img.bit_depth,
                    img.interlace ? " Adam7" : "", img.file.size(), img.rgba_size());
        std::fflush(stdout);
        Work w(img, zlib_build);
        verify(img, w, r, o.encode);
        measure_heap(img, w, r);
        for (int op = 0; op < kOpCount; ++op)
            if (!o.only.empty() &&
                std::find(o.only.begin(), o.only.end(), kOpLabel[op]) == o.only.end()) {
                r.ok[op] = false;
                r.skipped[op] = true;
            }
        time_interleaved(img, w, o, r);
        print_table({&r}, o.encode, zlib_build != nullptr);
        std::fflush(stdout);
        results.push_back(r);
    }
    if (results.empty()) {
        std::printf("no images measured\n");
        return 1;
    }
    std::vector<const Result *> all;
    for (const Result &r : results) all.push_back(&r);
    std::printf("\n== total over %zu images\n", results.size());
    print_table(all, o.encode, zlib_build != nullptr);
    if (o.recompress && o.encode) g_failures += print_recompress(results, o.tool);
    if (g_failures)
        std::printf("\n%d MISMATCH or failure line(s) above: the figures beside them are missing\n",
                    g_failures);
    return g_failures ? 1 : 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char **argv) { return bench::run(argc, argv); }
