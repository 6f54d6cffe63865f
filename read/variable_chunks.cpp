// variable_chunks.cpp -- decoders of sPLT, pCAL and sCAL, the chunks read whole
//
// The chunk table places all three before they run.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// Every block read whole ends with an appended zero byte, so a string that
// starts inside the data ends at the latest on that byte.
lumo_uint_32 string_length(const lumo_byte *s) {
    return static_cast<lumo_uint_32>(std::strlen(reinterpret_cast<const char *>(s)));
}

char *as_text(lumo_bytep s) { return reinterpret_cast<char *>(s); }

// Releases the held blocks and warns; the chunk has been finished already.
void reject(lumo_structp ctx, const char *message) {
    lumo_release_chunk_blocks(ctx);
    lumo_warning(ctx, message);
}

}  // namespace

void lumo_handle_sPLT(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (!block) return;

    const lumo_uint_32 name_length = string_length(block);
    if (name_length == length) return reject(ctx, msg::malformed_splt_chunk);
    // Name, terminator, depth byte, then whole entries.
    const lumo_byte depth = block[name_length + 1];
    const lumo_uint_32 entry_size = depth == 8 ? 6 : 10;
    const lumo_uint_32 used = name_length + 2;
    if (used > length || (length - used) % entry_size != 0)
        return reject(ctx, msg::splt_chunk_has_bad_length);

    // Past the count limit the palette would only be built to be dropped.
    if (lumo_store_drops_quietly(ctx, info, lumo_stored_kind::splt))
        return lumo_release_chunk_blocks(ctx);
    const lumo_uint_32 count = (length - used) / entry_size;
    auto *entries = static_cast<lumo_sPLT_entry *>(
        lumo_malloc(ctx, lumo_checked_mul(ctx, count, sizeof(lumo_sPLT_entry))));
    ctx->state->read->chunk_work = reinterpret_cast<lumo_bytep>(entries);
    const lumo_byte *p = block + used;
    for (lumo_uint_32 i = 0; i < count; i++, p += entry_size) {
        lumo_sPLT_entry &e = entries[i];
        if (depth == 8) {
            e = {p[0], p[1], p[2], p[3], lumo_get_uint_16(p + 4)};
        } else {
            e = {lumo_get_uint_16(p), lumo_get_uint_16(p + 2), lumo_get_uint_16(p + 4),
                 lumo_get_uint_16(p + 6), lumo_get_uint_16(p + 8)};
        }
    }
    const lumo_sPLT_t palette{as_text(block), depth, entries, static_cast<lumo_int_32>(count)};
    lumo_store_sPLT(ctx, info, palette);
    lumo_release_chunk_blocks(ctx);
}

void lumo_handle_pCAL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (!block) return;

    // Purpose, terminator, X0, X1, type, count, then at least the units'
    // terminator and room for one more byte: 12 bytes after the purpose.
    const lumo_uint_32 purpose_length = string_length(block);
    if (length - purpose_length < 13) return reject(ctx, msg::invalid_pcal_data);
    const lumo_bytep fields = block + purpose_length + 1;
    const lumo_int_32 x0 = lumo_get_int_32(fields);
    const lumo_int_32 x1 = lumo_get_int_32(fields + 4);
    const lumo_byte type = fields[8];
    const lumo_byte nparams = fields[9];
    const lumo_bytep units = fields + 10;

    constexpr lumo_byte params_needed[4] = {2, 3, 3, 4};
    if (type < 4 && nparams != params_needed[type])
        return reject(ctx, msg::invalid_pcal_parameters_for_equation_type);
    if (type >= 4) lumo_warning(ctx, msg::unrecognized_equation_type_for_pcal_chunk);

    // Each parameter starts after the previous string's terminator; the
    // last may run to the end of the data (its terminator is the appended
    // byte), but none may start after it.
    const lumo_bytep end = block + length;
    char *params[256];
    lumo_bytep at = units + string_length(units);
    for (int i = 0; i < nparams; i++) {
        at++;
        if (at > end) return reject(ctx, msg::invalid_pcal_data);
        params[i] = as_text(at);
        at += string_length(at);
    }
    lumo_set_pCAL(ctx, info, as_text(block), x0, x1, type, nparams, as_text(units), params);
    lumo_release_chunk_blocks(ctx);
}

void lumo_handle_sCAL(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (!block) return;
    if (length == 0) return reject(ctx, msg::invalid_scal_data);

    const lumo_byte unit = block[0];
    char *width_text = as_text(block + 1);
    char *stop = nullptr;
    const double width = std::strtod(width_text, &stop);
    if (*stop != 0) return reject(ctx, msg::malformed_width_string_in_scal_chunk);

    const lumo_uint_32 height_at = 1 + string_length(block + 1) + 1;
    if (height_at > length) return reject(ctx, msg::invalid_scal_data);
    const double height = std::strtod(as_text(block + height_at), &stop);
    if (*stop != 0) return reject(ctx, msg::malformed_height_string_in_scal_chunk);

    // Negated test so that a NaN ("nan" is accepted by strtod) is refused
    // too, as is an infinite scale.
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height))
        return reject(ctx, msg::invalid_scal_data);
    lumo_release_chunk_blocks(ctx);
    lumo_set_sCAL(ctx, info, static_cast<signed char>(unit), width, height);
}

}  // namespace lumo::detail
