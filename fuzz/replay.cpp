// replay.cpp -- run a corpus through the fuzz targets without libFuzzer
//
// Usage: lumo_fuzz_replay TARGET|all FILE-OR-DIRECTORY...
// Every file is one input; a target that finds a fault aborts the process.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace {

using Target = int (*)(const uint8_t *, size_t);

// Appends path itself, or for a directory everything below it, recursively. Paths that cannot be
// examined or opened are passed over silently.
void collect(const std::string &path, std::vector<std::string> *files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR *d = opendir(path.c_str());
    if (!d) return;
    // Skipping names with a leading dot leaves out hidden files and also "." and "..", which would
    // otherwise recurse without end. A dotted path given on the command line is still accepted.
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') collect(path + "/" + e->d_name, files);
    closedir(d);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s read|push|write|simple|inflate|apng|all FILE-OR-DIR...\n",
                     argv[0]);
        return 2;
    }
    std::vector<Target> targets;
    const std::string which = argv[1];
    if (which == "read" || which == "all") targets.push_back(lumo_fuzz::fuzz_read);
    if (which == "push" || which == "all") targets.push_back(lumo_fuzz::fuzz_push);
    if (which == "write" || which == "all") targets.push_back(lumo_fuzz::fuzz_write);
    if (which == "simple" || which == "all") targets.push_back(lumo_fuzz::fuzz_simple);
    // Not part of "all"; this target has to be asked for by name.
    if (which == "inflate") targets.push_back(lumo_fuzz::fuzz_inflate);
    if (which == "apng" || which == "all") targets.push_back(lumo_fuzz::fuzz_apng);
    if (targets.empty()) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) collect(argv[i], &files);
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened yields an empty vector, so the targets must accept size 0.
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        for (Target t : targets) t(data.data(), data.size());
    }
    std::printf("replayed %zu inputs through %zu target(s)\n", files.size(), targets.size());
    // Finding no input is reported as 1, so a wrong corpus path does not pass as success; usage
    // errors return 2.
    return files.empty() ? 1 : 0;
}
