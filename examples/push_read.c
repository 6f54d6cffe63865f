/* push_read -- feed a PNG to the library in small pieces, as from a network
 *
 * Usage: push_read IN.png [PIECE]
 * Prints the header when it is known and the number of rows delivered.
 */
#include "lumo.h"

#include <stdio.h>
#include <stdlib.h>

/* Reads a file in pieces and pushes them into the library, which calls back for the header, the
   rows and the end. The callbacks share one struct state, reached through the context's
   progressive pointer: on_row counts, and on_end sets the flag that stops the feeding loop and
   decides the exit status. */
struct state {
    unsigned long rows;
    int done;
};

static void on_info(lumo_structp ctx, lumo_infop info) {
    printf("header: %ux%u, bit depth %d, colour type %d, %s\n", (unsigned)info->width,
           (unsigned)info->height, info->bit_depth, info->color_type,
           info->interlace_type ? "interlaced" : "not interlaced");
    lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
}

static void on_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 row_number, int pass) {
    struct state *s = (struct state *)lumo_get_progressive_ptr(ctx);
    (void)row_number;
    (void)pass;
    /* Calls with a null row carry no pixels and are not counted. A row delivered in several passes
       counts once for each, so the total can exceed the height. */
    if (row) s->rows++;
}

static void on_end(lumo_structp ctx, lumo_infop info) {
    struct state *s = (struct state *)lumo_get_progressive_ptr(ctx);
    (void)info;
    s->done = 1;
}

int main(int argc, char **argv) {
    FILE *fp;
    lumo_structp ctx;
    lumo_infop info;
    struct state s = {0, 0};
    lumo_byte buf[4096];
    /* atoi gives 0 for text that is not a number, and a negative value becomes a huge size_t; the
       range check below rejects both. */
    size_t piece = argc > 2 ? (size_t)atoi(argv[2]) : 64, n;

    if (argc < 2 || piece == 0 || piece > sizeof buf) {
        fprintf(stderr, "usage: %s IN.png [PIECE of 1 to 4096 bytes]\n", argv[0]);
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
    /* Library errors jump back here. fp, ctx and info are set before setjmp and not reassigned
       afterwards, so the cleanup can rely on their values. */
    if (setjmp(ctx->jmpbuf)) {
        lumo_destroy_read_struct(&ctx, &info, NULL);
        fclose(fp);
        return 1;
    }
    lumo_set_progressive_read_fn(ctx, &s, on_info, on_row, on_end);
    while (!s.done && (n = fread(buf, 1, piece, fp)) > 0) lumo_process_data(ctx, info, buf, (lumo_uint_32)n);
    printf("%lu rows delivered, %s\n", s.rows, s.done ? "complete" : "incomplete");
    lumo_destroy_read_struct(&ctx, &info, NULL);
    fclose(fp);
    return s.done ? 0 : 1;
}
