// context.cpp -- creating and destroying contexts, the version check, the deprecated initialisers
//
// This is the one file that knows every floor: it lays out a context's
// block (the public record, then each floor's private record) and calls
// each floor's set-up and release.  Nothing below includes it.
#include "core/core.h"
#include "core/messages.h"
#include "info/info.h"
#include "progressive/progressive.h"
#include "read/read.h"
#include "transform/transform.h"
#include "write/write.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace lumo::detail {

namespace {

constexpr const char kLibraryVersion[] = LUMO_LIBLUMO_VER_STRING;

// The private records of every floor, laid out together.  A created
// context's block is the public record followed by these, so creation makes
// one allocation; the deprecated initialisers, whose record is the caller's
// memory of the public size, allocate them alone.
struct lumo_state_block {
    lumo_state_def core;
    lumo_read_state read;
    lumo_write_state write;
    lumo_transform_state transform;
};

struct lumo_context_block {
    lumo_struct context;
    lumo_state_block state;
};

void attach_state(lumo_structp ctx, lumo_state_block *block) {
    block->core.read = &block->read;
    block->core.write = &block->write;
    block->core.transform = &block->transform;
    ctx->state = &block->core;
}

lumo_state_block *state_block_of(lumo_structp ctx) {
    // core is the first member of its block: the two addresses are one.
    return reinterpret_cast<lumo_state_block *>(ctx->state);
}

void version_warnings(lumo_structp ctx, const char *user_ver) {
    char msg[80];
    if (user_ver) {
        std::snprintf(msg, sizeof msg, msg::application_was_compiled_with_lumo_from_liblumo,
                      user_ver);
        lumo_warning(ctx, msg);
    }
    std::snprintf(msg, sizeof msg, msg::application_is_running_with_lumo_from_liblumo,
                  kLibraryVersion);
    lumo_warning(ctx, msg);
}

void check_version(lumo_structp ctx, const char *user_ver) {
    if (user_ver == nullptr || std::strcmp(user_ver, kLibraryVersion) != 0)
        ctx->flags |= LUMO_FLAG_VERSION_MISMATCH;
    if (!(ctx->flags & LUMO_FLAG_VERSION_MISMATCH)) return;
    // Major and minor digit must agree; within 1.0 the releases 1.0.0, 1.0.1
    // and 1.0.6 laid out their records differently.
    if (user_ver == nullptr || user_ver[0] != '1' || user_ver[1] == '\0' || user_ver[2] != '0') {
        version_warnings(ctx, user_ver);
        lumo_error(ctx, msg::incompatible_liblumo_version_in_application_and_library);
    }
    if (std::strlen(user_ver) == 5 &&
        (user_ver[4] == '6' || static_cast<signed char>(user_ver[4]) <= '1')) {
        version_warnings(ctx, user_ver);
        lumo_error(ctx, msg::application_must_be_recompiled_versions_1_0);
    }
}

// Clears the context but keeps what callers set up before any error can be
// handled: the jump target and the message callbacks.  It stays a context of
// its kind until its block is released (free_context_record).
void clear_context(lumo_structp ctx) {
    jmp_buf saved;
    std::memcpy(saved, ctx->jmpbuf, sizeof saved);
    lumo_error_fn error_fn = ctx->error_fn;
    lumo_error_fn warning_fn = ctx->warning_fn;
    void *error_ptr = ctx->error_ptr;
    lumo_state_block *block = state_block_of(ctx);
    // The allocator survives too: the records are still to be released with it.
    const lumo_state_def core = block->core;
    std::memset(static_cast<void *>(ctx), 0, sizeof *ctx);
    std::memset(static_cast<void *>(block), 0, sizeof *block);
    std::memcpy(ctx->jmpbuf, saved, sizeof saved);
    ctx->error_fn = error_fn;
    ctx->warning_fn = warning_fn;
    ctx->error_ptr = error_ptr;
    attach_state(ctx, block);
    block->core.mem_ptr = core.mem_ptr;
    block->core.malloc_fn = core.malloc_fn;
    block->core.free_fn = core.free_fn;
    block->core.handle_kind = core.handle_kind;
    block->core.state_apart = core.state_apart;
}

// Releases the context's own block.  Its state pointer is cleared first, so
// a block that the allocator keeps mapped no longer passes the handle check;
// the caller's free function is handed a copy of the context, which still
// carries the allocator's values (lumo_get_mem_ptr works on it).
void free_context_record(lumo_structp ctx) {
    lumo_struct owner;
    std::memcpy(static_cast<void *>(&owner), ctx, sizeof owner);
    lumo_state_def owner_state = *ctx->state;
    owner.state = &owner_state;
    lumo_state_block *apart = ctx->state->state_apart ? state_block_of(ctx) : nullptr;
    ctx->state->handle_kind = 0;
    ctx->state = nullptr;
    // The initialisers' records came from the heap, as the caller's memory
    // had no allocator then; they go back there.
    lumo_free_record(apart);
    lumo_free_record(ctx, &owner);
}

// Whether a destroy function for contexts of `kind` may release `ctx`.  A
// destroy runs in the caller's error handler, so it raises nothing: a handle
// that is not a live context gets the stderr line of any refused call, a
// live context of the other kind a warning, and both are left as they are.
bool destroyable(lumo_structp ctx, lumo_uint_32 kind, const char *function) {
    if (ctx == nullptr || lumo_handle_kind(ctx) == kind) return true;
    if (!lumo_handle_is_live(ctx)) {
        lumo_entry_refuse(ctx, lumo_need::handle, function);
        return false;
    }
    char message[96];
    std::snprintf(message, sizeof message, msg::s_called_with_a_s_context_nothing,
                  function, kind == lumo_handle_read ? "write" : "read");
    lumo_warning(ctx, message);
    return false;
}

// Everything a context owns, each floor releasing its own, on destroy and
// when creation fails part-way.
void release_state(lumo_structp ctx) {
    lumo_release_core_state(ctx);
    lumo_release_read_state(ctx);
    lumo_release_write_state(ctx);
    lumo_release_transform_state(ctx);
    lumo_release_push_state(ctx);
    lumo_release_keep_list(ctx);
}

lumo_structp create_context(const char *user_ver, void *error_ptr, lumo_error_fn error_fn,
                            lumo_error_fn warning_fn, void *mem_ptr, lumo_malloc_fn malloc_fn,
                            lumo_free_fn free_fn, bool reading) {
    // The context itself comes from the caller's allocator; the allocator
    // sees a stand-in context that carries only its mem_ptr (and the kind,
    // so lumo_get_mem_ptr accepts it).
    const lumo_uint_32 kind = reading ? lumo_handle_read : lumo_handle_write;
    lumo_struct stand_in;
    lumo_state_def stand_in_state;
    std::memset(static_cast<void *>(&stand_in), 0, sizeof stand_in);
    std::memset(static_cast<void *>(&stand_in_state), 0, sizeof stand_in_state);
    stand_in_state.mem_ptr = mem_ptr;
    stand_in_state.malloc_fn = malloc_fn;
    stand_in_state.handle_kind = kind;
    stand_in.state = &stand_in_state;
    auto *block = static_cast<lumo_context_block *>(
        lumo_alloc_record(LUMO_RECORD_CONTEXT, &stand_in, sizeof(lumo_context_block)));
    if (block == nullptr) return nullptr;
    lumo_structp ctx = &block->context;
    attach_state(ctx, &block->state);
    ctx->state->handle_kind = kind;
    ctx->state->mem_ptr = mem_ptr;
    ctx->state->malloc_fn = malloc_fn;
    ctx->state->free_fn = free_fn;
    // Creation's own exit: anything that fails below lands here.  Only the
    // heap pointer `ctx` (unchanged since) is used after the jump.
    if (setjmp(ctx->jmpbuf)) {
        release_state(ctx);
        free_context_record(ctx);
        return nullptr;
    }
    lumo_set_error_fn(ctx, error_ptr, error_fn, warning_fn);
    check_version(ctx, user_ver);
    lumo_setup_read_state(ctx);
    lumo_setup_core_state(ctx);
    if (reading) {
        lumo_init_inflate(ctx, msg::zlib_memory_error, msg::zlib_version_error);
        lumo_point_stream_at_zbuf(ctx);
        lumo_set_read_fn(ctx, nullptr, nullptr);
    } else {
        lumo_set_write_fn(ctx, nullptr, nullptr, nullptr);
        lumo_setup_write_state(ctx);
    }
    return ctx;
}

// Shared by the deprecated initialisers: checks the sizes the caller
// believes the records have, then wipes the block and makes it a context of
// `kind`.  Until then the block may be neither a context nor as large as
// one, so its errors take lumo_raise, which writes nothing into it.
void init_2_checks(lumo_structp ctx, const char *user_ver, size_t context_size, size_t info_size,
                   const char *ctx_small, const char *info_small, const char *deprecated,
                   lumo_uint_32 kind) {
    if (context_size < sizeof(lumo_struct) || info_size < sizeof(lumo_info)) {
        // The memory may hold garbage: send these straight to stderr.
        ctx->warning_fn = nullptr;
        version_warnings(ctx, user_ver);
    }
    if (context_size < sizeof(lumo_struct)) {
        ctx->error_fn = nullptr;
        lumo_raise(ctx, ctx_small);
    }
    if (info_size < sizeof(lumo_info)) {
        ctx->error_fn = nullptr;
        lumo_raise(ctx, info_small);
    }
    if (user_ver == nullptr || std::strcmp(user_ver, kLibraryVersion) != 0) {
        ctx->warning_fn = nullptr;
        lumo_warning(ctx, deprecated);
    }
    jmp_buf saved;
    std::memcpy(saved, ctx->jmpbuf, sizeof saved);
    std::memset(static_cast<void *>(ctx), 0, sizeof *ctx);
    std::memcpy(ctx->jmpbuf, saved, sizeof saved);
    // The wiped record has no allocator: the private records come from the
    // heap, without a raise that would write into a record not yet whole.
    auto *block = static_cast<lumo_state_block *>(lumo_alloc_block(sizeof(lumo_state_block)));
    if (block == nullptr) lumo_raise(ctx, msg::out_of_memory);
    attach_state(ctx, block);
    ctx->state->state_apart = 1;
    ctx->state->handle_kind = kind;
}

}  // namespace

}  // namespace lumo::detail

using namespace lumo::detail;

extern "C" {

lumo_structp lumo_create_read_struct(const char *user_ver, void *error_ptr, lumo_error_fn error_fn,
                                     lumo_error_fn warning_fn) {
    return lumo_create_read_struct_2(user_ver, error_ptr, error_fn, warning_fn, nullptr, nullptr,
                                     nullptr);
}

lumo_structp lumo_create_read_struct_2(const char *user_ver, void *error_ptr,
                                       lumo_error_fn error_fn, lumo_error_fn warning_fn,
                                       void *mem_ptr, lumo_malloc_fn malloc_fn,
                                       lumo_free_fn free_fn) {
    return create_context(user_ver, error_ptr, error_fn, warning_fn, mem_ptr, malloc_fn, free_fn,
                          true);
}

lumo_structp lumo_create_write_struct_2(const char *user_ver, void *error_ptr,
                                        lumo_error_fn error_fn, lumo_error_fn warning_fn,
                                        void *mem_ptr, lumo_malloc_fn malloc_fn,
                                        lumo_free_fn free_fn) {
    return create_context(user_ver, error_ptr, error_fn, warning_fn, mem_ptr, malloc_fn, free_fn,
                          false);
}

lumo_structp lumo_create_write_struct(const char *user_ver, void *error_ptr, lumo_error_fn error_fn,
                                      lumo_error_fn warning_fn) {
    return lumo_create_write_struct_2(user_ver, error_ptr, error_fn, warning_fn, nullptr, nullptr,
                                      nullptr);
}

void lumo_read_init_2(lumo_structp ctx, const char *user_ver, size_t lumo_struct_size,
                      size_t lumo_info_size) {
    init_2_checks(ctx, user_ver, lumo_struct_size, lumo_info_size,
                  msg::the_lumo_struct_too_small_for_reading,
                  msg::the_info_struct_too_small_for_reading,
                  msg::application_uses_deprecated_lumo_read_init_and,
                  lumo_handle_read);
    lumo_setup_read_state(ctx);
    lumo_setup_core_state(ctx);
    lumo_init_inflate(ctx, msg::zlib_memory_short, msg::zlib_version_short);
    lumo_point_stream_at_zbuf(ctx);
    lumo_set_read_fn(ctx, nullptr, nullptr);
}

void lumo_write_init_2(lumo_structp ctx, const char *user_ver, size_t lumo_struct_size,
                       size_t lumo_info_size) {
    init_2_checks(ctx, user_ver, lumo_struct_size, lumo_info_size,
                  msg::the_lumo_struct_too_small_for_writing,
                  msg::the_info_struct_too_small_for_writing,
                  msg::application_uses_deprecated_lumo_write_init_and,
                  lumo_handle_write);
    lumo_setup_read_state(ctx);
    lumo_set_write_fn(ctx, nullptr, nullptr, nullptr);
    lumo_setup_core_state(ctx);
    lumo_setup_write_state(ctx);
}

void lumo_read_init(lumo_structp ctx) { lumo_read_init_2(ctx, "1.0.6 or earlier", 0, 0); }

void lumo_write_init(lumo_structp ctx) { lumo_write_init_2(ctx, "1.0.6 or earlier", 0, 0); }

void lumo_destroy_read_struct(lumo_structpp ctx_ptr, lumo_infopp info_ptr,
                              lumo_infopp end_info_ptr) {
    lumo_structp ctx = ctx_ptr ? *ctx_ptr : nullptr;
    lumo_infop info = info_ptr ? *info_ptr : nullptr;
    lumo_infop end_info = end_info_ptr ? *end_info_ptr : nullptr;
    if (!destroyable(ctx, lumo_handle_read, __func__)) return;
    if (ctx) {
        if (info) lumo_info_teardown(ctx, info);
        if (end_info) lumo_info_teardown(ctx, end_info);
        release_state(ctx);
        clear_context(ctx);
    }
    if (info) {
        lumo_free_data(ctx, info, LUMO_FREE_TEXT, -1);
        lumo_free_record(info, ctx);
        *info_ptr = nullptr;
    }
    if (end_info) {
        lumo_free_data(ctx, end_info, LUMO_FREE_TEXT, -1);
        lumo_free_record(end_info, ctx);
        *end_info_ptr = nullptr;
    }
    if (ctx) {
        free_context_record(ctx);
        *ctx_ptr = nullptr;
    }
}

void lumo_destroy_write_struct(lumo_structpp ctx_ptr, lumo_infopp info_ptr) {
    lumo_structp ctx = ctx_ptr ? *ctx_ptr : nullptr;
    lumo_infop info = info_ptr ? *info_ptr : nullptr;
    if (!destroyable(ctx, lumo_handle_write, __func__)) return;
    if (info) {
        lumo_free_data(ctx, info, lumo_free_everything, -1);
        lumo_free_record(info, ctx);
        *info_ptr = nullptr;
    }
    if (ctx) {
        release_state(ctx);
        clear_context(ctx);
        free_context_record(ctx);
        *ctx_ptr = nullptr;
    }
}

}  // extern "C"
