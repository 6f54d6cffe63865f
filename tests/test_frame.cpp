// test_frame.cpp -- I/O callbacks, signature checks, CRC policy and chunk framing
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/core.h"
#include "support/guard.h"
#include "support/png_builder.h"

using namespace lumo_test;
using lumo::detail::lumo_crc_finish;
using lumo::detail::lumo_read_chunk_header;

namespace {

// The ways a chunk can end: kSilent is a return of 0 with no warning, kWarnDiscard a return of 1
// with the CRC warning, kError an error that stops the guarded call.
enum Outcome { kSilent, kWarnDiscard, kError };

// One action code applied to one chunk class. bad_crc counts only for a damaged CRC, as a good one
// has to end kSilent under every action.
struct CrcCase {
    int action;
    bool ancillary;
    Outcome bad_crc;  // what a damaged CRC does under this action
};

// Expected behaviour of every action code, for both chunk classes.
const CrcCase kCrcCases[] = {
    {LUMO_CRC_ACT_DEFAULT, false, kError},     {LUMO_CRC_ACT_ERROR, false, kError},
    {LUMO_CRC_ACT_WARN_DISCARD, false, kError}, {LUMO_CRC_ACT_WARN_KEEP, false, kWarnDiscard},
    {LUMO_CRC_ACT_NO_CHECK, false, kSilent},    {LUMO_CRC_ACT_DEFAULT, true, kWarnDiscard},
    {LUMO_CRC_ACT_ERROR, true, kError},         {LUMO_CRC_ACT_WARN_DISCARD, true, kWarnDiscard},
    {LUMO_CRC_ACT_WARN_KEEP, true, kWarnDiscard}, {LUMO_CRC_ACT_NO_CHECK, true, kSilent},
};

}  // namespace

TEST(CrcPolicy, EveryActionAgainstGoodAndDamagedCrc) {
    for (const auto &c : kCrcCases) {
        for (bool good : {true, false}) {
            Reader r;
            // PNG marks a chunk as ancillary by a lowercase first letter, so these two names alone
            // choose which of the two policies applies.
            const char *type = c.ancillary ? "teSt" : "TEST";
            MemoryInput in{PngBuilder(false).chunk(type, Bytes(20, 0x5a), good).bytes()};
            use_memory_input(r.ctx, &in);
            // Only the class under test gets the action. The other stays at its default, so a
            // policy read from the wrong class shows up as a wrong outcome.
            if (c.ancillary)
                lumo_set_crc_action(r.ctx, LUMO_CRC_ACT_DEFAULT, c.action);
            else
                lumo_set_crc_action(r.ctx, c.action, LUMO_CRC_ACT_DEFAULT);
            // Discarding is not available for critical chunks: the setter warns at once, and the
            // table expects a bad CRC to be an error there, as under the default.
            const bool critical_discard = !c.ancillary && c.action == LUMO_CRC_ACT_WARN_DISCARD;
            ASSERT_EQ(r.msg.has_warning("Can't discard critical data on CRC error."),
                      critical_discard);
            // Drops the setter's own warning. Otherwise the kSilent check for an empty list would
            // fail for a critical chunk with WARN_DISCARD and a good CRC.
            r.msg.warnings.clear();

            // Neither 0 nor 1, so a finish that never returned can't pass for either result.
            int result = -1;
            const bool finished = guarded(r.ctx, [&] {
                // The header has to be read first: it yields the length and starts the CRC, which
                // in PNG covers the type as well as the data. Passing the full length to the
                // finish makes it skip all 20 data bytes before it takes the stored CRC.
                const lumo_uint_32 length = lumo_read_chunk_header(r.ctx);
                result = lumo_crc_finish(r.ctx, length);
            });
            const std::string label = std::string(type) + " action " + std::to_string(c.action) +
                                      (good ? " good" : " bad");
            const Outcome expect = good ? kSilent : c.bad_crc;
            const std::string crc_error = std::string(type) + ": CRC error";
            switch (expect) {
                case kSilent:
                    EXPECT_TRUE(finished) << label;
                    EXPECT_EQ(result, 0) << label;
                    EXPECT_TRUE(r.msg.warnings.empty()) << label;
                    // The stored CRC is consumed even when it is not compared.
                    EXPECT_EQ(in.pos, in.data.size()) << label;
                    break;
                // WARN_KEEP returns 1 as well, so the return value reports a bad CRC and doesn't
                // tell whether the data is to be dropped.
                case kWarnDiscard:
                    EXPECT_TRUE(finished) << label;
                    EXPECT_EQ(result, 1) << label;
                    EXPECT_TRUE(r.msg.has_warning(crc_error)) << label;
                    break;
                // The error leaves the guarded call before result is assigned, so only the message
                // can be compared.
                case kError:
                    EXPECT_FALSE(finished) << label;
                    EXPECT_EQ(r.msg.error, crc_error) << label;
                    break;
            }
        }
    }
}

TEST(CrcPolicy, UnchangedKeepsTheEarlierSetting) {
    Reader r;
    // Both settings differ from the defaults, and from each other, so a reset or a mix-up of the
    // two classes by the next call would be seen.
    lumo_set_crc_action(r.ctx, LUMO_CRC_ACT_NO_CHECK, LUMO_CRC_ACT_ERROR);
    lumo_set_crc_action(r.ctx, LUMO_CRC_ACT_UNCHANGED, LUMO_CRC_ACT_UNCHANGED);
    EXPECT_TRUE(r.ctx->flags & LUMO_FLAG_CRIT_CRC_SKIP);
    EXPECT_TRUE(r.ctx->flags & LUMO_FLAG_ANCIL_CRC_FATAL);
    // This call also has to undo the two settings above, since UNCHANGED left them in place.
    lumo_set_crc_action(r.ctx, -1, 99);  // unknown codes restore the defaults
    EXPECT_EQ(r.ctx->flags & 0xF00u, 0u);
}

// The chunk CRC takes short runs through the library's own tables and long
// ones through the build's kernel: both must be zlib's crc32 at every length
// around the split points, from every alignment, and continued from any
// earlier value, as a chunk's CRC is continued piece by piece.
TEST(Crc, AgreesWithZlibAtEveryLengthAndAlignment) {
    Bytes data(1024 + 16);
    // The i >> 5 term keeps the pattern from repeating every 256 bytes: i * 167 alone would, but
    // with it data[i + 256] is data[i] + 8 modulo 256.
    for (size_t i = 0; i < data.size(); ++i) data[i] = lumo_byte(i * 167 + (i >> 5) + 11);
    const lumo_uint_32 starts[] = {0, 0xffffffffu, 0x1234abcdu};
    for (lumo_uint_32 start : starts)
        for (size_t offset = 0; offset < 8; ++offset)
            for (size_t length = 0; length <= 520; ++length) {
                // Eight successive offsets reach every alignment modulo 8, wherever the vector's
                // storage begins. The furthest read ends at 7 + 520 = 527, well inside the 1040
                // bytes.
                const lumo_byte *p = data.data() + offset;
                const auto expected = lumo_uint_32(crc32(start, p, uInt(length)));
                ASSERT_EQ(lumo::detail::lumo_crc32(start, p, length), expected)
                    << "start " << start << " offset " << offset << " length " << length;
            }
    // A long run split anywhere gives the CRC of the whole.
    const auto whole = lumo_uint_32(crc32(0, data.data(), uInt(data.size())));
    // Steps of 37 go from 0 to 1036, so the head is empty once and the tail never has fewer than 4
    // bytes. As 37 is odd, the tails start at every alignment modulo 8.
    for (size_t split = 0; split <= data.size(); split += 37) {
        // The head's result is passed on unchanged as the start value of the tail; no inversion is
        // needed between pieces.
        const lumo_uint_32 head = lumo::detail::lumo_crc32(0, data.data(), split);
        EXPECT_EQ(lumo::detail::lumo_crc32(head, data.data() + split, data.size() - split), whole);
    }
}

TEST(Framing, LongSkipIsReadInPiecesAndStillChecked) {
    for (bool good : {true, false}) {
        Reader r;
        // Far smaller than the chunk: skipping 1000 bytes through a 16-byte buffer takes 62 full
        // pieces and one of 8.
        lumo_set_compression_buffer_size(r.ctx, 16);
        Bytes data(1000);
        // Neighbouring pieces differ, so one that is left out or summed twice changes the CRC,
        // which constant data would show less clearly.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
        MemoryInput in{PngBuilder(false).chunk("IDAT", data, good).bytes()};
        use_memory_input(r.ctx, &in);
        int result = -1;
        const bool finished = guarded(r.ctx, [&] {
            result = lumo_crc_finish(r.ctx, lumo_read_chunk_header(r.ctx));
        });
        // No action is set here, so IDAT, a critical chunk, follows the default policy and a bad
        // CRC is an error.
        EXPECT_EQ(finished, good);
        if (good) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(in.pos, in.data.size());
        } else {
            EXPECT_EQ(r.msg.error, "IDAT: CRC error");
        }
    }
}

TEST(Framing, HostileChunkLengthIsRefusedAtTheHeader) {
    Reader r;
    // 0x80000000 is 2^31, one more than PNG allows. No data follows the eight header bytes, so the
    // refusal can't depend on reading further.
    MemoryInput in{cat({be32(0x80000000u), str_bytes("tEXt")})};
    use_memory_input(r.ctx, &in);
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_read_chunk_header(r.ctx); }));
    // The message names the chunk, so the type must have been read before the length is refused.
    EXPECT_EQ(r.msg.error, "tEXt: chunk length exceeds 2^31-1");
}

TEST(Framing, ChunkTypeMustBeLetters) {
    // A digit, a space and a byte outside ASCII. The last literal is written in two parts because
    // a, b and c are hex digits and would otherwise be taken into the \xC3 escape.
    const char *bad[] = {"ab1d", "AB D", "\xC3" "abc"};
    for (const char *type : bad) {
        Reader r;
        EXPECT_FALSE(guarded(r.ctx, [&] {
            lumo::detail::lumo_check_chunk_name(r.ctx, reinterpret_cast<const lumo_byte *>(type));
        }));
        EXPECT_NE(r.msg.error.find("invalid chunk type"), std::string::npos);
    }
    // Letters of either case pass: the check looks at the characters, not at whether the type is a
    // known one.
    Reader r;
    EXPECT_TRUE(guarded(r.ctx, [&] {
        lumo::detail::lumo_check_chunk_name(r.ctx, reinterpret_cast<const lumo_byte *>("vpAg"));
    }));
}

TEST(Signature, Comparison) {
    const lumo_byte sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    // 137 is 0x89: 0x8A compares larger, 0x88 smaller.
    lumo_byte wrong_first[8] = {0x8A, 80, 78, 71, 13, 10, 26, 10};
    lumo_byte smaller_first[8] = {0x88, 80, 78, 71, 13, 10, 26, 10};
    // Differs only in the last byte, 9 against 10, so the result depends on the count: -1 over
    // eight bytes, 0 over seven.
    lumo_byte low_tail[8] = {137, 80, 78, 71, 13, 10, 26, 9};
    lumo_byte junk_head[8] = {0, 0, 0, 0, 0, 0, 26, 10};
    EXPECT_EQ(lumo_sig_cmp(sig, 0, 8), 0);
    EXPECT_EQ(lumo_sig_cmp(sig, 8, 1), 0);  // start beyond 7 compares nothing
    EXPECT_EQ(lumo_sig_cmp(wrong_first, 0, 8), 1);
    EXPECT_EQ(lumo_sig_cmp(smaller_first, 0, 8), -1);
    EXPECT_EQ(lumo_sig_cmp(low_tail, 0, 8), -1);
    EXPECT_EQ(lumo_sig_cmp(low_tail, 0, 7), 0);
    EXPECT_EQ(lumo_sig_cmp(junk_head, 6, 5), 0);  // only positions 6 and 7
    EXPECT_EQ(lumo_sig_cmp(junk_head, 0, 0), 0);
    EXPECT_EQ(lumo_sig_cmp(wrong_first, 0, 100), 1);  // count capped at 8
    // The sense is the reverse of lumo_sig_cmp: 1 means a match. With a count of 0 nothing is
    // compared, so even a wrong signature matches.
    EXPECT_EQ(lumo_check_sig(sig, 8), 1);
    EXPECT_EQ(lumo_check_sig(wrong_first, 8), 0);
    EXPECT_EQ(lumo_check_sig(wrong_first, 0), 1);
}

TEST(Signature, SigBytes) {
    Reader r;
    // A negative count is taken as 0, while one above 8 is an error, so the two ends of the range
    // are treated differently.
    lumo_set_sig_bytes(r.ctx, -3);
    EXPECT_EQ(r.ctx->sig_bytes, 0);
    lumo_set_sig_bytes(r.ctx, 8);
    EXPECT_EQ(r.ctx->sig_bytes, 8);
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_set_sig_bytes(r.ctx, 9); }));
    EXPECT_EQ(r.msg.error, "Too many bytes for PNG signature.");
}

TEST(Io, DefaultStreamThatEndsEarlyIsAReadError) {
    Reader r;
    char bytes[3] = {1, 2, 3};
    FILE *fp = fmemopen(bytes, sizeof bytes, "rb");
    ASSERT_NE(fp, nullptr);
    lumo_init_io(r.ctx, fp);
    EXPECT_EQ(lumo_get_io_ptr(r.ctx), fp);
    lumo_byte buf[4];
    EXPECT_TRUE(guarded(r.ctx, [&] { lumo::detail::lumo_read_data(r.ctx, buf, 2); }));
    // One byte of the three is left, and a short read counts as a failure even though it delivered
    // something.
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo::detail::lumo_read_data(r.ctx, buf, 2); }));
    EXPECT_EQ(r.msg.error, "Read Error");
    fclose(fp);
}

TEST(Io, ReaderAndWriterExcludeEachOther) {
    Writer w;
    MemoryInput in;
    // Installing a read function on a writer is allowed but warned of: the latest call wins, and
    // the write and flush functions are cleared.
    use_memory_input(w.ctx, &in);
    ASSERT_EQ(w.msg.warnings.size(), 2u);
    // One sentence is spread over two warnings, so their number and order matter.
    EXPECT_EQ(w.msg.warnings[0], "It's an error to set both read_data_fn and write_data_fn in the ");
    EXPECT_EQ(w.msg.warnings[1], "same structure.  Resetting write_data_fn to NULL.");
    EXPECT_EQ(w.ctx->write_data_fn, nullptr);
    EXPECT_EQ(w.ctx->flush_fn, nullptr);
    const lumo_byte b = 0;
    // A cleared function is reported as an error when it is needed, not called through a null
    // pointer.
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo::detail::lumo_write_data(w.ctx, &b, 1); }));
    EXPECT_EQ(w.msg.error, "Call to NULL write function");

    Reader r;
    MemoryOutput out;
    use_memory_output(r.ctx, &out);
    ASSERT_EQ(r.msg.warnings.size(), 2u);
    EXPECT_EQ(r.msg.warnings[0], "Attempted to set both read_data_fn and write_data_fn in");
    EXPECT_EQ(r.msg.warnings[1], "the same structure.  Resetting read_data_fn to NULL.");
    lumo_byte buf[1];
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo::detail::lumo_read_data(r.ctx, buf, 1); }));
    EXPECT_EQ(r.msg.error, "Call to NULL read function");
}

TEST(Io, DefaultWriterAndFlush) {
    Writer w;
    // Null functions select the built-in stdio ones, which take the FILE pointer that lumo_init_io
    // sets further down.
    lumo_set_write_fn(w.ctx, nullptr, nullptr, nullptr);
    EXPECT_TRUE(guarded(w.ctx, [&] { lumo::detail::lumo_flush(w.ctx); }));  // null stream: no-op
    char buf[8] = {};
    FILE *fp = fmemopen(buf, sizeof buf, "wb");
    ASSERT_NE(fp, nullptr);
    lumo_init_io(w.ctx, fp);
    const lumo_byte data[3] = {'a', 'b', 'c'};
    EXPECT_TRUE(guarded(w.ctx, [&] {
        lumo::detail::lumo_write_data(w.ctx, data, 3);
        // stdio may hold the bytes in its own buffer, so without this flush buf could still be
        // empty when it is compared, before fclose.
        lumo::detail::lumo_flush(w.ctx);
    }));
    EXPECT_EQ(std::string(buf, 3), "abc");
    fclose(fp);
}
