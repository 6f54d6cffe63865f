// text_chunks.cpp -- the keyword check, and the tEXt and zTXt encoders
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

#include <cstdio>
#include <cstring>

namespace lumo::detail {

namespace {

// PNG keywords use the printable Latin-1 ranges only.
constexpr bool keyword_char_ok(unsigned c) { return (c >= 32 && c <= 126) || c >= 161; }
// Every character that is not allowed turns into a space, so it counts as one.
constexpr bool keyword_space(unsigned c) { return c == ' ' || !keyword_char_ok(c); }

constexpr lumo_uint_32 max_keyword = lumo_keyword_buffer_size - 1;

// Cleans `key` (non-empty) into `out`, issuing every warning in the order the
// character-by-character cleaning would: each bad character, then trailing,
// leading and interior spaces, then the length.  Works in two passes over the
// caller's string instead of on a heap copy, so a keyword of any length
// costs no allocation and the result never exceeds `out`.
lumo_uint_32 clean_keyword(lumo_structp ctx, const unsigned char *key, char *out) {
    size_t n = 0;
    for (; key[n] != 0; ++n) {
        if (keyword_char_ok(key[n])) continue;
        char message[40];
        std::snprintf(message, sizeof message, msg::invalid_keyword_character_0x_02x, key[n]);
        lumo_warning(ctx, message);
    }

    size_t first = 0;
    while (first < n && keyword_space(key[first])) ++first;
    if (first == n) {  // nothing but spaces: the trailing pass removes them all
        lumo_warning(ctx, msg::trailing_spaces_removed_from_keyword);
        lumo_warning(ctx, msg::zero_length_keyword);
        return 0;
    }
    size_t last = n - 1;
    while (keyword_space(key[last])) --last;
    if (last != n - 1) lumo_warning(ctx, msg::trailing_spaces_removed_from_keyword);
    if (first != 0) lumo_warning(ctx, msg::leading_spaces_removed_from_keyword);

    size_t length = 0;
    bool dropped = false, after_space = false;
    for (size_t i = first; i <= last; ++i) {
        const bool space = keyword_space(key[i]);
        if (space && after_space) {
            dropped = true;
            continue;
        }
        after_space = space;
        if (length < max_keyword) out[length] = space ? ' ' : static_cast<char>(key[i]);
        ++length;
    }
    if (dropped) lumo_warning(ctx, msg::extra_interior_spaces_removed_from_keyword);
    if (length > max_keyword) {
        lumo_warning(ctx, msg::keyword_length_must_be_1_79_characters);
        length = max_keyword;
        // The cut may end on the single space between two words; a keyword
        // ending in a space is not a PNG keyword.
        if (out[length - 1] == ' ') --length;
    }
    out[length] = 0;
    return static_cast<lumo_uint_32>(length);
}

}  // namespace

lumo_uint_32 lumo_check_keyword_into(lumo_structp ctx, const char *key,
                                     char (&out)[lumo_keyword_buffer_size]) {
    out[0] = 0;
    if (key == nullptr || key[0] == 0) {
        lumo_warning(ctx, msg::zero_length_keyword_lower);
        return 0;
    }
    return clean_keyword(ctx, reinterpret_cast<const unsigned char *>(key), out);
}

lumo_uint_32 lumo_check_keyword(lumo_structp ctx, const char *key, char **new_key) {
    *new_key = nullptr;
    char cleaned[lumo_keyword_buffer_size];
    const lumo_uint_32 length = lumo_check_keyword_into(ctx, key, cleaned);
    if (length == 0) return 0;
    // Allocated only after the last warning, so a warning callback that jumps
    // away leaves nothing behind.
    auto *copy = static_cast<char *>(lumo_malloc(ctx, length + 1));
    std::memcpy(copy, cleaned, length + 1);
    *new_key = copy;
    return length;
}

bool lumo_chunk_length_fits(lumo_structp ctx, const lumo_byte *chunk_name,
                            unsigned long long length) {
    if (length <= lumo_max_chunk_length) return true;
    char message[48];
    std::snprintf(message, sizeof message, msg::s_chunk_too_long_to_write,
                  reinterpret_cast<const char *>(chunk_name));
    lumo_warning(ctx, message);
    return false;
}

// The text length arguments are not trusted: the texts are measured here.
void lumo_write_tEXt(lumo_structp ctx, const char *key, const char *text, lumo_uint_32) {
    char keyword[lumo_keyword_buffer_size];
    const lumo_uint_32 key_len = key ? lumo_check_keyword_into(ctx, key, keyword) : 0;
    if (key_len == 0) {
        lumo_warning(ctx, msg::empty_keyword_in_text_chunk);
        return;
    }
    const size_t text_len = text ? std::strlen(text) : 0;
    const unsigned long long length = key_len + 1ull + text_len;
    if (!lumo_chunk_length_fits(ctx, lumo_tEXt, length)) return;

    lumo_write_chunk_start(ctx, lumo_tEXt, static_cast<lumo_uint_32>(length));
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(keyword), key_len + 1);
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(text),
                          static_cast<lumo_uint_32>(text_len));
    lumo_write_chunk_end(ctx);
}

void lumo_write_zTXt(lumo_structp ctx, const char *key, const char *text, lumo_uint_32,
                     int compression) {
    char keyword[lumo_keyword_buffer_size];
    const lumo_uint_32 key_len = key ? lumo_check_keyword_into(ctx, key, keyword) : 0;
    if (key_len == 0) {
        lumo_warning(ctx, msg::empty_keyword_in_ztxt_chunk);
        return;
    }
    if (text == nullptr || text[0] == 0 || compression == LUMO_TEXT_PLAIN) {
        lumo_write_tEXt(ctx, keyword, text, 0);
        return;
    }

    lumo_compression_state state;
    const lumo_uint_32 compressed =
        lumo_text_compress(ctx, reinterpret_cast<const lumo_byte *>(text), std::strlen(text),
                           compression, &state);
    const unsigned long long length = key_len + 2ull + compressed;
    if (!lumo_chunk_length_fits(ctx, lumo_zTXt, length)) {
        lumo_discard_compressed_data(ctx, &state);
        return;
    }
    lumo_write_chunk_start(ctx, lumo_zTXt, static_cast<lumo_uint_32>(length));
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(keyword), key_len + 1);
    const lumo_byte method = static_cast<lumo_byte>(compression);
    lumo_write_chunk_data(ctx, &method, 1);
    lumo_write_compressed_data(ctx, &state);
    lumo_write_chunk_end(ctx);
}

}  // namespace lumo::detail
