// chunk_cases.cpp -- table-driven decoding of small datastreams built around a few chunks
#include "support/chunk_cases.h"

#include <gtest/gtest.h>

namespace lumo_test {

// Builds a one-pixel datastream around a case's chunks, decodes it and compares messages and
// outcome with what the case expects. run_chunk_case takes the case's own stream or asks small_png
// for one, and read_info_and_end reads it under a single guard, so an error in the first library
// call skips the second. The warnings and error come from the Reader, whose callbacks record them.
Bytes small_png(int color_type, const std::vector<Chunk> &before, const std::vector<Chunk> &after) {
    PngBuilder b;
    b.ihdr(1, 1, 8, color_type);
    for (const Chunk &c : before) b.chunk(c.type.c_str(), c.data, c.good_crc);
    b.chunk("IDAT", {});
    for (const Chunk &c : after) b.chunk(c.type.c_str(), c.data, c.good_crc);
    return b.iend().bytes();
}

bool read_info_and_end(Reader &r, MemoryInput &in) {
    use_memory_input(r.ctx, &in);
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info, end_info = r.end_info;
    return guarded(ctx, [&] {
        lumo_read_info(ctx, info);
        lumo_read_end(ctx, end_info);
    });
}

void run_chunk_case(const ChunkCase &c) {
    Reader r;
    ASSERT_NE(r.ctx, nullptr);
    MemoryInput in{c.stream.empty() ? small_png(c.color_type, c.before, c.after) : c.stream};
    // Runs before read_info_and_end installs the memory input, so a read function set here would
    // be replaced.
    if (c.setup) c.setup(r.ctx);
    if (!c.stderr_text.empty()) testing::internal::CaptureStderr();
    const bool ok = read_info_and_end(r, in);
    if (!c.stderr_text.empty()) {
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.stderr_text), std::string::npos) << "standard error was: " << err;
    }
    EXPECT_EQ(r.msg.warnings, c.warnings);
    EXPECT_EQ(r.msg.error, c.error);
    EXPECT_EQ(ok, c.error.empty());
    if (ok) {
        // The whole datastream was consumed: every chunk stayed in step.
        EXPECT_EQ(in.pos, in.data.size());
        if (c.check) c.check(r.ctx, r.info, r.end_info);
    }
}

Bytes gray_palette(int n) {
    Bytes p;
    // Levels wrap after 255: entry 256 would be gray 0 again.
    for (int i = 0; i < n; i++) p.insert(p.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return p;
}

}  // namespace lumo_test
