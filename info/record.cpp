// record.cpp -- creation, destruction and ownership of the image information record
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"

namespace lumo::detail {

void lumo_info_reinit(lumo_infopp info_ptr, size_t size) {
    lumo_infop info = *info_ptr;
    if (size < sizeof(lumo_info)) {
        // The caller's block is too small to hold the record: trade it for one
        // of the right size.
        lumo_free_record(info);
        info = static_cast<lumo_infop>(lumo_alloc_record(LUMO_RECORD_INFO, nullptr, sizeof(lumo_info_block)));
        *info_ptr = info;
    }
    if (info) std::memset(static_cast<void *>(info), 0, sizeof(lumo_info_block));
}

void lumo_info_teardown(lumo_structp ctx, lumo_infop info) {
    if (ctx == nullptr || info == nullptr) return;
    lumo_free_data(ctx, info, lumo_free_everything, -1);
    lumo_release_keep_list(ctx);
    lumo_info_reinit(&info, sizeof(lumo_info));
}

lumo_uint_32 lumo_string_size(lumo_structp ctx, const char *s) {
    const size_t length = std::strlen(s);
    if (length >= 0xffffffffu) lumo_error(ctx, msg::out_of_memory);
    return static_cast<lumo_uint_32>(length + 1);
}

char *lumo_copy_string(lumo_structp ctx, const char *s) {
    const lumo_uint_32 size = lumo_string_size(ctx, s);
    char *copy = static_cast<char *>(lumo_malloc(ctx, size));
    std::memcpy(copy, s, size);
    return copy;
}

}  // namespace lumo::detail

using namespace lumo::detail;

namespace {

// The context keeps its own pointers to the palette, the alpha values and the
// histogram for the transformations.  When the record releases one of them the
// context's pointer must not be left dangling.
template <class T>
void forget_context_copy(T *&context_copy, const T *released) {
    if (released != nullptr && context_copy == released) context_copy = nullptr;
}

// Whether `num` names an entry of a multi-entry item holding `count` entries.
bool entry_in_range(int num, lumo_int_32 count) { return num >= 0 && num < count; }

// Releases every entry of a multi-entry item (each through the per-entry
// rule for `item`), then the array itself.
template <class T>
void release_entries(lumo_structp ctx, lumo_infop info, lumo_uint_32 item, T *&array,
                     lumo_int_32 &count) {
    for (int i = 0; i < count; ++i) lumo_free_data(ctx, info, item, i);
    lumo_free(ctx, array);
    array = nullptr;
    count = 0;
}

}  // namespace

extern "C" {

lumo_infop lumo_create_info_struct(lumo_structp ctx) {
    LUMO_CHECK_LIVE(ctx, nullptr);
    auto info = static_cast<lumo_infop>(lumo_alloc_record(LUMO_RECORD_INFO, ctx, sizeof(lumo_info_block)));
    if (info) lumo_info_reinit(&info, sizeof(lumo_info));
    return info;
}

void lumo_destroy_info_struct(lumo_structp ctx, lumo_infopp info_ptr) {
    LUMO_CHECK_HANDLE(ctx);
    // Without the context nothing the record owns could be released
    // (lumo_free needs it), so the record is left alone.
    if (ctx == nullptr || info_ptr == nullptr || *info_ptr == nullptr) return;
    lumo_info_teardown(ctx, *info_ptr);
    lumo_free_record(*info_ptr, ctx);
    *info_ptr = nullptr;
}

void lumo_data_freer(lumo_structp ctx, lumo_infop info, int freer, lumo_uint_32 mask) {
    LUMO_CHECK_HANDLE(ctx);
    if (info == nullptr) return;
    if (freer == LUMO_FREER_LIBRARY)
        info->free_mask |= mask;
    else if (freer == LUMO_FREER_CALLER)
        info->free_mask &= ~mask;
    else
        lumo_warning(ctx, msg::unknown_freer_parameter_in_lumo_data_freer);
}

void lumo_free_data(lumo_structp ctx, lumo_infop info, lumo_uint_32 mask, int num) {
    LUMO_CHECK_HANDLE(ctx);
    if (info == nullptr) return;
    // Each item is released only when the caller asks for it AND the library
    // owns it.  Ownership bits are cleared at the very end, so the per-entry
    // calls below still see the bit of their item set.
    const lumo_uint_32 owned = mask & info->free_mask;

    if (owned & LUMO_FREE_TEXT) {
        if (num == -1) {
            release_entries(ctx, info, LUMO_FREE_TEXT, info->text, info->text_count);
            info->text_capacity = 0;
        } else if (info->text && entry_in_range(num, info->text_count) && info->text[num].key) {
            // key owns the whole key-and-text block.
            lumo_free(ctx, info->text[num].key);
            info->text[num].key = nullptr;
        }
    }

    if (owned & LUMO_FREE_TRNS) {
        forget_context_copy(ctx->trans, info->trans);
        lumo_free(ctx, info->trans);
        info->trans = nullptr;
        info->valid &= ~LUMO_INFO_tRNS;
    }

    if (owned & LUMO_FREE_SCAL) info->valid &= ~LUMO_INFO_sCAL;

    if (owned & LUMO_FREE_PCAL) {
        lumo_free(ctx, info->pcal_purpose);
        lumo_free(ctx, info->pcal_units);
        info->pcal_purpose = nullptr;
        info->pcal_units = nullptr;
        if (info->pcal_params) {
            for (int i = 0; i < info->pcal_param_count; ++i) {
                lumo_free(ctx, info->pcal_params[i]);
                info->pcal_params[i] = nullptr;
            }
            lumo_free(ctx, info->pcal_params);
            info->pcal_params = nullptr;
        }
        info->valid &= ~LUMO_INFO_pCAL;
    }

    if (owned & LUMO_FREE_ICCP) {
        lumo_free(ctx, info->iccp_name);
        lumo_free(ctx, info->iccp_profile);
        info->iccp_name = nullptr;
        info->iccp_profile = nullptr;
        info->valid &= ~LUMO_INFO_iCCP;
    }

    if (owned & LUMO_FREE_SPLT) {
        if (num == -1) {
            if (info->splt_palette_count != 0)
                release_entries(ctx, info, LUMO_FREE_SPLT, info->splt_palettes,
                                info->splt_palette_count);
            info->valid &= ~LUMO_INFO_sPLT;
        } else if (info->splt_palettes && entry_in_range(num, info->splt_palette_count)) {
            lumo_sPLT_t &palette = info->splt_palettes[num];
            lumo_free(ctx, palette.name);
            lumo_free(ctx, palette.entries);
            palette.name = nullptr;
            palette.entries = nullptr;
        }
    }

    if (owned & LUMO_FREE_UNKNOWN) {
        if (num == -1) {
            if (info->unknown_chunk_count != 0)
                release_entries(ctx, info, LUMO_FREE_UNKNOWN, info->unknown_chunks,
                                info->unknown_chunk_count);
        } else if (info->unknown_chunks && entry_in_range(num, info->unknown_chunk_count)) {
            lumo_free(ctx, info->unknown_chunks[num].data);
            info->unknown_chunks[num].data = nullptr;
        }
    }

    if (owned & LUMO_FREE_HIST) {
        forget_context_copy(ctx->hist, info->hist);
        lumo_free(ctx, info->hist);
        info->hist = nullptr;
        info->valid &= ~LUMO_INFO_hIST;
    }

    if (owned & LUMO_FREE_PLTE) {
        if (info->palette != nullptr && ctx->palette == info->palette) {
            ctx->palette = nullptr;
            ctx->palette_count = 0;
        }
        lumo_free(ctx, info->palette);
        info->palette = nullptr;
        info->valid &= ~LUMO_INFO_PLTE;
        info->palette_count = 0;
    }

    if (owned & LUMO_FREE_ROWS) {
        if (info->row_pointers) {
            for (lumo_uint_32 row = 0; row < info->height; ++row) {
                lumo_free(ctx, info->row_pointers[row]);
                info->row_pointers[row] = nullptr;
            }
            lumo_free(ctx, info->row_pointers);
            info->row_pointers = nullptr;
        }
        info->valid &= ~LUMO_INFO_IDAT;
    }

    lumo_free_modern(ctx, info, owned, num);

    // Freeing one entry leaves the library owning the rest of that array.
    if (num == -1)
        info->free_mask &= ~mask;
    else
        info->free_mask &= ~(mask & ~(LUMO_FREE_MULTI | LUMO_FREE_ITXT));
}

void lumo_set_invalid(lumo_structp ctx, lumo_infop info, int mask) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    info->valid &= ~static_cast<lumo_uint_32>(mask);
}

lumo_uint_32 lumo_get_valid(lumo_structp ctx, lumo_infop info, lumo_uint_32 flag) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (info == nullptr) return 0;
    return info->valid & flag;
}

void lumo_set_rows(lumo_structp ctx, lumo_infop info, lumo_bytepp row_pointers) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    if (info->row_pointers && info->row_pointers != row_pointers)
        lumo_free_data(ctx, info, LUMO_FREE_ROWS, 0);
    info->row_pointers = row_pointers;
    if (row_pointers) info->valid |= LUMO_INFO_IDAT;
}

lumo_bytepp lumo_get_rows(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    if (info == nullptr) return nullptr;
    return info->row_pointers;
}

}  // extern "C"
