// cmd_check.cpp -- `lumo check`: decode files completely, CRC errors fatal
#include <cstdio>

#include "commands.h"
#include "damage.h"

namespace lumo_tool {

int cmd_check(const CheckArgs &args) {
    size_t valid = 0;
    Progress progress("checking", args.files.size());
    for (size_t i = 0; i < args.files.size(); ++i) {
        const std::string &file = args.files[i];
        progress.step(i);
        std::string err;
        const Bytes png = read_file(file, &err);
        Report report;
        bool ok = false;
        if (err.empty()) {
            DecodeOptions opts;
            opts.crc_fatal = true;
            opts.unpack = false;
            opts.expand_palette = false;
            Raster raster;
            ok = decode(png, opts, &raster, &report);
            // A file the library had to repair is not valid, whatever it yielded.
            err = ok ? first_loss(report) : report.error;
            ok = ok && err.empty();
        }
        if (ok) ++valid;
        if (!args.quiet || !ok) {
            std::printf("%s: %s\n", file.c_str(), ok ? "OK" : ("error: " + err).c_str());
            for (const auto &w : report.warnings)
                std::printf("%s:   warning: %s\n", file.c_str(), w.c_str());
        }
    }
    const size_t bad = args.files.size() - valid;
    std::printf("%zu file%s checked: %zu valid, %zu invalid\n", args.files.size(),
                args.files.size() == 1 ? "" : "s", valid, bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace lumo_tool
