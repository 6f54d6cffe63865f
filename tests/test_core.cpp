// test_core.cpp -- errors, warnings, memory, context lifecycle, version strings and dates
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/guard.h"
#include "support/internal.h"

using namespace lumo_test;

namespace {

// Drives the library's core through its public calls and checks return values, message texts and
// fields of the context record. Tests that look at single messages create the context with a Log
// as its error pointer; the callbacks below fetch that Log back from the context and append to it,
// and one of them jumps to the Log's own buffer instead of returning. Other tests use Reader,
// whose msg member holds the captured messages, and guarded, which tells whether a call came back
// normally or through an error jump. Where default handlers may write, stderr is captured around
// the call.
struct Log {
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    jmp_buf own;  // where a jumping error callback goes
};

// The cast holds only if creation was given a Log as its error pointer, so a context made with
// another pointer there must not use these callbacks.
void log_warning(lumo_structp ctx, const char *m) {
    static_cast<Log *>(lumo_get_error_ptr(ctx))->warnings.emplace_back(m);
}
// Returning hands control back to the library, which then writes its default error line and jumps
// through the context's own jmpbuf. Once a context exists, the caller therefore needs a setjmp on
// that buffer before raising an error.
void log_error_return(lumo_structp ctx, const char *m) {
    static_cast<Log *>(lumo_get_error_ptr(ctx))->errors.emplace_back(m);
}
// The message is stored before the jump, since nothing after longjmp runs. The test must already
// have called setjmp on own and still be in that same function, or the jump has no valid target.
void log_error_jump(lumo_structp ctx, const char *m) {
    auto *log = static_cast<Log *>(lumo_get_error_ptr(ctx));
    log->errors.emplace_back(m);
    // Only a raw pointer is alive in this frame, so the jump passes over no destructor here. A
    // local with a destructor that is still alive at this point would make the behaviour
    // undefined.
    longjmp(log->own, 1);
}

}  // namespace

// Each version string goes through both creators. An accepted version gives a context and no
// message; a refused one gives null, one error and two warnings, or a single warning when the
// version is null.
TEST(Version, CreationChecksTheCallersVersion) {
    struct Case {
        const char *version;
        bool created;
        const char *error;
        size_t warnings;
    } cases[] = {
        {"1.0.12", true, nullptr, 0},
        {"1.0.11", true, nullptr, 0},
        {"1.0.5", true, nullptr, 0},
        {"1.0.6", false, "Application must be recompiled; versions <= 1.0.6 were incompatible", 2},
        {"1.0.1", false, "Application must be recompiled; versions <= 1.0.6 were incompatible", 2},
        {"1.0.0", false, "Application must be recompiled; versions <= 1.0.6 were incompatible", 2},
        {"1.2.0", false, "Incompatible liblumo version in application and library", 2},
        {"0.99", false, "Incompatible liblumo version in application and library", 2},
        {"2.0.0", false, "Incompatible liblumo version in application and library", 2},
        {nullptr, false, "Incompatible liblumo version in application and library", 1},
    };
    for (const auto &c : cases) {
        for (bool write : {false, true}) {
            Log log;
            // The error callback returns, so the library may go on to write to stderr, and the
            // capture keeps that text out of the test output. Google Test allows one stderr
            // capture at a time, so each pass must end its own before the next starts.
            testing::internal::CaptureStderr();
            lumo_structp ctx =
                write ? lumo_create_write_struct(c.version, &log, log_error_return, log_warning)
                      : lumo_create_read_struct(c.version, &log, log_error_return, log_warning);
            testing::internal::GetCapturedStderr();
            // Gives the null case a printable label. v is also added to a std::string below, which
            // must not be built from a null pointer.
            const char *v = c.version ? c.version : "(null)";
            EXPECT_EQ(ctx != nullptr, c.created) << v;
            EXPECT_EQ(log.warnings.size(), c.warnings) << v;
            if (c.error) {
                // The size is asserted first because errors[0] on an empty vector is undefined; a
                // failed ASSERT leaves the whole test.
                ASSERT_EQ(log.errors.size(), 1u) << v;
                EXPECT_EQ(log.errors[0], c.error);
            } else {
                EXPECT_TRUE(log.errors.empty()) << v;
            }
            if (c.warnings == 2) {
                EXPECT_EQ(log.warnings[0],
                          std::string("Application was compiled with lumo from liblumo-") + v);
                EXPECT_EQ(log.warnings[1],
                          "Application  is running with lumo from liblumo-1.0.12");
            }
            if (ctx) {
                // An accepted version that differs from the library's is still marked: 1.0.11 sets
                // the flag, 1.0.12 leaves it clear.
                EXPECT_EQ((ctx->flags & LUMO_FLAG_VERSION_MISMATCH) != 0,
                          std::strcmp(c.version, "1.0.12") != 0);
                if (write)
                    lumo_destroy_write_struct(&ctx, nullptr);
                else
                    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
                EXPECT_EQ(ctx, nullptr);
            }
        }
    }
}

// The callback records the message and returns, after which the library must still write its own
// line and leave through ctx->jmpbuf, so an error never comes back to the code that raised it.
TEST(Errors, ReturningCallbackStillGetsDefaultLineAndJump) {
    Log log;
    lumo_structp ctx = lumo_create_read_struct("1.0.12", &log, log_error_return, log_warning);
    ASSERT_NE(ctx, nullptr);
    testing::internal::CaptureStderr();
    volatile int value = 0;
    // The first return is 0 and raises the error; the jump then comes back here with 1, which
    // skips the call and falls through to the checks. The capture starts before this point so that
    // it begins once and spans the jump.
    const int jumped = setjmp(ctx->jmpbuf);
    if (jumped == 0) lumo_error(ctx, "boom");
    value = jumped;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, 1);
    EXPECT_EQ(err, "liblumo error: boom\n");
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "boom");
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
}

// A callback that jumps out on its own takes the place of the default handling, so stderr must
// stay empty while the message is still logged once.
TEST(Errors, JumpingCallbackWritesNothing) {
    Log log;
    lumo_structp ctx = lumo_create_read_struct("1.0.12", &log, log_error_jump, log_warning);
    ASSERT_NE(ctx, nullptr);
    testing::internal::CaptureStderr();
    // The target is the Log's buffer and not ctx->jmpbuf, which is never set in this test.
    if (setjmp(log.own) == 0) lumo_error(ctx, "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.errors.size(), 1u);
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
}

TEST(Errors, DefaultWarningGoesToStderr) {
    lumo_structp ctx = lumo_create_read_struct("1.0.12", nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    testing::internal::CaptureStderr();
    // The number is dropped but the space after it is kept, which is why the expected line has two
    // spaces after the colon.
    lumo_warning(ctx, "#12 careful");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "liblumo warning:  careful\n");
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
}

// A leading # starts a skip up to the first space, and that space stays in the text: "#1234 word"
// has it at index 5 and yields " word". Text without a leading # passes through whole.
TEST(Errors, WarningSkipsLeadingMessageNumber) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"#1234 word", " word"},
        {"#123456789012345678", "5678"},  // no space in positions 1..14: from 15 on
        {"# x", " x"},
        {"#12", ""},  // ends before any space
        {"plain", "plain"},
        {"", ""},
    };
    Reader r;
    for (const auto &c : cases) {
        // One Reader serves all rows, so the list is emptied to make the count of one hold for
        // each row.
        r.msg.warnings.clear();
        lumo_warning(r.ctx, c.in);
        ASSERT_EQ(r.msg.warnings.size(), 1u);
        EXPECT_EQ(r.msg.warnings[0], c.out) << c.in;
    }
    // lumo_error does not skip.
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_error(r.ctx, "#12 kept"); }));
    EXPECT_EQ(r.msg.error, "#12 kept");
}

// Letters of the chunk name print as they are and other bytes as two upper-case hex digits in
// brackets, so '1' becomes [31] and '[' becomes [5B]. A null message drops the colon as well, and
// a 100-character message is cut to 63.
TEST(Errors, ChunkMessagesCarryTheFormattedChunkName) {
    static const std::string long_message(100, 'm');
    const char *kLong = long_message.c_str();
    struct Case {
        lumo_byte name[4];
        const char *message;
        std::string expected;
    } cases[] = {
        {{'I', 'D', 'A', 'T'}, "CRC error", "IDAT: CRC error"},
        {{0x00, 'A', 'B', 0x7F}, "x", "[00]AB[7F]: x"},
        {{'1', '[', 0xE9, 'z'}, nullptr, "[31][5B][E9]z"},
        {{'t', 'E', 'X', 't'}, nullptr, "tEXt"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, kLong, "[FF][FF][FF][FF]: " + std::string(63, 'm')},
    };
    Reader r;
    for (const auto &c : cases) {
        // The name is four raw bytes with no terminator. Writing it straight into the context
        // picks the prefix without having to decode a stream.
        std::memcpy(r.ctx->chunk_name, c.name, 4);
        r.msg.warnings.clear();
        lumo_chunk_warning(r.ctx, c.message);
        ASSERT_EQ(r.msg.warnings.size(), 1u);
        EXPECT_EQ(r.msg.warnings[0], c.expected);
    }
    std::memcpy(r.ctx->chunk_name, "IHDR", 4);
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_chunk_error(r.ctx, "bad"); }));
    EXPECT_EQ(r.msg.error, "IHDR: bad");
}

TEST(Memory, AllocationRules) {
    Reader r;
    EXPECT_EQ(lumo_malloc(r.ctx, 0), nullptr);
    EXPECT_EQ(lumo_malloc(nullptr, 10), nullptr);
    // A zero size and a null context both give null quietly; neither counts as an error.
    EXPECT_TRUE(r.msg.warnings.empty());
    EXPECT_FALSE(r.msg.errored);
    void *block = lumo_malloc(r.ctx, 16);
    ASSERT_NE(block, nullptr);
    lumo_free(r.ctx, nullptr);
    lumo_free(r.ctx, block);
    EXPECT_EQ(lumo::detail::lumo_alloc_record(3), nullptr);
    lumo::detail::lumo_free_record(nullptr);

    // zlib's hook zero-fills, and refuses a product that does not fit.
    auto *z = static_cast<unsigned char *>(lumo::detail::lumo_zlib_alloc(r.ctx, 7, 9));
    ASSERT_NE(z, nullptr);
    // 7 items of 9 bytes make 63, and each byte has to be zero.
    for (int i = 0; i < 63; ++i) EXPECT_EQ(z[i], 0);
    lumo::detail::lumo_zlib_free(r.ctx, z);
    // A product that cannot be represented is refused to zlib, which then
    // reports its own memory error; nothing jumps out of zlib.
    void *huge = nullptr;
    // 0x10000 * 0x10001 is 0x100010000, one bit too wide for 32 bits; cut to 32 bits it would look
    // like a modest request for 0x10000 bytes. guarded returning true shows that the call came
    // back without a jump.
    EXPECT_TRUE(guarded(r.ctx, [&] { huge = lumo::detail::lumo_zlib_alloc(r.ctx, 0x10000, 0x10001); }));
    EXPECT_EQ(huge, nullptr);
}

// Both forms of nothing are accepted: a null address, and the address of a pointer that is itself
// null. With live records, one call releases the context and both infos and sets all three
// pointers to null.
TEST(Context, DestroyAcceptsNullAddresses) {
    lumo_destroy_read_struct(nullptr, nullptr, nullptr);
    lumo_structp none = nullptr;
    lumo_infop no_info = nullptr;
    lumo_destroy_read_struct(&none, &no_info, &no_info);
    lumo_destroy_write_struct(nullptr, nullptr);
    lumo_destroy_write_struct(&none, &no_info);

    lumo_structp ctx = lumo_create_read_struct("1.0.12", nullptr, nullptr, nullptr);
    lumo_infop info = lumo_create_info_struct(ctx);
    lumo_infop end = lumo_create_info_struct(ctx);
    lumo_destroy_read_struct(&ctx, &info, &end);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(end, nullptr);
}

TEST(Context, DeprecatedInitialisersRefuseSmallRecords) {
    for (bool write : {false, true}) {
        // A new Reader is made for each pass because the initialiser clears the callbacks and ends
        // in an error, which leaves the context unfit for the second pass.
        Reader r;
        testing::internal::CaptureStderr();
        const bool done = guarded(r.ctx, [&] {
            if (write)
                lumo_write_init(r.ctx);
            else
                lumo_read_init(r.ctx);
        });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(done);
        const std::string what = write ? "writing" : "reading";
        EXPECT_NE(err.find("liblumo warning: Application was compiled with lumo from "
                           "liblumo-1.0.6 or earlier\n"),
                  std::string::npos);
        EXPECT_NE(err.find("liblumo warning: Application  is running with lumo from "
                           "liblumo-1.0.12\n"),
                  std::string::npos);
        EXPECT_NE(err.find("liblumo error: The lumo struct allocated by the application for " +
                           what + " is too small.\n"),
                  std::string::npos)
            << err;
        // The callbacks were cleared, so the capture saw nothing.
        EXPECT_TRUE(r.msg.warnings.empty());
    }
}

TEST(Context, DeprecatedInitialiserWithTrueSizesReinitialises) {
    // The old initialisers work on memory the caller obtained itself.
    auto *ctx = static_cast<lumo_structp>(std::calloc(1, sizeof(lumo_struct)));
    ASSERT_NE(ctx, nullptr);
    testing::internal::CaptureStderr();
    // volatile, because the variable is set on the path that returns through longjmp and read
    // afterwards.
    volatile bool failed = false;
    // The jump target has to be set before the initialiser runs, as an error inside it would leave
    // through this buffer.
    if (setjmp(ctx->jmpbuf))
        failed = true;
    else
        lumo_read_init_2(ctx, "1.0.12", sizeof(lumo_struct), sizeof(lumo_info));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(failed);
    EXPECT_NE(ctx->zbuf, nullptr);
    EXPECT_EQ(ctx->zbuf_size, 8192u);
    EXPECT_NE(ctx->read_data_fn, nullptr);
    // The private records are set up too, though the caller's memory holds
    // only the public record: the reader's default limits are in place.
    ASSERT_NE(ctx->state, nullptr);
    EXPECT_EQ(lumo_get_user_width_max(ctx), lumo_uint_32{LUMO_USER_WIDTH_MAX});
    EXPECT_EQ(lumo_test::read_state(ctx).user_chunk_malloc_max,
              lumo_uint_32{LUMO_USER_CHUNK_MALLOC_MAX});
    // The test never frees the calloc block itself; this call ends its use and nulls the pointer.
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
    EXPECT_EQ(ctx, nullptr);
}

// Callers read the context's documented members in their documented order;
// the library's own state is one pointer after the last of them.
static_assert(offsetof(lumo_struct, jmpbuf) == 0);
// Rounds the end of gamma_fixed up to pointer alignment: with an alignment of 8, an end at 100
// gives 107 / 8 * 8 = 104. A member put between the two that needs more than the padding breaks
// the equality.
static_assert(offsetof(lumo_struct, state) == (offsetof(lumo_struct, gamma_fixed) +
                                               sizeof(lumo_fixed_point) + alignof(void *) - 1) /
                                                  alignof(void *) * alignof(void *));
// Fails if a member is added after state.
static_assert(sizeof(lumo_struct) == offsetof(lumo_struct, state) + sizeof(void *));

// Creation stays one allocation: the private records share the context's
// block, so they come and go with it.
TEST(Context, PrivateRecordsShareTheContextsBlock) {
    struct Count {
        int blocks = 0;
        lumo_uint_32 first = 0;
    } count;
    // A lambda must capture nothing to convert to a plain function pointer, so the counter is
    // reached through the context's memory pointer, which has to be set even for the first
    // allocation.
    const lumo_malloc_fn counting = [](lumo_structp ctx, lumo_uint_32 size) -> void * {
        auto *c = static_cast<Count *>(lumo_get_mem_ptr(ctx));
        if (c->blocks++ == 0) c->first = size;
        return std::malloc(size);
    };
    const lumo_free_fn freeing = [](lumo_structp, void *block) { std::free(block); };
    lumo_structp ctx =
        lumo_create_write_struct_2("1.0.12", nullptr, nullptr, nullptr, &count, counting, freeing);
    ASSERT_NE(ctx, nullptr);
    EXPECT_GE(count.first, sizeof(lumo_struct) + sizeof(lumo_state_def));
    // The addresses are compared as integers, since ordering pointers that may lie in different
    // objects has no specified result. Both private records must start after the public one and
    // inside the first block.
    const auto at = reinterpret_cast<uintptr_t>(ctx);
    const auto state = reinterpret_cast<uintptr_t>(ctx->state);
    EXPECT_GE(state, at + sizeof(lumo_struct));
    EXPECT_LT(state, at + count.first);
    const auto write = reinterpret_cast<uintptr_t>(&lumo_test::write_state(ctx));
    EXPECT_GT(write, state);
    EXPECT_LT(write, at + count.first);
    lumo_destroy_write_struct(&ctx, nullptr);
}

TEST(Context, CompressionBufferSize) {
    EXPECT_EQ(lumo_get_compression_buffer_size(nullptr), 0u);
    Reader r;
    EXPECT_EQ(lumo_get_compression_buffer_size(r.ctx), 8192u);
    lumo_set_compression_buffer_size(r.ctx, 16384);
    EXPECT_EQ(lumo_get_compression_buffer_size(r.ctx), 16384u);
    // The output space follows the new size, so the stream may fill the whole new buffer. A size
    // of 0 then releases it.
    EXPECT_EQ(r.ctx->zstream.avail_out, 16384u);
    lumo_set_compression_buffer_size(r.ctx, 0);
    EXPECT_EQ(r.ctx->zbuf, nullptr);
}

// Mid-image the buffer holds compressed bytes: zlib's unread input while
// reading, output not yet written while writing.  It is kept, not released.
TEST(Context, CompressionBufferInUseIsNotReplaced) {
    for (bool input : {true, false}) {
        Reader r;
        lumo_structp ctx = r.ctx;
        lumo_bytep held = ctx->zbuf;
        if (input) {
            // Fakes a read in progress: 20 unread bytes starting 100 bytes into the buffer.
            ctx->zstream.next_in = held + 100;
            ctx->zstream.avail_in = 20;
        } else {
            // Fakes a write in progress: 100 bytes are pending and 8092 of the 8192 are free.
            ctx->zstream.next_out = held + 100;
            ctx->zstream.avail_out = 8192 - 100;
        }
        lumo_set_compression_buffer_size(ctx, 64);
        EXPECT_EQ(ctx->zbuf, held) << input;
        EXPECT_EQ(lumo_get_compression_buffer_size(ctx), 8192u);
        EXPECT_TRUE(r.msg.has_warning(
            "Compression buffer not replaced: it holds image data in progress"));
        // Takes back the faked input before the Reader is torn down, so the stream no longer
        // points into the buffer.
        ctx->zstream.next_in = nullptr;
        ctx->zstream.avail_in = 0;
    }
}

TEST(VersionStrings, AllForms) {
    EXPECT_STREQ(lumo_get_liblumo_ver(nullptr), "1.0.12");
    EXPECT_STREQ(lumo_get_header_ver(nullptr), "1.0.12");
    EXPECT_STREQ(lumo_get_header_version(nullptr),
                 " liblumo version 1.0.12 - June 8, 2001 (header)\n");
    // 10012 is 1.0.12 taken as 1 * 10000 + 0 * 100 + 12.
    EXPECT_EQ(lumo_access_version_number(), 10012u);
    EXPECT_EQ(sizeof lumo_liblumo_ver, 18u);
    std::string c = lumo_get_copyright(nullptr);
    // With two characters or more, front and back are different newlines, and both count towards
    // the five below.
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.front(), '\n');
    EXPECT_EQ(c.back(), '\n');
    EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), 5);
    EXPECT_NE(c.find("1.0.12"), std::string::npos);
}

// Out-of-range fields wrap instead of failing, and the rows fit these remainders: day 40 % 32 = 8,
// hour 25 % 24 = 1, second 61 % 61 = 0, while second 60 is kept for a leap second. Months wrap
// around the year, so 0 is Dec, 13 is Jan and 255 is Mar, from (255 + 11) % 12 = 2 counted from
// Jan = 0.
TEST(Dates, Rfc1123Formatting) {
    struct Case {
        lumo_time t;
        const char *text;
    } cases[] = {
        {{2003, 2, 5, 7, 4, 9}, "5 Feb 2003 07:04:09 +0000"},
        {{2003, 2, 5, 25, 4, 60}, "5 Feb 2003 01:04:60 +0000"},
        {{2003, 2, 40, 0, 0, 61}, "8 Feb 2003 00:00:00 +0000"},
        {{2003, 0, 1, 0, 0, 0}, "1 Dec 2003 00:00:00 +0000"},
        {{2003, 13, 1, 0, 0, 0}, "1 Jan 2003 00:00:00 +0000"},
        {{65535, 255, 255, 255, 255, 255}, "31 Mar 65535 15:15:11 +0000"},
    };
    Reader r;
    const char *first = nullptr;
    for (const auto &c : cases) {
        const char *text = lumo_convert_to_rfc1123(r.ctx, &c.t);
        EXPECT_STREQ(text, c.text);
        if (!first) first = text;
        EXPECT_EQ(text, first);  // one buffer, overwritten by each call
    }
}

TEST(Dates, ConversionFromCalendarTime) {
    lumo_time t;
    lumo_convert_from_time_t(&t, 0);
    EXPECT_EQ(t.year, 1970);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour + t.minute + t.second, 0);
    // 1044428649 is 12088 days of 86400 seconds plus 25449 seconds, and 25449 is 7 * 3600 + 4 * 60
    // + 9.
    lumo_convert_from_time_t(&t, 1044428649);  // 2003-02-05 07:04:09 UTC
    EXPECT_EQ(t.year, 2003);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.minute, 4);
    EXPECT_EQ(t.second, 9);
}
