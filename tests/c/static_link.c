/* static_link.c -- a C program on the static library: read as RGBA8, write, read back
 *
 * Built with the C compiler and linked against liblumo.a with nothing but
 * what the package files name (zlib, libm), it shows the static library
 * needs no C++ runtime.  It reads a PNG with the mask that gives 8-bit
 * RGBA, writes those rows as a new PNG into memory, reads that back and
 * compares.  Usage: static_link FILE.png */
#include <stdio.h>
#include <string.h>

#include "lumo.h"

#define RGBA8 \
    (LUMO_XFORM_EXPAND | LUMO_XFORM_STRIP_16 | LUMO_XFORM_GRAY_TO_RGB | LUMO_XFORM_ADD_ALPHA)

struct memory {
    unsigned char bytes[1 << 20];
    size_t size, at;
};
static struct memory file;

static void put(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    struct memory *m = (struct memory *)lumo_get_io_ptr(ctx);
    if (length > sizeof m->bytes - m->size) lumo_error(ctx, "output too large for the test");
    memcpy(m->bytes + m->size, data, length);
    m->size += length;
}

static void get(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    struct memory *m = (struct memory *)lumo_get_io_ptr(ctx);
    if (length > m->size - m->at) lumo_error(ctx, "Read Error");
    memcpy(data, m->bytes + m->at, length);
    m->at += length;
}

static void no_flush(lumo_structp ctx) { (void)ctx; }

/* Rows of a finished read stay with its record; the caller destroys both. */
static int read_rgba8(lumo_structp ctx, lumo_infop info) {
    if (setjmp(ctx->jmpbuf)) return 0;
    lumo_read_lumo(ctx, info, RGBA8, NULL);
    return info->color_type == LUMO_COLOR_TYPE_RGB_ALPHA && info->bit_depth == 8 &&
           info->rowbytes == 4 * info->width;
}

static int write_rgba8(lumo_structp ctx, lumo_infop info, lumo_uint_32 width, lumo_uint_32 height,
                       lumo_bytepp rows) {
    if (setjmp(ctx->jmpbuf)) return 0;
    lumo_set_write_fn(ctx, &file, put, no_flush);
    lumo_set_IHDR(ctx, info, width, height, 8, LUMO_COLOR_TYPE_RGB_ALPHA, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    lumo_set_rows(ctx, info, rows);
    info->valid |= LUMO_INFO_IDAT;
    lumo_write_lumo(ctx, info, LUMO_XFORM_IDENTITY, NULL);
    return 1;
}

int main(int argc, char **argv) {
    lumo_structp in = NULL, out = NULL, back = NULL;
    lumo_infop in_info = NULL, out_info = NULL, back_info = NULL;
    FILE *fp;
    int ok = 0;
    lumo_uint_32 y;
    if (argc != 2 || (fp = fopen(argv[1], "rb")) == NULL) {
        fprintf(stderr, "usage: static_link FILE.png\n");
        return 2;
    }
    in = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, NULL);
    out = lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, NULL);
    back = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, NULL);
    if (in && out && back) {
        in_info = lumo_create_info_struct(in);
        out_info = lumo_create_info_struct(out);
        back_info = lumo_create_info_struct(back);
    }
    if (in_info && out_info && back_info) {
        lumo_init_io(in, fp);
        lumo_set_read_fn(back, &file, get);
        ok = read_rgba8(in, in_info) &&
             write_rgba8(out, out_info, in_info->width, in_info->height, in_info->row_pointers) &&
             read_rgba8(back, back_info) && back_info->width == in_info->width &&
             back_info->height == in_info->height;
        for (y = 0; ok && y < in_info->height; ++y)
            ok = memcmp(in_info->row_pointers[y], back_info->row_pointers[y], in_info->rowbytes) ==
                 0;
        if (ok)
            printf("static C program: %ux%u RGBA8 written in %u bytes and read back\n",
                   (unsigned)in_info->width, (unsigned)in_info->height, (unsigned)file.size);
    }
    fclose(fp);
    lumo_destroy_read_struct(&in, &in_info, NULL);
    lumo_destroy_write_struct(&out, &out_info);
    lumo_destroy_read_struct(&back, &back_info, NULL);
    return ok ? 0 : 1;
}
