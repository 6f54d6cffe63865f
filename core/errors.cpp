// errors.cpp -- the four message entry points, the default handlers, chunk-name formatting, refused calls
#include "core/core.h"
#include "core/messages.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace lumo::detail {

void lumo_default_error(lumo_structp ctx, const char *message) {
    std::fprintf(stderr, msg::liblumo_error_s_n, message ? message : "");
    std::longjmp(ctx->jmpbuf, 1);
}

void lumo_default_warning(lumo_structp, const char *message) {
    std::fprintf(stderr, msg::liblumo_warning_s_n, message ? message : "");
}

void lumo_format_chunk_message(lumo_structp ctx, char *buffer, const char *message) {
    static constexpr char hex[] = "0123456789ABCDEF";
    char *out = buffer;
    for (int i = 0; i < 4; ++i) {
        const int c = ctx->chunk_name[i];
        if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = '[';
            *out++ = hex[(c >> 4) & 0x0f];
            *out++ = hex[c & 0x0f];
            *out++ = ']';
        }
    }
    if (message) {
        *out++ = ':';
        *out++ = ' ';
        for (int i = 0; i < 63 && message[i] != '\0'; ++i) *out++ = message[i];
    }
    *out = '\0';
}

void lumo_raise(lumo_structp ctx, const char *message) {
    if (ctx->error_fn) ctx->error_fn(ctx, message);
    // A callback that returns does not suppress the default line and jump.
    lumo_default_error(ctx, message);
}

void lumo_entry_refuse(lumo_structp ctx, lumo_need need, const char *function) {
    if (ctx == nullptr) return;
    if (!lumo_handle_is_live(ctx)) {
        // Neither the callbacks nor the jump target of such a block can be
        // trusted, so stderr is the only channel left.
        std::fprintf(stderr, msg::liblumo_error_s_called_with_a_handle,
                     function);
        return;
    }
    char message[96];
    if (ctx->state->failed)
        std::snprintf(message, sizeof message, msg::s_called_after_an_earlier_error, function);
    else
        std::snprintf(message, sizeof message, msg::s_called_with_a_s_context, function,
                      need == lumo_need::read ? "write" : "read");
    lumo_error(ctx, message);
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_error(lumo_structp ctx, const char *message) {
    if (ctx == nullptr || !lumo_handle_is_live(ctx)) {
        // No jump target to go to, and returning is not an option: stop here,
        // as a failed assertion would.
        std::fprintf(stderr, msg::liblumo_error_s_n, message ? message : "");
        std::abort();
    }
    // Whatever the callback does, the context stays failed until destroyed.
    ctx->state->failed = 1;
    lumo_raise(ctx, message);
}

void lumo_warning(lumo_structp ctx, const char *message) {
    // Without a live context there is no callback to trust: the default
    // handler takes the message.
    const bool live = ctx != nullptr && lumo_handle_is_live(ctx);
    // A leading "#nnnn " is a message number meant for translation tables;
    // callers see the text from the space on.
    int skip = 0;
    if (message && message[0] == '#') {
        skip = 15;
        for (int i = 1; i < 15; ++i) {
            if (message[i] == ' ') {
                skip = i;
                break;
            }
            if (message[i] == '\0') {
                skip = i;  // the message ends before any space: deliver ""
                break;
            }
        }
    }
    const char *text = message ? message + skip : message;
    if (live && ctx->warning_fn)
        ctx->warning_fn(ctx, text);
    else
        lumo_default_warning(ctx, text);
}

void lumo_chunk_error(lumo_structp ctx, const char *message) {
    if (ctx == nullptr || !lumo_handle_is_live(ctx)) lumo_error(ctx, message);
    char buffer[84];
    lumo_format_chunk_message(ctx, buffer, message);
    lumo_error(ctx, buffer);
}

void lumo_chunk_warning(lumo_structp ctx, const char *message) {
    if (ctx == nullptr || !lumo_handle_is_live(ctx)) return lumo_warning(ctx, message);
    char buffer[84];
    lumo_format_chunk_message(ctx, buffer, message);
    lumo_warning(ctx, buffer);
}

void lumo_set_error_fn(lumo_structp ctx, void *error_ptr, lumo_error_fn error_fn,
                       lumo_error_fn warning_fn) {
    LUMO_CHECK_HANDLE(ctx);
    ctx->error_ptr = error_ptr;
    ctx->error_fn = error_fn;
    ctx->warning_fn = warning_fn;
}

void *lumo_get_error_ptr(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return ctx->error_ptr;
}

}  // extern "C"
