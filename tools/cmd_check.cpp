// cmd_check.cpp -- `lumo check`: decode files completely, CRC errors fatal
#include <cstdio>

#include "commands.h"
#include "escape.h"
#include "damage.h"

namespace lumo_tool {

namespace {

// Decodes one file and prints its verdict; true when it is valid.  An
// input that cannot be read at all is the tool's error, not the file's
// verdict, so it goes to stderr.
bool check_file(const std::string &file, bool quiet_ok) {
    Source in(file);
    if (!in.ok()) {
        complain(file, in.error());
        return false;
    }
    DecodeOptions opts;
    opts.crc_fatal = true;
    // Damage after the last row is decoded past and comes back as a
    // warning, which the verdict below counts as invalid.
    opts.lenient_end = true;
    opts.unpack = false;
    opts.expand_palette = false;
    opts.keep_pixels = false;
    // Every frame of an animation is checked, not just the default image.
    AnimationInfo frames;
    opts.frames = &frames;
    Raster raster;
    Report report;
    bool ok = decode(in, opts, &raster, &report);
    if (!ok && in.failed()) {
        complain(file, report.error);
        return false;
    }
    // A file the library had to repair is not valid, whatever it yielded.
    if (ok) {
        report.error = first_loss(report);
        ok = report.error.empty();
    }
    if (ok && quiet_ok) return true;
    const std::string name = for_terminal(file);
    auto *print = ok ? say : say_error;
    if (ok)
        print("%s: OK\n", name.c_str());
    else
        print("%s: error: %s\n", name.c_str(), for_terminal(report.error).c_str());
    for (const auto &w : report.warnings)
        print("%s:   warning: %s\n", name.c_str(), for_terminal(w).c_str());
    return ok;
}

}  // namespace

int cmd_check(const CheckArgs &args) {
    size_t valid = 0;
    Progress progress("checking", args.files.size());
    for (size_t i = 0; i < args.files.size(); ++i) {
        progress.step(i);
        const std::string &file = args.files[i];
        if (guarded(file, [&] { return check_file(file, args.quiet || quiet()); })) ++valid;
    }
    progress.erase();
    const size_t bad = args.files.size() - valid;
    say("%zu file%s checked: %zu valid, %zu invalid\n", args.files.size(),
        args.files.size() == 1 ? "" : "s", valid, bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace lumo_tool
