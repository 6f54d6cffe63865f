// test_tool_input.cpp -- the tool's input source: what opens, what the library reads, the tap
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/png_builder.h"
#include "tools/codec.h"
#include "tools/input.h"

namespace {

using lumo_tool::Bytes;
using lumo_tool::DecodeOptions;
using lumo_tool::Raster;
using lumo_tool::Report;
using lumo_tool::Source;

std::string suite(const char *name) { return std::string(LUMO_TEST_DATA) + "/pngsuite/" + name; }

// A file that cannot be opened gives an empty result, not an error, so a caller that depends on
// the contents has to check for that.
Bytes slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(ToolInput, OpensFilesAndRefusesWhatCannotBeRead) {
    struct Case {
        std::string name;
        const char *reason;  // null: opens
    } cases[] = {
        {suite("basn0g01.png"), nullptr},
        {LUMO_TEST_DATA, "is a directory"},
        {suite("no-such-file.png"), "no such file or directory"},
        {suite("basn0g01.png") + "/x", "not a directory"},
    };
    for (const auto &c : cases) {
        // Opening never throws here: a failure is kept in the object, which still knows its name,
        // has no file() and gives the reason in error().
        Source in(c.name);
        EXPECT_EQ(in.ok(), c.reason == nullptr) << c.name;
        EXPECT_EQ(in.name(), c.name);
        EXPECT_EQ(in.error(), c.reason ? c.reason : "") << c.name;
        EXPECT_EQ(in.file() != nullptr, in.ok());
    }
}

// Whole files, interlaced or not, with bytes after IEND: the tap sees, in
// order, exactly the bytes the library consumed, and that is the file up to
// the end of IEND.
TEST(ToolInput, TapSeesEveryByteTheLibraryConsumed) {
    for (const char *name : {"basn0g01.png", "basi6a16.png", "ct1n0g04.png", "s01i3p01.png"}) {
        const Bytes file = slurp(suite(name));
        ASSERT_FALSE(file.empty()) << name;
        Bytes padded = file;
        // Bytes after IEND show reading ahead: if the library took even one of them, `seen` would
        // be longer than `file`.
        padded.insert(padded.end(), 1000, 0xAA);
        Source in(name, padded.data(), padded.size());
        Bytes seen;
        size_t calls = 0;
        in.set_tap([&](const uint8_t *p, size_t n) {
            seen.insert(seen.end(), p, p + n);
            ++calls;
        });
        Raster r;
        Report report;
        ASSERT_TRUE(lumo_tool::decode(in, DecodeOptions{}, &r, &report)) << report.error;
        EXPECT_EQ(seen, file) << name;
        EXPECT_EQ(in.consumed(), file.size());
        // More than three calls means the tap is fed as the reading goes on, not once with the
        // whole file.
        EXPECT_GT(calls, 3u);
    }
}

TEST(ToolInput, ShortInputAndFailingTapBecomeLibraryErrors) {
    const Bytes file = slurp(suite("basn2c08.png"));
    struct Case {
        // 5 ends inside the 8-byte signature. Leaving off 20 bytes removes the 12 of IEND and
        // reaches into the chunk before it.
        size_t keep;  // bytes of the file given
        int tap;      // 0 none, 1 throws bad_alloc, 2 throws runtime_error
        const char *error;
    } cases[] = {
        {0, 0, "unexpected end of file"},
        {5, 0, "unexpected end of file"},
        {file.size() - 20, 0, "unexpected end of file"},
        {file.size(), 1, "out of memory"},
        {file.size(), 2, "listing failed"},
    };
    for (const auto &c : cases) {
        Source in("x", file.data(), c.keep);
        // The exception must not leave decode(), or the test would end here. It comes back as a
        // false result with a message: a fixed one for bad_alloc, the exception's own text for
        // runtime_error.
        if (c.tap == 1) in.set_tap([](const uint8_t *, size_t) { throw std::bad_alloc(); });
        if (c.tap == 2)
            in.set_tap([](const uint8_t *, size_t) { throw std::runtime_error("listing failed"); });
        Raster r;
        Report report;
        EXPECT_FALSE(lumo_tool::decode(in, DecodeOptions{}, &r, &report));
        EXPECT_EQ(report.error, c.error) << c.keep << " " << c.tap;
    }
}

// read() is the same path for readers other than the library.
TEST(ToolInput, ReadHandsOutBytesThroughTheTap) {
    const Bytes data = lumo_test::str_bytes("P5\n2 1\n255\nab");
    Source in("mem", data.data(), data.size());
    size_t tapped = 0;
    in.set_tap([&](const uint8_t *, size_t n) { tapped += n; });
    uint8_t buf[64];
    EXPECT_EQ(in.read(buf, 4), 4u);
    // The buffer is larger than what is left, so the count returned is short; that is not an
    // error.
    EXPECT_EQ(in.read(buf, sizeof buf), data.size() - 4);
    // Zero with failed() still false is the plain end of input. The idle FIFO below also returns
    // zero, but with failed() set, so a caller has to look at both.
    EXPECT_EQ(in.read(buf, sizeof buf), 0u);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.error(), "");
    EXPECT_EQ(tapped, data.size());
    EXPECT_EQ(in.consumed(), data.size());
}

// A FIFO that nobody writes to neither blocks the open nor the read.
TEST(ToolInput, IdleFifoEndsWithAReason) {
    // A writable array, since mkdtemp puts the chosen name in place of the X's.
    char dir[] = "/tmp/lumo-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/f";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    {
        // The inner block ends the life of the Source before its FIFO is removed.
        Source in(path);
        ASSERT_TRUE(in.ok());
        uint8_t buf[8];
        // With no writer there is nothing to wait for, so the read returns zero and leaves its
        // reason in error().
        EXPECT_EQ(in.read(buf, sizeof buf), 0u);
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(in.error(), "nothing is writing to this FIFO");
    }
    // The FIFO goes first, as rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
