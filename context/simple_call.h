// simple_call.h -- the simple interface's guarded call: one context, a status, byte sources and sinks
//
// Every simple decode or encode is one call record in the frame of its
// entry point, a context made for it alone, and one guarded run of a body
// that uses the full interface.  The context's error callback fills the
// caller's status (code, message, where in the datastream) and jumps back to
// the guard; its warning callback counts and keeps the first few.  Nothing
// is shared between calls, so calls on different threads never meet.
//
// A body must not hold objects with destructors: it leaves by longjmp.  What
// it allocates belongs to the call record (or the job record beside it) and
// is released by the entry point after the run, whatever its outcome.
#pragma once

#include <cstddef>
#include <cstdio>

#include "lumo.h"

namespace lumo::detail {

struct lumo_simple_call;

// Where bytes come from or go to.  One of the four kinds; `call` lets an
// adapter name the code of its own failure before it raises.
struct lumo_simple_io {
    lumo_simple_call *call;
    const lumo_byte *data;  // memory source: data[pos .. size)
    size_t size;
    size_t pos;
    FILE *fp;  // stdio source or sink
    lumo_simple_read_fn read_fn;
    lumo_simple_write_fn write_fn;
    void *user;
    lumo_byte *out;  // memory sink: out[0 .. size), capacity bytes allocated
    size_t capacity;
};

struct lumo_simple_call {
    lumo_structp ctx;
    lumo_infop info;
    lumo_status *status;  // the caller's, or `own` when it gave none
    lumo_status own;
    int code;  // a code the simple layer chose for the error it raises next (0: classify)
    lumo_simple_io io;
};

// Starts a call: clears the status, makes the context with the collecting
// callbacks.  LUMO_OK, or the code (with the status filled) when the
// context could not be made.
int lumo_simple_begin(lumo_simple_call &call, lumo_status *status, bool write);
// Runs body(call, job) under the guard; LUMO_OK or the code of the error.
int lumo_simple_run(lumo_simple_call &call, void (*body)(lumo_simple_call &, void *), void *job);
// Destroys the context and releases a memory sink's block (taken by the
// caller when it should survive: set io.out to null first).
void lumo_simple_end(lumo_simple_call &call);
// Fails the call without a context (bad arguments, a file that did not
// open): fills the status and returns code.
int lumo_simple_refuse(lumo_status *status, int code, const char *message);
// Raises `message` under `code` (inside a body).
[[noreturn]] void lumo_simple_raise(lumo_simple_call &call, int code, const char *message);

// The sources and sinks, installed on the call's context.
void lumo_simple_use_memory_source(lumo_simple_call &call, const void *data, size_t size);
void lumo_simple_use_stdio_source(lumo_simple_call &call, FILE *fp);
void lumo_simple_use_callback_source(lumo_simple_call &call, lumo_simple_read_fn fn, void *user);
void lumo_simple_use_memory_sink(lumo_simple_call &call);
void lumo_simple_use_stdio_sink(lumo_simple_call &call, FILE *fp);
void lumo_simple_use_callback_sink(lumo_simple_call &call, lumo_simple_write_fn fn, void *user);

// A call that spans several entry points (an animation iterator): the
// next one reports to `status` (null: the call's own), cleared.
void lumo_simple_restatus(lumo_simple_call &call, lumo_status *status);
// The reader limits of `options` on a read context.
void lumo_simple_read_limits(lumo_structp ctx, const lumo_options &options);

// Whether 16-bit samples in host order differ from the file's.
bool lumo_host_is_little_endian();

}  // namespace lumo::detail
