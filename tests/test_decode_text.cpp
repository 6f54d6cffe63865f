// test_decode_text.cpp -- tEXt and zTXt decoding and the inflation of compressed chunk data
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "read/read.h"
#include "support/chunk_cases.h"

using namespace lumo_test;

namespace {

// Supplies the terminator that separates a keyword from what follows. Rows that test a missing
// terminator call str_bytes directly instead.
Bytes z(const std::string &s) { return cat({str_bytes(s), Bytes{0}}); }

// The body is keyword, zero, method byte, compressed data. The data is taken as it is, so rows can
// pass a cut or corrupt stream, or append bytes after a whole one.
Bytes ztxt(const std::string &key, const Bytes &deflated, uint8_t method = 0) {
    return cat({z(key), Bytes{method}, deflated});
}

// Text that compresses only a little, so it spans many inflate calls.
std::string varied_text(size_t n) {
    // The seed is fixed, so equal lengths give equal text and a failure can be repeated.
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The first step
        // gives 3554416254.
        x = x * 1103515245u + 12345u;
        // The letter comes from the upper 16 bits, because the low bits of such a generator repeat
        // after short periods. For the first step, 3554416254 >> 16 is 54236, and 54236 % 26 is 0,
        // giving 'a'.
        s.push_back(char('a' + (x >> 16) % 26));
    }
    return s;
}

// Zero selects the record filled before the image data, any other value the end record. The
// compression argument is what the record should report, not what the chunk used: an empty zTXt is
// expected back as plain text.
auto expect_text(lumo_uint_32 which_valid_record, const std::string &key, const std::string &text,
                 int compression) {
    // Capturing by copy matters, because key and text are references, often to temporaries that
    // are gone by the time the check runs.
    return [=](lumo_structp, lumo_infop info, lumo_infop end) {
        lumo_infop rec = which_valid_record ? end : info;
        // Exactly one entry is expected, and the fatal assertion keeps text[0] from being read
        // when there is none.
        ASSERT_EQ(rec->text_count, 1);
        const lumo_text &t = rec->text[0];
        EXPECT_EQ(std::string(t.key), key);
        // Building the string from a bare pointer also depends on the stored text being
        // terminated. The length is compared separately, since this conversion stops at the first
        // zero byte.
        EXPECT_EQ(std::string(t.text), text);
        EXPECT_EQ(t.text_length, text.size());
        EXPECT_EQ(t.compression, compression);
    };
}

// A damaged or invalid entry is dropped whole, in both records.
void expect_no_text(lumo_structp, lumo_infop info, lumo_infop end) {
    // The signature matches that of the lambdas used as checks, so rows can name this function
    // directly.
    EXPECT_EQ(info->text_count, 0);
    EXPECT_EQ(end->text_count, 0);
}

std::vector<ChunkCase> text_cases() {
    // Long and poorly compressible on purpose: with a very regular text the compressed data would
    // stay small however long the text was.
    const std::string long_text = varied_text(100000);
    const Bytes hello = zlib_compress(str_bytes("Hello, world"));
    // The first half of a valid stream, without its end marker and checksum. Nothing in it is
    // wrong, so the decoder must report it as incomplete and not as a data error.
    const Bytes cut = Bytes(hello.begin(), hello.begin() + long(hello.size() / 2));
    return {
        {.name = "tEXt_key_and_text",
         .before = {{"tEXt", cat({z("Title"), str_bytes("Hello")})}},
         .check = expect_text(0, "Title", "Hello", LUMO_TEXT_PLAIN)},
        {.name = "tEXt_zero_length",
         .before = {{"tEXt", Bytes{}}},
         .warnings = {"tEXt: keyword length must be 1 - 79 characters"},
         .check = expect_no_text},
        {.name = "tEXt_empty_keyword",
         .before = {{"tEXt", cat({Bytes{0}, str_bytes("text")})}},
         .warnings = {"tEXt: keyword length must be 1 - 79 characters"},
         .check = expect_no_text},
        {.name = "tEXt_keyword_of_80_bytes",
         .before = {{"tEXt", cat({z(std::string(80, 'k')), str_bytes("text")})}},
         .warnings = {"tEXt: keyword length must be 1 - 79 characters"},
         .check = expect_no_text},
        {.name = "tEXt_80_bytes_without_terminator",
         .before = {{"tEXt", str_bytes(std::string(80, 'k'))}},
         .warnings = {"tEXt: keyword length must be 1 - 79 characters"},
         .check = expect_no_text},
        {.name = "tEXt_keyword_of_79_bytes",
         .before = {{"tEXt", cat({z(std::string(79, 'k')), str_bytes("text")})}},
         .check = expect_text(0, std::string(79, 'k'), "text", LUMO_TEXT_PLAIN)},
        {.name = "tEXt_without_terminator",
         .before = {{"tEXt", str_bytes("Title")}},
         .check = expect_text(0, "Title", "", LUMO_TEXT_PLAIN)},
        {.name = "tEXt_after_IDAT_into_end_record",
         .after = {{"tEXt", cat({z("Late"), str_bytes("x")})}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop end) {
                 // Text that follows the image must go to the end record alone, so the first
                 // record is checked for staying empty.
                 EXPECT_EQ(info->text_count, 0);
                 ASSERT_EQ(end->text_count, 1);
                 EXPECT_TRUE(ctx->mode & LUMO_MODE_IDAT_OVER);
             }},
        {.name = "tEXt_bad_crc",
         .before = {{"tEXt", z("k"), false}},
         .warnings = {"tEXt: CRC error"},
         .check = [](lumo_structp, lumo_infop info,
                     lumo_infop) { EXPECT_EQ(info->text_count, 0); }},
        {.name = "zTXt_decoded",
         .before = {{"zTXt", ztxt("Comment", hello)}},
         .check = expect_text(0, "Comment", "Hello, world", LUMO_TEXT_DEFLATED)},
        {.name = "zTXt_longer_than_compression_buffer",
         .before = {{"zTXt", ztxt("Long", zlib_compress(str_bytes(long_text)))}},
         .check = expect_text(0, "Long", long_text, LUMO_TEXT_DEFLATED)},
        {.name = "zTXt_megabyte_of_one_letter",
         .before = {{"zTXt", ztxt("Big", zlib_compress(Bytes(1 << 20, 'a'), 9))}},
         .check = expect_text(0, "Big", std::string(1 << 20, 'a'), LUMO_TEXT_DEFLATED)},
        {.name = "zTXt_bytes_after_stream_ignored",
         .before = {{"zTXt", cat({ztxt("k", hello), Bytes{1, 2, 3}})}},
         .check = expect_text(0, "k", "Hello, world", LUMO_TEXT_DEFLATED)},
        {.name = "zTXt_key_and_terminator_only",
         .before = {{"zTXt", z("Key")}},
         .warnings = {"Incomplete compressed datastream in zTXt chunk"},
         .check = expect_no_text},
        {.name = "zTXt_without_terminator",
         .before = {{"zTXt", str_bytes("Key")}},
         .warnings = {"Zero length zTXt chunk"},
         .check = expect_no_text},
        {.name = "zTXt_method_1",
         .before = {{"zTXt", ztxt("k", hello, 1)}},
         .warnings = {"Unknown compression type in zTXt chunk"},
         .check = expect_no_text},
        {.name = "zTXt_corrupt_stream",
         .before = {{"zTXt", ztxt("k", Bytes{0x78, 0x9c, 0xff, 0xff})}},
         .warnings = {"invalid block type", "Data error in compressed datastream in zTXt chunk"},
         .check = expect_no_text},
        {.name = "zTXt_cut_short",
         .before = {{"zTXt", ztxt("k", cut)}},
         .warnings = {"Incomplete compressed datastream in zTXt chunk"},
         .check = expect_no_text},
        {.name = "zTXt_zero_length",
         .before = {{"zTXt", Bytes{}}},
         .warnings = {"Zero length zTXt chunk"},
         .check = expect_no_text},
        {.name = "zTXt_empty_keyword",
         .before = {{"zTXt", ztxt("", hello)}},
         .warnings = {"zTXt: keyword length must be 1 - 79 characters"},
         .check = expect_no_text},
        {.name = "zTXt_keyword_of_80_bytes",
         .before = {{"zTXt", ztxt(std::string(80, 'k'), hello)}},
         .warnings = {"zTXt: keyword length must be 1 - 79 characters"},
         .check = expect_no_text},
        {.name = "zTXt_keyword_of_79_bytes",
         .before = {{"zTXt", ztxt(std::string(79, 'k'), hello)}},
         .check = expect_text(0, std::string(79, 'k'), "Hello, world", LUMO_TEXT_DEFLATED)},
        // A whole stream of nothing is a valid entry; the record keeps empty
        // text as plain.
        {.name = "zTXt_empty_text",
         .before = {{"zTXt", ztxt("k", zlib_compress(Bytes{}))}},
         .check = expect_text(0, "k", "", LUMO_TEXT_PLAIN)},
        {.name = "zTXt_after_IDAT",
         .after = {{"zTXt", ztxt("k", hello)}},
         .check = expect_text(1, "k", "Hello, world", LUMO_TEXT_DEFLATED)},
        // The stream is reset after each use: a second compressed chunk decodes too.
        {.name = "zTXt_then_iCCP_share_the_stream",
         .before = {{"zTXt", ztxt("k", cut)},
                    {"iCCP", cat({z("p"), Bytes{0}, zlib_compress(cat({be32(8), Bytes(4, 1)}))})}},
         .warnings = {"Incomplete compressed datastream in zTXt chunk"},
         .check = [](lumo_structp, lumo_infop info,
                     lumo_infop) { EXPECT_EQ(info->iccp_profile_length, 8u); }},
    };
}

class TextChunks : public testing::TestWithParam<ChunkCase> {};
TEST_P(TextChunks, Decode) { run_chunk_case(GetParam()); }
// The instantiated rows are registered under Table/TextChunks, so the plain TEST cases below that
// also use the name TextChunks form a suite of their own, without this fixture.
INSTANTIATE_TEST_SUITE_P(Table, TextChunks, testing::ValuesIn(text_cases()),
                         [](const auto &info) { return case_name(info.param); });

// Direct use: the prefix is carried over, the result is terminated, and the
// given block is taken over in every case.
TEST(DecompressChunk, PrefixCarriedAndTerminated) {
    // The sizes run from an empty text through both sides of 1024 up to 70000, so the output is
    // tried at nothing, at a round block size and well beyond it.
    for (size_t size :
         {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(4096), size_t(70000)}) {
        SCOPED_TRACE(size);
        Reader r;
        const std::string text = varied_text(size);
        // The prefix is four bytes, "ab" and two zeros, and the compressed stream starts right
        // behind it.
        const Bytes chunk = cat({str_bytes("ab"), Bytes{0, 0}, zlib_compress(str_bytes(text))});
        lumo_structp ctx = r.ctx;
        lumo_uint_32 total = 0;
        char *out = nullptr;
        ASSERT_TRUE(guarded(ctx, [&] {
            // The block must come from the library's own allocator, since the call takes it over.
            // The extra byte holds the terminator written below and is not part of the length
            // passed on.
            auto *block = static_cast<char *>(lumo_malloc(ctx, lumo_uint_32(chunk.size() + 1)));
            std::memcpy(block, chunk.data(), chunk.size());
            block[chunk.size()] = 0;
            // The 0 is the compression type and the 4 is the prefix length, that is, the offset
            // where the zlib data starts.
            out = lumo::detail::lumo_decompress_chunk(ctx, 0, block, lumo_uint_32(chunk.size()), 4,
                                                      &total);
        }));
        EXPECT_TRUE(r.msg.warnings.empty()) << r.msg.all_warnings();
        // The total counts prefix and text but not the terminator: a text of 70000 bytes gives
        // 70004. A wrong total ends the test before out is indexed with it.
        ASSERT_EQ(total, 4 + size);
        // memcmp is needed because the prefix contains zeros, at which a string comparison would
        // stop.
        EXPECT_EQ(std::memcmp(out, "ab\0\0", 4), 0);
        EXPECT_EQ(std::string(out + 4), text);
        EXPECT_EQ(out[total], 0);
        // Release goes through the context, which keeps hold of the block, so it has to come after
        // the last read of out.
        lumo::detail::lumo_release_chunk_blocks(ctx);
    }
}

TEST(DecompressChunk, UnknownTypeCutsAtPrefix) {
    Reader r;
    lumo_structp ctx = r.ctx;
    // Starts at a value the call should not return, so the 5 expected below must have been written
    // by it.
    lumo_uint_32 total = 99;
    char *out = nullptr;
    ASSERT_TRUE(guarded(ctx, [&] {
        auto *block = static_cast<char *>(lumo_malloc(ctx, 8));
        // Copies exactly eight bytes: "key", a zero, the type byte 2 and "xyz". The call is told
        // the length is 7 and the prefix 5, so the data after the prefix is "xy" and the final 'z'
        // sits where a terminator would go.
        std::memcpy(block, "key\0\2xyz", 8);
        out = lumo::detail::lumo_decompress_chunk(ctx, 2, block, 7, 5, &total);
    }));
    // Comparing the whole list also rules out any further warning, such as one from trying to
    // inflate the data.
    EXPECT_EQ(r.msg.warnings, std::vector<std::string>{"Unknown zTXt compression type 2"});
    EXPECT_EQ(total, 5u);
    // Index 5 held 'x' on input, so a zero here shows that the result was cut and terminated right
    // after the prefix.
    EXPECT_EQ(out[5], 0);
    lumo::detail::lumo_release_chunk_blocks(ctx);
}

// A text chunk whose data ends early fails in the read callback while the
// decoder holds its block; destroying the context frees it (checked by the
// leak detector in the sanitizer build).
TEST(TextChunks, TruncatedInsideChunkFreedByDestroy) {
    Reader r;
    // The chunk announces 200000 bytes but only 100000 follow, so the input runs out in the middle
    // of its data.
    Bytes stream =
        PngBuilder().ihdr(1, 1, 8, 0).chunk_with_length("tEXt", 200000, Bytes(100000, 'a')).bytes();
    MemoryInput in{stream};
    EXPECT_FALSE(read_info_and_end(r, in));
    EXPECT_EQ(r.msg.error, "Read Error");
}

}  // namespace

namespace {

// The image data shares the context's zlib stream with compressed text.  A
// caller may stop reading rows early and go on to the chunks after the
// image: the stream is then in the middle of the image data, and a zTXt
// there must still inflate from its own start.
TEST(TextChunks, ZtxtAfterImageReadOnlyInPart) {
    Reader r;
    const lumo_uint_32 width = 64, height = 64;
    Bytes pixels(size_t(width) * height);
    // Multiplying by 7 and keeping the low byte gives values that vary along the row, so the image
    // is not one flat colour.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    const Bytes stream = PngBuilder()
                             .ihdr(width, height, 8, 0)
                             .idat(unfiltered_rows(pixels, width))
                             .chunk("zTXt", ztxt("Comment", zlib_compress(str_bytes("Hello, world"))))
                             .iend()
                             .bytes();
    MemoryInput in{stream};
    // The context is given a pointer to the input, so `in` must outlive every read below.
    use_memory_input(r.ctx, &in);
    // An 8-bit gray pixel is one byte, so a row needs exactly `width` bytes.
    lumo_byte row[width];
    ASSERT_TRUE(guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        // Only the first of 64 rows is read, which leaves the inflate state partway through the
        // image when lumo_read_end moves on to the zTXt chunk.
        lumo_read_row(r.ctx, row, nullptr);
        lumo_read_end(r.ctx, r.end_info);
    })) << r.msg.error;
    // Reading that stops early is allowed, so neither the skipped rows nor the text chunk may
    // cause a warning.
    EXPECT_TRUE(r.msg.warnings.empty()) << r.msg.all_warnings();
    // The chunk follows the image data, so its entry belongs to the end record; it must exist
    // before text[0] is read.
    ASSERT_EQ(r.end_info->text_count, 1);
    EXPECT_EQ(std::string(r.end_info->text[0].text), "Hello, world");
}

}  // namespace
