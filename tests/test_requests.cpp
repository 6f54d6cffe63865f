// test_requests.cpp -- the transformation setters: bits, stored parameters, preconditions, warnings
#include "support/guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A read context with a header the setters can look at.
struct Requests : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so every test starts with a context that has
    // no requests recorded. Cases inside a test that need a clean start create their own Reader.
    lumo_test::Reader r;
    lumo_structp ctx() { return r.ctx; }
    // Sets the header fields by hand instead of parsing an image. Call it before the setter under
    // test, since several setters decide what to do from the colour type, depth or interlacing at
    // the time of the call. The return type is void because ASSERT macros require it.
    void header(unsigned ct, unsigned depth, unsigned interlaced = 0) {
        ASSERT_NE(r.ctx, nullptr);
        r.ctx->color_type = uint8_t(ct);
        r.ctx->bit_depth = uint8_t(depth);
        r.ctx->interlaced = uint8_t(interlaced);
    }
};

TEST_F(Requests, BitDepthPreconditions) {
    struct Case {
        void (*set)(lumo_structp);
        unsigned depth;
        lumo_uint_32 bit;  // 0: the call must change nothing
    } cases[] = {
        {lumo_set_swap, 16, LUMO_TR_SWAP},       {lumo_set_swap, 8, 0},
        {lumo_set_packing, 4, LUMO_TR_PACKING},  {lumo_set_packing, 8, 0},
        {lumo_set_packing, 16, 0},               {lumo_set_packswap, 1, LUMO_TR_PACKSWAP},
        {lumo_set_packswap, 8, 0},               {lumo_set_packswap, 16, 0},
    };
    for (const Case &c : cases) {
        lumo_test::Reader fresh;
        fresh.ctx->bit_depth = uint8_t(c.depth);
        // Starts equal to the file depth so that a change made by lumo_set_packing is visible
        // below.
        fresh.ctx->user_bit_depth = uint8_t(c.depth);
        c.set(fresh.ctx);
        // Compares the whole word rather than one bit, so a setter that switches on something
        // extra fails as well.
        EXPECT_EQ(fresh.ctx->transformations, c.bit) << "depth " << c.depth;
        if (c.set == lumo_set_packing) {
            // An accepted packing request raises the caller's depth to 8, as from 4 to 8. A
            // refused one leaves it alone, so 16 stays 16.
            EXPECT_EQ(fresh.ctx->user_bit_depth, c.bit ? 8u : c.depth);
        }
    }
}

TEST_F(Requests, PlainBitsAndExpansionAliases) {
    header(2, 8);
    struct Case {
        void (*set)(lumo_structp);
        lumo_uint_32 bit;
    } cases[] = {
        {lumo_set_bgr, LUMO_TR_BGR},
        {lumo_set_swap_alpha, LUMO_TR_SWAP_ALPHA},
        {lumo_set_invert_alpha, LUMO_TR_INVERT_ALPHA},
        {lumo_set_invert_mono, LUMO_TR_INVERT_MONO},
        {lumo_set_strip_16, LUMO_TR_STRIP_16},
        {lumo_set_strip_alpha, LUMO_TR_STRIP_ALPHA},
        {lumo_set_gray_to_rgb, LUMO_TR_GRAY_TO_RGB},
        {lumo_set_expand, LUMO_TR_EXPAND},
        {lumo_set_palette_to_rgb, LUMO_TR_EXPAND},
        {lumo_set_gray_1_2_4_to_8, LUMO_TR_EXPAND},
        {lumo_set_tRNS_to_alpha, LUMO_TR_EXPAND},
    };
    // The last four table rows are different names for the same expansion request and must end in
    // the same single bit. A setter that toggled its bit would return to 0 after the second call.
    for (const Case &c : cases) {
        lumo_test::Reader fresh;
        c.set(fresh.ctx);
        c.set(fresh.ctx);  // asking twice is asking once
        EXPECT_EQ(fresh.ctx->transformations, c.bit);
    }
}

// The return value is the number of passes the caller has to loop over: 7 for an interlaced image,
// otherwise 1. The bit is set just in the interlaced case, and changing the context between the
// calls shows that the setter looks at it each time.
TEST_F(Requests, InterlaceHandling) {
    header(0, 8, 0);
    EXPECT_EQ(lumo_set_interlace_handling(ctx()), 1);
    EXPECT_EQ(ctx()->transformations & LUMO_TR_INTERLACE, 0u);
    ctx()->interlaced = 1;
    EXPECT_EQ(lumo_set_interlace_handling(ctx()), 7);
    EXPECT_NE(ctx()->transformations & LUMO_TR_INTERLACE, 0u);
}

TEST_F(Requests, Filler) {
    struct Case {
        unsigned ct, depth;
        int position;
        bool after;
        unsigned user_channels;  // 9: unchanged
    } cases[] = {
        {2, 8, LUMO_FILLER_AFTER, true, 4}, {2, 16, 0, false, 4}, {0, 8, 2, false, 2},
        {0, 16, -1, false, 2},              {0, 4, 1, true, 9},   {3, 8, 1, true, 9},
    };
    // Each case needs a fresh context, because user_channels and the position flag are given
    // starting values that the setter must either overwrite or leave. RGB goes to 4 channels and
    // gray of 8 or 16 bits to 2; gray below 8 bits and palette images keep the 9.
    for (const Case &c : cases) {
        lumo_test::Reader fresh;
        fresh.ctx->color_type = uint8_t(c.ct);
        fresh.ctx->bit_depth = uint8_t(c.depth);
        fresh.ctx->user_channels = 9;
        if (!c.after) fresh.ctx->flags |= LUMO_FLAG_FILLER_AFTER;  // must be cleared
        lumo_set_filler(fresh.ctx, 0x1FF, c.position);
        EXPECT_EQ(fresh.ctx->transformations, LUMO_TR_FILLER);
        // The filler is cut to its low byte, so 0x1FF is stored as 0xFF.
        EXPECT_EQ(fresh.ctx->filler, 0xFF);
        // LUMO_FILLER_AFTER is the one position that sets the flag. The other values tried, 0, 2
        // and -1, all mean before and must also clear a flag left from earlier.
        EXPECT_EQ((fresh.ctx->flags & LUMO_FLAG_FILLER_AFTER) != 0, c.after) << c.position;
        EXPECT_EQ(fresh.ctx->user_channels, c.user_channels) << "ct " << c.ct << " depth " << c.depth;
    }
}

TEST_F(Requests, ShiftAndUserTransform) {
    header(2, 8);
    const lumo_color_8 sig{1, 2, 3, 4, 5};
    lumo_set_shift(ctx(), &sig);
    EXPECT_EQ(ctx()->transformations, LUMO_TR_SHIFT);
    EXPECT_EQ(ctx()->shift.red, 1);
    EXPECT_EQ(ctx()->shift.alpha, 5);

    int token = 0;
    // Depth and channels are kept as single bytes, so 0x110 becomes 0x10 and 0x203 becomes 0x03.
    lumo_set_user_transform_info(ctx(), &token, 0x110, 0x203);
    EXPECT_EQ(ctx()->transformations, LUMO_TR_SHIFT);  // info alone sets no bit
    EXPECT_EQ(ctx()->user_transform_depth, 0x10);
    EXPECT_EQ(ctx()->user_transform_channels, 0x03);
    EXPECT_EQ(lumo_get_user_transform_ptr(ctx()), &token);
    // Captures nothing, so it converts to the function pointer type that the setter stores and the
    // next check compares.
    auto fn = [](lumo_structp, lumo_row_info *, lumo_bytep) {};
    lumo_set_read_user_transform_fn(ctx(), fn);
    EXPECT_EQ(ctx()->read_user_transform_fn, fn);
    EXPECT_NE(ctx()->transformations & LUMO_TR_USER_TRANSFORM, 0u);
}

TEST_F(Requests, Gamma) {
    header(2, 8);
    // The first argument is the screen gamma, the second the file gamma. 2.2 * 0.45455 is about
    // 1.00001, so correction would change next to nothing and the bit stays off, yet both values
    // are still stored for later steps.
    lumo_set_gamma(ctx(), 2.2, 0.45455);  // product within 0.05 of 1
    EXPECT_EQ(ctx()->transformations & LUMO_TR_GAMMA, 0u);
    EXPECT_FLOAT_EQ(ctx()->gamma, 0.45455f);
    EXPECT_FLOAT_EQ(ctx()->screen_gamma, 2.2f);
    // 2.2 * 0.5 = 1.1 lies outside the tolerance, so this call does switch correction on.
    lumo_set_gamma(ctx(), 2.2, 0.5);
    EXPECT_NE(ctx()->transformations & LUMO_TR_GAMMA, 0u);
    EXPECT_FLOAT_EQ(ctx()->gamma, 0.5f);
}

TEST_F(Requests, Background) {
    // The fields run index, red, green, blue, gray. The first colour has equal channels and the
    // second does not, which is what decides whether a background counts as gray for an RGB image.
    const lumo_color_16 gray{0, 10, 10, 10, 3}, red{0, 200, 10, 10, 0};
    header(2, 8);
    // An unknown gamma makes the setter warn and return without recording anything, so even this
    // gray colour must not set the mode bit.
    lumo_set_background(ctx(), &gray, LUMO_BG_GAMMA_UNKNOWN, 0, 1.0);
    EXPECT_TRUE(r.msg.has_warning("Application must supply a known background gamma"));
    EXPECT_EQ(ctx()->transformations, 0u);
    EXPECT_EQ(ctx()->mode & LUMO_MODE_BG_IS_GRAY, 0u);

    lumo_set_background(ctx(), &red, LUMO_BG_GAMMA_UNIQUE, 1, 2.5);
    EXPECT_EQ(ctx()->transformations, LUMO_TR_BACKGROUND | LUMO_TR_BACKGROUND_EXPAND);
    EXPECT_EQ(ctx()->mode & LUMO_MODE_BG_IS_GRAY, 0u);  // expanded against an RGB image
    EXPECT_EQ(ctx()->background.red, 200);
    EXPECT_EQ(ctx()->background_gamma_type, LUMO_BG_GAMMA_UNIQUE);
    EXPECT_FLOAT_EQ(ctx()->background_gamma, 2.5f);

    // Runs on the same context as the previous call: without expansion, equal red, green and blue
    // are enough to mark the background as gray.
    lumo_set_background(ctx(), &gray, LUMO_BG_GAMMA_SCREEN, 0, 1.0);
    EXPECT_NE(ctx()->mode & LUMO_MODE_BG_IS_GRAY, 0u);

    // A separate reader with a gray image. The unequal channels of red no longer matter, because
    // expansion takes the gray sample of the colour.
    lumo_test::Reader g;
    g.ctx->color_type = LUMO_COLOR_TYPE_GRAY_ALPHA;
    lumo_set_background(g.ctx, &red, LUMO_BG_GAMMA_FILE, 1, 1.0);
    EXPECT_NE(g.ctx->mode & LUMO_MODE_BG_IS_GRAY, 0u);  // a gray image's own gray sample
}

// Weights arrive in units of 1/100000 and are stored in units of 1/32768, rounded down, with blue
// taking the remainder. For 21268 and 71514 that gives 6969 and 23433, leaving 32768 - 6969 -
// 23433 = 2366. A negative weight selects the defaults silently; 50000 + 50000 leaves nothing for
// blue and selects them with a warning. The unknown action 7 sets no bit but still stores its
// weights, here all on blue.
TEST_F(Requests, RgbToGrayFixed) {
    struct Case {
        int action;
        lumo_fixed_point red, green;
        lumo_uint_32 bits;
        unsigned r, g, b;
        bool warns;
    } cases[] = {
        {LUMO_GRAY_ACTION_NONE, 21268, 71514, LUMO_TR_RGB_TO_GRAY, 6969, 23433, 2366, false},
        {LUMO_GRAY_ACTION_WARN, 50000, 50000, LUMO_TR_RGB_TO_GRAY_WARN, 6968, 23434, 2366, true},
        {LUMO_GRAY_ACTION_ERROR, -1, 50000, LUMO_TR_RGB_TO_GRAY_ERROR, 6968, 23434, 2366, false},
        {7, 0, 0, 0, 0, 0, 32768, false},
        // Two weights whose sum does not fit 32 bits are out of range too.
        {LUMO_GRAY_ACTION_WARN, 2000000000, 2000000000, LUMO_TR_RGB_TO_GRAY_WARN, 6968, 23434, 2366,
         true},
    };
    for (const Case &c : cases) {
        lumo_test::Reader fresh;
        fresh.ctx->color_type = LUMO_COLOR_TYPE_RGB;
        lumo_set_rgb_to_gray_fixed(fresh.ctx, c.action, c.red, c.green);
        EXPECT_EQ(fresh.ctx->transformations, c.bits);
        EXPECT_EQ(fresh.ctx->rgb_to_gray_red_coeff, c.r);
        EXPECT_EQ(fresh.ctx->rgb_to_gray_green_coeff, c.g);
        EXPECT_EQ(fresh.ctx->rgb_to_gray_blue_coeff, c.b);
        EXPECT_EQ(fresh.msg.has_warning("ignoring out of range rgb_to_gray coefficients"), c.warns)
            << c.red << " " << c.green;
    }
    // Palette indices cannot be weighed as colours, so the gray request on a palette image has to
    // bring expansion with it.
    header(3, 8);
    lumo_set_rgb_to_gray_fixed(ctx(), LUMO_GRAY_ACTION_NONE, -1, -1);
    EXPECT_NE(ctx()->transformations & LUMO_TR_EXPAND, 0u);  // palettes are expanded first
}

TEST_F(Requests, RgbToGrayFloatingPoint) {
    header(2, 8);
    // Scaled to 1/32768, 21260 gives 6966 and 71520 gives 23435 after rounding down.
    lumo_set_rgb_to_gray(ctx(), LUMO_GRAY_ACTION_NONE, 0.2126, 0.7152);  // 21260 and 71520
    EXPECT_EQ(ctx()->rgb_to_gray_red_coeff, 6966);
    EXPECT_EQ(ctx()->rgb_to_gray_green_coeff, 23435);
    EXPECT_TRUE(r.msg.warnings.empty());
    // Weights beyond any 32-bit fixed-point value take the defaults.
    lumo_set_rgb_to_gray(ctx(), LUMO_GRAY_ACTION_NONE, 1e30, 0.1);
    EXPECT_TRUE(r.msg.has_warning("ignoring out of range rgb_to_gray coefficients"));
    EXPECT_EQ(ctx()->rgb_to_gray_red_coeff, 6968);
    // Cleared so that the next check sees just the warnings of the call that follows.
    r.msg.warnings.clear();
    // NaN and a huge negative number behave like -1: the defaults are taken and nothing is
    // reported.
    lumo_set_rgb_to_gray(ctx(), LUMO_GRAY_ACTION_NONE, std::nan(""), -1e30);
    EXPECT_TRUE(r.msg.warnings.empty());
    EXPECT_EQ(ctx()->rgb_to_gray_green_coeff, 23434);
}

}  // namespace
