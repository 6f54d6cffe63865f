// input.cpp -- opening inputs without blocking, and feeding them to the library as it reads
#include "input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace lumo_tool {

namespace {

void set_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::string reason(int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

Source::Source(const std::string &name) : name_(name) {
    int fd;
    if (name == "-") {
        fd = STDIN_FILENO;
    } else {
        // Without O_NONBLOCK, opening a FIFO waits for a writer, forever if
        // none comes; the flag is cleared again below.
        do fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            std::snprintf(message_, sizeof message_, "%s", reason(errno).c_str());
            return;
        }
    }
    struct stat st;
    const bool is_dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (is_dir) {
        std::snprintf(message_, sizeof message_, "is a directory");
        if (fd != STDIN_FILENO) ::close(fd);
        return;
    }
    if (S_ISREG(st.st_mode)) file_size_ = uint64_t(st.st_size);
    if (fd == STDIN_FILENO) {
        file_ = stdin;
        return;
    }
    fifo_pending_ = S_ISFIFO(st.st_mode);
    if (!fifo_pending_) set_blocking(fd);
    file_ = fdopen(fd, "rb");
    if (!file_) {
        std::snprintf(message_, sizeof message_, "%s", reason(errno).c_str());
        ::close(fd);
        return;
    }
    owned_ = true;
}

Source::Source(const std::string &name, const uint8_t *data, size_t size) : name_(name) {
    // fmemopen wants a buffer even for no bytes.
    static uint8_t none[1];
    file_ = fmemopen(size ? const_cast<uint8_t *>(data) : none, size, "rb");
    file_size_ = size;
    if (!file_)
        std::snprintf(message_, sizeof message_, "%s", reason(errno).c_str());
    else
        owned_ = true;
}

Source::~Source() {
    if (owned_ && file_) std::fclose(file_);
}

std::string Source::error() const { return message_; }

std::FILE *Source::file() {
    if (fifo_pending_) wait_for_writer();
    return file_;
}

void Source::note_read_error(int err) {
    failed_ = true;
    std::snprintf(message_, sizeof message_, "read error: %s", reason(err).c_str());
}

// A FIFO opened without blocking reads as ended while no writer holds it,
// which may just mean the writer has not opened it yet.  Wait a moment for
// one; on Linux, poll() reports nothing (not even a hang-up) on a FIFO that
// no writer has opened since we did, so it sleeps until one writes or
// leaves.  Returns false on a read error.
bool Source::wait_for_writer() {
    fifo_pending_ = false;
    const int fd = fileno(file_);
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(kFifoWaitMs);
    for (;;) {
        uint8_t byte;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) {
            set_blocking(fd);
            std::ungetc(byte, file_);
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            set_blocking(fd);  // a writer holds it: from here on, wait for its data
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            note_read_error(errno);
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || (poll(&p, 1, int(left)) > 0 && !(p.revents & POLLIN))) {
            // Nobody came, or a writer came and left without a byte.
            set_blocking(fd);
            if (left <= 0) {
                failed_ = true;
                std::snprintf(message_, sizeof message_, "nothing is writing to this FIFO");
            }
            return true;
        }
    }
}

size_t Source::pull(uint8_t *data, size_t size) {
    if (!file_ || size == 0) return 0;
    if (fifo_pending_ && !wait_for_writer()) return 0;
    size_t got = 0;
    while (got < size) {
        const size_t n = std::fread(data + got, 1, size - got, file_);
        got += n;
        if (n > 0) continue;
        if (std::ferror(file_)) {
            if (errno == EINTR) {
                std::clearerr(file_);
                continue;
            }
            note_read_error(errno);
        }
        break;
    }
    consumed_ += got;
    return got;
}

size_t Source::read(uint8_t *data, size_t size) {
    const size_t got = pull(data, size);
    if (got && tap_) tap_(data, got);
    return got;
}

void Source::attach(lumo_structp ctx) { lumo_set_read_fn(ctx, this, read_callback); }

// A library frame sits below: nothing here may throw past it, and no
// object with a destructor may be alive when lumo_error jumps away.
void Source::read_callback(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *s = static_cast<Source *>(lumo_get_io_ptr(ctx));
    const size_t got = s->pull(data, length);
    bool tap_failed = false;
    if (got && s->tap_) {
        try {
            s->tap_(data, got);
        } catch (const std::bad_alloc &) {
            tap_failed = true;
            std::snprintf(s->message_, sizeof s->message_, "out of memory");
        } catch (const std::exception &e) {
            tap_failed = true;
            std::snprintf(s->message_, sizeof s->message_, "%s", e.what());
        } catch (...) {
            tap_failed = true;
            std::snprintf(s->message_, sizeof s->message_, "error while reading");
        }
    }
    if (tap_failed || (got < length && s->failed_)) lumo_error(ctx, s->message_);
    if (got < length) lumo_error(ctx, "unexpected end of file");
}

}  // namespace lumo_tool
