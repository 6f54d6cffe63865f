// commands.h -- the subcommands of the lumo tool
#pragma once

#include <string>
#include <vector>

#include "codec.h"
#include "files.h"

namespace lumo_tool {

struct InfoArgs {
    std::vector<std::string> files;
    bool json = false;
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
};
int cmd_encode(const EncodeArgs &args);

struct RecompressArgs {
    std::string input, output;
    bool in_place = false;
    bool quick = false;
    bool best = false;   // more settings tried: slower, smaller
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

// "file: message" on stderr.
void complain(const std::string &file, const std::string &message);
// Filter name to the library's filter set; -1 when unknown.
int filter_from_name(const std::string &name);

// A progress line on stderr, only when stderr is a terminal.
class Progress {
  public:
    Progress(const std::string &what, size_t total);
    ~Progress();
    void step(size_t done);

  private:
    std::string what_;
    size_t total_;
    bool active_;
    double start_;
};

}  // namespace lumo_tool
