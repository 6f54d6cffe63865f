// failing_alloc.cpp -- an allocator whose Nth request fails, for the allocation-failure tests
#include "support/failing_alloc.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>

namespace lumo_test {

namespace {

// Drives an operation through its allocation failures one at a time. The allocator pair and the
// error callback share one FailingAllocator, which they reach through the context's mem_ptr.
// every_allocation_failure makes a new one for each run, refuses request n, and raises n until a
// run completes without reaching the refused request.
FailingAllocator &state_of(lumo_structp ctx) {
    return *static_cast<FailingAllocator *>(lumo_get_mem_ptr(ctx));
}

}  // namespace

void *failing_malloc(lumo_structp ctx, lumo_uint_32 size) {
    FailingAllocator &a = state_of(ctx);
    // The count goes up before the comparison, so the first request is number 1 and a fail_at of 0
    // matches none. Requests after the refused one are served again.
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

long every_allocation_failure(bool write, long limit,
                              const std::function<bool(lumo_structp, lumo_infop)> &attempt) {
    for (long n = 1; n < limit; ++n) {
        FailingAllocator a;
        a.fail_at = n;
        lumo_structp ctx =
            write ? lumo_create_write_struct_2(LUMO_LIBLUMO_VER_STRING, nullptr, failing_alloc_error,
                                               ignore_warning, &a, failing_malloc, failing_free)
                  : lumo_create_read_struct_2(LUMO_LIBLUMO_VER_STRING, nullptr, failing_alloc_error,
                                              ignore_warning, &a, failing_malloc, failing_free);
        if (ctx == nullptr) {
            EXPECT_EQ(a.live, 0) << "creation failure " << n << " leaked";
            continue;
        }
        lumo_infop info = lumo_create_info_struct(ctx);
        bool done = false;
        if (info != nullptr) {
            done = attempt(ctx, info);
            // The refusal ends in the library's error path: "Out of Memory",
            // or the message of the step whose zlib call ran out.
            if (!done) {
                EXPECT_FALSE(a.error.empty()) << "allocation " << n;
            }
        }
        if (write)
            lumo_destroy_write_struct(&ctx, &info);
        else
            lumo_destroy_read_struct(&ctx, &info, nullptr);
        EXPECT_EQ(a.live, 0) << "failing allocation " << n << " leaked blocks";
        // A run can complete although request n was refused, so completion alone is not enough:
        // fewer than n requests shows that nothing was refused. If the operation makes 5 requests
        // in total, runs 1 to 5 each refuse one and run 6 returns 6.
        if (done && a.requests < n) return n;
        if (::testing::Test::HasFailure()) return -1;
    }
    ADD_FAILURE() << "never completed in " << limit << " runs";
    return -1;
}

}  // namespace lumo_test
