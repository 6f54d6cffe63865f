// test_tool_chunks.cpp -- the tool's incremental chunk lister and its escaping of file text
#include <gtest/gtest.h>

#include <random>

#include "chunks.h"
#include "escape.h"
#include "support/png_builder.h"

using lumo_test::Bytes;
using lumo_test::PngBuilder;
using namespace lumo_tool;

namespace {

// The listing of `png` fed in pieces cut at the given sizes (cycled).
ChunkLister list(const Bytes &png, const std::vector<size_t> &pieces, size_t max_entries = 4096) {
    ChunkLister l(max_entries);
    // Capturing is asked for before the first byte is fed. Only entries of this type keep their
    // data, so describe() prints a data size for gAMA and none for tEXt.
    l.capture("gAMA");
    size_t at = 0, i = 0;
    while (at < png.size()) {
        // The last piece is clamped to what is left, so a size larger than the input feeds it all
        // in one call. `pieces` must not be empty, because its size is the divisor, and needs a
        // nonzero size, or the loop would never advance.
        const size_t n = std::min(pieces[i++ % pieces.size()], png.size() - at);
        l.feed(png.data() + at, n);
        at += n;
    }
    // Only the end of input tells a chunk that was cut short from one whose rest has yet to
    // arrive, so this comes before the listing is looked at.
    l.finish();
    return l;
}

// One line of text for the whole listing, so that two listings compare as strings and a failure
// shows both. Flags and counters that are zero are left out: a good gAMA reads "gAMAx1:4 data4",
// and the same chunk with a wrong CRC gets " bad1" before the data.
std::string describe(const ChunkLister &l) {
    std::string s = l.is_png() ? "png" : "not png";
    for (const auto &e : l.entries()) {
        s += " " + e.type + "x" + std::to_string(e.count) + ":" + std::to_string(e.length);
        if (e.bad_crcs) s += " bad" + std::to_string(e.bad_crcs);
        if (e.truncated) s += " truncated";
        if (e.bad_length) s += " bad-length";
        if (!e.data.empty()) s += " data" + std::to_string(e.data.size());
    }
    s += " n" + std::to_string(l.chunk_count());
    if (l.unlisted_count()) s += " unlisted" + std::to_string(l.unlisted_count());
    if (l.trailing_bytes()) s += " trailing" + std::to_string(l.trailing_bytes());
    return s;
}

// The first tEXt has a wrong CRC whatever the arguments; `good_idat_crc` governs just the
// three-byte IDAT, which joins the real image data in one run. The two tEXt chunks stay separate
// entries because that run lies between them.
Bytes sample(bool good_idat_crc, size_t idat_piece) {
    return PngBuilder()
        .ihdr(40, 40, 8, 0)
        .chunk("gAMA", lumo_test::be32(45455))
        .chunk("tEXt", lumo_test::str_bytes("k\0v"), false)
        .chunk("IDAT", {1, 2, 3}, good_idat_crc)
        .idat(lumo_test::unfiltered_rows(Bytes(1600, 7), 40), idat_piece)
        .chunk("tEXt", lumo_test::str_bytes("a"))
        .iend()
        .bytes();
}

struct Case {
    const char *name;
    Bytes png;
    // What describe() must give, or null where the test only asks that every way of cutting
    // agrees.
    const char *listing;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"runs and CRCs", sample(false, 8), nullptr});
    Bytes cut = sample(true, 8);
    // IEND takes 12 bytes, so dropping 20 removes it and the last 8 bytes of the tEXt before it.
    cut.resize(cut.size() - 20);
    c.push_back({"truncated", cut, nullptr});
    c.push_back({"trailing", lumo_test::cat({sample(true, 8), {1, 2, 3}}), nullptr});
    c.push_back({"not png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not png n0"});
    c.push_back({"short", Bytes{137, 80, 78}, "not png n0"});
    // 0x80000000 is one more than the largest length PNG allows. The chunk is still listed with
    // the length it claims, and counted, hence n2.
    c.push_back({"bad length",
                 PngBuilder().ihdr(1, 1, 8, 0).chunk_with_length("IDAT", 0x80000000u, {1}).bytes(),
                 "png IHDRx1:13 IDATx1:2147483648 bad-length n2"});
    // Two bytes are not enough for a length and a type, so the entry has an empty type and is
    // marked truncated, and chunk_count() stays at 1.
    c.push_back({"half a header", lumo_test::cat({PngBuilder().ihdr(1, 1, 8, 0).bytes(), {0, 0}}),
                 "png IHDRx1:13 x1:0 truncated n1"});
    return c;
}

// Any way of cutting the input gives the same listing.
TEST(ChunkLister, ListingDoesNotDependOnHowTheBytesArrive) {
    // The fixed seed makes a failing cut come back on the next run.
    std::mt19937 rng(7);
    for (const Case &c : cases()) {
        const std::string whole = describe(list(c.png, {c.png.size() + 1}));
        if (c.listing) {
            EXPECT_EQ(whole, c.listing) << c.name;
        }
        EXPECT_EQ(describe(list(c.png, {1})), whole) << c.name;
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<size_t> pieces(7);
            // Pieces of 1 to 23 bytes put cuts inside lengths, types, data and CRCs alike.
            for (auto &p : pieces) p = 1 + rng() % 23;
            EXPECT_EQ(describe(list(c.png, pieces)), whole) << c.name;
        }
    }
}

TEST(ChunkLister, RunsOfIdatAreOneEntryWithCountTotalAndBadCrcs) {
    const Bytes png = sample(false, 8);
    const ChunkLister l = list(png, {5});
    // IHDR, gAMA, tEXt, the IDAT run, tEXt and IEND; the run is therefore entry 3, and the other
    // five are one chunk each.
    ASSERT_EQ(l.entries().size(), 6u) << describe(l);
    const ChunkEntry &run = l.entries()[3];
    EXPECT_EQ(run.type, "IDAT");
    EXPECT_EQ(run.bad_crcs, 1u);
    EXPECT_GT(run.count, 3u);
    EXPECT_EQ(l.chunk_count(), 5 + run.count);
    // Every byte is accounted for: signature, 12 per chunk, and the data.
    uint64_t data = 0;
    for (const auto &e : l.entries()) data += e.length;
    EXPECT_EQ(8 + 12 * l.chunk_count() + data, png.size());
    EXPECT_EQ(l.entries()[2].bad_crcs, 1u);                  // the tEXt
    EXPECT_EQ(l.entries()[1].data, lumo_test::be32(45455));  // captured gAMA
    EXPECT_TRUE(l.entries()[2].data.empty());                // not asked for
}

TEST(ChunkLister, MemoryStaysBoundedForManyChunks) {
    PngBuilder b;
    b.ihdr(1, 1, 8, 0);
    // Types alternate so that no IDAT follows another and nothing merges into a run. With IHDR and
    // IEND that makes 3002 chunks, of which 100 are listed and 2902 only counted. Each of these
    // but the empty IEND holds one byte, hence 2901 bytes.
    for (int i = 0; i < 3000; ++i) b.chunk(i % 2 ? "IDAT" : "tEXt", {uint8_t(i)});
    const ChunkLister l = list(b.iend().bytes(), {4096}, 100);
    EXPECT_EQ(l.entries().size(), 100u);
    EXPECT_EQ(l.chunk_count(), 3002u);
    EXPECT_EQ(l.unlisted_count(), 2902u);
    EXPECT_EQ(l.unlisted_bytes(), 2901u);  // IEND is one of them
}

TEST(Escape, Utf8IsKeptAndEveryOtherByteEscaped) {
    struct {
        std::string in, out;
        bool valid;
    } table[] = {
        {"plain", "plain", true},
        {"gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x98\x80", "gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x98\x80",
         true},
        {"\xfc", "\\xfc", false},
        {"\xc0\xaf", "\\xc0\\xaf", false},                    // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", false},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", false},  // past U+10FFFF
        {"\xe2\x82", "\\xe2\\x82", false},                    // cut short
        {"a\xe2\x82z", "a\\xe2\\x82z", false},
    };
    for (const auto &t : table) {
        // Starts as the opposite of what is expected, so a call that never sets it fails.
        bool valid = !t.valid;
        EXPECT_EQ(utf8_or_escapes(t.in, &valid), t.out) << t.in;
        EXPECT_EQ(valid, t.valid) << t.in;
    }
    // The lengths are given because both strings end in a NUL that must survive. The three bytes
    // from 0x80 up become two each: 5 + 3 = 8.
    EXPECT_EQ(latin1_to_utf8(std::string("\xe9t\xe9\x9b\0", 5)),
              std::string("\xc3\xa9t\xc3\xa9\xc2\x9b\0", 8));
}

TEST(Escape, TerminalTextHasNoControlsAndReadsBackUniquely) {
    struct {
        std::string in, out;
    } table[] = {
        {"a\x1b[2J\nb\r\t", "a\\x1b[2J\\nb\\r\\t"},
        {std::string("n\0l", 3), "n\\x00l"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f c1\xc2\x9b", "del\\x7f c1\\x9b"},
        {"bidi\xe2\x80\xae.exe", "bidi\\u202e.exe"},
        {"ls\xe2\x80\xa8 bom\xef\xbb\xbf", "ls\\u2028 bom\\ufeff"},
        {"bad\xfc \xc3\xbc", "bad\\xfc \xc3\xbc"},
    };
    // A backslash in the input is doubled, which keeps text that merely looks like an escape apart
    // from a real one.
    for (const auto &t : table) EXPECT_EQ(for_terminal(t.in), t.out);
    // Inside a document only what an emitter leaves raw above ASCII changes.
    EXPECT_EQ(escape_raw_unsafe("k: \"a\xe2\x80\xae\x7f\xc2\x85\"\n\xc3\xbc"),
              "k: \"a\\u202e\\u007f\\u0085\"\n\xc3\xbc");
    // U+009B is valid UTF-8 yet a control character, so being well formed is not enough to pass.
    EXPECT_TRUE(has_unsafe("x\xc2\x9b"));
    EXPECT_FALSE(has_unsafe("gr\xc3\xbcn"));
    EXPECT_EQ(hex_bytes("\x01\xfe"), "01fe");
}

}  // namespace
