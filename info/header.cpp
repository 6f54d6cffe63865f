// header.cpp -- header, palette, transparency, background, histogram and sBIT accessors
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"

using namespace lumo::detail;

namespace {

// The widest image whose rows stay within 2^31 - 1 bytes, counting whole
// bytes per pixel (so 1 for depths below 8).  Zero bytes per pixel (a record
// without a header) sets no limit.
lumo_uint_32 width_limit(int pixel_depth) {
    // Rounds bits up to whole bytes: 24 bits give 31 / 8 = 3 and a limit of 715827882 pixels, 1
    // bit gives 8 / 8 = 1 and a limit of 2147483647, and 0 bits give 7 / 8 = 0, which the next
    // line must not divide by.
    const lumo_uint_32 bytes_per_pixel = static_cast<lumo_uint_32>(pixel_depth + 7) / 8;
    return bytes_per_pixel ? 0x7fffffffu / bytes_per_pixel : 0xffffffffu;
}

// A header field, or 0 without a context and a record.
template <class T>
T field(lumo_structp ctx, lumo_infop info, T lumo_info::*member) {
    // The return type follows the member, so the byte getters and the 32-bit getters at the end
    // share this one guard.
    return ctx && info ? info->*member : T{};
}

// Zero is a valid count. The upper bound is what keeps the copies in lumo_set_PLTE and
// lumo_set_tRNS inside their blocks, which are allocated for exactly lumo_max_palette_length
// entries.
bool valid_palette_count(int count) { return count >= 0 && count <= lumo_max_palette_length; }

}  // namespace

extern "C" {

void lumo_set_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 width, lumo_uint_32 height,
                   int bit_depth, int color_type, int interlace_type, int compression_type,
                   int filter_type) {
    // The refusals below rely on lumo_error not returning; there is no return statement after any
    // of them.
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;

    // Every check runs before anything is stored, so a refused header leaves
    // the record as it was.
    if (width == 0 || height == 0) lumo_error(ctx, msg::image_width_or_height_is_zero_in);
    // The fields are unsigned 32-bit, but sizes stop at 2^31 - 1, the limit the PNG format sets.
    if (width > 0x7fffffffu || height > 0x7fffffffu) lumo_error(ctx, msg::invalid_image_size_in_ihdr);
    if (bit_depth != 1 && bit_depth != 2 && bit_depth != 4 && bit_depth != 8 && bit_depth != 16)
        lumo_error(ctx, msg::invalid_bit_depth_in_ihdr);
    // Leaves 0, 2, 3, 4 and 6, the color types PNG defines.
    if (color_type < 0 || color_type == 1 || color_type == 5 || color_type > 6)
        lumo_error(ctx, msg::invalid_color_type_in_ihdr);
    // Palette images (3) take depths up to 8, types 2, 4 and 6 need 8 or 16, and grayscale (0)
    // takes all five depths, so it does not appear here.
    if ((color_type == 3 && bit_depth > 8) ||
        ((color_type == 2 || color_type == 4 || color_type == 6) && bit_depth < 8))
        lumo_error(ctx, msg::invalid_color_type_bit_depth_combination_in);
    // A negative method would be stored as a byte of 255 and later taken for
    // an interlaced image, so it is refused like any other unknown method.
    if (interlace_type < 0 || interlace_type > 1)
        lumo_error(ctx, msg::unknown_interlace_method_in_ihdr);
    if (compression_type != 0) lumo_error(ctx, msg::unknown_compression_method_in_ihdr);
    if (filter_type != 0) lumo_error(ctx, msg::unknown_filter_method_in_ihdr);

    info->width = width;
    info->height = height;
    // The narrowing casts lose nothing, because the checks above have limited each value to a
    // small non-negative range.
    info->bit_depth = static_cast<lumo_byte>(bit_depth);
    info->color_type = static_cast<lumo_byte>(color_type);
    info->interlace_type = static_cast<lumo_byte>(interlace_type);
    info->compression_type = static_cast<lumo_byte>(compression_type);
    info->filter_type = static_cast<lumo_byte>(filter_type);

    info->channels = static_cast<lumo_byte>(lumo_channels_of(color_type));
    // Must follow the line that sets channels, which it reads back. The largest product is 4
    // channels of 16 bits, 64, which fits the byte.
    info->pixel_depth = static_cast<lumo_byte>(info->channels * bit_depth);
    // A row too wide to process is not an error: the header stays stored with a rowbytes of 0.
    // With 24-bit pixels, a width of 800000000 exceeds the limit of 715827882 and takes this path.
    if (width > width_limit(info->pixel_depth)) {
        lumo_warning(ctx, msg::width_too_large_to_process_image_data);
        info->rowbytes = 0;
    } else {
        // 64-bit product: 2^31 pixels of 64 bits would wrap in 32.
        const uint64_t bits = uint64_t(info->pixel_depth) * width;
        // Rounds a partial last byte up: 10 pixels of 1 bit are 10 bits, and (10 + 7) / 8 gives 2
        // bytes. The width limit has already ensured that the result fits in 32 bits.
        info->rowbytes = static_cast<lumo_uint_32>((bits + 7) / 8);
    }
}

lumo_uint_32 lumo_get_IHDR(lumo_structp ctx, lumo_infop info, lumo_uint_32 *width,
                           lumo_uint_32 *height, int *bit_depth, int *color_type,
                           int *interlace_type, int *compression_type, int *filter_type) {
    LUMO_CHECK_HANDLE(ctx, 0);
    // The four basic outputs are required, and if any is null nothing is written. The three method
    // outputs further down may be null.
    if (info == nullptr || width == nullptr || height == nullptr ||
        bit_depth == nullptr || color_type == nullptr)
        return 0;
    *width = info->width;
    *height = info->height;
    *bit_depth = info->bit_depth;
    *color_type = info->color_type;
    if (interlace_type) *interlace_type = info->interlace_type;
    if (compression_type) *compression_type = info->compression_type;
    if (filter_type) *filter_type = info->filter_type;

    // The pixel depth is worked out afresh from the values just handed out. A record without a
    // header has a bit depth of 0, so the product is 0 and no width limit applies.
    const int pixel_depth = lumo_channels_of(*color_type) * *bit_depth;
    // Only a warning: all outputs are already filled and the call still returns 1.
    if (*width > width_limit(pixel_depth))
        lumo_warning(ctx, msg::width_too_large_for_liblumo_to_process);
    return 1;
}

// The palette, alpha and histogram setters copy the caller's data into a new
// block before releasing the old one, so handing back the record's own array
// works.  The blocks are sized for the largest palette; unused room holds
// zeros (palette, histogram) or 255, opaque (alpha values).

void lumo_set_PLTE(lumo_structp ctx, lumo_infop info, const lumo_color *palette, int num_palette) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    // A null palette is fine when the count is 0; that stores a zeroed block with a count of 0.
    // Other bad input draws a warning and leaves the previous palette in place.
    if (!valid_palette_count(num_palette) || (palette == nullptr && num_palette != 0)) {
        lumo_warning(ctx, msg::invalid_palette_length_palette_not_stored);
        return;
    }
    auto *copy =
        static_cast<lumo_color *>(lumo_calloc(ctx, lumo_max_palette_length * sizeof(lumo_color)));
    if (num_palette) std::memcpy(copy, palette, num_palette * sizeof(lumo_color));
    // The old block goes only after the copy is complete. The ownership and valid bits are set
    // afterwards, so that they describe the new block.
    lumo_free_data(ctx, info, LUMO_FREE_PLTE, 0);
    info->palette = copy;
    // The context shares the record's block rather than having its own copy. Both pointers must
    // change together, or the context would go on using the block just released.
    ctx->palette = copy;
    info->palette_count = static_cast<lumo_uint_16>(num_palette);
    ctx->palette_count = static_cast<lumo_uint_16>(num_palette);
    info->free_mask |= LUMO_FREE_PLTE;
    info->valid |= LUMO_INFO_PLTE;
}

// The pointer handed out is the record's own block, which the next successful lumo_set_PLTE
// replaces. The count is optional.
lumo_uint_32 lumo_get_PLTE(lumo_structp ctx, lumo_infop info, lumo_color **palette,
                           int *num_palette) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_PLTE) || palette == nullptr) return 0;
    *palette = info->palette;
    if (num_palette) *num_palette = info->palette_count;
    return LUMO_INFO_PLTE;
}

// Carries two kinds of transparency: an array of alpha values for palette entries and a single
// transparent color for other images. Either pointer may be null, and that part of the record then
// keeps what it had.
void lumo_set_tRNS(lumo_structp ctx, lumo_infop info, const lumo_byte *trans, int num_trans,
                   const lumo_color_16 *trans_values) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr) return;
    if (!valid_palette_count(num_trans)) {
        lumo_warning(ctx, msg::invalid_number_of_transparent_colors_trns_not);
        return;
    }
    if (trans) {
        auto *copy = static_cast<lumo_byte *>(lumo_malloc(ctx, lumo_max_palette_length));
        // Filled with 255 rather than zeros because an alpha of 0 means fully transparent. With 3
        // values given, entries from index 3 on stay opaque.
        std::memset(copy, 255, lumo_max_palette_length);
        if (num_trans) std::memcpy(copy, trans, static_cast<size_t>(num_trans));
        lumo_free_data(ctx, info, LUMO_FREE_TRNS, 0);
        info->trans = copy;
        ctx->trans = copy;
        info->free_mask |= LUMO_FREE_TRNS;
    }
    if (trans_values) {
        info->trans_color = *trans_values;
        // A transparent color counts as one entry, so a caller that passes 0 with a color still
        // gets a non-zero count from lumo_get_tRNS.
        if (num_trans == 0) num_trans = 1;
    }
    info->trans_count = static_cast<lumo_uint_16>(num_trans);
    info->valid |= LUMO_INFO_tRNS;
}

lumo_uint_32 lumo_get_tRNS(lumo_structp ctx, lumo_infop info, lumo_byte **trans, int *num_trans,
                           lumo_color_16 **trans_values) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_tRNS)) return 0;
    // The flag is built up from what was actually delivered, so the call can return 0 for a record
    // that has tRNS if the caller asked for nothing relevant to its color type.
    lumo_uint_32 result = 0;
    if (info->color_type == 3) {
        if (trans) {
            *trans = info->trans;
            result |= LUMO_INFO_tRNS;
        }
        // For a palette image the color is handed out as well, but it does not by itself make the
        // result non-zero.
        if (trans_values) *trans_values = &info->trans_color;
    } else {
        if (trans_values) {
            *trans_values = &info->trans_color;
            result |= LUMO_INFO_tRNS;
        }
        // Other color types have no per-entry alpha, so the pointer is cleared rather than left as
        // the caller had it. Asking for this alone returns 0.
        if (trans) *trans = nullptr;
    }
    if (num_trans) {
        *num_trans = info->trans_count;
        result |= LUMO_INFO_tRNS;
    }
    return result;
}

// The color is copied into the record by value, so there is no block to own or release and
// free_mask is not involved.
void lumo_set_bKGD(lumo_structp ctx, lumo_infop info, const lumo_color_16 *background) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || background == nullptr) return;
    info->background = *background;
    info->valid |= LUMO_INFO_bKGD;
}

// Gives the address of the field inside the record: it lasts only as long as the record, and
// writing through it changes the stored background.
lumo_uint_32 lumo_get_bKGD(lumo_structp ctx, lumo_infop info, lumo_color_16 **background) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_bKGD) || background == nullptr) return 0;
    *background = &info->background;
    return LUMO_INFO_bKGD;
}

void lumo_set_hIST(lumo_structp ctx, lumo_infop info, const lumo_uint_16 *hist) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || hist == nullptr) return;
    // The histogram has one count per palette entry and the caller passes no length, so the
    // palette must be set first; its size decides how much is read.
    if (info->palette_count == 0) {
        lumo_warning(ctx, msg::palette_size_0_hist_allocation_skipped);
        return;
    }
    // palette_count never exceeds the palette block, which lumo_set_PLTE
    // sized for the largest palette.
    const int count = info->palette_count > lumo_max_palette_length ? lumo_max_palette_length
                                                                    : info->palette_count;
    auto *copy = static_cast<lumo_uint_16 *>(
        lumo_calloc(ctx, lumo_max_palette_length * sizeof(lumo_uint_16)));
    // The caller's array must hold at least palette_count values. For a palette of 16, 16 counts
    // are copied and the rest of the block stays 0.
    std::memcpy(copy, hist, count * sizeof(lumo_uint_16));
    lumo_free_data(ctx, info, LUMO_FREE_HIST, 0);
    info->hist = copy;
    // Shared with the context in the same way as the palette, so both pointers are switched to the
    // new block.
    ctx->hist = copy;
    info->valid |= LUMO_INFO_hIST;
    info->free_mask |= LUMO_FREE_HIST;
}

// No length is returned; the number of meaningful counts is the palette size, which lumo_get_PLTE
// reports.
lumo_uint_32 lumo_get_hIST(lumo_structp ctx, lumo_infop info, lumo_uint_16 **hist) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_hIST) || hist == nullptr) return 0;
    *hist = info->hist;
    return LUMO_INFO_hIST;
}

// Stored by value like the background, so the caller's structure is not needed after the call.
void lumo_set_sBIT(lumo_structp ctx, lumo_infop info, const lumo_color_8 *sig_bit) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || sig_bit == nullptr) return;
    info->sig_bit = *sig_bit;
    info->valid |= LUMO_INFO_sBIT;
}

// The result points into the record, under the same terms as the pointer from lumo_get_bKGD.
lumo_uint_32 lumo_get_sBIT(lumo_structp ctx, lumo_infop info, lumo_color_8 **sig_bit) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_sBIT) || sig_bit == nullptr) return 0;
    *sig_bit = &info->sig_bit;
    return LUMO_INFO_sBIT;
}

// A result of 0 means either that there is no header or that lumo_set_IHDR found the width too
// large to process.
lumo_uint_32 lumo_get_rowbytes(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::rowbytes);
}
lumo_uint_32 lumo_get_image_width(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::width);
}
lumo_uint_32 lumo_get_image_height(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::height);
}
lumo_byte lumo_get_bit_depth(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::bit_depth);
}
// 0 is also the value for grayscale, so this getter cannot tell such an image from a missing
// record. lumo_get_IHDR can, since it returns 0 when the record is null. The interlace, filter and
// compression getters share this ambiguity.
lumo_byte lumo_get_color_type(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::color_type);
}
lumo_byte lumo_get_filter_type(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::filter_type);
}
lumo_byte lumo_get_interlace_type(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::interlace_type);
}
lumo_byte lumo_get_compression_type(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::compression_type);
}
// Derived by lumo_set_IHDR from the color type, not supplied by the caller.
lumo_byte lumo_get_channels(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, 0);
    return field(ctx, info, &lumo_info::channels);
}
// Returns the record's own bytes, or null without a record, so the caller has to test the result
// before reading it.
lumo_byte *lumo_get_signature(lumo_structp ctx, lumo_infop info) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return info ? info->signature : nullptr;
}

}  // extern "C"
