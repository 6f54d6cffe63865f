// ancillary_layout.cpp -- encoders of oFFs, pCAL, sCAL, pHYs, tIME and sPLT
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

#include <cstdio>
#include <cstring>

namespace lumo::detail {

namespace {

// Offsets and pixel sizes share one layout: two 32-bit numbers and a unit.
void write_pair_and_unit(lumo_structp ctx, const lumo_byte *chunk_name, lumo_uint_32 x,
                         lumo_uint_32 y, int unit, const char *bad_unit) {
    if (static_cast<unsigned>(unit) > 1) lumo_warning(ctx, bad_unit);
    lumo_byte buf[9];
    lumo_put_uint_32(buf, x);
    lumo_put_uint_32(buf + 4, y);
    buf[8] = static_cast<lumo_byte>(unit);
    lumo_write_chunk(ctx, chunk_name, buf, 9);
}

size_t length_of(const char *s) { return s ? std::strlen(s) : 0; }

void write_text_data(lumo_structp ctx, const char *s, size_t length) {
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(s),
                          static_cast<lumo_uint_32>(length));
}

}  // namespace

void lumo_write_oFFs(lumo_structp ctx, lumo_int_32 x_offset, lumo_int_32 y_offset, int unit) {
    write_pair_and_unit(ctx, lumo_oFFs, static_cast<lumo_uint_32>(x_offset),
                        static_cast<lumo_uint_32>(y_offset), unit,
                        msg::unrecognized_unit_type_for_offs_chunk);
}

void lumo_write_pHYs(lumo_structp ctx, lumo_uint_32 x_pixels_per_unit,
                     lumo_uint_32 y_pixels_per_unit, int unit_type) {
    write_pair_and_unit(ctx, lumo_pHYs, x_pixels_per_unit, y_pixels_per_unit, unit_type,
                        msg::unrecognized_unit_type_for_phys_chunk);
}

// Layout: purpose and its zero, X0, X1, equation type, parameter count, the
// units, then the parameters separated by zeros.  The units end with a zero
// only when parameters follow, and the last parameter has none.
void lumo_write_pCAL(lumo_structp ctx, const char *purpose, lumo_int_32 X0, lumo_int_32 X1,
                     int type, int nparams, const char *units, char **params) {
    if (static_cast<unsigned>(type) > 3)
        lumo_warning(ctx, msg::unrecognized_equation_type_for_pcal_chunk);
    // The count is stored in one byte; a count it cannot hold would describe
    // parameters that are not there.
    if (nparams < 0 || nparams > 255 || (params == nullptr && nparams > 0)) {
        lumo_warning(ctx, msg::invalid_number_of_pcal_parameters);
        return;
    }
    char keyword[lumo_keyword_buffer_size];
    const lumo_uint_32 purpose_len = purpose ? lumo_check_keyword_into(ctx, purpose, keyword) : 0;
    // A purpose that cleans to nothing is not a PNG keyword, and counting a
    // byte for it without writing one would corrupt the chunk: leave it out.
    if (purpose_len == 0) {
        lumo_warning(ctx, msg::empty_keyword_in_pcal_chunk);
        return;
    }

    if (units == nullptr) units = "";
    const size_t units_len = std::strlen(units);
    // The parameter lengths are measured again while writing rather than kept
    // in an array that an output error would leak.
    unsigned long long length = purpose_len + 1ull + 10 + units_len + (nparams > 0 ? 1 : 0);
    for (int i = 0; i < nparams; ++i) length += length_of(params[i]) + (i < nparams - 1 ? 1 : 0);
    if (!lumo_chunk_length_fits(ctx, lumo_pCAL, length)) return;

    lumo_byte numbers[10];
    lumo_put_int_32(numbers, X0);
    lumo_put_int_32(numbers + 4, X1);
    numbers[8] = static_cast<lumo_byte>(type);
    numbers[9] = static_cast<lumo_byte>(nparams);

    lumo_write_chunk_start(ctx, lumo_pCAL, static_cast<lumo_uint_32>(length));
    write_text_data(ctx, keyword, purpose_len + 1);
    lumo_write_chunk_data(ctx, numbers, 10);
    write_text_data(ctx, units, units_len + (nparams > 0 ? 1 : 0));
    static constexpr char zero = 0;
    for (int i = 0; i < nparams; ++i) {
        const bool separated = i < nparams - 1;
        if (params[i]) write_text_data(ctx, params[i], std::strlen(params[i]) + separated);
        else if (separated) write_text_data(ctx, &zero, 1);
    }
    lumo_write_chunk_end(ctx);
}

void lumo_write_sCAL(lumo_structp ctx, int unit, double width, double height) {
    char width_text[32], height_text[32];
    const int w = std::snprintf(width_text, sizeof width_text, "%12.12e", width);
    const int h = std::snprintf(height_text, sizeof height_text, "%12.12e", height);
    // No double needs more than 20 characters here, so neither is ever cut.
    const lumo_uint_32 width_len = static_cast<lumo_uint_32>(w);
    const lumo_uint_32 height_len = static_cast<lumo_uint_32>(h);
    const lumo_byte unit_byte = static_cast<lumo_byte>(unit);

    lumo_write_chunk_start(ctx, lumo_sCAL, 2 + width_len + height_len);
    lumo_write_chunk_data(ctx, &unit_byte, 1);
    write_text_data(ctx, width_text, width_len + 1);
    write_text_data(ctx, height_text, height_len);
    lumo_write_chunk_end(ctx);
}

void lumo_write_tIME(lumo_structp ctx, const lumo_time *mod_time) {
    // The year is not checked: every 16-bit year is representable.
    if (mod_time->month < 1 || mod_time->month > 12 || mod_time->day < 1 ||
        mod_time->day > 31 || mod_time->hour > 23 || mod_time->minute > 59 ||
        mod_time->second > 60) {
        lumo_warning(ctx, msg::invalid_time_specified_for_time_chunk);
        return;
    }
    lumo_byte buf[7];
    lumo_put_uint_16(buf, mod_time->year);
    buf[2] = mod_time->month;
    buf[3] = mod_time->day;
    buf[4] = mod_time->hour;
    buf[5] = mod_time->minute;
    buf[6] = mod_time->second;
    lumo_write_chunk(ctx, lumo_tIME, buf, 7);
}

void lumo_write_sPLT(lumo_structp ctx, const lumo_sPLT_t *palette) {
    const lumo_uint_32 entry_size = palette->depth == 8 ? 6 : 10;
    char keyword[lumo_keyword_buffer_size];
    const lumo_uint_32 name_len =
        palette->name ? lumo_check_keyword_into(ctx, palette->name, keyword) : 0;
    if (name_len == 0) {
        lumo_warning(ctx, msg::empty_keyword_in_splt_chunk);
        return;
    }
    const lumo_uint_32 count =
        palette->entries && palette->nentries > 0 ? static_cast<lumo_uint_32>(palette->nentries)
                                                  : 0;
    const unsigned long long length =
        name_len + 2ull + static_cast<unsigned long long>(entry_size) * count;
    if (!lumo_chunk_length_fits(ctx, lumo_sPLT, length)) return;

    lumo_write_chunk_start(ctx, lumo_sPLT, static_cast<lumo_uint_32>(length));
    write_text_data(ctx, keyword, name_len + 1);
    lumo_write_chunk_data(ctx, &palette->depth, 1);
    for (lumo_uint_32 i = 0; i < count; ++i) {
        const lumo_sPLT_entry &e = palette->entries[i];
        lumo_byte buf[10];
        if (palette->depth == 8) {
            buf[0] = static_cast<lumo_byte>(e.red);
            buf[1] = static_cast<lumo_byte>(e.green);
            buf[2] = static_cast<lumo_byte>(e.blue);
            buf[3] = static_cast<lumo_byte>(e.alpha);
            lumo_put_uint_16(buf + 4, e.frequency);
        } else {
            lumo_put_uint_16(buf, e.red);
            lumo_put_uint_16(buf + 2, e.green);
            lumo_put_uint_16(buf + 4, e.blue);
            lumo_put_uint_16(buf + 6, e.alpha);
            lumo_put_uint_16(buf + 8, e.frequency);
        }
        lumo_write_chunk_data(ctx, buf, entry_size);
    }
    lumo_write_chunk_end(ctx);
}

}  // namespace lumo::detail
