// test_progressive_suite.cpp -- the push reader against the sequential reader on PngSuite
//
// Every valid image, pushed whole, a byte at a time and in seeded random
// pieces, must give the rows and the record that lumo_read_image and
// lumo_read_end give; every corrupt image must end in the error path.
#include <gtest/gtest.h>

#include "support/push.h"

namespace lumo_test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

struct Split {
    const char *name;
    std::vector<Bytes> (*cut)(const Bytes &);
};

const Split splits[] = {
    {"whole", [](const Bytes &d) { return pieces_of(d, d.size()); }},
    {"bytes", [](const Bytes &d) { return pieces_of(d, 1); }},
    {"seed1", [](const Bytes &d) { return random_pieces(d, 1, 40); }},
    {"seed2", [](const Bytes &d) { return random_pieces(d, 2, 300); }},
    {"seed3", [](const Bytes &d) { return random_pieces(d, 3, 5000); }},
};

class ValidImage : public ::testing::TestWithParam<std::string> {};

TEST_P(ValidImage, PushedInAnyPiecesMatchesSequentialRead) {
    const Bytes file = read_file(GetParam());
    for (bool transforms : {false, true}) {
        const Decoded want = decode_sequential(file, transforms);
        ASSERT_TRUE(want.ok) << want.error;
        // The transformation set turns every image into 8-bit RGB or RGBA.
        if (transforms) {
            EXPECT_TRUE(want.record.find(" d8 c2 ") != std::string::npos ||
                        want.record.find(" d8 c6 ") != std::string::npos)
                << want.record;
        }
        for (const Split &s : splits) {
            SCOPED_TRACE(std::string(s.name) + (transforms ? " with transforms" : ""));
            const Decoded got = decode_pushed(s.cut(file), transforms);
            ASSERT_TRUE(got.ok) << got.error;
            EXPECT_EQ(got.end_calls, 1);
            EXPECT_EQ(got.record, want.record);
            ASSERT_EQ(got.image.size(), want.image.size());
            for (size_t y = 0; y < want.image.size(); ++y)
                ASSERT_EQ(got.image[y], want.image[y]) << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, ValidImage, ::testing::ValuesIn(pngsuite_files(false)),
                         [](const auto &info) {
                             std::string n = base_name(info.param);
                             return n.substr(0, n.size() - 4);
                         });

class CorruptImage : public ::testing::TestWithParam<std::string> {};

TEST_P(CorruptImage, PushedInSmallPiecesEndsInTheSequentialReadersError) {
    const Bytes file = read_file(GetParam());
    const Decoded want = decode_sequential(file, false);
    ASSERT_FALSE(want.ok);
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Reader r;
        PushedImage seen;
        install_push_callbacks(r.ctx, &seen);
        std::vector<Bytes> pieces = random_pieces(file, seed, 16);
        EXPECT_FALSE(push_pieces(r.ctx, r.info, pieces));
        EXPECT_TRUE(r.msg.errored);
        EXPECT_EQ(r.msg.error, want.error);
        EXPECT_EQ(seen.end_calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, CorruptImage, ::testing::ValuesIn(pngsuite_files(true)),
                         [](const auto &info) {
                             std::string n = base_name(info.param);
                             return n.substr(0, n.size() - 4);
                         });

}  // namespace
}  // namespace lumo_test
