/* peers_stb.c -- the stb_image decoder and stb_image_write encoder, built into the benchmark */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "peers_stb.h"

/* Compiles the stb decoder and encoder into this one C unit and wraps them for four-channel
   pixels: decoding asks for four whatever the file holds, and encoding passes a stride of w * 4,
   so rows must be tightly packed. */
unsigned char *bench_stb_load_rgba(const unsigned char *buf, int len, int *w, int *h) {
    int n;
    return stbi_load_from_memory(buf, len, w, h, &n, 4);
}

void bench_stb_image_free(void *pixels) { stbi_image_free(pixels); }

unsigned char *bench_stb_write_rgba(const unsigned char *pixels, int w, int h, int *len) {
    return stbi_write_png_to_mem(pixels, w * 4, w, h, 4, len);
}
