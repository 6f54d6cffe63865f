// counted.cpp -- a caller allocator that counts every block a read context holds, and a zero bomb
#include "support/counted.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace lumo_test {

namespace {

// Each block carries its size in front, so the free function can count it.
constexpr size_t kSizeField = 16;

}  // namespace

void *counted_malloc(lumo_structp ctx, lumo_uint_32 size) {
    auto *c = static_cast<Counter *>(lumo_get_mem_ptr(ctx));
    auto *p = static_cast<unsigned char *>(std::malloc(size + kSizeField));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    c->live += size;
    c->total += size;
    if (c->live > c->peak) c->peak = c->live;
    return p + kSizeField;
}

void counted_free(lumo_structp ctx, void *block) {
    auto *c = static_cast<Counter *>(lumo_get_mem_ptr(ctx));
    auto *p = static_cast<unsigned char *>(block) - kSizeField;
    lumo_uint_32 size;
    std::memcpy(&size, p, sizeof size);
    c->live -= size;
    std::free(p);
}

CountedReader::CountedReader() {
    ctx = lumo_create_read_struct_2(LUMO_LIBLUMO_VER_STRING, nullptr, nullptr, nullptr, &mem,
                                    counted_malloc, counted_free);
    capture(ctx, &msg);
    info = lumo_create_info_struct(ctx);
    end_info = lumo_create_info_struct(ctx);
}

CountedReader::~CountedReader() {
    lumo_destroy_read_struct(&ctx, &info, &end_info);
    EXPECT_EQ(mem.live, 0u);
}

// The zlib stream of `mebibytes` MiB of zeros, built without ever holding
// them.  A full flush leaves the compressor with no history, so the blocks
// it makes for one MiB of zeros after a flush are a complete, byte-aligned
// unit that means the same wherever it stands: the stream is the zlib header
// with the first unit, the second unit repeated, a final empty stored block
// and the Adler-32 of the zeros (s1 stays 1, s2 counts the bytes).
Bytes zero_bomb(size_t mebibytes) {
    const Bytes zeros(1u << 20, 0);
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
    Bytes units[2];
    for (Bytes &unit : units) {
        unit.resize(64 * 1024);
        zs.next_in = const_cast<Bytef *>(zeros.data());
        zs.avail_in = uInt(zeros.size());
        zs.next_out = unit.data();
        zs.avail_out = uInt(unit.size());
        EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
        EXPECT_EQ(zs.avail_in, 0u);
        unit.resize(unit.size() - zs.avail_out);
    }
    deflateEnd(&zs);
    Bytes stream = units[0];
    for (size_t i = 1; i < mebibytes; ++i)
        stream.insert(stream.end(), units[1].begin(), units[1].end());
    const uint64_t total = uint64_t(mebibytes) << 20;
    const Bytes tail =
        cat({Bytes{0x01, 0x00, 0x00, 0xff, 0xff}, be32(uint32_t((total % 65521) << 16) | 1)});
    stream.insert(stream.end(), tail.begin(), tail.end());
    return stream;
}

}  // namespace lumo_test
