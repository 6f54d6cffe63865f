// modern_chunks.cpp -- encoders of cICP, mDCv, cLLi, eXIf and iTXt
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

namespace lumo::detail {

// Each encoder here lays out one chunk's data in file order and hands it to the chunk writer. The
// small fixed-size chunks are built on the stack or passed straight through and written in one
// call. iTXt goes out in pieces between a start and an end call; its total length is declared at
// the start, so it has to be known before the first piece.
void lumo_write_cICP(lumo_structp ctx, const lumo_byte cicp[4]) {
    lumo_write_chunk(ctx, lumo_cICP, cicp, 4);
}

void lumo_write_mDCv(lumo_structp ctx, const lumo_mdcv *mdcv) {
    const lumo_uint_16 points[8] = {mdcv->red_x,  mdcv->red_y,  mdcv->green_x, mdcv->green_y,
                                    mdcv->blue_x, mdcv->blue_y, mdcv->white_x, mdcv->white_y};
    lumo_byte buf[24];
    // Eight 16-bit values fill bytes 0 to 15, so the two 32-bit luminances start at 16 and 20 and
    // the chunk is 24 bytes.
    for (int i = 0; i < 8; ++i) lumo_put_uint_16(buf + 2 * i, points[i]);
    lumo_put_uint_32(buf + 16, mdcv->max_luminance);
    lumo_put_uint_32(buf + 20, mdcv->min_luminance);
    lumo_write_chunk(ctx, lumo_mDCv, buf, 24);
}

void lumo_write_cLLi(lumo_structp ctx, lumo_uint_32 max_cll, lumo_uint_32 max_fall) {
    lumo_byte buf[8];
    lumo_put_uint_32(buf, max_cll);
    lumo_put_uint_32(buf + 4, max_fall);
    lumo_write_chunk(ctx, lumo_cLLi, buf, 8);
}

void lumo_write_eXIf(lumo_structp ctx, const lumo_byte *exif, lumo_uint_32 length) {
    if (!lumo_chunk_length_fits(ctx, lumo_eXIf, length)) return;
    lumo_write_chunk(ctx, lumo_eXIf, exif, length);
}

void lumo_write_iTXt(lumo_structp ctx, const lumo_itxt &entry) {
    char keyword[lumo_keyword_buffer_size];
    // A null key takes the same path as one the check reduces to length 0: a warning and no chunk.
    const lumo_uint_32 key_len = entry.key ? lumo_check_keyword_into(ctx, entry.key, keyword) : 0;
    if (key_len == 0) {
        lumo_warning(ctx, msg::empty_keyword_in_itxt_chunk);
        return;
    }
    const char *lang = entry.lang ? entry.lang : "";
    const char *translated = entry.translated_key ? entry.translated_key : "";
    const char *text = entry.text ? entry.text : "";
    const size_t lang_len = std::strlen(lang), translated_len = std::strlen(translated);
    const size_t text_len = std::strlen(text);
    const bool deflated = entry.compression == LUMO_ITXT_DEFLATED;
    // Keyword, zero, flag, method; language, zero; translated keyword, zero.
    const lumo_byte flags[2] = {static_cast<lumo_byte>(deflated ? 1 : 0), 0};
    // The 3 covers the keyword's zero, the flag and the method. Key "Title", language "en" and no
    // translated key give 5 + 3 + 2 + 1 + 0 + 1 = 12. The ull suffix keeps the sum in 64 bits,
    // ahead of the length check.
    const unsigned long long head = key_len + 3ull + lang_len + 1 + translated_len + 1;

    lumo_compression_state state{};
    unsigned long long body = text_len;
    // Compression runs before the chunk starts because the declared length needs the deflated
    // size.
    if (deflated)
        body =
            lumo_text_compress(ctx, reinterpret_cast<const lumo_byte *>(text), text_len, 0, &state);
    if (!lumo_chunk_length_fits(ctx, lumo_iTXt, head + body)) {
        // No write will consume the compressed output on this path, so it is discarded here.
        if (deflated) lumo_discard_compressed_data(ctx, &state);
        return;
    }
    lumo_write_chunk_start(ctx, lumo_iTXt, static_cast<lumo_uint_32>(head + body));
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(keyword), key_len + 1);
    lumo_write_chunk_data(ctx, flags, 2);
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(lang),
                          static_cast<lumo_uint_32>(lang_len + 1));
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(translated),
                          static_cast<lumo_uint_32>(translated_len + 1));
    // The text goes out without a terminating zero; the chunk length marks its end.
    if (deflated)
        lumo_write_compressed_data(ctx, &state);
    else
        lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(text),
                              static_cast<lumo_uint_32>(text_len));
    lumo_write_chunk_end(ctx);
}

}  // namespace lumo::detail
