// whole_image.cpp -- lumo_write_lumo: a complete write from a filled record in one call
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

extern "C" void lumo_write_lumo(lumo_structp ctx, lumo_infop info, int transforms, void *) {
    LUMO_CHECK_WRITE(ctx);
    lumo::detail::lumo_require_header(ctx, info,
                                      lumo::detail::msg::lumo_write_lumo_called_before_lumo_set);
    // Before the header, so that the palette alpha is written inverted too.
    if (transforms & LUMO_XFORM_INVERT_ALPHA) lumo_set_invert_alpha(ctx);
    lumo_write_info(ctx, info);

    // After the header: these setters look at the colour type and depth it set.
    if (transforms & LUMO_XFORM_INVERT_MONO) lumo_set_invert_mono(ctx);
    if ((transforms & LUMO_XFORM_SHIFT) && (info->valid & LUMO_INFO_sBIT))
        lumo_set_shift(ctx, &info->sig_bit);
    if (transforms & LUMO_XFORM_PACKING) lumo_set_packing(ctx);
    if (transforms & LUMO_XFORM_SWAP_ALPHA) lumo_set_swap_alpha(ctx);
    if (transforms & LUMO_XFORM_STRIP_FILLER) lumo_set_filler(ctx, 0, LUMO_FILLER_BEFORE);
    if (transforms & LUMO_XFORM_BGR) lumo_set_bgr(ctx);
    if (transforms & LUMO_XFORM_SWAP_ENDIAN) lumo_set_swap(ctx);
    if (transforms & LUMO_XFORM_PACKSWAP) lumo_set_packswap(ctx);

    if (info->valid & LUMO_INFO_IDAT) lumo_write_image(ctx, info->row_pointers);
    lumo_write_end(ctx, info);
}
