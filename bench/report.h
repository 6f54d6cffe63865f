// report.h -- what the benchmark measured of each image, and the tables it prints
#pragma once

#include <string>
#include <vector>

#include "ops.h"

namespace bench {

struct Result {
    std::string name, path;
    size_t file_size = 0, rgba_size = 0;
    bool ok[kOpCount] = {};         // ran, checked and timed
    bool skipped[kOpCount] = {};    // left out on request (--only)
    double seconds[kOpCount] = {};  // median time of one call
    size_t encoded[kOpCount] = {};  // output size of each encoder
    long long heap[kOpCount] = {};  // peak heap of one decode, -1 when not measured
};

// One image's table, or the totals over several (each ratio then sums the
// times of the images that both sides measured).
void print_table(const std::vector<const Result *> &images, bool encode);
// `lumo recompress` at its best settings on every file beside lodepng's
// default encoder; skipped with a note when the tool is not there.  Returns
// the number of files it could not recompress.
int print_recompress(const std::vector<Result> &results, const std::string &tool);

}  // namespace bench
