// version.cpp -- version strings, copyright text, and tIME date helpers
#include "core/core.h"

#include <cstdio>

namespace {

// Answers version queries from fixed values and turns PNG times into text or builds them from C
// library times. A time_t goes through gmtime_r and then the struct tm conversion, while the text
// form works from a finished lumo_time and keeps its result in a buffer held by the context.
constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Room for the longest text: a five-digit year, "31 Dec 65535 23:59:60 +0000".
constexpr lumo_uint_32 kTimeBufferSize = 29;

}  // namespace

extern "C" {

const char *lumo_get_copyright(lumo_structp) {
    return "\n liblumo version 1.0.12 - June 8, 2001\n"
           " Copyright (c) 2026 The liblumo developers\n"
           " Copyright (c) 2026 The liblumo contributors\n"
           " Copyright (c) 2026 The liblumo authors, released under a permissive licence\n";
}

const char *lumo_get_liblumo_ver(lumo_structp) { return lumo_liblumo_ver; }

const char *lumo_get_header_ver(lumo_structp) { return LUMO_LIBLUMO_VER_STRING; }

const char *lumo_get_header_version(lumo_structp) { return LUMO_HEADER_VERSION_STRING; }

lumo_uint_32 lumo_access_version_number(void) { return LUMO_LIBLUMO_VER; }

// Month 1 gives (1 + 11) % 12 = 0, "Jan", and a month of 0 wraps to 11, "Dec". Seconds are taken
// modulo 61 so that a leap second, 60, survives.
const char *lumo_convert_to_rfc1123(lumo_structp ctx, const lumo_time *ptime) {
    LUMO_CHECK_LIVE(ctx, nullptr);
    // The buffer is made on the first call and reused, so each later call on the same context
    // overwrites the text returned before.
    if (ctx->time_buffer == nullptr)
        ctx->time_buffer = static_cast<char *>(lumo_malloc(ctx, kTimeBufferSize));
    // Out-of-range fields are folded into range rather than trusted, so the
    // text always fits.
    std::snprintf(ctx->time_buffer, kTimeBufferSize, "%d %s %d %02d:%02d:%02d +0000",
                  ptime->day & 31, kMonths[(ptime->month + 11) % 12], ptime->year,
                  ptime->hour % 24, ptime->minute % 60, ptime->second % 61);
    return ctx->time_buffer;
}

// struct tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
void lumo_convert_from_struct_tm(lumo_time *ptime, const struct tm *ttime) {
    ptime->year = static_cast<lumo_uint_16>(ttime->tm_year + 1900);
    ptime->month = static_cast<lumo_byte>(ttime->tm_mon + 1);
    ptime->day = static_cast<lumo_byte>(ttime->tm_mday);
    ptime->hour = static_cast<lumo_byte>(ttime->tm_hour);
    ptime->minute = static_cast<lumo_byte>(ttime->tm_min);
    ptime->second = static_cast<lumo_byte>(ttime->tm_sec);
}

void lumo_convert_from_time_t(lumo_time *ptime, time_t ttime) {
    struct tm utc;
    gmtime_r(&ttime, &utc);
    lumo_convert_from_struct_tm(ptime, &utc);
}

}  // extern "C"
