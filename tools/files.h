// files.h -- the lumo tool's output files: atomic replacement, standard output, same-file test
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo_tool {

// An output that is either complete or absent.  For a path, the bytes go to
// a temporary file beside the target (same folder, so the rename cannot
// cross file systems); commit() flushes it to the disk and renames it over
// the target.  Until then the target is untouched, and a failed or
// abandoned output removes its temporary file.  A symbolic link as target
// is followed: its target is replaced and the link stays a link.  An
// existing target keeps its mode (and owner and group where permitted); a
// new one gets 0666 less the umask, as any created file.
//
// "-" is standard output, and a target that exists but is no regular file
// (a terminal, a pipe, /dev/null) is written directly: neither can be
// replaced, and there is nothing to leave behind.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open(const std::string &path, std::string *error);
    bool write(const void *data, size_t size, std::string *error);
    bool commit(std::string *error);
    // Removes the temporary file; the target stays as it was.
    void abandon();

  private:
    bool fail(const std::string &what, std::string *error);
    std::string path_;    // as the user spelled it, for messages
    std::string target_;  // the file that commit() replaces
    std::string temp_;    // empty when writing directly
    int fd_ = -1;
    bool owned_ = false;  // fd_ is ours to close
};

// Writes a whole output through an OutputFile.
bool write_output(const std::string &path, const std::vector<uint8_t> &data, std::string *error);

// Replaces the file at `path` (following a symbolic link) with `data`,
// keeping what makes it the same file to its other names: a file with
// several hard links is rewritten in place, so every name sees the new
// bytes; any other goes through a temporary file and a rename, keeping its
// mode, owner and group.  `original` is what the file holds now: should an
// in-place rewrite fail half way, it is written back.
bool replace_file(const std::string &path, const std::vector<uint8_t> &data,
                  const std::vector<uint8_t> &original, std::string *error);

// Whether two names reach the same file (device and inode, through links).
// False when either cannot be looked up or is "-".
bool same_file(const std::string &a, const std::string &b);

// Complains and returns true when `output` is one of `inputs` under any name.
bool output_overwrites_input(const std::string &output, const std::vector<std::string> &inputs);

}  // namespace lumo_tool
