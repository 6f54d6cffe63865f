// requests.cpp -- the transformation setters: record what the caller asks for, do no pixel work
//
// Every setter only sets bits of `transformations` (never clears one) and
// stores its parameters in the context.  The read set-up and the write
// pipeline turn the record into row work later, so a setter must be called
// after the header is known (its bit-depth and colour-type tests read the
// context's header fields as they stand) and before the first row.
#include "core/core.h"
#include "core/messages.h"
#include "transform/row_layout.h"
#include "transform/transform.h"

#include <cmath>
#include <cstdint>

namespace {

// Weights of red and green in units of 1/100000 when the caller's are unusable
// (ITU-R BT.709 luma; blue takes the rest).
constexpr lumo_uint_32 default_red_coeff = 6968;
constexpr lumo_uint_32 default_green_coeff = 23434;

// Floating-point weight to lumo_fixed_point: the weight rounded to single
// precision, times 100000, plus one half, truncated.  Values outside the
// 32-bit range (and NaN) would make the conversion undefined, so they are
// pinned: NaN and huge negatives become -1 (the defaults, silently), huge
// positives the largest value (the defaults, with the range warning).
lumo_fixed_point weight_to_fixed(double weight) {
    const long double scaled = static_cast<long double>(static_cast<float>(weight)) * 100000.0L + 0.5L;
    if (std::isnan(scaled) || scaled <= -2147483648.0L) return -1;
    if (scaled >= 2147483647.0L) return INT32_MAX;
    return static_cast<lumo_fixed_point>(scaled);
}

}  // namespace

extern "C" {

void lumo_set_bgr(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    ctx->transformations |= LUMO_TR_BGR;
}

void lumo_set_swap(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    if (ctx->bit_depth == 16) ctx->transformations |= LUMO_TR_SWAP;
}

void lumo_set_packing(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    if (ctx->bit_depth < 8) {
        ctx->transformations |= LUMO_TR_PACKING;
        ctx->user_bit_depth = 8;
    }
}

void lumo_set_packswap(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    if (ctx->bit_depth < 8) ctx->transformations |= LUMO_TR_PACKSWAP;
}

void lumo_set_shift(lumo_structp ctx, const lumo_color_8 *true_bits) {
    LUMO_CHECK_LIVE(ctx);
    if (!true_bits) return;  // nothing to scale by: the request is meaningless
    ctx->transformations |= LUMO_TR_SHIFT;
    ctx->shift = *true_bits;
}

int lumo_set_interlace_handling(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx, 1);
    if (!ctx->interlaced) return 1;
    ctx->transformations |= LUMO_TR_INTERLACE;
    return 7;
}

void lumo_set_filler(lumo_structp ctx, lumo_uint_32 filler, int position) {
    LUMO_CHECK_LIVE(ctx);
    ctx->transformations |= LUMO_TR_FILLER;
    ctx->filler = static_cast<lumo_uint_16>(filler & 0xff);
    if (position == LUMO_FILLER_AFTER)
        ctx->flags |= LUMO_FLAG_FILLER_AFTER;
    else
        ctx->flags &= ~LUMO_FLAG_FILLER_AFTER;
    ctx->flags &= ~LUMO_FLAG_FILLER_ALPHA;
    // On write the caller's rows carry the filler as an extra channel.
    if (ctx->color_type == 2)
        ctx->user_channels = 4;
    else if (ctx->color_type == 0 && ctx->bit_depth >= 8)
        ctx->user_channels = 2;
}

// All ones is opaque at either depth: the filler step writes the value's
// two bytes for a 16-bit sample and its low byte for an 8-bit one.
void lumo_set_opaque_alpha(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    lumo_set_filler(ctx, 0xff, LUMO_FILLER_AFTER);
    ctx->filler = 0xffff;
    ctx->flags |= LUMO_FLAG_FILLER_ALPHA;
}

void lumo_set_swap_alpha(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    ctx->transformations |= LUMO_TR_SWAP_ALPHA;
}
void lumo_set_invert_alpha(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    ctx->transformations |= LUMO_TR_INVERT_ALPHA;
}
void lumo_set_invert_mono(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx);
    ctx->transformations |= LUMO_TR_INVERT_MONO;
}
void lumo_set_strip_16(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_STRIP_16;
}
void lumo_set_strip_alpha(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_STRIP_ALPHA;
}

// The four expansion names are one request: palette to colour, gray below
// 8 bits to 8 bits and tRNS to alpha always go together.
void lumo_set_expand(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_EXPAND;
}
void lumo_set_palette_to_rgb(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_EXPAND;
}
void lumo_set_gray_1_2_4_to_8(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_EXPAND;
}
void lumo_set_tRNS_to_alpha(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_EXPAND;
}

void lumo_set_gray_to_rgb(lumo_structp ctx) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_GRAY_TO_RGB;
}

void lumo_set_gamma(lumo_structp ctx, double screen_gamma, double file_gamma) {
    LUMO_CHECK_READ(ctx);
    // A product this close to 1 is invisible; skip the tables and the row pass.
    if (std::fabs(screen_gamma * file_gamma - 1.0) > 0.05) ctx->transformations |= LUMO_TR_GAMMA;
    ctx->gamma = static_cast<float>(file_gamma);
    ctx->screen_gamma = static_cast<float>(screen_gamma);
}

void lumo_set_background(lumo_structp ctx, const lumo_color_16 *background_color,
                         int background_gamma_code, int need_expand, double background_gamma) {
    LUMO_CHECK_READ(ctx);
    if (background_gamma_code == LUMO_BG_GAMMA_UNKNOWN) {
        lumo_warning(ctx, lumo::detail::msg::application_must_supply_a_known_background_gamma);
        return;
    }
    if (!background_color) return;  // no colour to composite over
    ctx->transformations |= LUMO_TR_BACKGROUND;
    ctx->background = *background_color;
    ctx->background_gamma_type = static_cast<lumo_byte>(background_gamma_code);
    ctx->background_gamma = static_cast<float>(background_gamma);
    if (need_expand) {
        ctx->transformations |= LUMO_TR_BACKGROUND_EXPAND;
        if (!(ctx->color_type & lumo::detail::lumo_color_bit)) ctx->mode |= LUMO_MODE_BG_IS_GRAY;
    } else if (background_color->red == background_color->green &&
               background_color->red == background_color->blue) {
        ctx->mode |= LUMO_MODE_BG_IS_GRAY;
    }
}

void lumo_set_rgb_to_gray(lumo_structp ctx, int error_action, double red, double green) {
    LUMO_CHECK_READ(ctx);
    lumo_set_rgb_to_gray_fixed(ctx, error_action, weight_to_fixed(red), weight_to_fixed(green));
}

void lumo_set_rgb_to_gray_fixed(lumo_structp ctx, int error_action, lumo_fixed_point red,
                                lumo_fixed_point green) {
    LUMO_CHECK_READ(ctx);
    switch (error_action) {
        case LUMO_GRAY_ACTION_NONE:
            ctx->transformations |= LUMO_TR_RGB_TO_GRAY;
            break;
        case LUMO_GRAY_ACTION_WARN:
            ctx->transformations |= LUMO_TR_RGB_TO_GRAY_WARN;
            break;
        case LUMO_GRAY_ACTION_ERROR:
            ctx->transformations |= LUMO_TR_RGB_TO_GRAY_ERROR;
            break;
        default:
            break;
    }
    // Palette indices cannot be weighted; the rows must be colours first.
    if (ctx->color_type == 3) ctx->transformations |= LUMO_TR_EXPAND;

    lumo_uint_32 red_coeff = default_red_coeff;
    lumo_uint_32 green_coeff = default_green_coeff;
    if (red >= 0 && green >= 0) {
        // The sum is formed in 64 bits: two large weights would overflow 32.
        if (int64_t(red) + int64_t(green) > 99999) {
            lumo_warning(ctx, lumo::detail::msg::ignoring_out_of_range_rgb_to_gray);
        } else {
            // Both below 100000, so the products stay below 2^32.
            red_coeff = lumo_uint_32(red) * 32768u / 100000u;
            green_coeff = lumo_uint_32(green) * 32768u / 100000u;
        }
    }
    ctx->rgb_to_gray_red_coeff = static_cast<lumo_uint_16>(red_coeff);
    ctx->rgb_to_gray_green_coeff = static_cast<lumo_uint_16>(green_coeff);
    ctx->rgb_to_gray_blue_coeff = static_cast<lumo_uint_16>(32768u - red_coeff - green_coeff);
}

void lumo_set_read_user_transform_fn(lumo_structp ctx, lumo_user_transform_fn fn) {
    LUMO_CHECK_READ(ctx);
    ctx->transformations |= LUMO_TR_USER_TRANSFORM;
    ctx->read_user_transform_fn = fn;
}

void lumo_set_write_user_transform_fn(lumo_structp ctx, lumo_user_transform_fn fn) {
    LUMO_CHECK_WRITE(ctx);
    ctx->transformations |= LUMO_TR_USER_TRANSFORM;
    ctx->write_user_transform_fn = fn;
}

void lumo_set_user_transform_info(lumo_structp ctx, void *user_transform_ptr,
                                  int user_transform_depth, int user_transform_channels) {
    LUMO_CHECK_LIVE(ctx);
    ctx->user_transform_ptr = user_transform_ptr;
    ctx->user_transform_depth = static_cast<lumo_byte>(user_transform_depth);
    ctx->user_transform_channels = static_cast<lumo_byte>(user_transform_channels);
}

void *lumo_get_user_transform_ptr(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return ctx->user_transform_ptr;
}

}  // extern "C"
