// whole_image.cpp -- lumo_read_lumo: a complete sequential read in one call
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

#include <cstring>

extern "C" void lumo_read_lumo(lumo_structp ctx, lumo_infop info, int transforms, void *) {
    LUMO_CHECK_READ(ctx);
    lumo::detail::lumo_require_unread_header(
        ctx, lumo::detail::msg::lumo_read_lumo_called_after_the_header);
    // Inverting alpha must be known before the header is read.
    if (transforms & LUMO_XFORM_INVERT_ALPHA) lumo_set_invert_alpha(ctx);
    lumo_read_info(ctx, info);

    if (transforms & LUMO_XFORM_STRIP_16) lumo_set_strip_16(ctx);
    if (transforms & LUMO_XFORM_STRIP_ALPHA) lumo_set_strip_alpha(ctx);
    // The mask means the same on both sides: with PACKING the caller's rows
    // hold one pixel of 1, 2 or 4 bits per byte, on read as on write.
    if (transforms & LUMO_XFORM_PACKING) lumo_set_packing(ctx);
    if (transforms & LUMO_XFORM_PACKSWAP) lumo_set_packswap(ctx);
    if ((transforms & LUMO_XFORM_EXPAND) &&
        (info->bit_depth < 8 || info->color_type == LUMO_COLOR_TYPE_PALETTE ||
         lumo_get_valid(ctx, info, LUMO_INFO_tRNS)))
        lumo_set_expand(ctx);
    if (transforms & LUMO_XFORM_INVERT_MONO) lumo_set_invert_mono(ctx);
    if (transforms & LUMO_XFORM_SHIFT) {
        lumo_color_8 *sig_bit = nullptr;
        if (lumo_get_sBIT(ctx, info, &sig_bit)) lumo_set_shift(ctx, sig_bit);
    }
    if (transforms & LUMO_XFORM_BGR) lumo_set_bgr(ctx);
    if (transforms & LUMO_XFORM_SWAP_ALPHA) lumo_set_swap_alpha(ctx);
    if (transforms & LUMO_XFORM_SWAP_ENDIAN) lumo_set_swap(ctx);
    if (transforms & LUMO_XFORM_GRAY_TO_RGB) lumo_set_gray_to_rgb(ctx);
    if (transforms & LUMO_XFORM_ADD_ALPHA) lumo_set_opaque_alpha(ctx);

    lumo_read_update_info(ctx, info);
    lumo_free_data(ctx, info, LUMO_FREE_ROWS, 0);

    if (info->row_pointers == nullptr) {
        const lumo_uint_32 array_size = lumo::detail::lumo_checked_mul(
            ctx, info->height, static_cast<lumo_uint_32>(sizeof(lumo_bytep)));
        // The array is owned by the record, and cleared, before any row is
        // allocated: an allocation failure part-way leaves nothing unowned.
        info->row_pointers = static_cast<lumo_bytepp>(lumo_malloc(ctx, array_size));
        std::memset(info->row_pointers, 0, array_size);
        info->free_mask |= LUMO_FREE_ROWS;
        // Rows come into being as the image data reaches them, cleared so the
        // bits after the last pixel of a packed row are zeros: a forged
        // header costs only the rows its data really fills.
        lumo::detail::lumo_read_image_rows(ctx, info->row_pointers, lumo_get_rowbytes(ctx, info));
    } else {
        lumo_read_image(ctx, info->row_pointers);
    }
    info->valid |= LUMO_INFO_IDAT;
    lumo_read_end(ctx, info);
}
