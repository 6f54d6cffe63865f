/* peers_stb.h -- stb_image and stb_image_write, compiled once in peers_stb.c */
#ifndef BENCH_PEERS_STB_H
#define BENCH_PEERS_STB_H

#ifdef __cplusplus
extern "C" {
#endif

/* stbi_load_from_memory(buf, len, &w, &h, &n, 4); release with bench_stb_image_free. */
unsigned char *bench_stb_load_rgba(const unsigned char *buf, int len, int *w, int *h);
void bench_stb_image_free(void *pixels);
/* stbi_write_png_to_mem(pixels, w*4, w, h, 4, &len); release with free(). */
unsigned char *bench_stb_write_rgba(const unsigned char *pixels, int w, int h, int *len);

#ifdef __cplusplus
}
#endif

#endif
