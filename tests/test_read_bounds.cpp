// test_read_bounds.cpp -- the sequential reader reads the caller's input no further than it must
//
// A caller reading from a socket or a pipe blocks on any byte the reader asks
// for before it needs it.  So lumo_read_info must stop at the first IDAT's
// data, and each lumo_read_row must read only up to the IDAT piece that
// completes its row: the compressed prefix that yields the row, found here
// with zlib alone, rounded up to the chunk it lies in (the reader takes the
// data of a chunk in one read when it fits its compression buffer).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "support/guard.h"
#include "support/pixels.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

// Counts every byte the reader asks for.
struct CountingInput {
    Bytes data;
    size_t pos = 0;
};

void counting_read(lumo_structp ctx, lumo_bytep out, lumo_uint_32 length) {
    auto *in = static_cast<CountingInput *>(lumo_get_io_ptr(ctx));
    if (length > in->data.size() - in->pos) lumo_error(ctx, "Read Error");
    std::memcpy(out, in->data.data() + in->pos, length);
    in->pos += length;
}

// The shortest prefix of `stream` that zlib inflates to at least `out` bytes.
size_t prefix_for(const Bytes &stream, size_t out) {
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    Bytes sink(out + 1024);
    zs.next_out = sink.data();
    zs.avail_out = static_cast<uInt>(sink.size());
    size_t n = 0;
    while (sink.size() - zs.avail_out < out && n < stream.size()) {
        zs.next_in = const_cast<Bytef *>(stream.data() + n);
        zs.avail_in = 1;
        inflate(&zs, Z_NO_FLUSH);
        ++n;
    }
    inflateEnd(&zs);
    return n;
}

struct Layout {
    Bytes png;
    size_t first_data = 0;           // file offset of the first IDAT's data
    std::vector<size_t> data_end;    // file offset after each IDAT's data
    Bytes stream;                    // the zlib stream the IDATs carry
    size_t piece = 0;                // stream bytes per IDAT
};

Layout layout(uint32_t w, uint32_t h, bool interlaced, size_t piece) {
    Layout l;
    const Bytes pixels = pattern_bytes(size_t(w) * h, 11);
    // Mostly smooth rows, so that a row is much shorter compressed than whole.
    Bytes smooth = pixels;
    for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = uint8_t((i % w) / 3 + (pixels[i] & 3));
    l.stream = zlib_compress(filtered_image(smooth, w, h, 8, interlaced, {0, 1, 2, 3, 4}));
    l.piece = piece;
    PngBuilder b;
    b.ihdr(w, h, 8, LUMO_COLOR_TYPE_GRAY, interlaced ? 1 : 0).chunk("tEXt", str_bytes("k"));
    for (size_t at = 0; at < l.stream.size(); at += piece) {
        const size_t n = std::min(piece, l.stream.size() - at);
        const size_t header = b.bytes().size();
        b.chunk("IDAT", Bytes(l.stream.begin() + long(at), l.stream.begin() + long(at + n)));
        if (at == 0) l.first_data = header + 8;
        l.data_end.push_back(header + 8 + n);
    }
    l.png = b.iend().bytes();
    return l;
}

// Where the reader may stand once it has inflated `out` bytes of image data.
size_t bound_for(const Layout &l, size_t out) {
    const size_t n = prefix_for(l.stream, out);
    return l.data_end[(n - 1) / l.piece];
}

TEST(ReadBounds, EveryStepReadsOnlyWhatItNeeds) {
    struct Case {
        const char *what;
        uint32_t width, height;
        bool interlaced;
        size_t piece;
    } cases[] = {
        {"rows in the inflate-ahead area", 64, 40, false, 100},
        {"a row longer than half the area", 20000, 1, false, 700},
        {"interlaced, de-interlaced by the library", 33, 27, true, 37},
        {"one IDAT", 40, 20, false, 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = layout(c.width, c.height, c.interlaced, c.piece);
        Reader r;
        CountingInput in{l.png};
        lumo_set_read_fn(r.ctx, &in, counting_read);
        lumo_structp ctx = r.ctx;
        lumo_infop info = r.info;
        ASSERT_TRUE(guarded(ctx, [&] { lumo_read_info(ctx, info); })) << r.msg.error;
        EXPECT_EQ(in.pos, l.first_data) << "lumo_read_info";

        const int passes = c.interlaced ? 7 : 1;
        ASSERT_TRUE(guarded(ctx, [&] {
            lumo_set_interlace_handling(ctx);
            lumo_read_update_info(ctx, info);
        }));
        Bytes row(c.width);
        size_t inflated = 0;
        for (int p = 0; p < passes; ++p) {
            const size_t cols = c.interlaced ? pass_cols(c.width, p) : c.width;
            for (uint32_t y = 0; y < c.height; ++y) {
                const bool in_pass = !c.interlaced || (cols != 0 && y % lumo_pass_yinc[p] ==
                                                                        uint32_t(lumo_pass_ystart[p]));
                if (in_pass) inflated += cols + 1;
                ASSERT_TRUE(guarded(ctx, [&] { lumo_read_row(ctx, row.data(), nullptr); }))
                    << r.msg.error;
                const bool last = p == passes - 1 && y == c.height - 1;
                // After the last row the reader looks for the stream's end,
                // which is in the last IDAT.
                const size_t bound = last ? l.data_end.back() : bound_for(l, inflated);
                ASSERT_EQ(in.pos, bound) << "pass " << p << " row " << y;
            }
        }
        ASSERT_TRUE(guarded(ctx, [&] { lumo_read_end(ctx, info); })) << r.msg.error;
        EXPECT_EQ(in.pos, l.png.size());
    }
}

}  // namespace
