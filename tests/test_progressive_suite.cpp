// test_progressive_suite.cpp -- the push reader against the sequential reader on PngSuite
//
// Every valid image, pushed whole, a byte at a time and in seeded random
// pieces, must give the rows and the record that lumo_read_image and
// lumo_read_end give; every corrupt image must end in the error path.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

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

// ---- every file, valid or not ----------------------------------------------

// Every PngSuite file and every file of the fuzz corpus, pushed whole, a byte
// at a time and in seeded random pieces: the same rows, the same record and
// the same message as the sequential read.  A push read of a file that ends
// too soon just waits for more, where the sequential reader meets the end of
// its input ("Read Error").
std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".png") out.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> every_file() {
    std::vector<std::string> all = pngsuite_files(false);
    for (const std::string &f : pngsuite_files(true)) all.push_back(f);
    for (const std::string &f : files_in(data_path("../../fuzz/corpus"))) all.push_back(f);
    return all;
}

class EveryFile : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryFile, PushedGivesWhatTheSequentialReaderGives) {
    const Bytes file = read_file(GetParam());
    for (bool transforms : {false, true}) {
        const Decoded want = decode_sequential(file, transforms);
        for (const Split &s : splits) {
            SCOPED_TRACE(std::string(s.name) + (transforms ? " with transforms" : ""));
            const Decoded got = decode_pushed(s.cut(file), transforms);
            const bool waiting = got.ok && got.end_calls == 0;
            if (waiting) {
                EXPECT_EQ(want.error, "Read Error");
            } else {
                EXPECT_EQ(got.ok, want.ok);
                EXPECT_EQ(got.error, want.error);
            }
            EXPECT_EQ(got.record, want.record);
            if (want.ok && got.ok) {
                EXPECT_EQ(got.image, want.image);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFile, ::testing::ValuesIn(every_file()),
                         [](const auto &info) {
                             std::string n = base_name(info.param);
                             n = n.substr(0, n.size() - 4);
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace lumo_test
