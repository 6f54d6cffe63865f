// text_chunks.cpp -- decoders of tEXt, zTXt and iTXt, and the inflation of compressed chunk data
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// Room for the first try: twice the compressed size.  Later the room
// doubles, so assembling n bytes copies fewer than 2n bytes, however many
// times inflate has to be called.
lumo_uint_32 first_room(lumo_uint_32 input) {
    const lumo_uint_32 guess =
        input > (lumo_max_chunk_length / 2) ? lumo_max_chunk_length : input * 2;
    return guess < 1024 ? 1024 : guess;
}

// Warns with a message naming the current chunk.  The longest message with
// a four-letter name takes exactly 52 bytes with its terminator.
void chunk_named_warning(lumo_structp ctx, const char *format) {
    char message[52];
    std::snprintf(message, sizeof message, format, reinterpret_cast<const char *>(ctx->chunk_name));
    lumo_warning(ctx, message);
}

// Makes chunk_work hold at least `needed` bytes, keeping its first `used`.
// Returns false when that would pass `cap`.
bool grow_result(lumo_structp ctx, lumo_uint_32 used, lumo_uint_32 needed, lumo_uint_32 cap,
                 lumo_uint_32 *room) {
    if (needed <= *room) return true;
    if (needed > cap) return false;
    lumo_uint_32 wider = *room > cap / 2 ? cap : *room * 2;
    if (wider < needed) wider = needed;
    auto *grown = static_cast<lumo_bytep>(lumo_malloc(ctx, wider));
    std::memcpy(grown, ctx->state->read->chunk_work, used);
    lumo_free(ctx, ctx->state->read->chunk_work);
    ctx->state->read->chunk_work = grown;
    *room = wider;
    return true;
}

void reset_stream(lumo_structp ctx) {
    lumo_reset_inflate(ctx);
    ctx->zstream.next_in = nullptr;
    ctx->zstream.avail_in = 0;
    ctx->zstream.next_out = ctx->zbuf;
    ctx->zstream.avail_out = ctx->zbuf_size;
}

}  // namespace

namespace {

enum class inflation { whole, damaged, too_large };

// Inflates what follows the prefix of the block held in chunk_data.  On
// return chunk_data holds the prefix, whatever of the inflated data
// survives (nothing when damaged) and a zero byte, with *new_length its
// length -- except when too large, which releases every block.
inflation inflate_after_prefix(lumo_structp ctx, lumo_uint_32 length, lumo_uint_32 prefix_length,
                               lumo_uint_32 *new_length) {
    lumo_bytep block = ctx->state->read->chunk_data;
    const lumo_uint_32 input = prefix_length < length ? length - prefix_length : 0;
    // The block never grows past the prefix, what is left of the caller's
    // allowance, one byte that shows the data goes on past it, and the
    // terminator: a small chunk that inflates to gigabytes costs no more
    // than the allowance.
    const lumo_uint_32 allowance = lumo_decompressed_allowance(ctx);
    const unsigned long long wanted =
        static_cast<unsigned long long>(prefix_length) + allowance + 2;
    const lumo_uint_32 cap = wanted > 0xffffffffu ? 0xffffffffu : static_cast<lumo_uint_32>(wanted);
    // The result starts with the prefix; inflate writes straight after it.
    const unsigned long long first =
        static_cast<unsigned long long>(prefix_length) + first_room(input);
    lumo_uint_32 room = first > cap ? cap : static_cast<lumo_uint_32>(first);
    lumo_free_chunk_block(ctx, ctx->state->read->chunk_work);
    ctx->state->read->chunk_work = static_cast<lumo_bytep>(lumo_malloc(ctx, room));
    std::memcpy(ctx->state->read->chunk_work, block, prefix_length);
    lumo_uint_32 used = prefix_length;

    z_stream &zs = ctx->zstream;
    // The stream is the image data's too: a caller that stopped reading rows
    // early reaches the chunks after the image with it mid-stream.
    lumo_reset_inflate(ctx);
    zs.next_in = block + prefix_length;
    zs.avail_in = input;
    int code = Z_OK;
    bool failed = false;  // inflate reported a fault of its own
    bool too_large = false;
    // The loop runs while input remains or the last call filled the room
    // (zlib may hold output it could not yet deliver).  Keep one byte of
    // room for the terminator.
    while (input != 0) {
        if (!grow_result(ctx, used, used + 2, cap, &room)) {
            too_large = true;
            break;
        }
        zs.next_out = ctx->state->read->chunk_work + used;
        zs.avail_out = room - used - 1;
        code = inflate(&zs, Z_PARTIAL_FLUSH);
        used = static_cast<lumo_uint_32>(zs.next_out - ctx->state->read->chunk_work);
        if (code == Z_STREAM_END) break;
        if (code == Z_BUF_ERROR && zs.avail_in == 0) {
            code = Z_OK;  // nothing more to take: the stream was cut short
            break;
        }
        if (code != Z_OK) {
            lumo_warning(ctx, zs.msg ? zs.msg : msg::error_decoding_compressed_text);
            failed = true;
            break;
        }
        if (zs.avail_in == 0 && zs.avail_out != 0) break;  // input ran out first
    }

    lumo_count_decompressed(ctx, used - prefix_length);
    if (too_large || used - prefix_length > allowance) {
        chunk_named_warning(ctx, msg::decompressed_data_exceeds_user_limit_in_s);
        reset_stream(ctx);
        lumo_release_chunk_blocks(ctx);
        return inflation::too_large;
    }
    const bool whole = code == Z_STREAM_END;
    if (!whole) {
        if (failed && code == Z_BUF_ERROR)
            chunk_named_warning(ctx, msg::buffer_error_in_compressed_datastream_in_s);
        else if (failed && code == Z_DATA_ERROR)
            chunk_named_warning(ctx, msg::data_error_in_compressed_datastream_in_s);
        else
            chunk_named_warning(ctx, msg::incomplete_compressed_datastream_in_s_chunk);
        used = prefix_length;  // only the prefix survives a failure
    }
    ctx->state->read->chunk_work[used] = 0;
    *new_length = used;

    reset_stream(ctx);

    lumo_free_chunk_block(ctx, ctx->state->read->chunk_data);
    ctx->state->read->chunk_data = ctx->state->read->chunk_work;
    ctx->state->read->chunk_work = nullptr;
    return whole ? inflation::whole : inflation::damaged;
}

// The block becomes the context's chunk_data, whatever it was.
void adopt_block(lumo_structp ctx, lumo_bytep block) {
    if (ctx->state->read->chunk_data == block) return;
    lumo_free_chunk_block(ctx, ctx->state->read->chunk_data);
    ctx->state->read->chunk_data = block;
}

// A keyword is 1 to 79 bytes; text under any other key is dropped with a
// warning rather than stored under a name no writer may give it.
bool keyword_is_valid(lumo_structp ctx, lumo_uint_32 key_length) {
    if (key_length >= 1 && key_length <= 79) return true;
    lumo_chunk_warning(ctx, msg::keyword_length_must_be_1_79_characters);
    return false;
}

// The length of a zero-terminated string, most often a few bytes (a keyword,
// a short text): for those a call of strlen costs more than the scan.
lumo_uint_32 text_length(const char *s) {
    for (lumo_uint_32 i = 0; i < 16; ++i)
        if (s[i] == 0) return i;
    return 16 + static_cast<lumo_uint_32>(std::strlen(s + 16));
}

void store_tEXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    char *key = reinterpret_cast<char *>(ctx->state->read->chunk_data);
    const lumo_uint_32 key_length = text_length(key);
    if (!keyword_is_valid(ctx, key_length)) return;
    // Without a terminator inside the data the text is the empty string
    // made by the appended zero byte.
    char *text = key + (key_length < length ? key_length + 1 : length);
    const lumo_text entry{LUMO_TEXT_PLAIN, key, text, text_length(text)};
    lumo_store_text(ctx, info, entry);
}

// Key, zero byte, method byte 0, one whole zlib stream: anything less is
// warned and dropped, so a damaged entry never reaches the record.
void store_zTXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    const lumo_bytep block = ctx->state->read->chunk_data;
    const lumo_uint_32 key_length =
        static_cast<lumo_uint_32>(std::strlen(reinterpret_cast<char *>(block)));
    if (key_length == length) {
        lumo_warning(ctx, msg::zero_length_ztxt_chunk);
        return;
    }
    if (!keyword_is_valid(ctx, key_length)) return;
    // When the terminator is the last data byte, the method is the appended
    // zero and the inflater finds the stream missing.
    if (block[key_length + 1] != 0) {
        lumo_warning(ctx, msg::unknown_compression_type_in_ztxt_chunk);
        return;
    }
    const lumo_uint_32 prefix = key_length + 2;
    lumo_uint_32 total = 0;
    if (inflate_after_prefix(ctx, length, prefix, &total) != inflation::whole) return;
    char *data = reinterpret_cast<char *>(ctx->state->read->chunk_data);
    const lumo_text entry{LUMO_TEXT_DEFLATED, data, data + prefix, total - prefix};
    lumo_store_text(ctx, info, entry);
}

// Whether `s` (zero-terminated) is well-formed UTF-8: no stray
// continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
bool valid_utf8(const unsigned char *s) {
    while (*s) {
        const unsigned c = *s++;
        if (c < 0x80) continue;
        int more;
        unsigned low = 0x80, high = 0xbf;  // range of the byte after the lead
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, low = 0x80, high = 0xbf) {
            const unsigned d = *s;
            if (d < low || d > high) return false;  // the terminator fails here too
            ++s;
        }
    }
    return true;
}

// Offsets into an iTXt's data of what follows the keyword.
struct itxt_layout {
    lumo_uint_32 key_length;
    lumo_byte flag;
    lumo_byte method;
    lumo_uint_32 lang;            // language tag
    lumo_uint_32 translated_key;  // translated keyword
    lumo_uint_32 text;            // the text, compressed or not
};

// Keyword, zero, flag, method, language, zero, translated keyword, zero,
// then the text: false when a separator is missing inside the data (the
// appended zero byte does not count as one).
bool parse_itxt(const lumo_byte *block, lumo_uint_32 length, itxt_layout *out) {
    auto measure = [block](lumo_uint_32 at) {
        return static_cast<lumo_uint_32>(std::strlen(reinterpret_cast<const char *>(block + at)));
    };
    out->key_length = measure(0);
    // Every step below stays within length + 1 bytes: each string's
    // terminator is checked to lie inside the data before the next begins.
    if (out->key_length + 3ull > length) return false;
    out->flag = block[out->key_length + 1];
    out->method = block[out->key_length + 2];
    out->lang = out->key_length + 3;
    const lumo_uint_32 lang_end = out->lang + measure(out->lang);
    if (lang_end >= length) return false;
    out->translated_key = lang_end + 1;
    const lumo_uint_32 key_end = out->translated_key + measure(out->translated_key);
    if (key_end >= length) return false;
    out->text = key_end + 1;
    return true;
}

// Stores the iTXt held in chunk_data.  Like zTXt, compressed text must
// inflate whole (under the same allowance) or nothing is stored; text that
// is not UTF-8 is kept as its bytes, after a warning.
void store_iTXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    itxt_layout at;
    if (!parse_itxt(ctx->state->read->chunk_data, length, &at)) {
        lumo_warning(ctx, msg::malformed_itxt_chunk);
        return;
    }
    if (!keyword_is_valid(ctx, at.key_length)) return;
    if (at.flag > 1 || (at.flag == 1 && at.method != 0)) {
        lumo_warning(ctx, msg::unknown_compression_in_itxt_chunk);
        return;
    }
    lumo_uint_32 total = length;
    if (at.flag == 1 && inflate_after_prefix(ctx, length, at.text, &total) != inflation::whole)
        return;
    // The block may have been replaced by the inflated one: offsets only.
    char *data = reinterpret_cast<char *>(ctx->state->read->chunk_data);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    if (!valid_utf8(bytes + at.translated_key))
        lumo_warning(ctx, msg::itxt_translated_keyword_is_not_valid_utf8);
    if (!valid_utf8(bytes + at.text)) lumo_warning(ctx, msg::itxt_text_is_not_valid_utf8);
    const lumo_itxt entry{at.flag ? LUMO_ITXT_DEFLATED : LUMO_ITXT_PLAIN,
                          data,
                          data + at.lang,
                          data + at.translated_key,
                          data + at.text,
                          static_cast<lumo_uint_32>(std::strlen(data + at.text)),
                          0};
    lumo_store_itxt(ctx, info, entry);
}

}  // namespace

char *lumo_decompress_chunk(lumo_structp ctx, int compression_type, char *block,
                            lumo_uint_32 length, lumo_uint_32 prefix_length,
                            lumo_uint_32 *new_length) {
    adopt_block(ctx, reinterpret_cast<lumo_bytep>(block));
    if (compression_type != 0) {
        char message[52];
        std::snprintf(message, sizeof message, msg::unknown_ztxt_compression_type_d,
                      compression_type);
        lumo_warning(ctx, message);
        block[prefix_length <= length ? prefix_length : length] = 0;
        *new_length = prefix_length <= length ? prefix_length : length;
        return block;
    }
    if (inflate_after_prefix(ctx, length, prefix_length, new_length) == inflation::too_large)
        return nullptr;
    return reinterpret_cast<char *>(ctx->state->read->chunk_data);
}

void lumo_store_text_chunk(lumo_structp ctx, lumo_infop info, bool compressed, lumo_bytep block,
                           lumo_uint_32 length) {
    adopt_block(ctx, block);
    if (compressed)
        store_zTXt(ctx, info, length);
    else
        store_tEXt(ctx, info, length);
    lumo_release_chunk_blocks(ctx);
}

void lumo_handle_tEXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::missing_ihdr_before_text);
    if (ctx->mode & LUMO_MODE_IDAT_BEGUN) ctx->mode |= LUMO_MODE_IDAT_OVER;
    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (block) lumo_store_text_chunk(ctx, info, false, block, length);
}

void lumo_handle_zTXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::missing_ihdr_before_ztxt);
    if (ctx->mode & LUMO_MODE_IDAT_BEGUN) ctx->mode |= LUMO_MODE_IDAT_OVER;
    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (block) lumo_store_text_chunk(ctx, info, true, block, length);
}

void lumo_handle_iTXt(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::missing_ihdr_before_itxt);
    if (ctx->mode & LUMO_MODE_IDAT_BEGUN) ctx->mode |= LUMO_MODE_IDAT_OVER;
    if (!lumo_read_chunk_block(ctx, length)) return;
    store_iTXt(ctx, info, length);
    lumo_release_chunk_blocks(ctx);
}

}  // namespace lumo::detail
