/* header_c99.c -- the public header compiles as strict C99 and links */
#include "lumo.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    lumo_structp ctx = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, NULL);
    lumo_infop info;
    if (ctx == NULL) return 1;
    info = lumo_create_info_struct(ctx);
    if (info == NULL) return 1;
    if (strcmp(lumo_get_liblumo_ver(ctx), LUMO_LIBLUMO_VER_STRING) != 0) return 1;
    if ((void *)ctx != (void *)&ctx->jmpbuf) return 1;
    /* Each colour type is the sum of its mask bits. */
    if (LUMO_COLOR_TYPE_RGB != LUMO_COLOR_MASK_COLOR ||
        LUMO_COLOR_TYPE_PALETTE != (LUMO_COLOR_MASK_COLOR | LUMO_COLOR_MASK_PALETTE) ||
        LUMO_COLOR_TYPE_GRAY_ALPHA != LUMO_COLOR_MASK_ALPHA ||
        LUMO_COLOR_TYPE_RGB_ALPHA != (LUMO_COLOR_MASK_COLOR | LUMO_COLOR_MASK_ALPHA))
        return 1;
    lumo_destroy_read_struct(&ctx, &info, NULL);
    return ctx == NULL && info == NULL ? 0 : 1;
}
