/* simple_write -- write an RGBA gradient with a title as a PNG in one call, and read it back */
#include "lumo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Builds a 64 by 48 RGBA gradient in memory, encodes it with a Title text, then decodes the file
   and compares pixels and title with what went in. Any failure or mismatch exits with 1. */
int main(int argc, char **argv) {
    enum { W = 64, H = 48 };
    static unsigned char px[W * H * 4];
    lumo_meta_text title;
    lumo_metadata meta;
    lumo_image img;
    lumo_image back;
    lumo_status st;
    int x, y;
    if (argc != 2) {
        fprintf(stderr, "usage: simple_write OUT.png\n");
        return 2;
    }
    for (y = 0; y < H; ++y)
        for (x = 0; x < W; ++x) {
            /* Four bytes per pixel, rows packed without padding: x = 1, y = 2 starts at (2 * 64 +
               1) * 4 = 516. */
            unsigned char *p = px + (y * W + x) * 4;
            /* The factors keep each channel within a byte: red peaks at 63 * 4 = 252, green at 47
               * 5 = 235. */
            p[0] = (unsigned char)(x * 4);
            p[1] = (unsigned char)(y * 5);
            p[2] = 128;
            p[3] = (unsigned char)(255 - x);
        }

    memset(&title, 0, sizeof title);
    title.kind = LUMO_META_TEXT_tEXt;
    title.keyword = "Title";
    title.text = "A gradient";
    title.text_length = strlen(title.text);
    memset(&meta, 0, sizeof meta);
    meta.text = &title;
    meta.text_count = 1;

    /* The whole job. */
    memset(&img, 0, sizeof img);
    img.width = W;
    img.height = H;
    img.format = LUMO_FORMAT_RGBA8;
    img.pixels = px;
    img.metadata = &meta;
    if (lumo_encode_file(argv[1], &img, NULL, &st) != LUMO_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], st.message);
        return 1;
    }

    /* Read back: the same pixels, and the title. */
    memset(&back, 0, sizeof back);
    back.format = LUMO_FORMAT_RGBA8;
    back.flags = LUMO_DECODE_METADATA;
    if (lumo_decode_file(argv[1], &back, NULL, &st) != LUMO_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], st.message);
        return 1;
    }
    /* The order matters: the size must match before memcmp reads 12288 bytes, and the text count
       before text[0] is touched. */
    if (back.size != sizeof px || memcmp(back.pixels, px, sizeof px) != 0 ||
        back.metadata->text_count != 1 || strcmp(back.metadata->text[0].text, "A gradient") != 0) {
        fprintf(stderr, "%s: did not read back as written\n", argv[1]);
        return 1;
    }
    printf("%s: %d x %d RGBA8 written and read back, title \"%s\"\n", argv[1], W, H,
           back.metadata->text[0].text);
    /* Only the decoded image is released; img merely points at the static px and the local
       metadata. */
    lumo_image_free(&back);
    return 0;
}
