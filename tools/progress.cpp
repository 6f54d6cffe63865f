// progress.cpp -- a one-line progress report for long runs on a terminal
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "commands.h"

namespace lumo_tool {

namespace {
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Progress::Progress(const std::string &what, size_t total)
    : what_(what), total_(total), active_(isatty(STDERR_FILENO) == 1), start_(now()) {}

Progress::~Progress() {
    if (active_) std::fprintf(stderr, "\r\033[K");
}

void Progress::step(size_t done) {
    if (!active_ || total_ == 0) return;
    const double spent = now() - start_;
    const double left = done ? spent / double(done) * double(total_ - done) : 0;
    std::fprintf(stderr, "\r\033[K%s %zu/%zu, about %.0f s left", what_.c_str(), done, total_,
                 left);
    std::fflush(stderr);
}

void complain(const std::string &file, const std::string &message) {
    std::fprintf(stderr, "lumo: %s: %s\n", file.c_str(), message.c_str());
}

int filter_from_name(const std::string &name) {
    if (name == "none") return LUMO_FILTER_NONE;
    if (name == "sub") return LUMO_FILTER_SUB;
    if (name == "up") return LUMO_FILTER_UP;
    if (name == "avg") return LUMO_FILTER_AVG;
    if (name == "paeth") return LUMO_FILTER_PAETH;
    if (name == "all") return LUMO_FILTER_ALL;
    return -1;
}

}  // namespace lumo_tool
