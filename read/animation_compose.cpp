// animation_compose.cpp -- lumo_compose_animation: every frame composed onto the canvas a viewer
// shows
//
// The frames are read through the row calls with the transformations that
// make any PNG RGBA (palette and tRNS expanded, gray made RGB, opaque alpha
// added), at the file's depth; each row is then brought to the canvas's
// depth and blended into the frame's region.  The canvas is the only
// full-size picture held besides the frame's own rows: a PREVIOUS frame
// saves just its region before it is drawn, and puts it back after.
//
// Frames are composed at the higher of the file's depth and the depth asked
// for (a 16-bit file is blended at 16 bits even for an 8-bit canvas, which
// is then rounded from it), so no blend is coarser than its frames.
//
// Blending OVER, at the composing depth M (255 or 65535), with integer
// arithmetic: the exact result of the non-premultiplied alpha-over
// operator, rounded to the nearest value.  With u = M - sa,
//   a = sa * M + da * u                    (the result's alpha, times M)
//   alpha  = (2a + M) / 2M                 round(a / M)
//   colour = (2 (sc sa M + dc da u) + a) / 2a   round(... / a)
// M is odd, so a / M is never exactly half-way; all terms fit 64 bits
// (M^3 < 2^49).
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "read/animation.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

using canvas_layout = lumo_canvas_layout;

unsigned get_sample(const lumo_byte *p, unsigned depth) {
    return depth == 16 ? (unsigned(p[0]) << 8) | p[1] : p[0];
}

void put_sample(lumo_bytep p, unsigned v, unsigned depth) {
    if (depth == 16) {
        p[0] = lumo_byte(v >> 8);
        p[1] = lumo_byte(v);
    } else {
        p[0] = lumo_byte(v);
    }
}

// A sample of the rows at the composing depth: 8 to 16 by replication
// (v * 257, exact).  Never 16 to 8: a 16-bit file is composed at 16 bits.
unsigned to_canvas(unsigned v, const canvas_layout &c) {
    return c.file_depth == c.depth ? v : v * 257u;
}

// The composed canvas at the depth asked for: 16 to 8 bits by rounding
// (v * 255 / 65535 to the nearest, which is never half-way).
const lumo_byte *output_canvas(lumo_animation_read &anim, const canvas_layout &c) {
    if (c.out_depth == c.depth) return anim.canvas;
    const size_t samples = size_t(c.row_bytes) / 2 * c.height;
    for (size_t i = 0; i < samples; ++i)
        anim.canvas_out[i] =
            lumo_byte((get_sample(anim.canvas + 2 * i, 16) * 255u + 32767u) / 65535u);
    return anim.canvas_out;
}

void blend_over(lumo_bytep dst, const unsigned src[4], unsigned depth) {
    const uint64_t m = depth == 16 ? 65535u : 255u;
    const uint64_t sa = src[3];
    if (sa == m) {
        for (int i = 0; i < 4; ++i) put_sample(dst + i * (depth / 8), src[i], depth);
        return;
    }
    if (sa == 0) return;
    const unsigned step = depth / 8;
    const uint64_t da = get_sample(dst + 3 * step, depth);
    const uint64_t u = m - sa;
    const uint64_t a = sa * m + da * u;
    for (int i = 0; i < 3; ++i) {
        const uint64_t dc = get_sample(dst + i * step, depth);
        const uint64_t num = src[i] * sa * m + dc * da * u;
        put_sample(dst + i * step, unsigned((2 * num + a) / (2 * a)), depth);
    }
    put_sample(dst + 3 * step, unsigned((2 * a + m) / (2 * m)), depth);
}

lumo_bytep region_row(lumo_bytep canvas, const canvas_layout &c, const lumo_frame_control &f,
                      lumo_uint_32 y) {
    return canvas + size_t(f.y_offset + y) * c.row_bytes + size_t(f.x_offset) * c.pixel_bytes;
}

// The frame's rows (RGBA at the file's depth) into its region.
void draw_frame(lumo_animation_read &anim, const canvas_layout &c, const lumo_frame_control &f) {
    const unsigned step = c.file_depth / 8;
    for (lumo_uint_32 y = 0; y < f.height; ++y) {
        const lumo_byte *src = anim.frame_row_pointers[y];
        lumo_bytep dst = region_row(anim.canvas, c, f, y);
        for (lumo_uint_32 x = 0; x < f.width; ++x, src += 4 * step, dst += c.pixel_bytes) {
            unsigned px[4];
            for (int i = 0; i < 4; ++i)
                px[i] = to_canvas(get_sample(src + i * step, c.file_depth), c);
            if (f.blend_op == LUMO_BLEND_OP_OVER) {
                blend_over(dst, px, c.depth);
            } else {
                for (int i = 0; i < 4; ++i) put_sample(dst + i * (c.depth / 8), px[i], c.depth);
            }
        }
    }
}

void clear_region(lumo_bytep canvas, const canvas_layout &c, const lumo_frame_control &f) {
    for (lumo_uint_32 y = 0; y < f.height; ++y)
        std::memset(region_row(canvas, c, f, y), 0, size_t(f.width) * c.pixel_bytes);
}

// Copies the region between the canvas and `saved` (tightly packed rows).
void copy_region(lumo_bytep canvas, lumo_bytep saved, const canvas_layout &c,
                 const lumo_frame_control &f, bool restore) {
    const size_t bytes = size_t(f.width) * c.pixel_bytes;
    for (lumo_uint_32 y = 0; y < f.height; ++y) {
        lumo_bytep at = region_row(canvas, c, f, y);
        lumo_bytep keep = saved + y * bytes;
        if (restore)
            std::memcpy(at, keep, bytes);
        else
            std::memcpy(keep, at, bytes);
    }
}

// The transformations that make every PNG RGBA at its own depth (8 or 16).
void request_rgba(lumo_structp ctx, lumo_infop info) {
    lumo_set_expand(ctx);
    if (!(info->color_type & LUMO_COLOR_MASK_COLOR)) lumo_set_gray_to_rgb(ctx);
    lumo_set_opaque_alpha(ctx);
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
}

void make_blocks(lumo_structp ctx, lumo_infop info, lumo_animation_read &anim,
                 const canvas_layout &c) {
    const lumo_uint_32 canvas_bytes = lumo_checked_mul(ctx, c.row_bytes, c.height);
    anim.canvas = static_cast<lumo_bytep>(lumo_calloc(ctx, canvas_bytes));
    if (c.out_depth != c.depth)
        anim.canvas_out = static_cast<lumo_bytep>(lumo_malloc(ctx, canvas_bytes / 2));
    anim.frame_rows =
        static_cast<lumo_bytep>(lumo_malloc(ctx, lumo_checked_mul(ctx, info->rowbytes, c.height)));
    anim.frame_row_pointers = static_cast<lumo_bytepp>(
        lumo_malloc(ctx, lumo_checked_mul(ctx, c.height, lumo_uint_32(sizeof(lumo_bytep)))));
    for (lumo_uint_32 y = 0; y < c.height; ++y)
        anim.frame_row_pointers[y] = anim.frame_rows + size_t(y) * info->rowbytes;
}

// Makes `saved` hold at least the frame's region.
void save_region(lumo_structp ctx, lumo_animation_read &anim, const canvas_layout &c,
                 const lumo_frame_control &f) {
    lumo_release(ctx, anim.saved);
    const lumo_uint_32 bytes =
        lumo_checked_mul(ctx, lumo_checked_mul(ctx, f.width, c.pixel_bytes), f.height);
    anim.saved = static_cast<lumo_bytep>(lumo_malloc(ctx, bytes));
    copy_region(anim.canvas, anim.saved, c, f, false);
}

// The dispose op of the frame last shown, applied before the next one is
// drawn (or the file ends), so the canvas handed out stays as drawn.
void dispose_shown(lumo_animation_read &anim) {
    if (!anim.to_dispose) return;
    anim.to_dispose = 0;
    const lumo_frame_control &f = anim.shown;
    if (f.dispose_op == LUMO_DISPOSE_OP_BACKGROUND) clear_region(anim.canvas, anim.layout, f);
    if (f.dispose_op == LUMO_DISPOSE_OP_PREVIOUS)
        copy_region(anim.canvas, anim.saved, anim.layout, f, true);
}

// The next frame drawn on the canvas; false when the animation is over.
bool compose_frame(lumo_structp ctx, lumo_infop info, lumo_animation_read &anim,
                   lumo_uint_32 &number) {
    const canvas_layout &c = anim.layout;
    if (anim.still) {
        // A still image is one canvas: its default image drawn as a frame
        // that covers it.
        if (anim.still_drawn) return false;
        anim.still_drawn = 1;
        lumo_read_image(ctx, anim.frame_row_pointers);
        anim.shown = lumo_frame_control{c.width, c.height, 0, 0, 0, 100, 0, LUMO_BLEND_OP_SOURCE};
        draw_frame(anim, c, anim.shown);
        number = 0;
        return true;
    }
    if (!lumo_read_frame_head(ctx, info)) return false;
    number = lumo_get_current_frame(ctx);
    lumo_frame_control f = anim.frame;
    if (number == 0) {
        std::memset(anim.canvas, 0, size_t(c.row_bytes) * c.height);
        if (f.dispose_op == LUMO_DISPOSE_OP_PREVIOUS) f.dispose_op = LUMO_DISPOSE_OP_BACKGROUND;
    }
    if (f.dispose_op == LUMO_DISPOSE_OP_PREVIOUS) save_region(ctx, anim, c, f);
    lumo_read_image(ctx, anim.frame_row_pointers);
    draw_frame(anim, c, f);
    anim.shown = f;
    anim.to_dispose = 1;
    return true;
}

}  // namespace

void lumo_compose_begin(lumo_structp ctx, lumo_infop info, int depth) {
    if (depth != 8 && depth != 16) lumo_error(ctx, msg::compose_depth_must_be_8_or_16);
    lumo_require_unread_header(ctx, msg::lumo_compose_animation_called_after_the_header);
    lumo_read_info(ctx, info);
    request_rgba(ctx, info);
    canvas_layout c{};
    c.width = info->width;
    c.height = info->height;
    c.out_depth = unsigned(depth);
    c.file_depth = info->bit_depth == 16 ? 16u : 8u;
    c.depth = c.file_depth > c.out_depth ? c.file_depth : c.out_depth;
    c.pixel_bytes = 4u * c.depth / 8u;
    c.row_bytes = lumo_checked_mul(ctx, c.width, c.pixel_bytes);
    const bool animated = lumo_animation_usable(ctx);
    lumo_animation_read &anim = lumo_animation_of(ctx);
    anim.layout = c;
    anim.still = !animated;
    make_blocks(ctx, info, anim, c);
    anim.composing = 1;
}

const lumo_byte *lumo_compose_next(lumo_structp ctx, lumo_infop info, lumo_uint_32 *number,
                                   lumo_uint_16 *delay_num, lumo_uint_16 *delay_den) {
    lumo_animation_read &anim = lumo_animation_of(ctx);
    if (!anim.composing || anim.finished) return nullptr;
    dispose_shown(anim);
    lumo_uint_32 n = 0;
    if (!compose_frame(ctx, info, anim, n)) {
        anim.finished = 1;
        lumo_read_end(ctx, info);
        return nullptr;
    }
    *number = n;
    *delay_num = anim.shown.delay_num;
    *delay_den = anim.shown.delay_den == 0 ? 100 : anim.shown.delay_den;
    return output_canvas(anim, anim.layout);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" void lumo_compose_animation(lumo_structp ctx, lumo_infop info, int depth,
                                       lumo_canvas_fn canvas_fn) {
    LUMO_CHECK_READ(ctx);
    if (info == nullptr || canvas_fn == nullptr) return;
    lumo_compose_begin(ctx, info, depth);
    lumo_uint_32 number = 0;
    lumo_uint_16 num = 0, den = 100;
    while (const lumo_byte *canvas = lumo_compose_next(ctx, info, &number, &num, &den))
        canvas_fn(ctx, canvas, number, num, den);
}
