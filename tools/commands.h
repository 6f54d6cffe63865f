// commands.h -- the subcommands of the lumo tool
#pragma once

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "codec.h"
#include "files.h"

namespace lumo_tool {

struct InfoArgs {
    std::vector<std::string> files;
    bool json = false;
    bool verbose = false;  // chunk list and metadata as YAML
};
int cmd_info(const InfoArgs &args);

struct CheckArgs {
    std::vector<std::string> files;
    bool quiet = false;
};
int cmd_check(const CheckArgs &args);

struct DecodeArgs {
    std::string input, output;
    bool rgba8 = false, strip16 = false, gray = false;
    bool rgba16 = false;  // every image as 16-bit RGBA, for exact comparison
    double gamma = 0;
    std::string background;  // RRGGBB hex
    std::string format;      // pgm, ppm, pam or pnm; empty: by the output's extension
    bool frames = false;     // every composed canvas of an animation, numbered PAM files
};
int cmd_decode(const DecodeArgs &args);

struct EncodeArgs {
    std::string input, output;
    int level = -1;
    std::string filter = "";
    bool interlace = false;
    std::vector<std::string> text;  // KEY=VALUE
    double gamma = 0;
    int srgb = -1;
    bool exact_layout = false;  // keep the input's colour type and depth
    std::string cicp;           // P,T,M,F: cICP code points
    std::string exif;           // file holding an Exif profile
    std::string xmp;            // file holding an XMP packet
    std::vector<std::string> frames;   // more inputs: an animation's later frames
    std::vector<std::string> delays;   // per frame, or one for all ("0.1", "1/10")
    std::vector<std::string> offsets;  // "X,Y" per frame
    lumo_uint_32 plays = 0;            // 0: forever
    int preset = LUMO_PRESET_DEFAULT;
    int threads = 0;  // -j; 0: the machine's cores
};
int cmd_encode(const EncodeArgs &args);
// The level, filters and interlacing asked for; false (said) for an
// unknown filter name.
bool compression_options(const EncodeArgs &args, EncodeOptions *opts);

struct RecompressArgs {
    std::string input, output;
    bool in_place = false;
    bool quick = false;
    bool best = false;   // more settings tried: slower, smaller
    bool fast = false;   // few settings, the default preset's engine
    bool small = false;  // every filter set under the small preset's engine
    bool force = false;  // write what could be read even when the library lost some of it
};
int cmd_recompress(const RecompressArgs &args);

struct MontageArgs {
    std::vector<std::string> files;
    std::string output;
    int columns = 8;
    int cell = 64;
};
int cmd_montage(const MontageArgs &args);

// Everything the tool prints goes through these, so that the progress line
// is erased first and -q is obeyed in one place.  `name` is the argument as
// the user gave it (a file name, "-", or an option value).
//
// "NAME: error: MESSAGE" on stderr, always, after stdout is flushed (the
// results printed so far are never lost behind a failure).
void complain(const std::string &name, const std::string &message);
// "NAME: warning: MESSAGE" on stderr; nothing under -q.
void warn(const std::string &name, const std::string &message);
// Results and reports on stdout, printf-style; nothing under -q.  Once an
// output goes to standard output, they go to stderr instead.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void output_to_stdout();
// A result that reports a fault (check's verdict on a bad file) on stdout,
// printed even under -q.
void say_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// -q: print nothing but errors.
void set_quiet(bool quiet);
bool quiet();

// Runs `work` for one input named `name`; an exception it throws becomes
// "NAME: error: REASON" and false, so a run goes on with the next file.
template <class F>
bool guarded(const std::string &name, F &&work) {
    try {
        return work();
    } catch (const std::bad_alloc &) {
        complain(name, "out of memory");
    } catch (const std::exception &e) {
        complain(name, e.what());
    } catch (...) {
        complain(name, "unexpected error");
    }
    return false;
}

// -j's default: the machine's cores.
int machine_cores();

// Filter name to the library's filter set; -1 when unknown.
int filter_from_name(const std::string &name);

// A progress line on stderr, only when stderr is a terminal (and not -q),
// cut to the terminal's width.  Anything printed through the functions
// above erases it first; the next step() draws it again.
class Progress {
  public:
    Progress(const std::string &what, size_t total);
    ~Progress();
    void step(size_t done);
    void erase();

  private:
    std::string what_;
    size_t total_;
    bool active_;
    bool drawn_ = false;
    double start_;
};

}  // namespace lumo_tool
