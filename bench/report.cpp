// report.cpp -- the benchmark's tables: speeds, ratios to each peer, the inflate floor, sizes, heap
#include "report.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

namespace {

// A time ratio over the repetitions: its median, lowest and highest.
struct Ratio {
    double mid = 0, low = 0, high = 0;
    bool valid() const { return mid > 0; }
};

// Sums over a set of images; with one image these are that image's figures.
class Figures {
  public:
    explicit Figures(const std::vector<const Result *> &images) : images_(images) {}

    bool ok(int op) const {
        for (const Result *r : images_)
            if (r->ok[op]) return true;
        return false;
    }
    // MB/s of RGBA8 bytes over the images this operation measured.
    double mbps(int op) const {
        double bytes = 0, seconds = 0;
        for (const Result *r : images_)
            if (r->ok[op]) bytes += double(r->rgba_size), seconds += r->seconds[op];
        return seconds > 0 ? bytes / seconds / 1e6 : 0;
    }
    // Time of a over time of b, over the images both measured, taken in each
    // repetition: the two ran minutes apart at most, in the same round.
    Ratio time_ratio(int a, int b) const { return ratio_over(images_, a, b); }
    double size_ratio(int op) const {
        double in = 0, out = 0;
        for (const Result *r : images_)
            if (r->ok[op]) in += double(r->file_size), out += double(r->encoded[op]);
        return in > 0 ? out / in : 0;
    }
    // The image where a's time over b's is largest: where we keep up worst.
    const Result *worst(int a, int b, double *ratio) const {
        const Result *w = nullptr;
        for (const Result *r : images_) {
            if (!r->ok[a] || !r->ok[b]) continue;
            const double q = ratio_over({r}, a, b).mid;
            if (!w || q > *ratio) w = r, *ratio = q;
        }
        return w;
    }
    size_t count() const { return images_.size(); }
    // "failed", or "-" for an operation left out on request everywhere.
    const char *missing(int op) const {
        for (const Result *r : images_)
            if (!r->skipped[op]) return "failed";
        return "-";
    }

  private:
    static Ratio ratio_over(const std::vector<const Result *> &images, int a, int b) {
        size_t reps = 0;
        bool any = false;
        for (const Result *r : images)
            if (r->ok[a] && r->ok[b]) {
                const size_t n = std::min(r->reps[a].size(), r->reps[b].size());
                reps = any ? std::min(reps, n) : n;
                any = true;
            }
        std::vector<double> each;
        for (size_t k = 0; k < reps; ++k) {
            double ta = 0, tb = 0;
            for (const Result *r : images)
                if (r->ok[a] && r->ok[b]) ta += r->reps[a][k], tb += r->reps[b][k];
            if (tb > 0) each.push_back(ta / tb);
        }
        Ratio q;
        if (each.empty()) return q;
        q.mid = median(each);
        q.low = *std::min_element(each.begin(), each.end());
        q.high = *std::max_element(each.begin(), each.end());
        return q;
    }

    const std::vector<const Result *> &images_;
};

const int kCell = 24;

// "1.33x 1.30-1.36": the median ratio, then the lowest and highest.
std::string ratio_text(const Ratio &q) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx %.2f-%.2f", q.mid, q.low, q.high);
    return text;
}

void header() {
    std::printf("  %-22s %9s %*s %*s %*s\n", "MB/s, our speedup", "lumo", kCell, "spng", kCell,
                "stb", kCell, "lodepng");
}

// One row: our operation, then up to three peers with our speed over theirs.
void speed_row(const Figures &f, const char *label, int ours, const int (&peers)[3]) {
    std::printf("  %-22s", label);
    if (f.ok(ours))
        std::printf(" %9.1f", f.mbps(ours));
    else
        std::printf(" %9s", f.missing(ours));
    for (int p : peers) {
        if (p == kNone) {
            std::printf(" %*s", kCell, "");
        } else if (!f.ok(p)) {
            std::printf(" %*s", kCell, f.missing(p));
        } else {
            char cell[64];
            const Ratio q = f.time_ratio(p, ours);
            if (q.valid())
                std::snprintf(cell, sizeof cell, "%.1f %s", f.mbps(p), ratio_text(q).c_str());
            else
                std::snprintf(cell, sizeof cell, "%.1f", f.mbps(p));
            std::printf(" %*s", kCell, cell);
        }
    }
    std::printf("\n");
}

void size_row(const Figures &f, int ours, const int (&peers)[3]) {
    std::printf("  %-22s %8.3fx", "  size / file", f.size_ratio(ours));
    for (int p : peers)
        if (f.ok(p)) std::printf(" %*.3fx", kCell - 1, f.size_ratio(p));
    std::printf("\n");
}

void worst_row(const Figures &f, int ours, const int (&peers)[3]) {
    if (f.count() < 2 || !f.ok(ours)) return;
    std::printf("  %-22s %9s", "  worst image", "");
    for (int p : peers) {
        double q = 0;
        const Result *w = p == kNone ? nullptr : f.worst(ours, p, &q);
        char cell[64] = "";
        if (w) {
            const std::string stem = w->name.substr(0, w->name.rfind(".png"));
            std::snprintf(cell, sizeof cell, "%.2fx %.17s", 1 / q, stem.c_str());
        }
        std::printf(" %*s", kCell, cell);
    }
    std::printf("\n");
}

std::string human(double bytes) {
    char text[32];
    if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.2f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1e3);
    return text;
}

void floor_rows(const Figures &f) {
    std::printf("  %-22s", "inflate alone");
    if (!f.ok(kInflate)) {
        std::printf(" %9s\n", f.missing(kInflate));
        return;
    }
    std::printf(" %9.1f  (zlib over the IDAT data, 64 KiB out)\n", f.mbps(kInflate));
    const struct {
        int op;
        const char *what;
    } over[] = {{kDecodeLumo, "RGBA8"},        {kDecodeLumoReused, "RGBA8 reused"},
                {kRawLumo, "raw"},             {kPushLumo, "push"},
                {kDecodeSpng, "spng RGBA8"},   {kDecodeSpngReused, "spng RGBA8 reused"}};
    int shown = 0;
    for (const auto &o : over) {
        if (!f.ok(o.op)) continue;
        // Three to a line keeps the table's width.
        if (shown % 3 == 0) std::printf("%s  %-22s", shown ? "\n" : "", "  time / inflate");
        std::printf("  %s %s", o.what, ratio_text(f.time_ratio(o.op, kInflate)).c_str());
        ++shown;
    }
    if (shown) std::printf("\n");
    // The library's default engine alone, and the library over it.
    if (!f.ok(kInflateIsal)) return;
    std::printf("  %-22s %9.1f  (ISA-L igzip over the IDAT data, 64 KiB out)  zlib / isa-l %s\n",
                "inflate alone, isa-l", f.mbps(kInflateIsal),
                ratio_text(f.time_ratio(kInflate, kInflateIsal)).c_str());
    std::printf("  %-22s", "  time / isa-l inflate");
    for (const auto &o : over) {
        if (o.op == kDecodeSpng || o.op == kDecodeSpngReused || !f.ok(o.op)) continue;
        std::printf("  %s %s", o.what, ratio_text(f.time_ratio(o.op, kInflateIsal)).c_str());
    }
    std::printf("\n");
}

// One of our decoders against another in the same output mode, as the time
// of op over base's: push against sequential, the simple interface against
// the full one (the worst image is where op takes longest by comparison).
// With `speedup`, op is the zlib build and base the default build: the same
// ratio is then the default build's speedup, and the image it gains least on
// is named.
void against_row(const Figures &f, const char *label, int op, int base, const char *what,
                 bool speedup = false) {
    std::printf("  %-22s", label);
    if (!f.ok(op)) {
        std::printf(" %9s\n", f.missing(op));
        return;
    }
    std::printf(" %9.1f", f.mbps(op));
    if (!f.ok(base)) {
        std::printf("\n");
        return;
    }
    std::printf("  %s%s %s", speedup ? "" : "time / ", what,
                ratio_text(f.time_ratio(op, base)).c_str());
    double q = 0;
    const Result *w = f.count() < 2 ? nullptr
                      : speedup     ? f.worst(base, op, &q)
                                    : f.worst(op, base, &q);
    if (w)
        std::printf(", %s %.3fx %s", speedup ? "least" : "worst", speedup ? 1 / q : q,
                    w->name.c_str());
    std::printf("\n");
}

void heap_row(const std::vector<const Result *> &images) {
    std::printf("  %-22s", "peak heap, decode");
    int shown = 0;
    for (int op : {kDecodeLumo, kPushLumo, kDecodeSimple, kDecodeSimpleReused, kDecodeSpng,
                   kDecodeStb, kDecodeLodepng}) {
        long long most = -1;
        size_t output = 0;
        for (const Result *r : images)
            if (r->heap[op] > most) most = r->heap[op], output = r->rgba_size;
        if (most < 0) continue;
        // Into the caller's buffer the output is not on the heap at all.
        if (op == kDecodeSimpleReused) output = 0;
        if (shown == 4) std::printf("\n  %-22s", "");
        // What a decoder needs beside the pixels it returns.
        std::printf("  %s %s", kOpLabel[op], human(double(most) - double(output)).c_str());
        ++shown;
    }
    if (shown == 0) {
        std::printf("  not measured in this build\n");
        return;
    }
    std::printf("\n  %-22s  (beyond the RGBA8 output%s)\n", "",
                images.size() > 1 ? ", the largest image's" : "");
    // The push reader always streams; lumo_read_image may inflate a stream
    // at hand whole into a block of the image's filtered rows, and what that
    // costs beyond streaming is shown apart, for the image where it is most.
    long long block = 0;
    const Result *where = nullptr;
    for (const Result *r : images)
        if (r->heap[kDecodeLumo] >= 0 && r->heap[kPushLumo] >= 0 &&
            r->heap[kDecodeLumo] - r->heap[kPushLumo] > block)
            block = r->heap[kDecodeLumo] - r->heap[kPushLumo], where = r;
    if (where != nullptr)
        std::printf("  %-22s  lumo %s beyond push, %s (the one-call block)\n", "",
                    human(double(block)).c_str(), where->name.c_str());
}

bool run_tool(const std::string &tool, const std::string &in, const std::string &out) {
    std::fflush(stdout);  // or the child would print our pending lines again
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        execl(tool.c_str(), tool.c_str(), "recompress", in.c_str(), "-o", out.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void print_table(const std::vector<const Result *> &images, bool encode, bool zlib_build) {
    const Figures f(images);
    header();
    // Fresh output on the headline rows; "reused buffer" for the decoders that take one.
    speed_row(f, "decode to RGBA8", kDecodeLumo, {kDecodeSpng, kDecodeStb, kDecodeLodepng});
    worst_row(f, kDecodeLumo, {kDecodeSpng, kDecodeStb, kDecodeLodepng});
    speed_row(f, "  reused buffer", kDecodeLumoReused, {kDecodeSpngReused, kNone, kNone});
    speed_row(f, "raw decode", kRawLumo, {kRawSpng, kNone, kNone});
    worst_row(f, kRawLumo, {kRawSpng, kNone, kNone});
    speed_row(f, "  reused buffer", kRawLumoReused, {kRawSpngReused, kNone, kNone});
    against_row(f, "push, 64 KiB", kPushLumo, kDecodeLumo, "sequential");
    against_row(f, "  reused buffer", kPushLumoReused, kDecodeLumoReused, "sequential");
    against_row(f, "simple, RGBA8", kDecodeSimple, kDecodeLumo, "full");
    against_row(f, "  caller's buffer", kDecodeSimpleReused, kDecodeLumoReused, "full");
    if (zlib_build) {
        against_row(f, "zlib build, RGBA8", kDecodeZlibBuild, kDecodeLumo, "default's speedup",
                    true);
        against_row(f, "zlib build, raw", kRawZlibBuild, kRawLumo, "default's speedup", true);
    }
    floor_rows(f);
    if (encode) {
        const int peers[3] = {kEncodeSpng, kEncodeStb, kEncodeLodepng};
        speed_row(f, "encode default", kEncodeLumo, peers);
        size_row(f, kEncodeLumo, peers);
        worst_row(f, kEncodeLumo, peers);
        // The peers have one setting each: the best row compares with the same.
        speed_row(f, "encode best", kEncodeLumoBest, peers);
        size_row(f, kEncodeLumoBest, peers);
        // The presets: beside the peers, and beside their own one-thread
        // run and the level-9 figure above; zlib's default in strips, one
        // thread against eight, and against one stream.
        const struct {
            const char *label;
            int op;
            int peers[3];
        } tiers[] = {
            {"preset fast", kEncodeFast, {kEncodeSpng, kEncodeStb, kEncodeLodepng}},
            {"preset default", kEncodePreset, {kEncodeSpng, kEncodeStb, kEncodeLodepng}},
            {"preset small", kEncodeSmall, {kEncodeLumoBest, kEncodeSpng, kEncodeLodepng}},
            {"fast, 8 threads", kEncodeFast8, {kEncodeFast, kEncodeSpng, kNone}},
            {"default, 8 threads", kEncodePreset8, {kEncodePreset, kEncodeSpng, kNone}},
            {"small, 8 threads", kEncodeSmall8, {kEncodeSmall, kEncodeSpng, kNone}},
            {"zlib strips, 1 thread", kEncodeStrips1, {kEncodeLumo, kEncodeSpng, kNone}},
            {"zlib strips, 8 threads", kEncodeStrips8, {kEncodeStrips1, kEncodeLumo, kNone}},
        };
        for (const auto &t : tiers) {
            speed_row(f, t.label, t.op, t.peers);
            size_row(f, t.op, t.peers);
        }
    }
    heap_row(images);
}

int print_recompress(const std::vector<Result> &results, const std::string &tool) {
    std::printf(
        "\n== lumo recompress (its best settings) beside lodepng's default encoder, bytes\n");
    if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
        std::printf(
            "  skipped: the lumo tool is not built%s%s (target lumo_tool; --lumo-tool PATH)\n",
            tool.empty() ? "" : " at ", tool.c_str());
        return 0;
    }
    char dir[] = "/tmp/lumo-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::printf("  skipped: no temporary directory\n");
        return 0;
    }
    const std::string out = std::string(dir) + "/out.png";
    double original = 0, lode = 0, ours = 0;
    int failures = 0;
    std::printf("  %-32s %10s %10s %10s\n", "", "original", "lodepng", "recompress");
    for (const Result &r : results) {
        struct stat st;
        if (!run_tool(tool, r.path, out) || stat(out.c_str(), &st) != 0) {
            std::printf("  %-32s lumo recompress FAILED\n", r.name.c_str());
            ++failures;
            continue;
        }
        std::remove(out.c_str());
        if (!r.ok[kEncodeLodepng]) continue;
        std::printf("  %-32s %10zu %10zu %10lld\n", r.name.c_str(), r.file_size,
                    r.encoded[kEncodeLodepng], static_cast<long long>(st.st_size));
        original += double(r.file_size);
        lode += double(r.encoded[kEncodeLodepng]);
        ours += double(st.st_size);
    }
    rmdir(dir);
    std::printf("  %-32s %10.0f %10.0f %10.0f   recompress / lodepng %.3f\n", "total", original,
                lode, ours, lode > 0 ? ours / lode : 0);
    return failures;
}

}  // namespace bench
