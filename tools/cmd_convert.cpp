// cmd_convert.cpp -- `lumo decode` to Netpbm and `lumo encode` from Netpbm
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "commands.h"
#include "layout.h"
#include "pnm.h"

namespace lumo_tool {

namespace {

bool parse_hex_colour(const std::string &s, int rgb[3]) {
    std::string h = s[0] == '#' ? s.substr(1) : s;
    if (h.size() != 6 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = int(std::strtol(h.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
    return true;
}

}  // namespace

int cmd_decode(const DecodeArgs &args) {
    if (output_overwrites_input(args.output, {args.input})) return 2;
    std::string err;
    PnmFormat format;
    if (!choose_pnm_format(args.output, args.format, &format, &err)) {
        complain(args.output, err);
        return 2;
    }
    DecodeOptions opts;
    // A picture whose every row is sound is shown, with the damage after it
    // as a warning.
    opts.lenient_end = true;
    opts.rgba8 = args.rgba8;
    opts.strip16 = args.strip16;
    opts.gray = args.gray;
    opts.screen_gamma = args.gamma;
    if (!args.background.empty()) {
        int rgb[3];
        if (!parse_hex_colour(args.background, rgb)) {
            complain(args.background, "background must be RRGGBB in hexadecimal");
            return 2;
        }
        // Given in 8-bit display terms; composited after expansion and,
        // for 16-bit images, scaled to the 16-bit range.
        opts.background = true;
        opts.rgba8 = true;
        opts.bg.red = lumo_uint_16(rgb[0]);
        opts.bg.green = lumo_uint_16(rgb[1]);
        opts.bg.blue = lumo_uint_16(rgb[2]);
        opts.bg.gray = lumo_uint_16(rgb[1]);
    }
    Source png(args.input);
    Raster raster;
    Report report;
    if (args.rgba16) {
        Rgba16 canonical;
        if (!decode_rgba16(png, &canonical, &report, opts.lenient_end)) {
            complain(args.input, report.error);
            return 1;
        }
        raster.width = canonical.width;
        raster.height = canonical.height;
        raster.bit_depth = 16;
        raster.color_type = LUMO_COLOR_TYPE_RGB_ALPHA;
        raster.channels = 4;
        raster.rowbytes = canonical.width * 8;
        raster.pixels.resize(canonical.px.size() * 2);
        for (size_t i = 0; i < canonical.px.size(); ++i) {
            raster.pixels[2 * i] = uint8_t(canonical.px[i] >> 8);
            raster.pixels[2 * i + 1] = uint8_t(canonical.px[i]);
        }
    } else if (!decode(png, opts, &raster, &report)) {
        complain(args.input, report.error);
        return 1;
    }
    for (const auto &w : report.warnings) warn(args.input, w);
    Bytes pnm;
    if (!write_pnm(raster, format, &pnm, &err)) {
        complain(args.input, err);
        return 1;
    }
    if (!write_output(args.output, pnm, &err)) {
        complain(args.output, err);
        return 1;
    }
    return 0;
}

int machine_cores() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > 64 ? 64 : int(n);
}

int cmd_encode(const EncodeArgs &args) {
    if (output_overwrites_input(args.output, {args.input})) return 2;
    std::string err;
    Source in(args.input);
    if (!in.ok()) {
        complain(args.input, in.error());
        return 1;
    }
    Raster raster;
    lumo_color_8 sbit{};
    if (!read_pnm(in.file(), &raster, &err, &sbit)) {
        // An input that could not be read says so, not what it lacked.
        complain(args.input, in.failed() ? in.error() : err);
        return 1;
    }
    EncodeOptions opts;
    opts.preset = args.preset;
    opts.threads = args.threads > 0 ? args.threads : machine_cores();
    opts.level = args.level;
    if (!args.filter.empty()) {
        opts.filters = filter_from_name(args.filter);
        if (opts.filters < 0) {
            complain(args.filter, "unknown filter (none, sub, up, avg, paeth, all)");
            return 2;
        }
    }
    opts.interlace = args.interlace;
    opts.gamma = args.gamma;
    opts.srgb = args.srgb;
    for (const auto &kv : args.text) {
        const size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0) {
            complain(kv, "text must be KEY=VALUE");
            return 2;
        }
        opts.text.push_back({kv.substr(0, eq), kv.substr(eq + 1)});
    }
    opts.sbit = sbit;
    Bytes png;
    Report report;
    if (!encode(raster, opts, &png, &report)) {
        complain(args.output, report.error);
        return 1;
    }
    // The reduced layout is not always the smaller file: a palette costs
    // its entries, and gradients compress better as samples.  Both are tried.
    if (!args.exact_layout) {
        Layout layout = smallest_layout(to_rgba16(raster));
        const Raster &small = layout.raster;
        if (small.color_type != raster.color_type || small.bit_depth != raster.bit_depth ||
            layout.has_key) {
            EncodeOptions reduced = opts;
            reduced.palette = std::move(layout.palette);
            reduced.trans = std::move(layout.trans);
            reduced.has_key = layout.has_key;
            reduced.key = layout.key;
            reduced.sbit = layout_sbit(sbit, raster.color_type, layout);
            Bytes candidate;
            Report candidate_report;
            if (!encode(small, reduced, &candidate, &candidate_report)) {
                complain(args.output, candidate_report.error);
                return 1;
            }
            // On a tie the reduced layout wins: fewer samples to decode.
            if (candidate.size() <= png.size()) {
                png.swap(candidate);
                report = candidate_report;
            }
        }
    }
    for (const auto &w : report.warnings) warn(args.output, w);
    if (!write_output(args.output, png, &err)) {
        complain(args.output, err);
        return 1;
    }
    return 0;
}

}  // namespace lumo_tool
