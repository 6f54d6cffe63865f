// guard.cpp -- message capture and the setjmp guard for tests
#include "support/guard.h"

#include <csetjmp>

namespace lumo_test {

// Records library messages and turns a library error into a false return. on_error and on_warning
// find their Messages through the context's error_ptr; on_error then jumps to the jmpbuf, which
// works only while the run_guarded call that set it is still active. Reader and Writer install the
// same callbacks when they create their contexts.
bool Messages::has_warning(const std::string &text) const {
    for (const auto &w : warnings)
        if (w == text) return true;
    return false;
}

std::string Messages::all_warnings() const {
    std::string s;
    for (const auto &w : warnings) s += w + "\n";
    return s;
}

static void on_error(lumo_structp ctx, const char *message) {
    auto *m = static_cast<Messages *>(lumo_get_error_ptr(ctx));
    m->errored = true;
    // A null message is stored as empty text, so then only errored shows that an error was raised.
    m->error = message ? message : "";
    longjmp(ctx->jmpbuf, 1);
}

static void on_warning(lumo_structp ctx, const char *message) {
    auto *m = static_cast<Messages *>(lumo_get_error_ptr(ctx));
    m->warnings.emplace_back(message ? message : "");
}

void capture(lumo_structp ctx, Messages *m) { lumo_set_error_fn(ctx, m, on_error, on_warning); }

bool run_guarded(lumo_structp ctx, void (*fn)(void *), void *arg) {
    // setjmp gives 0 on the direct call and 1 when on_error jumps back.
    if (setjmp(ctx->jmpbuf)) return false;
    fn(arg);
    return true;
}

Reader::Reader() {
    ctx = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, &msg, on_error, on_warning);
    if (ctx) {
        info = lumo_create_info_struct(ctx);
        end_info = lumo_create_info_struct(ctx);
    }
}

Reader::~Reader() { lumo_destroy_read_struct(&ctx, &info, &end_info); }

Writer::Writer() {
    ctx = lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, &msg, on_error, on_warning);
    if (ctx) info = lumo_create_info_struct(ctx);
}

Writer::~Writer() { lumo_destroy_write_struct(&ctx, &info); }

}  // namespace lumo_test
