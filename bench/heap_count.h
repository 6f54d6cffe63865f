/* heap_count.h -- peak heap use of a stretch of code, for every codec alike */
#ifndef BENCH_HEAP_COUNT_H
#define BENCH_HEAP_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a measurement at the heap's present size. */
void bench_heap_mark(void);
/* The most the heap grew since the mark, in bytes (usable block sizes);
 * -1 when the build cannot count. */
long long bench_heap_peak_since_mark(void);

#ifdef __cplusplus
}
#endif

#endif
