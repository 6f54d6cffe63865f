// failing_alloc.cpp -- an allocator whose Nth request fails, for the allocation-failure tests
#include "support/failing_alloc.h"

#include <csetjmp>
#include <cstdlib>

namespace lumo_test {

namespace {

FailingAllocator &state_of(lumo_structp ctx) {
    return *static_cast<FailingAllocator *>(lumo_get_mem_ptr(ctx));
}

}  // namespace

void *failing_malloc(lumo_structp ctx, lumo_uint_32 size) {
    FailingAllocator &a = state_of(ctx);
    if (++a.requests == a.fail_at) return nullptr;
    ++a.live;
    return std::malloc(size);
}

void failing_free(lumo_structp ctx, void *block) {
    if (block == nullptr) return;
    --state_of(ctx).live;
    std::free(block);
}

void failing_alloc_error(lumo_structp ctx, const char *message) {
    state_of(ctx).error = message;
    longjmp(ctx->jmpbuf, 1);
}

void ignore_warning(lumo_structp, const char *) {}

}  // namespace lumo_test
