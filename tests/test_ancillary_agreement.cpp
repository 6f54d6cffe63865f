// test_ancillary_agreement.cpp -- damaged ancillary chunks, dropped alike by both readers
//
// One ancillary chunk with a damaged CRC, before or after the image data,
// under each ancillary CRC action.  The sequential reader and the push
// reader (fed whole and a byte at a time) must end with the same record, the
// same warnings and the same error, and that record must be the one the
// action promises: the file without the chunk when the action discards, the
// file with a sound chunk when it does not check.  Text entries that are
// damaged inside (a zlib stream that does not inflate whole, an unknown
// method, a keyword outside 1 to 79 bytes) are warned and dropped alike.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/push.h"

using namespace lumo_test;

namespace {

Bytes z(const std::string &s) { return cat({str_bytes(s), Bytes{0}}); }

struct Kind {
    const char *type;
    Bytes data;
    bool after_idat;  // placed after the image data rather than before it
};

// A sound example of every ancillary chunk a gray image may carry, and one
// the library does not know, which the readers are told to keep.
std::vector<Kind> kinds() {
    const Bytes profile = cat({be32(8), Bytes(4, 1)});
    return {
        {"tEXt", cat({z("Title"), str_bytes("text")}), false},
        {"tEXt", cat({z("Late"), str_bytes("text")}), true},
        {"zTXt", cat({z("Comment"), Bytes{0}, zlib_compress(str_bytes("deflated"))}), false},
        {"zTXt", cat({z("Late"), Bytes{0}, zlib_compress(str_bytes("deflated"))}), true},
        {"gAMA", be32(45455), false},
        {"cHRM", cat({be32(31270), be32(32900), be32(64000), be32(33000), be32(30000),
                      be32(60000), be32(15000), be32(6000)}),
         false},
        {"sBIT", Bytes{5}, false},
        {"iCCP", cat({z("icc"), Bytes{0}, zlib_compress(profile)}), false},
        {"bKGD", be16(7), false},
        {"tRNS", be16(3), false},
        {"pHYs", cat({be32(2835), be32(2835), Bytes{1}}), false},
        {"sPLT", cat({z("pal"), Bytes{8, 1, 2, 3, 4}, be16(9)}), false},
        {"tIME", cat({be16(2020), Bytes{1, 2, 3, 4, 5}}), true},
        {"vpAg", Bytes{1, 2, 3, 4, 5}, false},
        {"vpAg", Bytes{6, 7, 8}, true},
    };
}

Bytes file_with(const Kind *kind, bool good_crc = true) {
    const Bytes pixels = {0, 50, 100, 150, 200, 250, 1, 2, 3};
    PngBuilder b;
    b.ihdr(3, 3, 8, LUMO_COLOR_TYPE_GRAY);
    if (kind && !kind->after_idat) b.chunk(kind->type, kind->data, good_crc);
    b.idat(unfiltered_rows(pixels, 3));
    if (kind && kind->after_idat) b.chunk(kind->type, kind->data, good_crc);
    return b.iend().bytes();
}

struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::string record;
};

void set_up(lumo_structp ctx, int action) {
    lumo_set_crc_action(ctx, LUMO_CRC_ACT_DEFAULT, action);
    lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
}

Outcome read_sequential(const Bytes &file, int action) {
    Reader r;
    set_up(r.ctx, action);
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    Bytes image(9);
    lumo_bytep rows[3] = {image.data(), image.data() + 3, image.data() + 6};
    Outcome out;
    out.ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        lumo_read_image(r.ctx, rows);
        lumo_read_end(r.ctx, r.info);
    });
    out.error = r.msg.error;
    out.warnings = r.msg.warnings;
    out.record = describe_record(r.ctx, r.info);
    return out;
}

Outcome read_pushed(const Bytes &file, int action, size_t piece) {
    Reader r;
    set_up(r.ctx, action);
    PushedImage seen;
    install_push_callbacks(r.ctx, &seen);
    std::vector<Bytes> pieces = pieces_of(file, piece);
    Outcome out;
    out.ok = push_pieces(r.ctx, r.info, pieces) && seen.end_calls == 1;
    out.error = r.msg.error;
    out.warnings = r.msg.warnings;
    out.record = describe_record(r.ctx, r.info);
    return out;
}

void expect_same(const Outcome &a, const Outcome &b, const std::string &label) {
    EXPECT_EQ(a.ok, b.ok) << label;
    EXPECT_EQ(a.error, b.error) << label;
    EXPECT_EQ(a.warnings, b.warnings) << label;
    EXPECT_EQ(a.record, b.record) << label;
}

const int kActions[] = {LUMO_CRC_ACT_DEFAULT, LUMO_CRC_ACT_ERROR, LUMO_CRC_ACT_WARN_DISCARD,
                        LUMO_CRC_ACT_WARN_KEEP, LUMO_CRC_ACT_NO_CHECK};

TEST(AncillaryAgreement, EveryActionOnEveryKindGivesOneRecordInBothReaders) {
    const Outcome none = read_sequential(file_with(nullptr, true), LUMO_CRC_ACT_DEFAULT);
    ASSERT_TRUE(none.ok) << none.error;
    for (const Kind &kind : kinds()) {
        const std::string where = std::string(kind.type) + (kind.after_idat ? " after" : " before");
        const Outcome sound = read_sequential(file_with(&kind, true), LUMO_CRC_ACT_DEFAULT);
        ASSERT_TRUE(sound.ok) << where << ": " << sound.error;
        ASSERT_TRUE(sound.warnings.empty()) << where;
        // The example must reach the record, or discarding it proves nothing.
        ASSERT_NE(sound.record, none.record) << where;

        const Bytes damaged = file_with(&kind, false);
        const std::string crc_error = std::string(kind.type) + ": CRC error";
        for (int action : kActions) {
            const std::string label = where + ", action " + std::to_string(action);
            const Outcome seq = read_sequential(damaged, action);
            expect_same(seq, read_pushed(damaged, action, damaged.size()), label + ", pushed whole");
            expect_same(seq, read_pushed(damaged, action, 1), label + ", pushed byte by byte");
            switch (action) {
                case LUMO_CRC_ACT_ERROR:
                    EXPECT_FALSE(seq.ok) << label;
                    EXPECT_EQ(seq.error, crc_error) << label;
                    break;
                case LUMO_CRC_ACT_NO_CHECK:
                    EXPECT_TRUE(seq.ok) << label;
                    EXPECT_TRUE(seq.warnings.empty()) << label;
                    EXPECT_EQ(seq.record, sound.record) << label;
                    break;
                default:  // every warning action discards an ancillary chunk
                    EXPECT_TRUE(seq.ok) << label << ": " << seq.error;
                    EXPECT_EQ(seq.warnings, std::vector<std::string>{crc_error}) << label;
                    EXPECT_EQ(seq.record, none.record) << label;
                    break;
            }
        }
    }
}

TEST(AncillaryAgreement, DamagedTextIsWarnedAndDroppedByBothReaders) {
    const Bytes hello = zlib_compress(str_bytes("Hello, world"));
    const std::string incomplete = "Incomplete compressed datastream in zTXt chunk";
    const std::string keyword = ": keyword length must be 1 - 79 characters";
    const struct {
        Kind kind;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"zTXt", {}, false}, {"Zero length zTXt chunk"}},
        {{"zTXt", str_bytes("key"), true}, {"Zero length zTXt chunk"}},
        {{"zTXt", z("key"), false}, {incomplete}},  // no method byte
        {{"zTXt", cat({z("key"), Bytes{1}, hello}), false},
         {"Unknown compression type in zTXt chunk"}},
        {{"zTXt", cat({z("key"), Bytes{0}, Bytes(hello.begin(), hello.end() - 6)}), true},
         {incomplete}},
        {{"zTXt", cat({z("key"), Bytes{0, 0x78, 0x9c, 0xff, 0xff}}), false},
         {"invalid block type", "Data error in compressed datastream in zTXt chunk"}},
        {{"zTXt", cat({z(""), Bytes{0}, hello}), false}, {"zTXt" + keyword}},
        {{"zTXt", cat({z(std::string(80, 'k')), Bytes{0}, hello}), true}, {"zTXt" + keyword}},
        {{"tEXt", {}, false}, {"tEXt" + keyword}},
        {{"tEXt", cat({z(""), str_bytes("text")}), true}, {"tEXt" + keyword}},
        {{"tEXt", str_bytes(std::string(80, 'k')), false}, {"tEXt" + keyword}},
    };
    const Outcome none = read_sequential(file_with(nullptr), LUMO_CRC_ACT_DEFAULT);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string label = std::string(cases[i].kind.type) + " case " + std::to_string(i);
        const Bytes file = file_with(&cases[i].kind);
        const Outcome seq = read_sequential(file, LUMO_CRC_ACT_DEFAULT);
        EXPECT_TRUE(seq.ok) << label << ": " << seq.error;
        EXPECT_EQ(seq.warnings, cases[i].warnings) << label;
        EXPECT_EQ(seq.record, none.record) << label;
        expect_same(seq, read_pushed(file, LUMO_CRC_ACT_DEFAULT, file.size()), label + ", whole");
        expect_same(seq, read_pushed(file, LUMO_CRC_ACT_DEFAULT, 1), label + ", byte by byte");
    }
}

}  // namespace
