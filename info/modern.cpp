// modern.cpp -- cICP, mDCv, cLLi and eXIf accessors, and the release of the items kept beside the
// record
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"

namespace lumo::detail {

// Frees the items named in owned and resets their fields, so the getters here and in itxt.cpp stop
// reporting them: eXIf is reported by its valid bit, iTXt by its count. The two bits are handled
// independently, and num matters to iTXt alone; the single eXIf profile goes whatever num says.
void lumo_free_modern(lumo_structp ctx, lumo_infop info, lumo_uint_32 owned, int num) {
    lumo_info_modern &m = lumo_modern(info);
    if (owned & LUMO_FREE_EXIF) {
        lumo_free(ctx, m.exif);
        m.exif = nullptr;
        m.exif_length = 0;
        // lumo_get_eXIf goes by this bit, not by the pointer, so it has to drop together with the
        // buffer.
        info->valid &= ~LUMO_INFO_eXIf;
    }
    if (owned & LUMO_FREE_ITXT) {
        if (num == -1) {
            // The strings go before the array, since the array holds the only pointers to them.
            // Freeing key is enough for each entry because append_itxt packs its four strings into
            // one block that starts there.
            for (int i = 0; i < m.itxt_count; ++i) lumo_free(ctx, m.itxt[i].key);
            lumo_free(ctx, m.itxt);
            m.itxt = nullptr;
            m.itxt_count = 0;
            // Pointer, count and capacity are reset together, so the next lumo_set_itxt finds no
            // array and starts a new one.
            m.itxt_capacity = 0;
        } else if (m.itxt && num >= 0 && num < m.itxt_count && m.itxt[num].key) {
            // key owns the entry's whole block; the slot stays, emptied.
            lumo_free(ctx, m.itxt[num].key);
            // The count is left alone, so later entries keep their index: releasing entry 1 of 3
            // still leaves 3 slots. The null key left behind makes a second release of the same
            // entry do nothing.
            m.itxt[num] = lumo_itxt{};
        }
    }
}

// Both checks come before any write, so a refused call leaves an earlier cICP and its valid bit as
// they were.
bool lumo_store_cicp(lumo_structp ctx, lumo_infop info, int colour_primaries,
                     int transfer_function, int matrix_coefficients, int video_full_range) {
    // PNG samples are never in a YCbCr form: only the identity matrix fits.
    if (matrix_coefficients != 0) {
        lumo_warning(ctx, msg::invalid_cicp_matrix_coefficients);
        return false;
    }
    // The flag is not treated as a plain truth value: 2 or -1 is refused rather than taken as 1.
    if (video_full_range != 0 && video_full_range != 1) {
        lumo_warning(ctx, msg::invalid_cicp_full_range_flag);
        return false;
    }
    lumo_info_modern &m = lumo_modern(info);
    m.cicp[0] = static_cast<lumo_byte>(colour_primaries);
    m.cicp[1] = static_cast<lumo_byte>(transfer_function);
    m.cicp[2] = 0;
    m.cicp[3] = static_cast<lumo_byte>(video_full_range);
    info->valid |= LUMO_INFO_cICP;
    return true;
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

// The result of the store is dropped, so a refusal reaches the caller as a warning only.
void lumo_set_cICP(lumo_structp ctx, lumo_infop info, int colour_primaries, int transfer_function,
                   int matrix_coefficients, int video_full_range) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    lumo_store_cicp(ctx, info, colour_primaries, transfer_function, matrix_coefficients,
                    video_full_range);
}

lumo_uint_32 lumo_get_cICP(lumo_structp ctx, lumo_infop info, int *colour_primaries,
                           int *transfer_function, int *matrix_coefficients,
                           int *video_full_range) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // Presence is decided here alone. Each output may be null and is then skipped, and the bit is
    // returned even if all of them are.
    if (!lumo_item_present(ctx, info, LUMO_INFO_cICP)) return 0;
    const lumo_info_modern &m = lumo_modern(info);
    if (colour_primaries) *colour_primaries = m.cicp[0];
    if (transfer_function) *transfer_function = m.cicp[1];
    if (matrix_coefficients) *matrix_coefficients = m.cicp[2];
    if (video_full_range) *video_full_range = m.cicp[3];
    return LUMO_INFO_cICP;
}

// The structure is copied by value, so the caller's own need not outlive the call. A null mdcv
// leaves an earlier one in place.
void lumo_set_mDCv(lumo_structp ctx, lumo_infop info, const lumo_mdcv *mdcv) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || mdcv == nullptr) return;
    lumo_modern(info).mdcv = *mdcv;
    info->valid |= LUMO_INFO_mDCv;
}

lumo_uint_32 lumo_get_mDCv(lumo_structp ctx, lumo_infop info, lumo_mdcv **mdcv) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // The caller receives the address of the record's own structure, not a copy, so a later
    // lumo_set_mDCv changes what that pointer shows.
    if (!lumo_item_present(ctx, info, LUMO_INFO_mDCv) || mdcv == nullptr) return 0;
    *mdcv = &lumo_modern(info).mdcv;
    return LUMO_INFO_mDCv;
}

// Zero levels are stored like others and count as present, because the getter looks at the valid
// bit and not at the values.
void lumo_set_cLLi(lumo_structp ctx, lumo_infop info, lumo_uint_32 max_cll, lumo_uint_32 max_fall) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    lumo_info_modern &m = lumo_modern(info);
    m.max_cll = max_cll;
    m.max_fall = max_fall;
    info->valid |= LUMO_INFO_cLLi;
}

lumo_uint_32 lumo_get_cLLi(lumo_structp ctx, lumo_infop info, lumo_uint_32 *max_cll,
                           lumo_uint_32 *max_fall) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_cLLi)) return 0;
    const lumo_info_modern &m = lumo_modern(info);
    if (max_cll) *max_cll = m.max_cll;
    if (max_fall) *max_fall = m.max_fall;
    return LUMO_INFO_cLLi;
}

// A null or empty profile is ignored and does not remove the stored one; removal goes through the
// release of LUMO_FREE_EXIF.
void lumo_set_eXIf(lumo_structp ctx, lumo_infop info, const lumo_byte *exif, lumo_uint_32 length) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || exif == nullptr || length == 0) return;
    // The copy exists before the old profile goes: the caller may hand the
    // record its own profile back.
    auto *copy = static_cast<lumo_byte *>(lumo_malloc(ctx, length));
    std::memcpy(copy, exif, length);
    // The new fields are set only after this release, because releasing the profile nulls the
    // pointer, zeroes the length and clears the valid bit.
    lumo_free_data(ctx, info, LUMO_FREE_EXIF, -1);
    lumo_info_modern &m = lumo_modern(info);
    m.exif = copy;
    m.exif_length = length;
    info->valid |= LUMO_INFO_eXIf;
    // Marks the copy as owned by the record.
    info->free_mask |= LUMO_FREE_EXIF;
}

lumo_uint_32 lumo_get_eXIf(lumo_structp ctx, lumo_infop info, lumo_byte **exif,
                           lumo_uint_32 *length) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // Pointer and length are useful only together, so both outputs are required. The pointer is
    // the record's own buffer and goes stale once the profile is replaced or released.
    if (!lumo_item_present(ctx, info, LUMO_INFO_eXIf) || exif == nullptr || length == nullptr)
        return 0;
    const lumo_info_modern &m = lumo_modern(info);
    *exif = m.exif;
    *length = m.exif_length;
    return LUMO_INFO_eXIf;
}

}  // extern "C"
