// cmd_recompress.cpp -- `lumo recompress`: the same pixels and chunks in fewer bytes
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace lumo_tool {

namespace {

struct Trial {
    int filters;
    int strategy;
    const char *name;
};

const Trial kTrials[] = {
    {LUMO_FILTER_NONE, 0, "none"},       {LUMO_FILTER_SUB, 1, "sub"},
    {LUMO_FILTER_UP, 1, "up"},           {LUMO_FILTER_AVG, 1, "avg"},
    {LUMO_FILTER_PAETH, 1, "paeth"},     {LUMO_FILTER_ALL, 1, "adaptive"},
    {LUMO_FILTER_SUB, 0, "sub/default"}, {LUMO_FILTER_UP, 0, "up/default"},
    {LUMO_FILTER_PAETH, 0, "paeth/default"}, {LUMO_FILTER_ALL, 0, "adaptive/default"},
};

// Writes the record read from the input with one trial's settings.
bool write_trial(Context &source, const std::vector<int> &text_compression, const Trial &t,
                 Bytes *out, std::string *error) {
    // Writing marks text entries as written; a new trial writes them again.
    lumo_infop info = source.info;
    for (int i = 0; i < info->text_count; ++i) info->text[i].compression = text_compression[size_t(i)];
    Context w(true);
    out->clear();
    const bool ok = w.call([&] {
        use_output(w.ctx, out);
        lumo_set_compression_level(w.ctx, 9);
        lumo_set_compression_mem_level(w.ctx, 9);
        lumo_set_compression_strategy(w.ctx, t.strategy);
        lumo_set_filter(w.ctx, 0, t.filters);
        lumo_write_lumo(w.ctx, info, 0, nullptr);
    });
    if (!ok) *error = w.report.error;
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

    const size_t count = args.quick ? 2 : sizeof kTrials / sizeof kTrials[0];
    Bytes best, candidate;
    const char *best_name = "original";
    Progress progress("recompressing " + args.input + ": trial", count);
    for (size_t i = 0; i < count; ++i) {
        progress.step(i);
        const Trial &t = args.quick ? kTrials[i == 0 ? 0 : 5] : kTrials[i];
        if (!write_trial(source, text_compression, t, &candidate, &err)) {
            complain(args.input, err);
            return 1;
        }
        if (best.empty() || candidate.size() < best.size()) {
            best.swap(candidate);
            best_name = t.name;
        }
    }
    // Never larger than what we were given.
    if (best.size() >= png.size()) {
        best = png;
        best_name = "original kept";
    }
    const std::string target = args.in_place ? args.input : args.output;
    const bool written = args.in_place ? replace_file(target, best, &err) : write_file(target, best, &err);
    if (!written) {
        complain(target, err);
        return 1;
    }
    std::printf("%s: %zu -> %zu bytes (%.1f%%), %s\n", args.input.c_str(), png.size(), best.size(),
                png.empty() ? 0.0 : 100.0 * double(best.size()) / double(png.size()), best_name);
    return 0;
}

}  // namespace lumo_tool
