// cmd_convert.cpp -- `lumo decode` to Netpbm and `lumo encode` from Netpbm
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "animation.h"
#include "commands.h"
#include "escape.h"
#include "input.h"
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

// P,T,M,F: four numbers 0-255, the matrix 0 (PNG samples are RGB) and the
// range flag 0 or 1, as a cICP must have them.
bool parse_cicp(const std::string &s, int out[4], std::string *error) {
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t end = i < 3 ? s.find(',', at) : s.size();
        const std::string part = end == std::string::npos ? "" : s.substr(at, end - at);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255) {
            *error = "cICP must be P,T,M,F: four numbers 0-255";
            return false;
        }
        out[i] = std::stoi(part);
        at = end + 1;
    }
    if (out[2] != 0) *error = "cICP matrix coefficients must be 0 for RGB samples";
    if (out[3] > 1) *error = "cICP full-range flag must be 0 or 1";
    return error->empty();
}

// A whole (small) file for a chunk: at most one chunk's worth.
bool read_whole(const std::string &path, std::vector<uint8_t> *out, std::string *error) {
    Source in(path);
    if (!in.ok()) {
        *error = in.error();
        return false;
    }
    uint8_t buf[65536];
    for (size_t n; (n = in.read(buf, sizeof buf)) > 0;) {
        out->insert(out->end(), buf, buf + n);
        if (out->size() > 0x7fffff00u) {
            *error = "too large for one PNG chunk";
            return false;
        }
    }
    if (in.failed()) *error = in.error();
    return !in.failed();
}

// An Exif profile is a TIFF structure; the "Exif\0\0" that leads it in a
// JPEG APP1 segment does not belong in eXIf and is taken off.
bool exif_profile(std::vector<uint8_t> &data, std::string *error) {
    static const uint8_t app1[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data.size() >= 6 && std::equal(app1, app1 + 6, data.begin()))
        data.erase(data.begin(), data.begin() + 6);
    static const uint8_t ii[4] = {'I', 'I', '*', 0}, mm[4] = {'M', 'M', 0, '*'};
    if (data.size() < 8 ||
        !(std::equal(ii, ii + 4, data.begin()) || std::equal(mm, mm + 4, data.begin()))) {
        *error = "not an Exif profile: it starts with neither II*\\0 nor MM\\0*";
        return false;
    }
    return true;
}

}  // namespace

int cmd_decode(const DecodeArgs &args) {
    if (output_overwrites_input(args.output, {args.input})) return 2;
    if (args.frames) return decode_frames(args);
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

bool compression_options(const EncodeArgs &args, EncodeOptions *opts) {
    opts->preset = args.preset;
    opts->threads = args.threads > 0 ? args.threads : machine_cores();
    opts->level = args.level;
    if (!args.filter.empty()) {
        opts->filters = filter_from_name(args.filter);
        if (opts->filters < 0) {
            complain(args.filter, "unknown filter (none, sub, up, avg, paeth, all)");
            return false;
        }
    }
    opts->interlace = args.interlace;
    return true;
}

int cmd_encode(const EncodeArgs &args) {
    if (!args.frames.empty() || !args.delays.empty() || !args.offsets.empty())
        return encode_frames(args);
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
    if (!compression_options(args, &opts)) return 2;
    opts.gamma = args.gamma;
    opts.srgb = args.srgb;
    for (const auto &kv : args.text) {
        const size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0) {
            complain(kv, "text must be KEY=VALUE");
            return 2;
        }
        // Keywords are Latin-1 in every text chunk; the value decides the chunk.
        std::string key = kv.substr(0, eq);
        if (!utf8_to_latin1(key, &key)) {
            bool utf8 = false;
            utf8_or_escapes(key, &utf8);
            if (utf8) {
                complain(kv, "text keyword must be Latin-1 (characters up to U+00FF)");
                return 2;
            }
        }
        opts.text.push_back({key, kv.substr(eq + 1)});
    }
    err.clear();
    if (!args.cicp.empty() && !parse_cicp(args.cicp, opts.cicp, &err)) {
        complain(args.cicp, err);
        return 2;
    }
    opts.has_cicp = !args.cicp.empty();
    if (!args.exif.empty() &&
        (!read_whole(args.exif, &opts.exif, &err) || !exif_profile(opts.exif, &err))) {
        complain(args.exif, err);
        return 2;
    }
    if (!args.xmp.empty()) {
        std::vector<uint8_t> packet;
        bool utf8 = false;
        if (read_whole(args.xmp, &packet, &err)) {
            opts.xmp.assign(packet.begin(), packet.end());
            utf8_or_escapes(opts.xmp, &utf8);
            // A zero byte would end the text early: it is not XML either.
            if (!utf8 || opts.xmp.find('\0') != std::string::npos || opts.xmp.empty())
                err = "an XMP packet must be UTF-8 text";
        }
        if (!err.empty()) {
            complain(args.xmp, err);
            return 2;
        }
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
