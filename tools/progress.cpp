// progress.cpp -- the tool's messages and its one-line progress report on a terminal
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "commands.h"
#include "escape.h"

namespace lumo_tool {

namespace {

bool quiet_mode = false;
// Set when an output file is standard output: reports then keep off it.
bool stdout_is_output = false;
// The progress line now on the terminal, if any: whatever prints next
// erases it first, so no message lands after its text.
Progress *shown = nullptr;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Columns of the terminal on stderr; 80 when it does not say.
size_t terminal_width() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// One column per UTF-8 character: close enough for file names, and it
// never splits a character.
size_t columns(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xc0) != 0x80;
    return n;
}

// The last `keep` characters of s.
std::string tail(const std::string &s, size_t keep) {
    size_t cols = columns(s), at = 0;
    while (cols > keep && at < s.size()) {
        ++at;
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) ++at;
        --cols;
    }
    return s.substr(at);
}

void begin_message() {
    // Earlier results reach their reader before anything that could fail.
    std::fflush(stdout);
    if (shown) shown->erase();
}

}  // namespace

void set_quiet(bool quiet) { quiet_mode = quiet; }
bool quiet() { return quiet_mode; }

void complain(const std::string &name, const std::string &message) {
    begin_message();
    std::fprintf(stderr, "%s: error: %s\n", for_terminal(name).c_str(),
                 for_terminal(message).c_str());
    std::fflush(stderr);
}

void warn(const std::string &name, const std::string &message) {
    if (quiet_mode) return;
    begin_message();
    std::fprintf(stderr, "%s: warning: %s\n", for_terminal(name).c_str(),
                 for_terminal(message).c_str());
}

void say_error(const char *format, ...) {
    begin_message();
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void say(const char *format, ...) {
    if (quiet_mode) return;
    begin_message();
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout_is_output ? stderr : stdout, format, args);
    va_end(args);
}

void output_to_stdout() { stdout_is_output = true; }

Progress::Progress(const std::string &what, size_t total)
    : total_(total), active_(isatty(STDERR_FILENO) == 1 && !quiet_mode), start_(now()) {
    // A name with control characters would move the cursor.
    for (char c : what) what_ += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
}

Progress::~Progress() { erase(); }

void Progress::erase() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    shown = nullptr;
}

void Progress::step(size_t done) {
    if (!active_ || total_ == 0) return;
    std::fflush(stdout);
    const double spent = now() - start_;
    const double left = done ? spent / double(done) * double(total_ - done) : 0;
    char counts[48], eta[48];
    std::snprintf(counts, sizeof counts, " %zu/%zu", done, total_);
    std::snprintf(eta, sizeof eta, ", about %.0f s left", left);
    // The last column stays empty: writing into it wraps some terminals
    // to the next line, and every redraw would leave a stale line above.
    // What gives way first: the estimate, then the start of the label.
    const size_t room = terminal_width() - 1;
    std::string line = what_ + counts + eta;
    if (columns(line) > room) line = what_ + counts;
    if (columns(line) > room) {
        const size_t fixed = columns(counts) + 3;
        line = fixed < room ? "..." + tail(what_, room - fixed) + counts
                            : std::string(counts + 1).substr(0, room);
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    shown = this;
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
