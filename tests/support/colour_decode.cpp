// colour_decode.cpp -- decode a whole datastream with caller-chosen transformations, for tests
#include "support/colour_decode.h"

#include <vector>

namespace lumo_test {

Decoded decode_png(const Bytes &png, const Setup &setup) {
    Decoded d;
    Reader r;
    MemoryInput in;
    in.data = png;
    use_memory_input(r.ctx, &in);
    lumo_structp ctx = r.ctx;
    lumo_infop info = r.info;
    const bool head = guarded(ctx, [&] {
        lumo_read_info(ctx, info);
        if (setup) setup(ctx, info);
        lumo_set_interlace_handling(ctx);
        lumo_read_update_info(ctx, info);
    });
    d.msg = r.msg;
    if (!head) return d;
    d.width = info->width;
    d.height = info->height;
    d.color_type = info->color_type;
    d.bit_depth = info->bit_depth;
    d.channels = info->channels;
    d.pixel_depth = info->pixel_depth;
    d.rowbytes = info->rowbytes;
    d.info_background = info->background;
    d.palette_count = info->palette_count;
    for (unsigned i = 0; info->palette && i < info->palette_count; ++i)
        d.palette.insert(d.palette.end(),
                         {info->palette[i].red, info->palette[i].green, info->palette[i].blue});
    // Room for the widest row a user callback may declare, so a wrong
    // announcement shows up as a mismatch rather than as an overrun.
    d.pixels.assign(size_t(d.rowbytes) * d.height + 64, 0);
    std::vector<lumo_bytep> rows(d.height);
    for (size_t y = 0; y < d.height; ++y) rows[y] = d.pixels.data() + y * d.rowbytes;
    lumo_bytepp row_ptrs = rows.data();
    const bool body = guarded(ctx, [&] {
        lumo_read_image(ctx, row_ptrs);
        lumo_read_end(ctx, nullptr);
    });
    d.last_row = ctx->row_info;
    d.pixels.resize(size_t(d.rowbytes) * d.height);
    d.msg = r.msg;
    d.ok = body;
    return d;
}

}  // namespace lumo_test
