// io.cpp -- byte input and output through the caller's callbacks or a stdio stream
#include "core/core.h"
#include "core/messages.h"

#include <cstdio>

namespace lumo::detail {

// Bytes move through function pointers held in the context: lumo_write_data and lumo_flush call
// what lumo_set_write_fn stored there, and the default callbacks treat io_ptr as a stdio stream.
// Setting one direction clears the other's callback, so a context either reads or writes.
// lumo_init_io replaces io_ptr alone, and the callbacks already in place see the new stream.
void lumo_no_read_function(lumo_structp ctx) { lumo_error(ctx, msg::call_to_null_read_function); }

void lumo_write_data(lumo_structp ctx, const lumo_byte *data, lumo_uint_32 length) {
    if (ctx->write_data_fn == nullptr) lumo_error(ctx, msg::call_to_null_write_function);
    // The callback type takes a mutable pointer for symmetry with reading;
    // the library never expects it to change the bytes.
    ctx->write_data_fn(ctx, const_cast<lumo_bytep>(data), length);
}

void lumo_flush(lumo_structp ctx) {
    // Unlike a missing write callback, a missing flush callback is no error: the call then does
    // nothing.
    if (ctx->flush_fn) ctx->flush_fn(ctx);
}

void lumo_default_read_data(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *fp = static_cast<FILE *>(ctx->io_ptr);
    // End of file and a device error both show as a short count and raise the same text; data may
    // be partly filled by then.
    if (fp == nullptr || std::fread(data, 1, length, fp) != length) lumo_error(ctx, msg::read_error);
}

void lumo_default_write_data(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *fp = static_cast<FILE *>(ctx->io_ptr);
    if (fp == nullptr || std::fwrite(data, 1, length, fp) != length) lumo_error(ctx, msg::write_error);
}

void lumo_default_flush(lumo_structp ctx) {
    if (ctx->io_ptr) std::fflush(static_cast<FILE *>(ctx->io_ptr));
}

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

void lumo_init_io(lumo_structp ctx, FILE *fp) {
    LUMO_CHECK_LIVE(ctx);
    ctx->io_ptr = fp;
}

void *lumo_get_io_ptr(lumo_structp ctx) {
    LUMO_CHECK_HANDLE(ctx, nullptr);
    return ctx->io_ptr;
}

void lumo_set_read_fn(lumo_structp ctx, void *io_ptr, lumo_rw_fn read_fn) {
    LUMO_CHECK_LIVE(ctx);
    ctx->io_ptr = io_ptr;
    ctx->read_data_fn = read_fn ? read_fn : lumo_default_read_data;
    if (ctx->write_data_fn) {
        // Cleared before the warnings go out, so a warning handler already sees the write callback
        // gone.
        ctx->write_data_fn = nullptr;
        lumo_warning(ctx, msg::its_an_error_to_set_both_read);
        lumo_warning(ctx, msg::same_structure_resetting_write_data_fn_to);
    }
    // Flushing belongs to writing, and lumo_flush passes over a null pointer.
    ctx->flush_fn = nullptr;
}

void lumo_set_write_fn(lumo_structp ctx, void *io_ptr, lumo_rw_fn write_fn,
                       lumo_flush_fn flush_fn) {
    LUMO_CHECK_LIVE(ctx);
    ctx->io_ptr = io_ptr;
    ctx->write_data_fn = write_fn ? write_fn : lumo_default_write_data;
    ctx->flush_fn = flush_fn ? flush_fn : lumo_default_flush;
    if (ctx->read_data_fn) {
        ctx->read_data_fn = nullptr;
        lumo_warning(ctx, msg::attempted_to_set_both_read_data_fn);
        lumo_warning(ctx, msg::the_same_structure_resetting_read_data_fn);
    }
}

void lumo_set_read_status_fn(lumo_structp ctx, lumo_read_status_fn fn) {
    LUMO_CHECK_READ(ctx);
    ctx->read_status_fn = fn;
}

void lumo_set_write_status_fn(lumo_structp ctx, lumo_write_status_fn fn) {
    LUMO_CHECK_WRITE(ctx);
    ctx->write_status_fn = fn;
}

}  // extern "C"
