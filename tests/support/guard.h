// guard.h -- regain control after a library error, and record every message
#pragma once

#include "lumo.h"

#include <string>
#include <vector>

namespace lumo_test {

// What the library said through a context's callbacks.
struct Messages {
    std::vector<std::string> warnings;
    std::string error;  // empty when no error was raised
    bool errored = false;

    bool has_warning(const std::string &text) const;
    std::string all_warnings() const;  // joined with '\n', for failure output
};

// Installs callbacks that record into `m`: warnings are stored, and an error
// is stored and then jumps straight to the context's jmpbuf with 1 (so
// nothing reaches stderr).  Uses error_ptr.
void capture(lumo_structp ctx, Messages *m);

// Calls fn(arg) under setjmp on ctx->jmpbuf.  Returns true when fn finished,
// false when an error jumped back.  No object with a destructor lives in the
// frame between the setjmp and the call.
bool run_guarded(lumo_structp ctx, void (*fn)(void *), void *arg);

// guarded(ctx, [&]{ ... }): the same for a lambda.  Keep the lambda body free
// of locals with destructors: an error skips them.
template <class F>
bool guarded(lumo_structp ctx, F &&f) {
    return run_guarded(
        ctx, [](void *p) { (*static_cast<F *>(p))(); }, static_cast<void *>(&f));
}

// Contexts with capture installed.  The structs own the records and destroy
// them (with everything the library allocated) when they go away.
struct Reader {
    Messages msg;
    lumo_structp ctx = nullptr;
    lumo_infop info = nullptr;
    lumo_infop end_info = nullptr;
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

struct Writer {
    Messages msg;
    lumo_structp ctx = nullptr;
    lumo_infop info = nullptr;
    Writer();
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
};

}  // namespace lumo_test
