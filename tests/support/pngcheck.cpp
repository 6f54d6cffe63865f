// pngcheck.cpp -- the validator over bytes written by a test
#include "support/pngcheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace lumo_test {

// Judges bytes in memory with the external pngcheck program: they go to a temporary file, and only
// the shell's exit status counts, as all output is discarded. The expectation helper looks for the
// program first, so a missing tool is reported as such and not as a refused file.
bool pngcheck_available() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

bool pngcheck_accepts(const Bytes &png, const std::string &name) {
    const std::string path = ::testing::TempDir() + "roundtrip_" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    const std::string cmd = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    // Removed whatever the verdict, so refused files do not pile up either.
    std::remove(path.c_str());
    return ok;
}

void expect_pngcheck_accepts(const Bytes &png, const std::string &name) {
    if (!pngcheck_available()) {
        ADD_FAILURE() << "pngcheck is not installed (scripts/deps.sh pngcheck)";
        return;
    }
    EXPECT_TRUE(pngcheck_accepts(png, name)) << "pngcheck refuses what we wrote for " << name;
}

}  // namespace lumo_test
