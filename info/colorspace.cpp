// colorspace.cpp -- gAMA, cHRM, sRGB and iCCP accessors, in floating and fixed point
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"

namespace lumo::detail {

// Fixed point here counts hundred-thousandths, so 0.45455 becomes 45455.5 after scaling and adding
// the half, and is cut to 45455. Out-of-range input is clamped rather than refused.
lumo_fixed_point lumo_fixed_from_double(double value) {
    const double scaled = value * 100000.0 + 0.5;
    // NaN is the one value that differs from itself. It has to be caught first, because it would
    // fail both range tests below and reach the cast, where converting it to an integer is
    // undefined.
    if (!(scaled == scaled)) return 0;  // NaN
    // The limits are tested while the value is still a double, since converting one that does not
    // fit the integer is undefined as well. Infinities end here too, at the largest and smallest
    // values.
    if (scaled >= 2147483647.0) return 2147483647;
    if (scaled <= -2147483648.0) return -2147483647 - 1;
    // Truncation toward zero: halves round up for positive values only.
    return static_cast<lumo_fixed_point>(scaled);
}

}  // namespace lumo::detail

using namespace lumo::detail;

namespace {

// Both forms of each chromaticity, in the order of the record and of the
// accessors' arguments.
struct Chromaticities {
    // Pointers to members, not to data: they name a field of lumo_info and are applied to a given
    // record with info->*, so one constant table serves all records.
    float lumo_info::*floating;
    lumo_fixed_point lumo_info::*fixed;
};
// The four cHRM accessors walk this table by index next to a local array of their arguments. The
// order of the rows must therefore match the order of those arrays, white, red, green, blue with x
// before y, or values land in the wrong field without any error.
constexpr Chromaticities chromaticity_fields[8] = {
    {&lumo_info::white_x, &lumo_info::white_x_fixed},
    {&lumo_info::white_y, &lumo_info::white_y_fixed},
    {&lumo_info::red_x, &lumo_info::red_x_fixed},
    {&lumo_info::red_y, &lumo_info::red_y_fixed},
    {&lumo_info::green_x, &lumo_info::green_x_fixed},
    {&lumo_info::green_y, &lumo_info::green_y_fixed},
    {&lumo_info::blue_x, &lumo_info::blue_x_fixed},
    {&lumo_info::blue_y, &lumo_info::blue_y_fixed},
};

}  // namespace

extern "C" {

// Stores both forms of the gamma, so that either getter can answer whichever setter was used. A
// null record is ignored.
void lumo_set_gAMA(lumo_structp ctx, lumo_infop info, double file_gamma) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    info->gamma = static_cast<float>(file_gamma);
    // From the double argument, not from its single-precision copy.
    info->gamma_fixed = lumo_fixed_from_double(file_gamma);
    info->valid |= LUMO_INFO_gAMA;
    // A zero gamma only draws a warning. By then it is stored and marked valid, so the getters
    // report it like any other value.
    if (file_gamma == 0.0) lumo_warning(ctx, msg::setting_gamma_0);
}

// The mirror of lumo_set_gAMA: the integer is kept exactly and the floating form is derived from
// it, so 45455 reads back as about 0.45455.
void lumo_set_gAMA_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point int_gamma) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    info->gamma_fixed = int_gamma;
    info->valid |= LUMO_INFO_gAMA;
    info->gamma = lumo_float_from_fixed(int_gamma);
    if (int_gamma == 0) lumo_warning(ctx, msg::setting_gamma_0);
}

// Returns the item's flag on success. On 0 the caller's variable is left untouched. The value is
// widened from a float, so it may differ slightly from the double that was set.
lumo_uint_32 lumo_get_gAMA(lumo_structp ctx, lumo_infop info, double *file_gamma) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_gAMA) || file_gamma == nullptr) return 0;
    *file_gamma = info->gamma;
    return LUMO_INFO_gAMA;
}

// Reads the stored fixed form directly instead of converting the float, so an integer given to
// lumo_set_gAMA_fixed comes back unchanged.
lumo_uint_32 lumo_get_gAMA_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point *int_gamma) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_gAMA) || int_gamma == nullptr) return 0;
    *int_gamma = info->gamma_fixed;
    return LUMO_INFO_gAMA;
}

// All eight coordinates are replaced together under a single valid flag; there is no way to set
// just one. Each fixed form is computed from the double argument, before any loss to single
// precision.
void lumo_set_cHRM(lumo_structp ctx, lumo_infop info, double white_x, double white_y, double red_x,
                   double red_y, double green_x, double green_y, double blue_x, double blue_y) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    const double values[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    for (int i = 0; i < 8; ++i) {
        info->*chromaticity_fields[i].floating = static_cast<float>(values[i]);
        info->*chromaticity_fields[i].fixed = lumo_fixed_from_double(values[i]);
    }
    info->valid |= LUMO_INFO_cHRM;
}

void lumo_set_cHRM_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point white_x,
                         lumo_fixed_point white_y, lumo_fixed_point red_x, lumo_fixed_point red_y,
                         lumo_fixed_point green_x, lumo_fixed_point green_y,
                         lumo_fixed_point blue_x, lumo_fixed_point blue_y) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    const lumo_fixed_point values[8] = {white_x, white_y, red_x,  red_y,
                                        green_x, green_y, blue_x, blue_y};
    // Here the fixed form is the exact one and the float is derived, the reverse of lumo_set_cHRM.
    for (int i = 0; i < 8; ++i) {
        info->*chromaticity_fields[i].fixed = values[i];
        info->*chromaticity_fields[i].floating = lumo_float_from_fixed(values[i]);
    }
    info->valid |= LUMO_INFO_cHRM;
}

// Every output is optional: null pointers are skipped, and the flag is returned even when none of
// the eight is wanted.
lumo_uint_32 lumo_get_cHRM(lumo_structp ctx, lumo_infop info, double *white_x, double *white_y,
                           double *red_x, double *red_y, double *green_x, double *green_y,
                           double *blue_x, double *blue_y) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_cHRM)) return 0;
    double *out[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    for (int i = 0; i < 8; ++i)
        if (out[i]) *out[i] = info->*chromaticity_fields[i].floating;
    return LUMO_INFO_cHRM;
}

// Same contract as lumo_get_cHRM, but from the fixed fields, so no rounding happens on the way
// out.
lumo_uint_32 lumo_get_cHRM_fixed(lumo_structp ctx, lumo_infop info, lumo_fixed_point *white_x,
                                 lumo_fixed_point *white_y, lumo_fixed_point *red_x,
                                 lumo_fixed_point *red_y, lumo_fixed_point *green_x,
                                 lumo_fixed_point *green_y, lumo_fixed_point *blue_x,
                                 lumo_fixed_point *blue_y) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_cHRM)) return 0;
    lumo_fixed_point *out[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    for (int i = 0; i < 8; ++i)
        if (out[i]) *out[i] = info->*chromaticity_fields[i].fixed;
    return LUMO_INFO_cHRM;
}

void lumo_set_sRGB(lumo_structp ctx, lumo_infop info, int intent) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    // The intent is kept in one byte, so values from 0 to 255 come back unchanged from
    // lumo_get_sRGB.
    info->srgb_intent = static_cast<lumo_byte>(intent);
    info->valid |= LUMO_INFO_sRGB;
}

// Records the intent together with the matching gamma and chromaticities, so a reader that looks
// only at gAMA or cHRM still finds suitable values. Three valid flags end up set.
void lumo_set_sRGB_gAMA_and_cHRM(lumo_structp ctx, lumo_infop info, int intent) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    lumo_set_sRGB(ctx, info, intent);
    // The floating values are single-precision constants; their fixed
    // conversions land exactly on the fixed-point table.
    lumo_set_gAMA(ctx, info, 0.45455f);
    // Each setter writes both forms, so the last call of a pair decides. For gamma that is the
    // fixed one: the float ends up as the conversion of 45455.
    lumo_set_gAMA_fixed(ctx, info, 45455);
    lumo_set_cHRM_fixed(ctx, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    // For the chromaticities the floating call comes last, so the floats are these constants and
    // the fixed forms are recomputed from them: 0.3127f gives about 31270.5 and is cut to 31270.
    lumo_set_cHRM(ctx, info, 0.3127f, 0.329f, 0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f);
}

lumo_uint_32 lumo_get_sRGB(lumo_structp ctx, lumo_infop info, int *intent) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_sRGB) || intent == nullptr) return 0;
    *intent = info->srgb_intent;
    return LUMO_INFO_sRGB;
}

void lumo_set_iCCP(lumo_structp ctx, lumo_infop info, const char *name, int compression_type,
                   const lumo_byte *profile, lumo_uint_32 proflen) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || name == nullptr || profile == nullptr) return;
    // name and profile may be the record's own blocks, so each is copied
    // before its old block goes.  The record owns every new block from the
    // moment it exists, so an allocation failure part-way leaks nothing.
    char *new_name = lumo_copy_string(ctx, name);
    // One ownership bit covers both the name and the profile, so the two blocks must always be
    // owned by the same side. That is why both branches deal with the pair.
    if (info->free_mask & LUMO_FREE_ICCP) {
        lumo_free(ctx, info->iccp_name);
    } else {
        // The previous blocks, if any, are the caller's: drop them from the
        // record without releasing them, and own from here on.
        info->iccp_profile = nullptr;
        info->free_mask |= LUMO_FREE_ICCP;
    }
    info->iccp_name = new_name;

    auto *new_profile = static_cast<lumo_byte *>(lumo_malloc(ctx, proflen));
    // An empty profile is accepted; the copy is skipped and the length is stored as 0.
    if (proflen) std::memcpy(new_profile, profile, proflen);
    // Releases the record's former profile. If that block belonged to the caller, the pointer was
    // set to null above, so the caller's memory is not freed here.
    lumo_free(ctx, info->iccp_profile);
    info->iccp_profile = new_profile;
    info->iccp_profile_length = proflen;
    info->iccp_compression = static_cast<lumo_byte>(compression_type);
    info->valid |= LUMO_INFO_iCCP;
}

// Hands out the record's own pointers, not copies. A later lumo_set_iCCP may release those blocks,
// so they must not be kept across it. Only compression_type is optional.
lumo_uint_32 lumo_get_iCCP(lumo_structp ctx, lumo_infop info, char **name, int *compression_type,
                           lumo_byte **profile, lumo_uint_32 *proflen) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_iCCP) || name == nullptr || profile == nullptr ||
        proflen == nullptr)
        return 0;
    *name = info->iccp_name;
    *profile = info->iccp_profile;
    *proflen = info->iccp_profile_length;
    if (compression_type) *compression_type = info->iccp_compression;
    return LUMO_INFO_iCCP;
}

}  // extern "C"
