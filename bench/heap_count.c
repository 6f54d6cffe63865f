/* heap_count.c -- the program's malloc family, counting live bytes on the way to glibc's
 *
 * The peers allocate through malloc directly and our library through the
 * default allocator, so replacing the malloc family in the executable (the
 * dynamic linker resolves the shared peers' calls to these definitions too)
 * measures every decoder the same way.  Sizes are glibc's usable sizes, so
 * a free subtracts exactly what its malloc added.  The program runs on one
 * thread; plain counters do.  Under a sanitizer, which replaces the same
 * functions, the build defines BENCH_NO_HEAP_COUNT and no heap figures are
 * printed.
 */
#include "heap_count.h"

#include <errno.h>
#include <malloc.h>
#include <stddef.h>

#ifndef BENCH_NO_HEAP_COUNT

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *block);

static long long live, peak, mark;

static void *counted(void *block) {
    if (block) {
        live += (long long)malloc_usable_size(block);
        if (live > peak) peak = live;
    }
    return block;
}

void *malloc(size_t size) { return counted(__libc_malloc(size)); }

void *calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }

void free(void *block) {
    if (!block) return;
    live -= (long long)malloc_usable_size(block);
    __libc_free(block);
}

void *realloc(void *block, size_t size) {
    const long long before = block ? (long long)malloc_usable_size(block) : 0;
    void *moved = __libc_realloc(block, size);
    /* A failed growth leaves the old block in place; a size of 0 frees it. */
    if (!moved && size != 0) return NULL;
    live -= before;
    return counted(moved);
}

void *memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = memalign(alignment, size);
    if (!block && size != 0) return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size) { return memalign(4096, size); }

void *pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~(size_t)4095); }

void bench_heap_mark(void) { mark = peak = live; }

long long bench_heap_peak_since_mark(void) { return peak - mark; }

#else /* a sanitizer owns the malloc family: no heap figures */

void bench_heap_mark(void) {}

long long bench_heap_peak_since_mark(void) { return -1; }

#endif
