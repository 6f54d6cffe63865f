// cmd_recompress.cpp -- `lumo recompress`: the same pixels and chunks in fewer bytes
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "layout.h"

namespace lumo_tool {

namespace {

struct Trial {
    int filters;
    int strategy;
    const char *name;
};

const Trial kTrials[] = {
    {LUMO_FILTER_NONE, 0, "none"},
    {LUMO_FILTER_SUB, 1, "sub"},
    {LUMO_FILTER_UP, 1, "up"},
    {LUMO_FILTER_AVG, 1, "avg"},
    {LUMO_FILTER_PAETH, 1, "paeth"},
    {LUMO_FILTER_ALL, 1, "adaptive"},
    {LUMO_FILTER_SUB, 0, "sub/default"},
    {LUMO_FILTER_UP, 0, "up/default"},
    {LUMO_FILTER_PAETH, 0, "paeth/default"},
    {LUMO_FILTER_ALL, 0, "adaptive/default"},
};

// Writes the record read from the input with one trial's settings.
bool write_trial(Context &source, const std::vector<int> &text_compression, const Trial &t,
                 int transforms, Bytes *out, std::string *error) {
    // Writing marks text entries as written; a new trial writes them again.
    lumo_infop info = source.info;
    for (int i = 0; i < info->text_count; ++i)
        info->text[i].compression = text_compression[size_t(i)];
    Context w(true);
    out->clear();
    const bool ok = w.call([&] {
        use_output(w.ctx, out);
        lumo_set_compression_level(w.ctx, 9);
        lumo_set_compression_mem_level(w.ctx, 9);
        lumo_set_compression_strategy(w.ctx, t.strategy);
        lumo_set_filter(w.ctx, 0, t.filters);
        lumo_write_lumo(w.ctx, info, transforms, nullptr);
    });
    if (!ok) *error = w.report.error;
    return ok;
}

// The record's bKGD colour in canonical 16-bit terms.
bool background_rgb16(lumo_infop info, uint16_t rgb[3]) {
    const lumo_color_16 &bg = info->background;
    const int d = info->bit_depth;
    auto scale = [d](unsigned v) {
        return d == 16 ? uint16_t(v) : uint16_t(v * 65535u / ((1u << d) - 1));
    };
    if (info->color_type == 3) {
        if (!info->palette || bg.index >= info->palette_count) return false;
        const lumo_color &c = info->palette[bg.index];
        rgb[0] = uint16_t(c.red * 257);
        rgb[1] = uint16_t(c.green * 257);
        rgb[2] = uint16_t(c.blue * 257);
    } else if (info->color_type & 2) {
        rgb[0] = scale(bg.red);
        rgb[1] = scale(bg.green);
        rgb[2] = scale(bg.blue);
    } else {
        rgb[0] = rgb[1] = rgb[2] = scale(bg.gray);
    }
    return true;
}

// Puts the smaller layout into the record read from the input, carrying the
// chunks that depend on the layout across.  False (and nothing changed) when
// a background colour cannot be said in the new layout.
bool apply_layout(Context &source, Layout &layout, std::vector<lumo_bytep> &rows) {
    lumo_structp ctx = source.ctx;
    lumo_infop info = source.info;
    const Raster &r = layout.raster;
    lumo_color_16 bg{};
    if (info->valid & LUMO_INFO_bKGD) {
        uint16_t rgb[3];
        if (!background_rgb16(info, rgb) || !layout_colour(layout, rgb[0], rgb[1], rgb[2], &bg))
            return false;
    }
    lumo_color_8 sig{};
    const bool had_sbit = (info->valid & LUMO_INFO_sBIT) != 0;
    if (had_sbit) {
        const lumo_color_8 &o = info->sig_bit;
        const bool colour = info->color_type & 2;
        const int cap = r.color_type == 3 ? 8 : r.bit_depth;
        const auto clamp = [cap](int v) { return lumo_byte(std::min(v, cap)); };
        sig.red = clamp(colour ? o.red : o.gray);
        sig.green = clamp(colour ? o.green : o.gray);
        sig.blue = clamp(colour ? o.blue : o.gray);
        sig.gray = clamp(colour ? std::max({o.red, o.green, o.blue}) : o.gray);
        sig.alpha = clamp(o.alpha ? o.alpha : cap);
    }
    const bool ok = source.call([&] {
        lumo_set_IHDR(ctx, info, r.width, r.height, r.bit_depth, r.color_type, info->interlace_type,
                      0, 0);
        lumo_free_data(ctx, info, LUMO_FREE_PLTE | LUMO_FREE_TRNS | LUMO_FREE_HIST, 0);
        lumo_set_invalid(ctx, info, LUMO_INFO_PLTE | LUMO_INFO_tRNS | LUMO_INFO_hIST);
        if (!layout.palette.empty())
            lumo_set_PLTE(ctx, info, layout.palette.data(), int(layout.palette.size()));
        if (!layout.trans.empty())
            lumo_set_tRNS(ctx, info, layout.trans.data(), int(layout.trans.size()), nullptr);
        if (layout.has_key) lumo_set_tRNS(ctx, info, nullptr, 0, &layout.key);
        if (info->valid & LUMO_INFO_bKGD) lumo_set_bKGD(ctx, info, &bg);
        if (had_sbit) lumo_set_sBIT(ctx, info, &sig);
        lumo_set_rows(ctx, info, rows.data());
    });
    return ok;
}

bool replace_file(const std::string &path, const Bytes &data, std::string *error) {
    std::string tmpl = path + ".lumo-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    if (!write_file(name.data(), data, error)) {
        std::remove(name.data());
        return false;
    }
    if (std::rename(name.data(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(name.data());
        return false;
    }
    return true;
}

}  // namespace

int cmd_recompress(const RecompressArgs &args) {
    if (args.output.empty() && !args.in_place) {
        complain(args.input, "give -o OUT.png, or --in-place to replace the input");
        return 2;
    }
    if (!args.output.empty() && args.in_place) {
        complain(args.input, "-o and --in-place exclude each other");
        return 2;
    }
    if (args.output == args.input) {
        complain(args.input, "refusing to overwrite the input without --in-place");
        return 2;
    }
    std::string err;
    const Bytes png = read_file(args.input, &err);
    if (!err.empty()) {
        complain(args.input, err);
        return 1;
    }
    Context source(false);
    Input in{&png};
    const bool read_ok = source.call([&] {
        use_input(source.ctx, &in);
        // Unknown chunks come along; the writer passes on those marked safe to copy.
        lumo_set_keep_unknown_chunks(source.ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
        lumo_read_lumo(source.ctx, source.info, 0, nullptr);
    });
    if (!read_ok) {
        complain(args.input, source.report.error);
        return 1;
    }
    std::vector<int> text_compression;
    for (int i = 0; i < source.info->text_count; ++i)
        text_compression.push_back(source.info->text[i].compression);

    const size_t per_layout = args.quick ? 2 : sizeof kTrials / sizeof kTrials[0];
    Bytes best, candidate;
    std::string best_name = "original";
    // The file's own layout first, then the smallest exact one if it differs.
    Rgba16 canonical;
    Report decode_report;
    Layout layout;
    bool try_reduced = false;
    Source again(args.input, png.data(), png.size());
    if (decode_rgba16(again, &canonical, &decode_report)) {
        layout = smallest_layout(canonical);
        try_reduced = layout.raster.color_type != source.info->color_type ||
                      layout.raster.bit_depth != source.info->bit_depth;
    }
    Progress progress("recompressing " + args.input + ": trial",
                      per_layout * (try_reduced ? 2 : 1));
    std::vector<lumo_bytep> reduced_rows;
    size_t done = 0;
    for (int pass = 0; pass < (try_reduced ? 2 : 1); ++pass) {
        int transforms = 0;
        std::string label = "";
        if (pass == 1) {
            for (lumo_uint_32 y = 0; y < layout.raster.height; ++y)
                reduced_rows.push_back(layout.raster.row(y));
            if (!apply_layout(source, layout, reduced_rows)) break;
            if (layout.raster.bit_depth < 8) transforms = LUMO_XFORM_PACKING;
            static const char *names[7] = {"gray",       "?", "rgb", "palette",
                                           "gray+alpha", "?", "rgba"};
            label = std::string(", ") + names[layout.raster.color_type] + " " +
                    std::to_string(layout.raster.bit_depth) + "-bit";
        }
        for (size_t i = 0; i < per_layout; ++i) {
            progress.step(done++);
            const Trial &t = args.quick ? kTrials[i == 0 ? 0 : 5] : kTrials[i];
            if (!write_trial(source, text_compression, t, transforms, &candidate, &err)) {
                complain(args.input, err);
                return 1;
            }
            if (best.empty() || candidate.size() < best.size()) {
                best.swap(candidate);
                best_name = t.name + label;
            }
        }
    }
    // Never larger than what we were given.
    if (best.size() >= png.size()) {
        best = png;
        best_name = "original kept";
    }
    const std::string target = args.in_place ? args.input : args.output;
    const bool written =
        args.in_place ? replace_file(target, best, &err) : write_file(target, best, &err);
    if (!written) {
        complain(target, err);
        return 1;
    }
    std::printf("%s: %zu -> %zu bytes (%.1f%%), %s\n", args.input.c_str(), png.size(), best.size(),
                png.empty() ? 0.0 : 100.0 * double(best.size()) / double(png.size()),
                best_name.c_str());
    return 0;
}

}  // namespace lumo_tool
