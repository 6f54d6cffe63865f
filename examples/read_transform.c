/* read_transform -- read any PNG as 8-bit RGBA rows, one row at a time
 *
 * Usage: read_transform IN.png
 * Prints the size and a checksum of the RGBA pixels.
 */
#include "lumo.h"

#include <stdio.h>
#include <stdlib.h>

/* Everything that can fail runs here, below the setjmp in main, so its
 * locals need no protection from longjmp.  The row buffer lives in *row,
 * which main frees whether or not an error came back. */
static lumo_uint_32 read_rgba(lumo_structp ctx, lumo_infop info, lumo_bytep *row) {
    lumo_uint_32 y, x, checksum = 0, rowbytes;
    int passes, pass;

    lumo_read_info(ctx, info);
    /* Whatever the file holds, ask for 8-bit RGBA. */
    lumo_set_expand(ctx); /* palette, low-bit gray and tRNS */
    lumo_set_strip_16(ctx);
    if (info->color_type == LUMO_COLOR_TYPE_GRAY || info->color_type == LUMO_COLOR_TYPE_GRAY_ALPHA)
        lumo_set_gray_to_rgb(ctx);
    if (!(info->color_type & LUMO_COLOR_MASK_ALPHA) && !lumo_get_valid(ctx, info, LUMO_INFO_tRNS))
        lumo_set_filler(ctx, 0xff, LUMO_FILLER_AFTER);
    passes = lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);

    rowbytes = lumo_get_rowbytes(ctx, info);
    *row = (lumo_bytep)malloc(rowbytes);
    if (!*row) lumo_error(ctx, "out of memory for a row");
    /* With interlacing handled by the library every row comes once per
     * pass; the last pass leaves the complete row. */
    for (pass = 0; pass < passes; ++pass)
        for (y = 0; y < info->height; ++y) {
            lumo_read_row(ctx, *row, NULL);
            if (pass == passes - 1)
                for (x = 0; x < rowbytes; ++x) checksum = checksum * 31 + (*row)[x];
        }
    lumo_read_end(ctx, NULL);
    return checksum;
}

int main(int argc, char **argv) {
    FILE *fp;
    lumo_structp ctx;
    lumo_infop info;
    lumo_bytep row = NULL;
    lumo_uint_32 checksum;

    if (argc != 2) {
        fprintf(stderr, "usage: %s IN.png\n", argv[0]);
        return 2;
    }
    fp = fopen(argv[1], "rb");
    if (!fp) {
        perror(argv[1]);
        return 1;
    }
    ctx = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, NULL);
    info = ctx ? lumo_create_info_struct(ctx) : NULL;
    if (!info) {
        lumo_destroy_read_struct(&ctx, NULL, NULL);
        fclose(fp);
        return 1;
    }
    /* Every library error comes back here. */
    if (setjmp(ctx->jmpbuf)) {
        free(row);
        lumo_destroy_read_struct(&ctx, &info, NULL);
        fclose(fp);
        return 1;
    }
    lumo_init_io(ctx, fp);
    checksum = read_rgba(ctx, info, &row);
    printf("%s: %ux%u RGBA, %u bytes per row, checksum %08x\n", argv[1], (unsigned)info->width,
           (unsigned)info->height, (unsigned)lumo_get_rowbytes(ctx, info), (unsigned)checksum);
    free(row);
    lumo_destroy_read_struct(&ctx, &info, NULL);
    fclose(fp);
    return 0;
}
