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
    std::vector<double> reps[kOpCount];  // time of one call in each repetition, in order
    double seconds[kOpCount] = {};       // the median of reps
    size_t encoded[kOpCount] = {};  // output size of each encoder
    long long heap[kOpCount] = {};  // peak heap of one decode, -1 when not measured
};

// The middle of the sorted values (the upper middle of an even count); 0 for none.
double median(std::vector<double> values);

// One image's table, or the totals over several: a speed then sums the
// median times of the images the operation measured, and a ratio's value in
// each repetition sums that repetition's times of the images both sides
// measured.  zlib_build: the run loaded the zlib build, whose rows it adds.
void print_table(const std::vector<const Result *> &images, bool encode, bool zlib_build);
// `lumo recompress` at its best settings on every file beside lodepng's
// default encoder; skipped with a note when the tool is not there.  Returns
// the number of files it could not recompress.
int print_recompress(const std::vector<Result> &results, const std::string &tool);

}  // namespace bench
