// input.h -- the lumo tool's inputs: files, streams and standard input, read as needed
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "lumo.h"

namespace lumo_tool {

// One input named on the command line, opened once and read front to back,
// never slurped: the library pulls bytes through `attach` as it needs them,
// so a file that is not a PNG is given up after its signature and memory
// follows the image rather than the file.
//
// What opens: regular files and block devices, "-" (standard input), and
// streams (pipes, FIFOs, character devices such as /dev/zero).  A directory
// is refused ("is a directory"), as is anything open(2) refuses (the reason
// is its error text).  A FIFO is opened without blocking; when nobody is
// writing to it, the first read waits a short moment (kFifoWaitMs) for a
// writer, then ends with "nothing is writing to this FIFO", so a forgotten
// FIFO never hangs a run.
//
// Errors never throw: check ok() after opening, and failed() after reading.
class Source {
  public:
    // How long the first read of a FIFO waits for a writer to appear.
    static constexpr int kFifoWaitMs = 1000;

    // Opens `name` ("-" is standard input, which is not closed afterwards).
    explicit Source(const std::string &name);
    // Reads `size` bytes at `data` (not copied: they must outlive the
    // source), named `name` in messages.
    Source(const std::string &name, const uint8_t *data, size_t size);
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // The argument as given, for messages.
    const std::string &name() const { return name_; }
    // False when the input could not be opened; error() says why.
    bool ok() const { return file_ != nullptr; }
    // Why opening or reading failed ("is a directory", "no such file or
    // directory", "read error: ..."); empty while all is well.
    std::string error() const;
    // True once a read met an I/O error, or a FIFO nobody wrote to (not the
    // end of an input that was read).
    bool failed() const { return failed_; }
    // Bytes handed out so far, through read() or the library.
    uint64_t consumed() const { return consumed_; }
    // The whole input's size when it is known without reading it (a regular
    // file or memory), else -1.
    int64_t known_size() const { return file_size_; }

    // The open stream, for readers that want stdio (the Netpbm reader).
    // Bytes read from it directly bypass the tap and consumed(); null when
    // !ok().  Owned by the source.  A FIFO is first given its moment to
    // find a writer (see above); if none comes, the stream reads as ended
    // and failed() is true.
    std::FILE *file();

    // Reads up to `size` bytes; fewer only at the end of the input or on an
    // error (then failed() is true).  The tap sees them.
    size_t read(uint8_t *data, size_t size);

    // Makes the source the read callback of a read context.  A short read
    // raises "unexpected end of file" (or "read error: ...") through
    // lumo_error; the tap sees every byte the library is handed, in order.
    void attach(lumo_structp ctx);

    // Called with every byte range read, after it is read and before the
    // reader sees it; null for none.  It may throw: through read() the
    // exception propagates, through the library it becomes the library's
    // error (std::bad_alloc as "out of memory").
    using Tap = std::function<void(const uint8_t *data, size_t size)>;
    void set_tap(Tap tap) { tap_ = std::move(tap); }

  private:
    static void read_callback(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length);
    size_t pull(uint8_t *data, size_t size);
    bool wait_for_writer();
    void note_read_error(int err);

    std::string name_;
    std::FILE *file_ = nullptr;
    bool owned_ = false;         // closed by the destructor
    bool fifo_pending_ = false;  // a FIFO not yet read from: may have no writer
    bool failed_ = false;
    uint64_t consumed_ = 0;
    int64_t file_size_ = -1;
    Tap tap_;
    // Why opening or reading failed.  A buffer rather than a string, so the
    // read callback can fill it without allocating and it outlives a tap's
    // exception until lumo_error has copied it.
    char message_[200] = {};
};

// The reason in error text style: strerror with a lower-case first letter.
std::string reason(int err);

}  // namespace lumo_tool
