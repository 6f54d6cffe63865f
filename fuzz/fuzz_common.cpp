// fuzz_common.cpp -- quiet contexts, memory I/O and transformation choice for the fuzz targets
#include "fuzz_common.h"

#include <csetjmp>
#include <cstring>

namespace lumo_fuzz {

namespace {

// Must not return: mem_read counts on lumo_error leaving the function. The jump needs a jmpbuf set
// by a guarded call that is still running.
void on_error(lumo_structp ctx, const char *) { longjmp(ctx->jmpbuf, 1); }
void on_warning(lumo_structp, const char *) {}

void mem_read(lumo_structp ctx, lumo_bytep out, lumo_uint_32 length) {
    auto *in = static_cast<MemIn *>(lumo_get_io_ptr(ctx));
    // pos never passes size, so the subtraction cannot wrap, while pos + length might. With size
    // 10 and pos 8, a request for 4 fails because 2 < 4.
    if (in->size - in->pos < length) lumo_error(ctx, "Read Error");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

void mem_write(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    static_cast<std::vector<uint8_t> *>(lumo_get_io_ptr(ctx))
        ->insert(static_cast<std::vector<uint8_t> *>(lumo_get_io_ptr(ctx))->end(), data,
                 data + length);
}

void mem_flush(lumo_structp) {}

}  // namespace

lumo_structp quiet_read_context() {
    return lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, nullptr, on_error, on_warning);
}

lumo_structp quiet_write_context() {
    return lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, nullptr, on_error, on_warning);
}

void use_mem_input(lumo_structp ctx, MemIn *in) { lumo_set_read_fn(ctx, in, mem_read); }

void use_mem_output(lumo_structp ctx, std::vector<uint8_t> *out) {
    lumo_set_write_fn(ctx, out, mem_write, mem_flush);
}

// fn runs inside this call because the jmpbuf is valid only while the function that called setjmp
// is active. A jump runs no destructors in the frames it leaves, so fn should keep what it owns in
// the caller's job.
bool guarded(lumo_structp ctx, void (*fn)(void *), void *arg) {
    if (setjmp(ctx->jmpbuf)) return false;
    fn(arg);
    return true;
}

void request_transforms(lumo_structp ctx, lumo_infop info, uint32_t o) {
    if (o & 0x1) lumo_set_expand(ctx);
    if (o & 0x2) lumo_set_strip_16(ctx);
    if (o & 0x4) lumo_set_packing(ctx);
    if (o & 0x8) lumo_set_packswap(ctx);
    if (o & 0x10) lumo_set_gray_to_rgb(ctx);
    // The top byte is the filler value and bit 8 the side: 0xFF000020 gives filler 255 with side
    // 0.
    if (o & 0x20) lumo_set_filler(ctx, o >> 24, (o >> 8) & 1);
    if (o & 0x40) lumo_set_swap(ctx);
    if (o & 0x80) lumo_set_bgr(ctx);
    if (o & 0x200) lumo_set_invert_mono(ctx);
    if (o & 0x400) lumo_set_swap_alpha(ctx);
    if (o & 0x800) lumo_set_invert_alpha(ctx);
    if (o & 0x1000) lumo_set_strip_alpha(ctx);
    // Gamma and full dithering build large tables per input; asking for
    // them a quarter as often keeps the executions per second up.
    if ((o & 0x2000) && ((o >> 27) & 3) == 0) {
        // Gives file_gamma a defined value for a file without gAMA.
        double file_gamma = 0.45455;
        lumo_get_gAMA(ctx, info, &file_gamma);
        lumo_set_gamma(ctx, (o & 0x10000) ? 2.2 : 1.0, file_gamma);
    }
    if (o & 0x4000) {
        lumo_color_16 bg = {static_cast<lumo_byte>(o >> 16), 100, 200, 50, 80};
        lumo_set_background(ctx, &bg, 1 + int((o >> 17) % 3), int((o >> 19) & 1), 1.2);
    }
    if (o & 0x8000)
        lumo_set_rgb_to_gray(ctx, 1 + int((o >> 20) % 3), (o & 0x20000) ? -1.0 : 0.3, 0.5);
    if (o & 0x40000) {
        lumo_color_8 *sig;
        // sig is set only when the getter succeeds, so it must not be used outside this test.
        if (lumo_get_sBIT(ctx, info, &sig)) lumo_set_shift(ctx, sig);
    }
    if ((o & 0x80000) && ((o >> 29) & 3) == 0 && (info->color_type & 2)) {
        static lumo_color palette[40];
        // The casts wrap modulo 256: entry 7 is 259, 637, 91 and is stored as 3, 125, 91.
        for (int i = 0; i < 40; ++i)
            palette[i] = {lumo_byte(i * 37), lumo_byte(i * 91), lumo_byte(i * 13)};
        // The colour limit runs from 8 to 39, so it stays below the 40 entries supplied.
        lumo_set_dither(ctx, palette, 40, 8 + int((o >> 21) % 32), nullptr, int((o >> 26) & 1));
    }
}

}  // namespace lumo_fuzz
