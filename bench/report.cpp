// report.cpp -- the benchmark's tables: speeds, ratios to each peer, the inflate floor, sizes, heap
#include "report.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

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
    // Time of a over time of b, over the images both measured.
    double time_ratio(int a, int b) const {
        double ta = 0, tb = 0;
        for (const Result *r : images_)
            if (r->ok[a] && r->ok[b]) ta += r->seconds[a], tb += r->seconds[b];
        return tb > 0 ? ta / tb : 0;
    }
    double size_ratio(int op) const {
        double in = 0, out = 0;
        for (const Result *r : images_)
            if (r->ok[op]) in += double(r->file_size), out += double(r->encoded[op]);
        return in > 0 ? out / in : 0;
    }
    // The image where a's time over b's is largest: where we keep up worst.
    const Result *worst(int a, int b) const {
        const Result *w = nullptr;
        for (const Result *r : images_)
            if (r->ok[a] && r->ok[b] &&
                (!w || r->seconds[a] / r->seconds[b] > w->seconds[a] / w->seconds[b]))
                w = r;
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
    const std::vector<const Result *> &images_;
};

const int kNone = -1;

void header() {
    std::printf("  %-18s %12s %19s %19s %19s\n", "MB/s (our speedup)", "lumo", "spng", "stb",
                "lodepng");
}

// One row: our operation, then up to three peers with our speed over theirs.
void speed_row(const Figures &f, const char *label, int ours, const int (&peers)[3]) {
    std::printf("  %-18s", label);
    if (f.ok(ours))
        std::printf(" %12.1f", f.mbps(ours));
    else
        std::printf(" %12s", f.missing(ours));
    for (int p : peers) {
        if (p == kNone) {
            std::printf(" %19s", "");
        } else if (!f.ok(p)) {
            std::printf(" %19s", f.missing(p));
        } else {
            char cell[48];
            if (f.ok(ours))
                std::snprintf(cell, sizeof cell, "%.1f (%.2fx)", f.mbps(p), f.time_ratio(p, ours));
            else
                std::snprintf(cell, sizeof cell, "%.1f", f.mbps(p));
            std::printf(" %19s", cell);
        }
    }
    std::printf("\n");
}

void size_row(const Figures &f, int ours, const int (&peers)[3]) {
    std::printf("  %-18s %11.3fx", "  size / file", f.size_ratio(ours));
    for (int p : peers)
        if (f.ok(p)) std::printf(" %18.3fx", f.size_ratio(p));
    std::printf("\n");
}

void worst_row(const Figures &f, int ours, const int (&peers)[3]) {
    if (f.count() < 2 || !f.ok(ours)) return;
    std::printf("  %-18s %12s", "  worst image", "");
    for (int p : peers) {
        const Result *w = p == kNone ? nullptr : f.worst(ours, p);
        char cell[64] = "";
        if (w) {
            const std::string stem = w->name.substr(0, w->name.rfind(".png"));
            std::snprintf(cell, sizeof cell, "%.2fx %.13s", w->seconds[p] / w->seconds[ours],
                          stem.c_str());
        }
        std::printf(" %19s", cell);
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
    std::printf("  %-18s", "inflate alone");
    if (!f.ok(kInflate)) {
        std::printf(" %12s\n", f.missing(kInflate));
        return;
    }
    std::printf(" %12.1f  (zlib over the IDAT data, 64 KiB out)\n", f.mbps(kInflate));
    std::printf("  %-18s", "  time / inflate");
    const struct {
        int op;
        const char *what;
    } over[] = {{kDecodeLumo, "RGBA8"},
                {kRawLumo, "raw"},
                {kPushLumo, "push"},
                {kDecodeSpng, "spng RGBA8"}};
    for (const auto &o : over)
        if (f.ok(o.op)) std::printf("  %s %.2fx", o.what, f.time_ratio(o.op, kInflate));
    std::printf("\n");
}

void push_row(const Figures &f) {
    std::printf("  %-18s", "push, 64 KiB");
    if (!f.ok(kPushLumo)) {
        std::printf(" %12s\n", f.missing(kPushLumo));
        return;
    }
    std::printf(" %12.1f  time / sequential RGBA8 %.3fx", f.mbps(kPushLumo),
                f.time_ratio(kPushLumo, kDecodeLumo));
    const Result *w = f.count() > 1 ? f.worst(kPushLumo, kDecodeLumo) : nullptr;
    if (w)
        std::printf(", worst %.3fx on %s", w->seconds[kPushLumo] / w->seconds[kDecodeLumo],
                    w->name.c_str());
    std::printf("\n");
}

void heap_row(const std::vector<const Result *> &images) {
    std::printf("  %-18s", "peak heap, decode");
    int shown = 0;
    for (int op : {kDecodeLumo, kPushLumo, kDecodeSpng, kDecodeStb, kDecodeLodepng}) {
        long long most = -1;
        size_t output = 0;
        for (const Result *r : images)
            if (r->heap[op] > most) most = r->heap[op], output = r->rgba_size;
        if (most < 0) continue;
        // What a decoder needs beside the pixels it returns.
        std::printf("  %s %s", kOpLabel[op], human(double(most) - double(output)).c_str());
        ++shown;
    }
    if (shown == 0) {
        std::printf("  not measured in this build\n");
        return;
    }
    std::printf("\n  %-18s  (beyond the RGBA8 output%s)\n", "",
                images.size() > 1 ? ", the largest image's" : "");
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

void print_table(const std::vector<const Result *> &images, bool encode) {
    const Figures f(images);
    header();
    speed_row(f, "decode to RGBA8", kDecodeLumo, {kDecodeSpng, kDecodeStb, kDecodeLodepng});
    worst_row(f, kDecodeLumo, {kDecodeSpng, kDecodeStb, kDecodeLodepng});
    speed_row(f, "raw decode", kRawLumo, {kRawSpng, kNone, kNone});
    worst_row(f, kRawLumo, {kRawSpng, kNone, kNone});
    push_row(f);
    floor_rows(f);
    if (encode) {
        const int peers[3] = {kEncodeSpng, kEncodeStb, kEncodeLodepng};
        speed_row(f, "encode default", kEncodeLumo, peers);
        size_row(f, kEncodeLumo, peers);
        worst_row(f, kEncodeLumo, peers);
        // The peers have one setting each: the best row compares with the same.
        speed_row(f, "encode best", kEncodeLumoBest, peers);
        size_row(f, kEncodeLumoBest, peers);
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
