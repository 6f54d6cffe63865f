// physical.cpp -- oFFs, pHYs, sCAL and pCAL accessors and the derived unit getters
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"

using namespace lumo::detail;

namespace {

// True only when pHYs is present and its unit is 1, the metre in PNG. A null context or record
// gives false, so the getters built on it may read info once it holds.
bool metric_phys(lumo_structp ctx, lumo_infop info) {
    return lumo_item_present(ctx, info, LUMO_INFO_pHYs) && info->phys_unit == 1;
}

// Serves the four offset getters, which pass 1 for microns and 0 for pixels. An absent oFFs or
// another unit gives false, and they then return 0.
bool offset_in_unit(lumo_structp ctx, lumo_infop info, int unit) {
    return lumo_item_present(ctx, info, LUMO_INFO_oFFs) && info->offset_unit == unit;
}

// Lets a null parameter be stored as an empty string. The result still points into the caller's
// data, so it is good only until the old pCAL is released.
const char *param_or_empty(char **params, int i) { return params[i] ? params[i] : ""; }

}  // namespace

extern "C" {

void lumo_set_oFFs(lumo_structp ctx, lumo_infop info, lumo_int_32 x_offset, lumo_int_32 y_offset,
                   int unit_type) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    info->x_offset = x_offset;
    info->y_offset = y_offset;
    info->offset_unit = static_cast<lumo_byte>(unit_type);
    // The bit, not the values, marks presence, so an offset of 0, 0 is still reported by
    // lumo_get_oFFs.
    info->valid |= LUMO_INFO_oFFs;
}

lumo_uint_32 lumo_get_oFFs(lumo_structp ctx, lumo_infop info, lumo_int_32 *x_offset,
                           lumo_int_32 *y_offset, int *unit_type) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // All or nothing: one null output means that none is written and 0 is returned, even when oFFs
    // is present.
    if (!lumo_item_present(ctx, info, LUMO_INFO_oFFs) || !x_offset || !y_offset || !unit_type)
        return 0;
    *x_offset = info->x_offset;
    *y_offset = info->y_offset;
    *unit_type = info->offset_unit;
    return LUMO_INFO_oFFs;
}

void lumo_set_pHYs(lumo_structp ctx, lumo_infop info, lumo_uint_32 res_x, lumo_uint_32 res_y,
                   int unit_type) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    info->x_pixels_per_unit = res_x;
    info->y_pixels_per_unit = res_y;
    info->phys_unit = static_cast<lumo_byte>(unit_type);
    info->valid |= LUMO_INFO_pHYs;
}

lumo_uint_32 lumo_get_pHYs(lumo_structp ctx, lumo_infop info, lumo_uint_32 *res_x,
                           lumo_uint_32 *res_y, int *unit_type) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_pHYs)) return 0;
    // Unlike lumo_get_oFFs, this takes any subset of outputs. The result turns nonzero only when
    // something is written, so a call with three null outputs returns 0 although pHYs is present.
    lumo_uint_32 result = 0;
    if (res_x) {
        *res_x = info->x_pixels_per_unit;
        result = LUMO_INFO_pHYs;
    }
    if (res_y) {
        *res_y = info->y_pixels_per_unit;
        result = LUMO_INFO_pHYs;
    }
    if (unit_type) {
        *unit_type = info->phys_unit;
        result = LUMO_INFO_pHYs;
    }
    return result;
}

void lumo_set_sCAL(lumo_structp ctx, lumo_infop info, int unit, double width, double height) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    info->scal_unit = static_cast<lumo_byte>(unit);
    info->scal_width = width;
    info->scal_height = height;
    info->valid |= LUMO_INFO_sCAL;
}

lumo_uint_32 lumo_get_sCAL(lumo_structp ctx, lumo_infop info, int *unit, double *width,
                           double *height) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // Unit, width and height are handed out together or not at all.
    if (!lumo_item_present(ctx, info, LUMO_INFO_sCAL) || !unit || !width || !height) return 0;
    *unit = info->scal_unit;
    *width = info->scal_width;
    *height = info->scal_height;
    return LUMO_INFO_sCAL;
}

// Replaces the whole pCAL item in stages: measure the strings, copy them into one staging block,
// release the old data, then rebuild each string from the block. Bad arguments return before the
// record is touched. Null entries in params are accepted, but purpose and units must be given.
void lumo_set_pCAL(lumo_structp ctx, lumo_infop info, const char *purpose, lumo_int_32 X0,
                   lumo_int_32 X1, int type, int nparams, const char *units, char **params) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || purpose == nullptr || units == nullptr ||
        (params == nullptr && nparams > 0))
        return;
    // The count is stored in a byte and the array is released by it.
    if (nparams < 0 || nparams > 255) {
        lumo_warning(ctx, msg::invalid_pcal_parameter_count_pcal_not_stored);
        return;
    }

    // The strings may be the record's own.  One block first takes a copy of
    // them all, back to back; once it exists the old pCAL data can go, and the
    // block, stored as the purpose, keeps every later allocation owned.
    const lumo_uint_32 purpose_size = lumo_string_size(ctx, purpose);
    // Each size includes its terminator. Purpose "ab", units "m" and parameters "1" and "20" need
    // 3 + 2 + 2 + 3 = 10 bytes.
    lumo_uint_32 total = lumo_checked_add(ctx, purpose_size, lumo_string_size(ctx, units));
    for (int i = 0; i < nparams; ++i)
        total = lumo_checked_add(ctx, total, lumo_string_size(ctx, param_or_empty(params, i)));
    // Nothing in the record has changed up to here, so a failure while sizing or allocating leaves
    // the old pCAL intact.
    auto *all = static_cast<char *>(lumo_malloc(ctx, total));
    char *next = all;
    // Writes one string with its terminator and moves next past it. The order used below, purpose,
    // units, then parameters, is the order in which the block is read back.
    const auto append = [&next](const char *s) {
        const size_t size = std::strlen(s) + 1;
        std::memcpy(next, s, size);
        next += size;
    };
    append(purpose);
    append(units);
    for (int i = 0; i < nparams; ++i) append(param_or_empty(params, i));

    // From here on purpose, units and params may point at freed memory, so the rest reads only
    // from the block.
    lumo_free_data(ctx, info, LUMO_FREE_PCAL, 0);
    info->pcal_purpose = all;
    // The remaining fields are emptied before the next allocation, so a release partway through
    // finds no stale pointers and no parameters to free.
    info->pcal_units = nullptr;
    info->pcal_params = nullptr;
    info->pcal_param_count = 0;
    info->free_mask |= LUMO_FREE_PCAL;

    // Skips the purpose to reach the units; in the example above that is offset 3, and the first
    // parameter follows at offset 5.
    const char *source = all + purpose_size;
    info->pcal_units = lumo_copy_string(ctx, source);
    source += std::strlen(source) + 1;
    // One slot more than the parameters need, so a call with none still asks for a non-empty
    // array. Two parameters with 8-byte pointers take 24 bytes.
    const lumo_uint_32 array_size = static_cast<lumo_uint_32>((nparams + 1) * sizeof(char *));
    info->pcal_params = static_cast<char **>(lumo_calloc(ctx, array_size));
    for (int i = 0; i < nparams; ++i) {
        info->pcal_params[i] = lumo_copy_string(ctx, source);
        // The count rises only after its string is stored, so it never covers an unfilled slot.
        // The limit of 255 checked earlier keeps it within the byte.
        info->pcal_param_count = static_cast<lumo_byte>(i + 1);
        source += std::strlen(source) + 1;
    }
    // Trade the staging block for an exact copy of the purpose.
    char *exact = lumo_copy_string(ctx, all);
    // The record is switched to the new copy before the block is freed, so it never holds a freed
    // purpose.
    info->pcal_purpose = exact;
    lumo_free(ctx, all);

    info->pcal_x0 = X0;
    info->pcal_x1 = X1;
    info->pcal_type = static_cast<lumo_byte>(type);
    // Set last, so lumo_get_pCAL does not report the item before every part of it is in place.
    info->valid |= LUMO_INFO_pCAL;
}

lumo_uint_32 lumo_get_pCAL(lumo_structp ctx, lumo_infop info, char **purpose, lumo_int_32 *X0,
                           lumo_int_32 *X1, int *type, int *nparams, char **units, char ***params) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // All seven outputs are required. The strings and the array handed out belong to the record
    // and go stale when pCAL is set again or released.
    if (!lumo_item_present(ctx, info, LUMO_INFO_pCAL) || !purpose || !X0 || !X1 || !type ||
        !nparams || !units || !params)
        return 0;
    *purpose = info->pcal_purpose;
    *X0 = info->pcal_x0;
    *X1 = info->pcal_x1;
    *type = info->pcal_type;
    *nparams = info->pcal_param_count;
    *units = info->pcal_units;
    *params = info->pcal_params;
    return LUMO_INFO_pCAL;
}

// A result of 0 can mean no pHYs, a unit other than the metre, or a stored density of 0.
lumo_uint_32 lumo_get_x_pixels_per_meter(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return metric_phys(ctx, info) ? info->x_pixels_per_unit : 0;
}

lumo_uint_32 lumo_get_y_pixels_per_meter(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return metric_phys(ctx, info) ? info->y_pixels_per_unit : 0;
}

lumo_uint_32 lumo_get_pixels_per_meter(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // One number can stand for both axes only if they agree: 2835 by 2835 gives 2835, while 2835
    // by 2834 gives 0.
    if (!metric_phys(ctx, info) || info->x_pixels_per_unit != info->y_pixels_per_unit) return 0;
    return info->x_pixels_per_unit;
}

float lumo_get_pixel_aspect_ratio(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0.0f);
    // The unit is not checked, since it cancels out of a ratio. A zero x density returns 0 here
    // instead of dividing by it.
    if (!lumo_item_present(ctx, info, LUMO_INFO_pHYs) || info->x_pixels_per_unit == 0) return 0.0f;
    // Vertical over horizontal density: x 2 and y 3 give 1.5. The division is done in double,
    // which holds every 32-bit value exactly, and is rounded to float once.
    return static_cast<float>(static_cast<double>(info->y_pixels_per_unit) /
                              static_cast<double>(info->x_pixels_per_unit));
}

// Returns the stored number without converting units. An offset kept in pixels gives 0 here, just
// as one in microns gives 0 from the pixel getters.
lumo_int_32 lumo_get_x_offset_microns(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return offset_in_unit(ctx, info, 1) ? info->x_offset : 0;
}

lumo_int_32 lumo_get_y_offset_microns(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return offset_in_unit(ctx, info, 1) ? info->y_offset : 0;
}

// A 0 may be a real offset or a missing one; lumo_get_oFFs tells them apart by its return value.
lumo_int_32 lumo_get_x_offset_pixels(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return offset_in_unit(ctx, info, 0) ? info->x_offset : 0;
}

lumo_int_32 lumo_get_y_offset_pixels(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return offset_in_unit(ctx, info, 0) ? info->y_offset : 0;
}

}  // extern "C"
