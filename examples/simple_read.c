/* simple_read -- read a PNG into 8-bit RGBA with one call, then into a buffer of one's own */
#include "lumo.h"

#include <stdio.h>
#include <stdlib.h>

/* Reports a failure: what went wrong, and where in the file. */
static int fail(const char *path, const lumo_status *st) {
    fprintf(stderr, "%s: %s", path, st->message);
    if (st->at.offset >= 0) fprintf(stderr, " (chunk '%s' at byte %lld", st->at.chunk, st->at.offset);
    if (st->at.row >= 0) fprintf(stderr, ", row %lld", st->at.row);
    if (st->at.offset >= 0) fprintf(stderr, ")");
    fprintf(stderr, "\n");
    return 1;
}

int main(int argc, char **argv) {
    lumo_image img = {0};
    lumo_status st;
    const unsigned char *px;
    unsigned long sum = 0;
    size_t i;
    unsigned char *mine;
    lumo_image head = {0};
    if (argc != 2) {
        fprintf(stderr, "usage: simple_read FILE.png\n");
        return 2;
    }

    /* The whole job: the library allocates the pixels. */
    img.format = LUMO_FORMAT_RGBA8;
    if (lumo_decode_file(argv[1], &img, NULL, &st) != LUMO_OK) return fail(argv[1], &st);
    px = img.pixels;
    for (i = 0; i < img.size; ++i) sum = (sum * 31 + px[i]) % 1000000007ul;
    printf("%s: %lu x %lu, RGBA8, checksum %lu, %lu warning(s)\n", argv[1],
           (unsigned long)img.width, (unsigned long)img.height, sum, (unsigned long)st.warning_count);
    lumo_image_free(&img);

    /* Into a buffer of one's own: ask for the size first. */
    head.format = LUMO_FORMAT_RGBA8;
    head.flags = LUMO_DECODE_HEADER_ONLY;
    if (lumo_decode_file(argv[1], &head, NULL, &st) != LUMO_OK) return fail(argv[1], &st);
    mine = malloc(head.size);
    if (mine == NULL) return 1;
    img.format = LUMO_FORMAT_RGBA8;
    img.flags = 0;
    img.pixels = mine;
    img.stride = head.stride;
    if (lumo_decode_file(argv[1], &img, NULL, &st) != LUMO_OK) {
        free(mine);
        return fail(argv[1], &st);
    }
    for (i = 0, sum = 0; i < img.size; ++i) sum = (sum * 31 + mine[i]) % 1000000007ul;
    printf("%s: into the caller's buffer, checksum %lu\n", argv[1], sum);
    free(mine);
    return 0;
}
