/* write_text_gamma -- write an RGB gradient with text entries and a gamma value
 *
 * Usage: write_text_gamma OUT.png
 */
#include "lumo.h"

#include <stdio.h>
#include <string.h>

/* These sizes keep the gradient inside one byte: x * 4 reaches 63 * 4 = 252 and y * 5 reaches 47 *
   5 = 235. A width above 64 or a height above 52 would wrap in the casts below. */
#define WIDTH 64
#define HEIGHT 48

int main(int argc, char **argv) {
    static lumo_byte pixels[HEIGHT][WIDTH * 3];
    lumo_bytep rows[HEIGHT];
    lumo_text text[2];
    FILE *fp;
    lumo_structp ctx;
    lumo_infop info;
    int x, y;

    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    for (y = 0; y < HEIGHT; ++y) {
        for (x = 0; x < WIDTH; ++x) {
            pixels[y][3 * x] = (lumo_byte)(x * 4);
            pixels[y][3 * x + 1] = (lumo_byte)(y * 5);
            pixels[y][3 * x + 2] = 128;
        }
        rows[y] = pixels[y];
    }
    fp = fopen(argv[1], "wb");
    if (!fp) {
        perror(argv[1]);
        return 1;
    }
    ctx = lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, NULL);
    info = ctx ? lumo_create_info_struct(ctx) : NULL;
    /* info stays NULL when there is no context, so this one test catches both failed creations. */
    if (!info) {
        lumo_destroy_write_struct(&ctx, NULL);
        fclose(fp);
        return 1;
    }
    /* A jump to ctx->jmpbuf from any call below lands here with a nonzero value. ctx, info and fp
       are not reassigned between here and the last write, so they still hold usable values for the
       clean-up. */
    if (setjmp(ctx->jmpbuf)) {
        lumo_destroy_write_struct(&ctx, &info);
        fclose(fp);
        return 1;
    }
    lumo_init_io(ctx, fp);
    lumo_set_IHDR(ctx, info, WIDTH, HEIGHT, 8, LUMO_COLOR_TYPE_RGB, LUMO_INTERLACE_NONE,
                  LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
    lumo_set_gAMA(ctx, info, 1.0 / 2.2);

    /* Clears the fields that are not assigned below, which would otherwise be indeterminate. */
    memset(text, 0, sizeof text);
    text[0].compression = LUMO_TEXT_PLAIN;
    text[0].key = "Title";
    text[0].text = "A gradient";
    text[1].compression = LUMO_TEXT_DEFLATED; /* written as zTXt */
    text[1].key = "Description";
    text[1].text = "Red grows to the right, green downwards; blue is constant.";
    lumo_set_text(ctx, info, text, 2);

    lumo_write_info(ctx, info);
    lumo_write_image(ctx, rows);
    lumo_write_end(ctx, info);
    lumo_destroy_write_struct(&ctx, &info);
    /* Buffered bytes may reach the disk only now, so a full disk can first show here; success is
       printed after this check. */
    if (fclose(fp) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("wrote %s\n", argv[1]);
    return 0;
}
