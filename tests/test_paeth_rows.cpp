// test_paeth_rows.cpp -- runs of Paeth rows decoded several at a time give the rows written
//
// Photographs of 3- and 4-byte pixels under runs of Paeth rows are decoded
// up to four rows at once, each row two pixels behind the one above, with
// the first and last pixels of the rows left to the plain loop.  The cases
// put the run's edges everywhere that matters: runs of one to six rows (a
// run of five is four and one), a run on the image's first row (no row
// above, so never several at once), widths at the smallest that qualifies
// and just past it, and pixels that pick each of Paeth's three predictors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cpu.h"
#include "support/guard.h"
#include "support/internal.h"
#include "support/pixels.h"
#include "support/png_builder.h"
#include "support/tiers.h"

using namespace lumo_test;

namespace {

bool decode_at_tier(const Bytes &file, unsigned tier, Bytes *pixels) {
    Reader r;
    lumo::detail::lumo_limit_kernel_tier(r.ctx, tier);
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    std::vector<Bytes> rows;
    const bool ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        rows.assign(lumo_get_image_height(r.ctx, r.info),
                    Bytes(lumo_get_rowbytes(r.ctx, r.info), 0));
        std::vector<lumo_bytep> pointers;
        for (Bytes &row : rows) pointers.push_back(row.data());
        lumo_read_image(r.ctx, pointers.data());
        lumo_read_end(r.ctx, r.info);
    });
    pixels->clear();
    for (const Bytes &row : rows) pixels->insert(pixels->end(), row.begin(), row.end());
    return ok;
}

// Smooth shading with noise on it, as a photograph has, and a band of pure
// noise where the predictors' choice changes from byte to byte.
Bytes photo(size_t width, size_t height, unsigned bpp) {
    const Bytes noise = pattern_bytes(width * height * bpp, 7 + bpp);
    Bytes pixels(width * height * bpp);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            for (unsigned k = 0; k < bpp; ++k) {
                const size_t at = (y * width + x) * bpp + k;
                const unsigned shade = unsigned(x * (k + 1) + y * 3 + (noise[at] & 7));
                pixels[at] = uint8_t(x % 29 < 5 ? noise[at] : shade);
            }
    return pixels;
}

}  // namespace

TEST(PaethRows, RunsOfPaethRowsDecodeToTheRowsWritten) {
    struct Format {
        int depth, colour_type;
        unsigned bpp;
    };
    const Format formats[] = {{8, 2, 3}, {8, 6, 4}, {16, 4, 4}};
    // Filter types by row, cycling: runs of 1 to 6 Paeth rows between rows
    // of other types, the first run on the first row.
    const Bytes filters = {4, 4, 4, 1, 4, 2, 4, 4, 3, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 1,
                           4, 4, 4, 4, 4, 4, 2};
    const size_t widths[] = {63, 64, 65, 66, 67, 70, 131};
    const size_t height = 2 * filters.size() + 3;
    const unsigned best = lumo::detail::lumo_cpu_best_tier();
    for (const Format &f : formats)
        for (size_t width : widths) {
            const unsigned bpp = f.bpp;
            SCOPED_TRACE("bytes per pixel " + std::to_string(bpp) + ", colour type " +
                         std::to_string(f.colour_type) + ", width " + std::to_string(width));
            const Bytes pixels = photo(width, height, bpp);
            PngBuilder b;
            b.ihdr(width, height, f.depth, f.colour_type, 0)
                .idat(filtered_image(pixels, width, height, 8 * bpp, false, filters));
            const Bytes file = b.iend().bytes();
            for (unsigned tier = 0; tier <= best; ++tier) {
                Bytes got;
                ASSERT_TRUE(decode_at_tier(file, tier, &got)) << tier_name(tier);
                EXPECT_EQ(got, pixels) << tier_name(tier);
            }
        }
}
