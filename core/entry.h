// entry.h -- the handle check that opens every exported function
//
// A context carries its kind in a private word set at creation and cleared
// at destroy, and a flag that the first error sets (zlib's stream check and
// error state, in one byte and one word).  Each exported function that
// takes a context starts with one of the four checks below, as its first
// line, so that it never works on a handle that is not a live context of
// the right kind, or on the half-updated state an error left behind:
//
//   LUMO_CHECK_READ(ctx)     a live read context, not failed
//   LUMO_CHECK_WRITE(ctx)    a live write context, not failed
//   LUMO_CHECK_LIVE(ctx)     a live context of either kind, not failed
//   LUMO_CHECK_HANDLE(ctx)   a live context of either kind, failed or not
//                            (getters, releasers, the message functions)
//
// A second argument is the value to return when the call does nothing:
// LUMO_CHECK_HANDLE(ctx, 0).  What each refusal does (lumo.h, "Handles and
// failed contexts"):
//   - null: nothing, silently (null has always meant "no context");
//   - not a live context (foreign, or destroyed while its block is still
//     mapped): no callback or jump target of it can be trusted, so one line
//     goes to stderr and the call does nothing;
//   - a live context of the other kind, or one that has failed: the
//     library's error path, lumo_error with "<function> called with a write
//     context" (or read), or "<function> called after an earlier error".
// The fast path is three loads and two compares, inline; refusals are out of
// line (errors.cpp).
#pragma once

#include "core/state.h"
#include "lumo.h"

namespace lumo::detail {

// Values of the context's handle_kind word; anything else is not a live
// context.  Letters, so a dump shows them: "LMrd" and "LMwr".
inline constexpr lumo_uint_32 lumo_handle_read = 0x4c4d7264u;
inline constexpr lumo_uint_32 lumo_handle_write = 0x4c4d7772u;

enum class lumo_need : unsigned char { read, write, live, handle };

// A live context's kind, or 0: a wiped or destroyed context has no state
// record any more (its pointer is cleared before its block is released).
inline lumo_uint_32 lumo_handle_kind(const lumo_struct *ctx) {
    return ctx->state ? ctx->state->handle_kind : 0;
}

inline bool lumo_handle_is_live(const lumo_struct *ctx) {
    const lumo_uint_32 kind = lumo_handle_kind(ctx);
    return kind == lumo_handle_read || kind == lumo_handle_write;
}

inline bool lumo_entry_ok(const lumo_struct *ctx, lumo_need need) {
    if (ctx == nullptr) return false;
    switch (need) {
        case lumo_need::read:
            return lumo_handle_kind(ctx) == lumo_handle_read && !ctx->state->failed;
        case lumo_need::write:
            return lumo_handle_kind(ctx) == lumo_handle_write && !ctx->state->failed;
        case lumo_need::live:
            return lumo_handle_is_live(ctx) && !ctx->state->failed;
        case lumo_need::handle:
            return lumo_handle_is_live(ctx);
    }
    return false;
}

// Deals with a call named `function` that failed its check: returns for a
// null or dead handle (after the stderr line for a dead one), and raises
// for a live context of the wrong kind or one that has failed.
void lumo_entry_refuse(lumo_structp ctx, lumo_need need, const char *function);

}  // namespace lumo::detail

#define LUMO_ENTRY_CHECK_(ctx, need, ...)                           \
    do {                                                            \
        if (!::lumo::detail::lumo_entry_ok(ctx, need)) {            \
            ::lumo::detail::lumo_entry_refuse(ctx, need, __func__); \
            return __VA_ARGS__;                                     \
        }                                                           \
    } while (0)
#define LUMO_CHECK_READ(ctx, ...) \
    LUMO_ENTRY_CHECK_(ctx, ::lumo::detail::lumo_need::read, __VA_ARGS__)
#define LUMO_CHECK_WRITE(ctx, ...) \
    LUMO_ENTRY_CHECK_(ctx, ::lumo::detail::lumo_need::write, __VA_ARGS__)
#define LUMO_CHECK_LIVE(ctx, ...) \
    LUMO_ENTRY_CHECK_(ctx, ::lumo::detail::lumo_need::live, __VA_ARGS__)
#define LUMO_CHECK_HANDLE(ctx, ...) \
    LUMO_ENTRY_CHECK_(ctx, ::lumo::detail::lumo_need::handle, __VA_ARGS__)
