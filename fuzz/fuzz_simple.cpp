// fuzz_simple.cpp -- the simple decode from memory, options from the input's last bytes, and a round trip
//
// Option bits: 0-3 the format (mod 11), 4-8 the decode flags but
// HEADER_ONLY, 9 the caller's buffer with a padded stride (after a header
// call), 10-11 the preset, 12 no reduction, 13-14 tight limits, 28 the
// animation iterator instead (format bits 0-1: RGBA8, BGRA8, RGBA16,
// BGRA16).  A decoded image in a named format is encoded back and must
// decode to the same pixels.  Decoded with LUMO_DECODE_METADATA, the record
// goes along, and what an encode that warned of nothing wrote must come
// back: every text entry (kind, keyword, language, translated keyword,
// bytes) and the cICP, mDCv, cLLi and Exif items.
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"

namespace lumo_fuzz {

namespace {

bool same_string(const char *a, const char *b) {
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::strcmp(a, b) == 0);
}

bool same_text(const lumo_meta_text &a, const lumo_meta_text &b) {
    // An empty zTXt has nothing to deflate and is written as tEXt.
    const bool kinds = a.kind == b.kind || (a.text_length == 0 && a.kind == LUMO_META_TEXT_zTXt);
    return kinds && std::strcmp(a.keyword, b.keyword) == 0 && a.text_length == b.text_length &&
           std::memcmp(a.text, b.text, a.text_length) == 0 && same_string(a.language, b.language) &&
           same_string(a.translated_keyword, b.translated_keyword);
}

void check_metadata(const lumo_metadata &a, const lumo_metadata &b) {
    const lumo_uint_32 items = LUMO_META_CICP | LUMO_META_MDCV | LUMO_META_CLLI | LUMO_META_EXIF;
    if ((a.valid & items) != (b.valid & items) || a.text_count != b.text_count) std::abort();
    for (lumo_uint_32 i = 0; i < a.text_count; ++i)
        if (!same_text(a.text[i], b.text[i])) std::abort();
    if ((a.valid & LUMO_META_CICP) && std::memcmp(a.cicp, b.cicp, 4) != 0) std::abort();
    if ((a.valid & LUMO_META_MDCV) && std::memcmp(&a.mdcv, &b.mdcv, sizeof a.mdcv) != 0) std::abort();
    if ((a.valid & LUMO_META_CLLI) && (a.max_cll != b.max_cll || a.max_fall != b.max_fall)) std::abort();
    if ((a.valid & LUMO_META_EXIF) &&
        (a.exif_size != b.exif_size || std::memcmp(a.exif, b.exif, a.exif_size) != 0))
        std::abort();
}

void round_trip(const lumo_image &img, uint32_t opts) {
    if (img.format == LUMO_FORMAT_AS_STORED) return;
    lumo_options o;
    lumo_options_init(&o);
    o.preset = int(opts >> 10 & 3);
    o.reduce = !(opts & 0x1000);
    lumo_image in = img;
    void *data = nullptr;
    size_t size = 0;
    lumo_status st;
    if (lumo_encode_memory(&data, &size, &in, &o, &st) != LUMO_OK) std::abort();
    lumo_image back{};
    back.format = img.format;
    back.flags = img.flags & (LUMO_DECODE_BIG_ENDIAN | LUMO_DECODE_METADATA);
    if (lumo_decode_memory(data, size, &back, nullptr, nullptr) != LUMO_OK) std::abort();
    if (img.metadata && st.warning_count == 0) check_metadata(*img.metadata, *back.metadata);
    const size_t row = back.stride;
    for (lumo_uint_32 y = 0; y < img.height; ++y)
        if (std::memcmp(static_cast<const uint8_t *>(back.pixels) + y * row,
                        static_cast<const uint8_t *>(img.pixels) + y * img.stride, row) != 0)
            std::abort();
    lumo_image_free(&back);
    lumo_data_free(data);
}

// Every composed frame, within a bounded allowance of pixels.
void animation(const uint8_t *data, size_t size, const lumo_options &limits, uint32_t opts) {
    static constexpr int formats[] = {LUMO_FORMAT_RGBA8, LUMO_FORMAT_BGRA8, LUMO_FORMAT_RGBA16,
                                      LUMO_FORMAT_BGRA16};
    lumo_options o = limits;
    // The canvas and a frame's rows are made before any frame is counted.
    if (o.width_max > 1024) o.width_max = o.height_max = 1024;
    o.frames_max = 64;
    o.animation_pixels_max = kMaxImageBytes / 8;
    lumo_animation a{};
    a.format = formats[opts & 3];
    a.flags = opts >> 4 & LUMO_DECODE_BIG_ENDIAN;
    lumo_status st;
    lumo_animation_iter *it = nullptr;
    if (lumo_animation_open_memory(data, size, &a, &o, &st, &it) != LUMO_OK) return;
    lumo_frame f{};
    int code;
    while ((code = lumo_animation_next(it, &f, &st)) == LUMO_OK) {
        if (f.pixels == nullptr) std::abort();
    }
    if (code != LUMO_ANIMATION_END && (st.code != code || st.message[0] == '\0')) std::abort();
    lumo_animation_close(it);
}

}  // namespace

int fuzz_simple(const uint8_t *data, size_t size) {
    const uint32_t opts = options(data, size);
    lumo_options o;
    lumo_options_init(&o);
    if (opts & 0x2000) o.width_max = o.height_max = 64;
    if (opts & 0x4000) o.chunk_max = o.inflate_max = 1024;
    if (opts & 0x10000000u) {
        animation(data, size, o, opts);
        return 0;
    }
    o.background[0] = uint16_t(opts >> 16);
    o.screen_gamma = 1.0 + (opts >> 24 & 15) / 4.0;
    lumo_image img{};
    img.format = int((opts & 15) % 11);
    img.flags = (opts >> 4 & 0x1f) & ~LUMO_DECODE_HEADER_ONLY;
    // The header first: the size decides whether the pixels are worth it.
    lumo_image head = img;
    head.flags |= LUMO_DECODE_HEADER_ONLY;
    if (lumo_decode_memory(data, size, &head, &o, nullptr) != LUMO_OK) return 0;
    if (head.size > kMaxImageBytes) return 0;
    uint8_t *mine = nullptr;
    if (opts & 0x200) {
        img.stride = head.stride + 3;
        const size_t bytes = (head.height - 1) * img.stride + head.stride;
        mine = static_cast<uint8_t *>(std::malloc(bytes));
        img.pixels = mine;
    }
    lumo_status st;
    if (lumo_decode_memory(data, size, &img, &o, &st) == LUMO_OK) {
        round_trip(img, opts);
    } else if (st.code == LUMO_OK || st.message[0] == '\0') {
        std::abort();  // every failure says what it was
    }
    lumo_image_free(&img);
    std::free(mine);
    return 0;
}

}  // namespace lumo_fuzz
