// test_simple_threads.cpp -- simple decodes and encodes on many threads at once give what one thread gives
//
// Built on its own under ThreadSanitizer by CI: the threads share the
// library and nothing else, so any race it reports is the library's.  The
// threads only record; every comparison runs on the main thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lumo.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

struct Result {
    int code = -1;
    Bytes pixels;  // RGBA8
    Bytes encoded;
    int round_trip = -1;  // the encoded file decoded back equals the pixels
};

Result work(const Bytes &png, int preset) {
    Result r;
    lumo_image img{};
    img.format = LUMO_FORMAT_RGBA8;
    r.code = lumo_decode_memory(png.data(), png.size(), &img, nullptr, nullptr);
    if (r.code != LUMO_OK) return r;
    const auto *p = static_cast<const uint8_t *>(img.pixels);
    r.pixels.assign(p, p + img.size);
    lumo_options o;
    lumo_options_init(&o);
    o.preset = preset;
    void *data = nullptr;
    size_t size = 0;
    if (lumo_encode_memory(&data, &size, &img, &o, nullptr) == LUMO_OK) {
        r.encoded.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        lumo_image back{};
        back.format = LUMO_FORMAT_RGBA8;
        r.round_trip = lumo_decode_memory(data, size, &back, nullptr, nullptr) == LUMO_OK &&
                       back.size == img.size && std::memcmp(back.pixels, img.pixels, img.size) == 0;
        lumo_image_free(&back);
    }
    lumo_data_free(data);
    lumo_image_free(&img);
    return r;
}

TEST(SimpleThreads, ManyThreadsAgreeWithOne) {
    std::vector<Bytes> files;
    for (const std::string &name : pngsuite_files(false)) files.push_back(read_file(name));
    for (const std::string &name : pngsuite_files(true)) files.push_back(read_file(name));
    std::vector<Result> alone;
    for (size_t i = 0; i < files.size(); ++i) alone.push_back(work(files[i], int(i % 4)));

    constexpr int thread_count = 8;
    std::vector<std::vector<Result>> seen(thread_count, std::vector<Result>(files.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts at its own file so different work overlaps.
            for (size_t k = 0; k < files.size(); ++k) {
                const size_t i = (k + size_t(t) * 7) % files.size();
                seen[t][i] = work(files[i], int(i % 4));
            }
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < thread_count; ++t)
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE("thread " + std::to_string(t) + " file " + std::to_string(i));
            EXPECT_EQ(seen[t][i].code, alone[i].code);
            EXPECT_EQ(seen[t][i].pixels, alone[i].pixels);
            EXPECT_EQ(seen[t][i].encoded, alone[i].encoded);
            if (alone[i].code == LUMO_OK) {
                EXPECT_EQ(seen[t][i].round_trip, 1);
            }
        }
}

}  // namespace
