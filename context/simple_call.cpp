// simple_call.cpp -- the simple interface's guard, status and byte adapters
#include "context/simple_call.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"

namespace lumo::detail {

namespace {

// Runs one decode or encode on the engine and turns its errors into a return code and a status.
// lumo_simple_begin makes a context whose callbacks find the call record through error_ptr, a
// source or sink keeps its state in call.io, lumo_simple_run sets the jump target and runs the
// body, and lumo_simple_end releases what is left. Errors from the engine and from the adapters
// meet in on_error, which fills the status and jumps back into lumo_simple_run, so an adapter may
// raise only while a run is in progress.
void copy_text(char *to, const char *from) {
    std::strncpy(to, from ? from : "", LUMO_STATUS_TEXT - 1);
    to[LUMO_STATUS_TEXT - 1] = '\0';
}

// The code of a message the engine raised: the library's own limits and
// memory failures by their words, everything else a broken datastream.
int classify(const char *message) {
    if (message == nullptr) return LUMO_ERR_DATA;
    // Memory is tested before the limit marker, so a message holding both counts as a memory
    // failure.
    if (std::strstr(message, msg::out_of_memory) || std::strstr(message, msg::zlib_memory_short))
        return LUMO_ERR_MEMORY;
    if (std::strstr(message, msg::simple_limit_marker)) return LUMO_ERR_LIMIT;
    return LUMO_ERR_DATA;
}

void clear_location(lumo_location *at) {
    std::memset(at, 0, sizeof *at);
    // Zero is a real offset, row and pass, so -1 stands for "not known".
    at->offset = -1;
    at->row = -1;
    at->pass = -1;
}

// Where the reader stands.  Something in the image data names the IDAT (or
// a frame's fdAT) its bytes came from and the row in progress; anything else, the chunk being
// read, or the signature before the first chunk.
void locate(lumo_structp ctx, lumo_location *at) {
    clear_location(at);
    const lumo_state_def &state = *ctx->state;
    // A write context keeps the cleared location.
    if (state.handle_kind != lumo_handle_read) return;
    // No chunk located yet: offset 0 with an empty chunk name points at the signature.
    if (!(state.located & lumo_located_chunk)) {
        at->offset = 0;
        return;
    }
    // The engine may have seen the end of the image data ahead of the rows:
    // the rows still to come say whether the image data is being decoded.
    const bool in_image = (ctx->mode & LUMO_MODE_IDAT_BEGUN) && (state.located & lumo_located_image) &&
                          (ctx->interlaced ? ctx->pass < 7 : ctx->row_number < ctx->height);
    const lumo_byte *name = in_image ? state.image_chunk_name : ctx->chunk_name;
    for (int i = 0; i < 4; ++i) at->chunk[i] = static_cast<char>(name[i]);
    at->chunk[4] = '\0';
    at->offset = static_cast<long long>(in_image ? state.image_chunk_offset : state.chunk_offset);
    if (in_image) {
        at->row = ctx->row_number;
        at->pass = ctx->interlaced ? ctx->pass : -1;
    }
}

void on_error(lumo_structp ctx, const char *message) {
    auto &call = *static_cast<lumo_simple_call *>(ctx->error_ptr);
    lumo_status *st = call.status;
    // A code left by lumo_simple_raise wins; 0 means the engine raised the error itself, and its
    // words decide.
    st->code = call.code ? call.code : classify(message);
    copy_text(st->message, message);
    locate(ctx, &st->at);
    // The value 1 makes setjmp in lumo_simple_run return nonzero, so the status must be complete
    // before this jump.
    std::longjmp(ctx->jmpbuf, 1);
}

void on_warning(lumo_structp ctx, const char *message) {
    auto &call = *static_cast<lumo_simple_call *>(ctx->error_ptr);
    lumo_status *st = call.status;
    // Warnings past the array are counted but not stored, so a reader of the status must stop at
    // the smaller of warning_count and LUMO_STATUS_WARNINGS.
    if (st->warning_count < LUMO_STATUS_WARNINGS) {
        copy_text(st->warnings[st->warning_count].text, message);
        locate(ctx, &st->warnings[st->warning_count].at);
    }
    // The count sticks at its maximum; wrapping to 0 would let later warnings overwrite the first
    // ones.
    if (st->warning_count != 0xffffffffu) ++st->warning_count;
}

void clear_status(lumo_status *st) {
    std::memset(st, 0, sizeof *st);
    clear_location(&st->at);
}

lumo_simple_io &io_of(lumo_structp ctx) { return *static_cast<lumo_simple_io *>(ctx->io_ptr); }

void read_memory(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    lumo_simple_io &io = io_of(ctx);
    // Subtracting keeps the test free of overflow, as pos never passes size. With size 10 and pos
    // 8, a request for 4 finds 2 left and raises before anything is copied.
    if (io.size - io.pos < length) lumo_simple_raise(*io.call, LUMO_ERR_DATA, msg::simple_data_ends_early);
    std::memcpy(data, io.data + io.pos, length);
    io.pos += length;
}

void read_stdio(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    lumo_simple_io &io = io_of(ctx);
    if (std::fread(data, 1, length, io.fp) == length) return;
    // A short read has two causes: a stream error is reported as I/O, and plain end of file as
    // broken data below.
    if (std::ferror(io.fp)) lumo_simple_raise(*io.call, LUMO_ERR_IO, msg::simple_source_failed);
    lumo_simple_raise(*io.call, LUMO_ERR_DATA, msg::simple_data_ends_early);
}

void read_callback(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    lumo_simple_io &io = io_of(ctx);
    // The callback may hand over less than was asked: it is asked again.
    while (length) {
        const long got = io.read_fn(io.user, data, length);
        // The sign is tested before the cast, and a count above length is refused, since it would
        // wrap the subtraction below and carry data past the buffer.
        if (got < 0 || static_cast<unsigned long>(got) > length)
            lumo_simple_raise(*io.call, LUMO_ERR_IO, msg::simple_source_failed);
        // Zero means the source has ended; without this the loop would ask forever.
        if (got == 0) lumo_simple_raise(*io.call, LUMO_ERR_DATA, msg::simple_data_ends_early);
        data += got;
        length -= static_cast<lumo_uint_32>(got);
    }
}

void write_memory(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    lumo_simple_io &io = io_of(ctx);
    if (io.capacity - io.size < length) {
        // Doubling keeps the copies linear in the output's size.
        size_t grown = io.capacity ? io.capacity : 4096;
        // An empty sink asked to take 10000 bytes goes 4096, 8192, 16384.
        while (grown - io.size < length) {
            // Tested before doubling, because a wrapped size could never satisfy the loop.
            if (grown > SIZE_MAX / 2) lumo_simple_raise(*io.call, LUMO_ERR_MEMORY, msg::out_of_memory);
            grown *= 2;
        }
        auto *block = static_cast<lumo_byte *>(std::realloc(io.out, grown));
        // A failed realloc leaves the old block alive and io.out still pointing to it, so
        // lumo_simple_end can free it.
        if (block == nullptr) lumo_simple_raise(*io.call, LUMO_ERR_MEMORY, msg::out_of_memory);
        io.out = block;
        io.capacity = grown;
    }
    std::memcpy(io.out + io.size, data, length);
    io.size += length;
}

void write_stdio(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    lumo_simple_io &io = io_of(ctx);
    if (std::fwrite(data, 1, length, io.fp) != length)
        lumo_simple_raise(*io.call, LUMO_ERR_IO, msg::simple_sink_failed);
}

void flush_stdio(lumo_structp ctx) { std::fflush(io_of(ctx).fp); }

void write_callback(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    lumo_simple_io &io = io_of(ctx);
    // The whole length is offered once, and a negative result is the sole sign of failure.
    if (io.write_fn(io.user, data, length) < 0)
        lumo_simple_raise(*io.call, LUMO_ERR_IO, msg::simple_sink_failed);
}

void flush_nothing(lumo_structp) {}

}  // namespace

bool lumo_host_is_little_endian() {
    const lumo_uint_16 probe = 1;
    lumo_byte first;
    // Takes the byte at the lowest address: 1 when the low byte comes first, 0 otherwise.
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

int lumo_simple_refuse(lumo_status *status, int code, const char *message) {
    if (status) {
        clear_status(status);
        status->code = code;
        copy_text(status->message, message);
    }
    return code;
}

int lumo_simple_begin(lumo_simple_call &call, lumo_status *status, bool write) {
    // Zeroing gives null pointers, position 0 and code 0, which lumo_simple_end and the adapters
    // rely on.
    std::memset(&call, 0, sizeof call);
    call.status = status ? status : &call.own;
    clear_status(call.status);
    // From here the record must stay at its address: io.call, the context's error pointer and
    // perhaps call.status point into it.
    call.io.call = &call;
    call.ctx = write ? lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, &call, on_error, on_warning)
                     : lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, &call, on_error, on_warning);
    if (call.ctx) call.info = lumo_create_info_struct(call.ctx);
    // Covers both failures, since info stays null when no context was made.
    if (call.info == nullptr) {
        lumo_simple_end(call);
        return lumo_simple_refuse(call.status, LUMO_ERR_MEMORY, msg::simple_no_context);
    }
    return LUMO_OK;
}

// The frame that holds the jump target holds nothing else: the call record
// lives in the entry point's frame, so what the body stored there is intact
// after the jump.
int lumo_simple_run(lumo_simple_call &call, void (*body)(lumo_simple_call &, void *), void *job) {
    // Zero on the direct call; nonzero when on_error jumps back, with the code already in the
    // status.
    if (setjmp(call.ctx->jmpbuf)) return call.status->code;
    body(call, job);
    return LUMO_OK;
}

void lumo_simple_restatus(lumo_simple_call &call, lumo_status *status) {
    call.status = status ? status : &call.own;
    clear_status(call.status);
    // A code left from an earlier raise would otherwise override classify for the next engine
    // error.
    call.code = 0;
}

void lumo_simple_read_limits(lumo_structp ctx, const lumo_options &o) {
    lumo_set_user_limits(ctx, o.width_max, o.height_max);
    lumo_set_chunk_malloc_max(ctx, o.chunk_max);
    lumo_set_decompressed_chunk_max(ctx, o.inflate_max);
}

void lumo_simple_end(lumo_simple_call &call) {
    if (call.ctx) {
        // The context's own kind picks the matching destroy function, so callers need not say
        // which they began.
        if (call.ctx->state->handle_kind == lumo_handle_write)
            lumo_destroy_write_struct(&call.ctx, &call.info);
        else
            lumo_destroy_read_struct(&call.ctx, &call.info, nullptr);
    }
    // Null for sources and untouched sinks, which free accepts. A FILE or user pointer in io stays
    // the caller's to release.
    std::free(call.io.out);
    call.io.out = nullptr;
}

void lumo_simple_raise(lumo_simple_call &call, int code, const char *message) {
    // Must be set first: on_error reads it inside lumo_error, and control does not come back here.
    call.code = code;
    lumo_error(call.ctx, message);
}

void lumo_simple_use_memory_source(lumo_simple_call &call, const void *data, size_t size) {
    // The bytes are borrowed, not copied, so they must outlive the reading.
    call.io.data = static_cast<const lumo_byte *>(data);
    call.io.size = size;
    lumo_set_read_fn(call.ctx, &call.io, read_memory);
}

void lumo_simple_use_stdio_source(lumo_simple_call &call, FILE *fp) {
    // Reading starts at the stream's current position.
    call.io.fp = fp;
    lumo_set_read_fn(call.ctx, &call.io, read_stdio);
}

void lumo_simple_use_callback_source(lumo_simple_call &call, lumo_simple_read_fn fn, void *user) {
    call.io.read_fn = fn;
    call.io.user = user;
    lumo_set_read_fn(call.ctx, &call.io, read_callback);
}

void lumo_simple_use_memory_sink(lumo_simple_call &call) {
    lumo_set_write_fn(call.ctx, &call.io, write_memory, flush_nothing);
}

void lumo_simple_use_stdio_sink(lumo_simple_call &call, FILE *fp) {
    call.io.fp = fp;
    lumo_set_write_fn(call.ctx, &call.io, write_stdio, flush_stdio);
}

void lumo_simple_use_callback_sink(lumo_simple_call &call, lumo_simple_write_fn fn, void *user) {
    call.io.write_fn = fn;
    call.io.user = user;
    lumo_set_write_fn(call.ctx, &call.io, write_callback, flush_nothing);
}

}  // namespace lumo::detail
