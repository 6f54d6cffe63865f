// memory.cpp -- every allocation of the library, and zlib's allocation hooks
#include "core/core.h"
#include "core/messages.h"

#include <cstdlib>
#include <cstring>

namespace lumo::detail {

void *lumo_alloc_block(size_t size, lumo_structp owner) {
    // No error is raised here: a record may be made before any context
    // exists through which an error could travel.
    void *block = owner && owner->state->malloc_fn
                      ? owner->state->malloc_fn(owner, static_cast<lumo_uint_32>(size))
                      : std::malloc(size);
    if (block) std::memset(block, 0, size);
    return block;
}

void *lumo_alloc_record(int type, lumo_structp owner, size_t size) {
    if (type == LUMO_RECORD_INFO && size >= sizeof(lumo_info)) return lumo_alloc_block(size, owner);
    if (type == LUMO_RECORD_CONTEXT) return lumo_alloc_block(size, owner);
    return nullptr;
}

void lumo_free_record(void *record, lumo_structp owner) {
    if (record == nullptr) return;
    if (owner && owner->state->free_fn)
        owner->state->free_fn(owner, record);
    else
        std::free(record);
}

void *lumo_calloc(lumo_structp ctx, lumo_uint_32 size) {
    void *block = lumo_malloc(ctx, size);
    if (block) std::memset(block, 0, size);
    return block;
}

lumo_uint_32 lumo_checked_mul(lumo_structp ctx, lumo_uint_32 a, lumo_uint_32 b) {
    const uint64_t product = uint64_t(a) * uint64_t(b);
    if (product > 0xffffffffu) lumo_error(ctx, msg::out_of_memory);
    return static_cast<lumo_uint_32>(product);
}

lumo_uint_32 lumo_checked_add(lumo_structp ctx, lumo_uint_32 a, lumo_uint_32 b) {
    if (a > 0xffffffffu - b) lumo_error(ctx, msg::out_of_memory);
    return a + b;
}

void *lumo_zlib_alloc(void *opaque, unsigned items, unsigned size) {
    auto *ctx = static_cast<lumo_structp>(opaque);
    // A refusal goes back to zlib as null rather than through lumo_error: a
    // jump out of the middle of zlib would strand the blocks it already
    // holds for this stream.  zlib then reports Z_MEM_ERROR, which the
    // caller turns into its own error once the stream is consistent.
    const uint64_t total = uint64_t(items) * uint64_t(size);
    if (ctx == nullptr) return nullptr;
    void *block = lumo_try_malloc(ctx, static_cast<size_t>(total));
    if (block) std::memset(block, 0, static_cast<size_t>(total));
    return block;
}

void *lumo_try_malloc(lumo_structp ctx, size_t size) {
    if (size == 0 || size > 0xffffffffu) return nullptr;
    return ctx->state->malloc_fn ? ctx->state->malloc_fn(ctx, static_cast<lumo_uint_32>(size))
                                 : std::malloc(size);
}

void lumo_zlib_free(void *opaque, void *block) {
    lumo_free(static_cast<lumo_structp>(opaque), block);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void *lumo_malloc(lumo_structp ctx, lumo_uint_32 size) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    if (size == 0) return nullptr;
    void *block = ctx->state->malloc_fn ? ctx->state->malloc_fn(ctx, size) : std::malloc(size);
    if (block == nullptr) lumo_error(ctx, msg::out_of_memory);
    return block;
}

void lumo_free(lumo_structp ctx, void *block) {
    LUMO_CHECK_HANDLE(ctx);
    if (block == nullptr) return;
    if (ctx->state->free_fn)
        ctx->state->free_fn(ctx, block);
    else
        std::free(block);
}

void lumo_set_mem_fn(lumo_structp ctx, void *mem_ptr, lumo_malloc_fn malloc_fn,
                     lumo_free_fn free_fn) {
    LUMO_CHECK_LIVE(ctx);
    ctx->state->mem_ptr = mem_ptr;
    ctx->state->malloc_fn = malloc_fn;
    ctx->state->free_fn = free_fn;
}

void *lumo_get_mem_ptr(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return ctx->state->mem_ptr;
}

void *lumo_memcpy_check(lumo_structp, void *dest, const void *src, lumo_uint_32 size) {
    if (size) std::memcpy(dest, src, size);
    return dest;
}

void *lumo_memset_check(lumo_structp, void *dest, int value, lumo_uint_32 size) {
    if (size) std::memset(dest, value, size);
    return dest;
}

}  // extern "C"
