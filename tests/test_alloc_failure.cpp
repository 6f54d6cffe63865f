// test_alloc_failure.cpp -- the Nth allocation fails, for every N, on read, push read and write
//
// Each operation is run with a caller allocator that refuses its Nth request,
// for N = 1, 2, ... until the operation completes.  Every run must end in the
// library's error path (or complete), and destroying the context must return
// every block: the allocator counts what is live.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/failing_alloc.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

bool run(lumo_structp ctx, void (*fn)(void *), void *arg) {
    if (setjmp(ctx->jmpbuf)) return false;
    fn(arg);
    return true;
}

struct Job {
    lumo_structp ctx;
    lumo_infop info;
    const Bytes *input;
    MemoryInput in;
    MemoryOutput out;
    std::vector<Bytes> *rows;  // read targets
    lumo_bytepp write_rows;    // the image to write
};

void read_with_transforms(void *arg) {
    auto *j = static_cast<Job *>(arg);
    use_memory_input(j->ctx, &j->in);
    lumo_read_info(j->ctx, j->info);
    lumo_set_expand(j->ctx);
    lumo_set_strip_16(j->ctx);
    lumo_set_gamma(j->ctx, 2.2, 0.45455);
    lumo_set_filler(j->ctx, 0xff, LUMO_FILLER_AFTER);
    const int passes = lumo_set_interlace_handling(j->ctx);
    lumo_read_update_info(j->ctx, j->info);
    for (int p = 0; p < passes; ++p)
        for (auto &row : *j->rows) lumo_read_row(j->ctx, row.data(), nullptr);
    lumo_read_end(j->ctx, j->info);
}

void push_info(lumo_structp ctx, lumo_infop info) {
    lumo_set_expand(ctx);
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
}
void push_row(lumo_structp, lumo_bytep, lumo_uint_32, int) {}

void push_read(void *arg) {
    auto *j = static_cast<Job *>(arg);
    lumo_set_progressive_read_fn(j->ctx, nullptr, push_info, push_row, nullptr);
    for (size_t at = 0; at < j->input->size(); at += 100) {
        const size_t n = std::min<size_t>(100, j->input->size() - at);
        lumo_process_data(j->ctx, j->info, const_cast<lumo_bytep>(j->input->data() + at),
                          lumo_uint_32(n));
    }
}

// The fixture: an interlaced 16-bit RGB image with tEXt, zTXt, iTXt, an ICC
// profile, Exif and the HDR colour chunks.
void write_fixture(void *arg) {
    auto *j = static_cast<Job *>(arg);
    use_memory_output(j->ctx, &j->out);
    lumo_set_filter(j->ctx, 0, LUMO_FILTER_ALL);
    lumo_set_IHDR(j->ctx, j->info, 37, 29, 16, LUMO_COLOR_TYPE_RGB, LUMO_INTERLACE_ADAM7,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    static char k1[] = "Title", t1[] = "allocation failures", k2[] = "Comment";
    static char t2[600];
    std::memset(t2, 'z', sizeof t2 - 1);
    lumo_text text[2] = {{LUMO_TEXT_PLAIN, k1, t1, 0}, {LUMO_TEXT_DEFLATED, k2, t2, 0}};
    lumo_set_text(j->ctx, j->info, text, 2);
    static lumo_byte profile[300];
    for (int i = 0; i < 300; ++i) profile[i] = lumo_byte(i * 7);
    lumo_set_iCCP(j->ctx, j->info, "test profile", 0, profile, 300);
    lumo_set_gAMA(j->ctx, j->info, 0.45455);
    // The later chunks: international text both ways, Exif, the HDR colour chunks.
    static char k3[] = "Author", lang[] = "de", translated[] = "Verfasser", t3[] = "J\xc3\xbcrgen";
    const lumo_itxt itxt[2] = {{LUMO_ITXT_PLAIN, k3, lang, translated, t3, 0, 0},
                               {LUMO_ITXT_DEFLATED, k2, nullptr, nullptr, t2, 0, 0}};
    lumo_set_itxt(j->ctx, j->info, itxt, 2);
    static const lumo_byte exif[12] = {'M', 'M', 0, '*', 0, 0, 0, 8, 0, 0, 0, 0};
    lumo_set_eXIf(j->ctx, j->info, exif, sizeof exif);
    lumo_set_cICP(j->ctx, j->info, 1, 13, 0, 1);
    const lumo_mdcv mdcv = {35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450, 10000000, 50};
    lumo_set_mDCv(j->ctx, j->info, &mdcv);
    lumo_set_cLLi(j->ctx, j->info, 10000000, 4000000);
    lumo_write_info(j->ctx, j->info);
    lumo_write_image(j->ctx, j->write_rows);
    lumo_write_end(j->ctx, j->info);
}

// Runs `body` with the Nth allocation failing for every N; returns how many
// runs it took to complete.
long every_failure(bool write, void (*body)(void *), Job proto) {
    return every_allocation_failure(write, 100000, [&](lumo_structp ctx, lumo_infop info) {
        Job j = proto;
        j.ctx = ctx;
        j.info = info;
        j.in.data = proto.input ? *proto.input : Bytes();
        return run(ctx, body, &j);
    });
}

Bytes make_fixture(std::vector<Bytes> *pixels) {
    pixels->assign(29, Bytes(37 * 6));
    for (size_t y = 0; y < pixels->size(); ++y)
        for (size_t x = 0; x < (*pixels)[y].size(); ++x) (*pixels)[y][x] = uint8_t(x * 3 + y * 11);
    std::vector<lumo_bytep> ptrs;
    for (auto &r : *pixels) ptrs.push_back(r.data());
    Job j{};
    j.write_rows = ptrs.data();
    lumo_structp ctx = lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, nullptr, nullptr, nullptr);
    lumo_infop info = lumo_create_info_struct(ctx);
    j.ctx = ctx;
    j.info = info;
    const bool ok = run(ctx, write_fixture, &j);
    lumo_destroy_write_struct(&ctx, &info);
    EXPECT_TRUE(ok);
    return j.out.data;
}

}  // namespace

TEST(AllocationFailure, SequentialReadWithTransformations) {
    std::vector<Bytes> pixels;
    const Bytes file = make_fixture(&pixels);
    ASSERT_FALSE(file.empty());
    std::vector<Bytes> rows(29, Bytes(37 * 4));
    Job proto{};
    proto.input = &file;
    proto.rows = &rows;
    EXPECT_GT(every_failure(false, read_with_transforms, proto), 5);
}

TEST(AllocationFailure, PushRead) {
    std::vector<Bytes> pixels;
    const Bytes file = make_fixture(&pixels);
    Job proto{};
    proto.input = &file;
    EXPECT_GT(every_failure(false, push_read, proto), 5);
}

TEST(AllocationFailure, WriteWithTextAndAllFilters) {
    std::vector<Bytes> pixels;
    make_fixture(&pixels);
    std::vector<lumo_bytep> ptrs;
    for (auto &r : pixels) ptrs.push_back(r.data());
    Job proto{};
    proto.write_rows = ptrs.data();
    EXPECT_GT(every_failure(true, write_fixture, proto), 5);
}
