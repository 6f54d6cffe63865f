// keep.cpp -- which unknown chunks are kept, the caller's chunk callback, empty PLTE permission
#include <cstring>

#include "core/core.h"
#include "info/info.h"

using namespace lumo::detail;

namespace {

constexpr lumo_uint_32 keep_entry_size = 5;  // four name bytes, one keep value

}  // namespace

void lumo::detail::lumo_release_keep_list(lumo_structp ctx) {
    lumo_free(ctx, ctx->keep_list);
    ctx->keep_list = nullptr;
    ctx->keep_list_count = 0;
    ctx->state->free_me &= ~LUMO_FREE_LIST;
}

extern "C" {

void lumo_set_keep_unknown_chunks(lumo_structp ctx, int keep, const lumo_byte *chunk_list,
                                  int num_chunks) {
    LUMO_CHECK_LIVE(ctx);
    if (num_chunks == 0) {
        // No list: the value becomes the rule for every unknown chunk.
        if (keep == LUMO_KEEP_IF_SAFE || keep == LUMO_KEEP_ALWAYS)
            ctx->flags |= LUMO_FLAG_KEEP_UNKNOWN;
        else
            ctx->flags &= ~LUMO_FLAG_KEEP_UNKNOWN;
        if (keep == LUMO_KEEP_ALWAYS)
            ctx->flags |= LUMO_FLAG_KEEP_UNKNOWN_ALWAYS;
        else
            ctx->flags &= ~LUMO_FLAG_KEEP_UNKNOWN_ALWAYS;
        return;
    }
    if (chunk_list == nullptr || num_chunks < 0) return;

    // Entries are appended, never replaced: the lookup searches from the end,
    // so the latest setting for a name wins.
    const lumo_uint_32 held = ctx->keep_list_count;
    const lumo_uint_32 count = lumo_checked_add(ctx, held, static_cast<lumo_uint_32>(num_chunks));
    auto *list =
        static_cast<lumo_byte *>(lumo_malloc(ctx, lumo_checked_mul(ctx, count, keep_entry_size)));
    if (held && ctx->keep_list) std::memcpy(list, ctx->keep_list, held * keep_entry_size);
    lumo_free(ctx, ctx->keep_list);
    ctx->keep_list = list;
    ctx->keep_list_count = held;
    ctx->state->free_me |= LUMO_FREE_LIST;

    std::memcpy(list + held * keep_entry_size, chunk_list,
                static_cast<size_t>(num_chunks) * keep_entry_size);
    for (lumo_uint_32 i = held; i < count; ++i)
        list[i * keep_entry_size + 4] = static_cast<lumo_byte>(keep);
    ctx->keep_list_count = count;
}

void lumo_set_read_user_chunk_fn(lumo_structp ctx, void *user_chunk_ptr,
                                 lumo_user_chunk_fn read_user_chunk_fn) {
    LUMO_CHECK_READ(ctx);
    ctx->user_chunk_ptr = user_chunk_ptr;
    ctx->read_user_chunk_fn = read_user_chunk_fn;
}

void *lumo_get_user_chunk_ptr(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return ctx->user_chunk_ptr;
}

void lumo_permit_empty_plte(lumo_structp ctx, int empty_plte_permitted) {
    LUMO_CHECK_LIVE(ctx);
    ctx->empty_plte_permitted =
        static_cast<lumo_byte>((ctx->empty_plte_permitted & ~1) | (empty_plte_permitted & 1));
}

}  // extern "C"
