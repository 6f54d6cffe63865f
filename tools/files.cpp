// files.cpp -- output files that are complete or absent, in-place replacement, same-file test
//
// Every subcommand that writes goes through OutputFile, so that a full disk,
// a file-size limit or any other failed write never leaves a truncated file
// where a good one stood.  The bytes go to a temporary file in the target's
// own folder; only when all of them are written and on the disk (fsync) is
// the temporary renamed over the target, which POSIX makes atomic.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace lumo_tool {

namespace {

std::string reason() { return std::strerror(errno); }

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name stands for: a symbolic link is followed to its target, so
// that the target is replaced and the link stays.  False when a link leads
// nowhere (there would be no sound place to put the file).
bool resolve(const std::string &path, std::string *target, std::string *error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = path;
        return true;
    }
    char *real = realpath(path.c_str(), nullptr);
    if (!real) {
        *error = "cannot follow the symbolic link " + path + ": " + reason();
        return false;
    }
    *target = real;
    std::free(real);
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        n -= size_t(done);
    }
    return true;
}

// Puts the whole of `data` at the start of an open file and cuts it there.
bool rewrite(int fd, const std::vector<uint8_t> &data) {
    return lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, data.data(), data.size()) &&
           ftruncate(fd, off_t(data.size())) == 0 && fsync(fd) == 0;
}

mode_t creation_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::fail(const std::string &what, std::string *error) {
    *error = what + ": " + reason();
    abandon();
    return false;
}

bool OutputFile::open(const std::string &path, std::string *error) {
    // Past a file-size limit the kernel would end the process with SIGXFSZ,
    // before it could remove its temporary file; ignored, the write fails
    // with EFBIG and is handled like any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    abandon();
    path_ = path;
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        owned_ = false;
        output_to_stdout();
        return true;
    }
    if (!resolve(path, &target_, error)) return false;
    struct stat st;
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = path + " is a directory";
        return false;
    }
    // A rename could replace a file its user may not write; refuse what
    // writing to it directly would refuse.
    if (exists && access(target_.c_str(), W_OK) != 0) return fail("cannot write " + path, error);
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return fail("cannot open " + path, error);
        owned_ = true;
        return true;
    }
    // Beside the target, named after it; a name near the length limit is
    // shortened so that the suffix still fits.
    std::string base = name_of(target_).substr(0, 200);
    temp_ = folder_of(target_) + "/" + base + ".lumo-XXXXXX";
    std::vector<char> name(temp_.begin(), temp_.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        temp_.clear();
        return fail("cannot create a temporary file in " + folder_of(target_), error);
    }
    temp_ = name.data();
    owned_ = true;
    // mkstemp makes the file private (0600); give it what the file it
    // replaces had, or what a newly created file would have.
    if (exists) {
        // Owner and group where permitted (a user may give a file only to
        // a group of their own); a refusal is no error.
        (void)(fchown(fd_, st.st_uid, st.st_gid) == 0 || fchown(fd_, uid_t(-1), st.st_gid) == 0);
        if (fchmod(fd_, st.st_mode & 07777) != 0)
            return fail("cannot set the mode of " + temp_, error);
    } else if (fchmod(fd_, creation_mode()) != 0) {
        return fail("cannot set the mode of " + temp_, error);
    }
    return true;
}

bool OutputFile::write(const void *data, size_t size, std::string *error) {
    if (fd_ < 0) {
        *error = "no output open";
        return false;
    }
    if (!write_all(fd_, static_cast<const uint8_t *>(data), size))
        return fail("cannot write " + path_, error);
    return true;
}

bool OutputFile::commit(std::string *error) {
    if (fd_ < 0) {
        *error = "no output open";
        return false;
    }
    if (temp_.empty()) {
        const int fd = fd_;
        fd_ = -1;
        if (owned_ && close(fd) != 0) return fail("cannot write " + path_, error);
        return true;
    }
    if (fsync(fd_) != 0) return fail("cannot write " + path_, error);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return fail("cannot write " + path_, error);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        return fail("cannot replace " + path_, error);
    temp_.clear();
    // The rename is on the disk once the folder is; failing that only
    // weakens the guarantee against a crash, it does not lose the file.
    const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && owned_) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool write_output(const std::string &path, const std::vector<uint8_t> &data, std::string *error) {
    OutputFile out;
    return out.open(path, error) && out.write(data.data(), data.size(), error) && out.commit(error);
}

bool replace_file(const std::string &path, const std::vector<uint8_t> &data,
                  const std::vector<uint8_t> &original, std::string *error) {
    std::string target;
    if (!resolve(path, &target, error)) return false;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        *error = "cannot replace " + path + ": " + reason();
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink < 2) return write_output(target, data, error);
    // A rename would give this name a new file and leave the other names
    // with the old one.  The bytes are complete and checked before this
    // point, so the one step that can fail is the writing itself; then the
    // original goes back.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + " for writing: " + reason();
        return false;
    }
    bool ok = rewrite(fd, data);
    if (!ok) {
        *error = "cannot rewrite " + path + " in place: " + reason();
        *error += rewrite(fd, original) ? "; its original bytes were written back"
                                        : "; writing its original bytes back failed too";
    }
    if (close(fd) != 0 && ok) {
        *error = "cannot rewrite " + path + " in place: " + reason();
        ok = false;
    }
    return ok;
}

bool same_file(const std::string &a, const std::string &b) {
    if (a == "-" || b == "-") return false;
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool output_overwrites_input(const std::string &output, const std::vector<std::string> &inputs) {
    for (const auto &input : inputs) {
        if (!same_file(output, input)) continue;
        complain(output, "is the input " + input + "; refusing to overwrite it");
        return true;
    }
    return false;
}

}  // namespace lumo_tool
