// test_kernel_tiers.cpp -- whole images decode to the same rows at every tier of vector kernels
//
// The kernels of each tier are compared with plain references where they are
// defined (test_unfilter, test_rowops, test_image_check); this checks that a
// context's limit holds through the read set-up, which chooses the tier, and
// that the rows of real files agree from the baseline up.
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

struct TierDecode {
    bool ok = false;
    unsigned tier_used = ~0u;
    std::vector<Bytes> rows;
};

// Reads `file` with the limit set before anything else: to RGB and a filler
// after it, so 8-bit gray and RGB rows take the widening kernels too.
TierDecode decode_limited(const Bytes &file, unsigned tier) {
    TierDecode out;
    Reader r;
    lumo::detail::lumo_limit_kernel_tier(r.ctx, tier);
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    out.ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        lumo_set_expand(r.ctx);
        lumo_set_gray_to_rgb(r.ctx);
        lumo_set_filler(r.ctx, 0xff, LUMO_FILLER_AFTER);
        lumo_set_interlace_handling(r.ctx);
        lumo_read_update_info(r.ctx, r.info);
    });
    if (!out.ok) return out;
    out.tier_used = lumo_test::core_state(r.ctx).kernel_tier;
    out.rows.assign(lumo_get_image_height(r.ctx, r.info),
                    Bytes(lumo_get_rowbytes(r.ctx, r.info), 0));
    std::vector<lumo_bytep> pointers;
    for (Bytes &row : out.rows) pointers.push_back(row.data());
    out.ok = guarded(r.ctx, [&] {
        lumo_read_image(r.ctx, pointers.data());
        lumo_read_end(r.ctx, r.info);
    });
    return out;
}

}  // namespace

// Every filter type, pixels of 1 to 8 bytes, interlaced and not.
TEST(KernelTiers, EveryTierDecodesTheSameRows) {
    const char *files[] = {"f00n2c08", "f01n2c08", "f02n2c08", "f03n2c08", "f04n2c08", "f04n0g08",
                           "basn0g08", "basn4a08", "basn6a08", "basn0g16", "basn4a16", "basn2c16",
                           "basn6a16", "basi2c08", "basi4a16", "basi0g08", "f99n0g04", "basn3p08"};
    const unsigned best = lumo::detail::lumo_cpu_best_tier();
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const Bytes file = read_file(std::string(LUMO_TEST_DATA) + "/pngsuite/" + name + ".png");
        const TierDecode base = decode_limited(file, lumo::detail::lumo_tier_baseline);
        ASSERT_TRUE(base.ok);
        for (unsigned tier = 1; tier <= best; ++tier) {
            const TierDecode got = decode_limited(file, tier);
            ASSERT_TRUE(got.ok) << tier_name(tier);
            EXPECT_EQ(got.tier_used, tier);
            EXPECT_EQ(got.rows, base.rows) << tier_name(tier);
        }
    }
}

// Images like diagrams, Paeth on every row: flat areas above (where Paeth
// is Sub), broken by thin lines, a ramp and noise, in every pixel size the
// vector loops serve, interlaced and not.
TEST(KernelTiers, FlatAreasUnderPaethDecodeTheSameRows) {
    struct Format {
        int depth, colour_type;
        unsigned channels;
    };
    const Format formats[] = {{8, 0, 1}, {8, 4, 2}, {8, 2, 3}, {8, 6, 4}, {16, 2, 3}, {16, 6, 4}};
    const size_t width = 75, height = 20;
    const unsigned best = lumo::detail::lumo_cpu_best_tier();
    for (const Format &f : formats) {
        const unsigned bpp = f.channels * unsigned(f.depth) / 8;
        const Bytes colours = pattern_bytes(4 * bpp, bpp);
        const Bytes noise = pattern_bytes(width * height * bpp, bpp + 1);
        Bytes pixels(width * height * bpp);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                const size_t at = (y * width + x) * bpp;
                const size_t area = (x / 13 + y / 5) % 3 + (x % 17 == 0 || y == 11 ? 1 : 0);
                for (unsigned k = 0; k < bpp; ++k)
                    pixels[at + k] = x > 60 && y > 14 ? noise[at + k] : colours[area * bpp + k];
                // A ramp in one byte only: the pixels above are flat in
                // every byte but that one.
                if (x >= 30 && x < 45 && y < 8) pixels[at] = uint8_t(x * 3);
            }
        for (int interlace = 0; interlace < 2; ++interlace) {
            SCOPED_TRACE("bits per pixel " + std::to_string(8 * bpp) + " interlace " +
                         std::to_string(interlace));
            PngBuilder b;
            b.ihdr(width, height, f.depth, f.colour_type, interlace)
                .idat(filtered_image(pixels, width, height, 8 * bpp, interlace != 0, {4}));
            const Bytes file = b.iend().bytes();
            const TierDecode base = decode_limited(file, lumo::detail::lumo_tier_baseline);
            ASSERT_TRUE(base.ok);
            for (unsigned tier = 1; tier <= best; ++tier) {
                const TierDecode got = decode_limited(file, tier);
                ASSERT_TRUE(got.ok) << tier_name(tier);
                EXPECT_EQ(got.rows, base.rows) << tier_name(tier);
            }
        }
    }
}

// Without a limit the read set-up takes the processor's best tier.
TEST(KernelTiers, UnlimitedContextTakesTheBestTier) {
    const Bytes file = read_file(std::string(LUMO_TEST_DATA) + "/pngsuite/basn2c08.png");
    const TierDecode got = decode_limited(file, lumo::detail::lumo_tier_count);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.tier_used, lumo::detail::lumo_cpu_best_tier());
}
