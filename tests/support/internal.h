// internal.h -- the tests' one way into a context's private records
//
// The public header ends the context record in an opaque pointer; the
// records behind it belong to their folders.  A test that must see or set
// private state (the kernel tier chosen, a buffer's size, whether a zlib
// stream is open) goes through these, so a change of layout is one edit here.
#pragma once

#include "core/state.h"
#include "read/read.h"
#include "transform/transform.h"
#include "write/write.h"

namespace lumo_test {

inline lumo_state_def &core_state(lumo_structp ctx) { return *ctx->state; }
inline lumo::detail::lumo_read_state &read_state(lumo_structp ctx) { return *ctx->state->read; }
inline lumo::detail::lumo_write_state &write_state(lumo_structp ctx) { return *ctx->state->write; }

}  // namespace lumo_test
