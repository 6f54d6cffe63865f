// modern_info.cpp -- `lumo info`'s words for every text chunk, Exif and the HDR colour chunks
#include "modern_info.h"

#include <algorithm>
#include <cstring>

#include "chunks.h"
#include "escape.h"

namespace lumo_tool {

namespace {

constexpr const char *kXmpKeyword = LUMO_XMP_KEYWORD;
// Characters of an XMP packet shown: enough to see what it is.
constexpr size_t kXmpStart = 60;

struct CodePoint {
    int value;
    const char *name;
};

// ITU-T H.273's colour primaries and transfer characteristics that images
// carry.  9 is BT.2020's primaries, which BT.2100 uses too: named for
// BT.2100 with its own transfer functions (PQ, HLG).
constexpr CodePoint kPrimaries[] = {
    {1, "BT.709"},
    {4, "BT.470M"},
    {5, "BT.601-625"},
    {6, "BT.601-525"},
    {9, "BT.2020"},
    {11, "DCI-P3 (SMPTE RP 431)"},
    {12, "Display P3 (SMPTE EG 432)"},
    {22, "EBU 3213"},
};
constexpr CodePoint kTransfers[] = {
    {1, "BT.709"}, {4, "gamma 2.2"}, {5, "gamma 2.8"}, {6, "BT.709"}, {8, "linear"},
    {13, "sRGB"},  {14, "BT.709"},   {15, "BT.709"},   {16, "PQ"},    {18, "HLG"},
};

const char *name_of(const CodePoint *table, size_t n, int value) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].value == value) return table[i].name;
    return nullptr;
}

std::string named(const char *name, const char *what, int value) {
    return name ? std::string(name) + " " + what : std::string(what) + " " + std::to_string(value);
}

// Chromaticity in units of 0.00002, luminance in units of 0.0001 cd/m2;
// divided, so that a value like 0.708 comes out as the double nearest it.
double chromaticity(unsigned v) { return v / 50000.0; }
double luminance(uint32_t v) { return v / 10000.0; }

// A light level of 0 is "unknown" by the cLLi chunk's definition.
Tree light_level(uint32_t v) { return v ? Tree(luminance(v)) : Tree(nullptr); }

uint16_t get16(const uint8_t *p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}
uint32_t get32(const uint8_t *p, bool big) {
    return big ? get_be32(p)
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Byte order and the number of IFD0 entries, each read only where the
// profile has the bytes: the offset comes from the file.
void describe_exif(const uint8_t *exif, uint32_t n, Tree &out) {
    Tree &e = out["exif"];
    e["bytes"] = n;
    const bool little = n >= 4 && std::memcmp(exif, "II*\0", 4) == 0;
    const bool big = n >= 4 && std::memcmp(exif, "MM\0*", 4) == 0;
    e["byte_order"] = big ? "big-endian" : little ? "little-endian" : "unknown";
    if (!(big || little) || n < 8) return;
    const uint32_t ifd0 = get32(exif + 4, big);
    if (ifd0 < 8 || ifd0 > n - 2) {
        e["ifd0"] = "outside the profile";
        return;
    }
    e["ifd0_entries"] = get16(exif + ifd0, big);
}

// At most `limit` bytes of UTF-8 text, never ending inside a character.
std::string utf8_prefix(const std::string &s, size_t limit) {
    if (s.size() <= limit) return s;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xc0) == 0x80) --cut;
    return s.substr(0, cut);
}

}  // namespace

std::string cicp_description(int primaries, int transfer, int matrix, int full_range) {
    const char *p = name_of(kPrimaries, std::size(kPrimaries), primaries);
    const char *t = name_of(kTransfers, std::size(kTransfers), transfer);
    if (primaries == 9 && (transfer == 16 || transfer == 18)) p = "BT.2100";
    std::string s = named(p, "primaries", primaries) + ", " + named(t, "transfer", transfer);
    if (matrix != 0) s += ", matrix " + std::to_string(matrix);
    return s + (full_range ? ", full range" : ", narrow range");
}

void describe_texts(lumo_structp ctx, lumo_infop info, size_t text_limit, Tree &out) {
    Tree list = Tree::array();
    lumo_text *text = nullptr;
    lumo_itxt *itxt = nullptr;
    for (lumo_uint_32 i = 0;; ++i) {
        const int kind = lumo_get_text_chunk(ctx, info, i, &text, &itxt);
        if (kind == 0) break;
        const char *key = kind == LUMO_TEXT_CHUNK_iTXt ? itxt->key : text->key;
        if (!key) continue;  // an entry the caller released
        Tree e;
        e["key"] = latin1_to_utf8(key, std::strlen(key));
        std::string value;
        if (kind == LUMO_TEXT_CHUNK_iTXt) {
            e["chunk"] = "iTXt";
            if (itxt->lang[0]) e["language"] = utf8_or_escapes(itxt->lang);
            if (itxt->translated_key[0])
                e["translated_key"] = utf8_or_escapes(itxt->translated_key);
            if (itxt->compression == LUMO_ITXT_DEFLATED) e["compressed"] = true;
            value.assign(itxt->text, itxt->text_length);
        } else {
            e["chunk"] = kind == LUMO_TEXT_CHUNK_zTXt ? "zTXt" : "tEXt";
            value.assign(text->text ? text->text : "", text->text ? text->text_length : 0);
        }
        const bool utf8 = kind == LUMO_TEXT_CHUNK_iTXt;
        if (utf8 && std::strcmp(key, kXmpKeyword) == 0) {
            // A packet is kilobytes of markup: its size and how it starts.
            e["xmp"] = {{"bytes", value.size()},
                        {"start", utf8_or_escapes(utf8_prefix(value, kXmpStart))}};
            list.push_back(std::move(e));
            continue;
        }
        const std::string shown = utf8 ? utf8_prefix(value, text_limit)
                                       : value.substr(0, std::min(value.size(), text_limit));
        e["text"] = utf8 ? utf8_or_escapes(shown) : latin1_to_utf8(shown);
        if (value.size() > text_limit) {
            e["clipped"] = true;
            e["length"] = value.size();
        }
        list.push_back(std::move(e));
    }
    if (!list.empty()) out["text"] = std::move(list);
}

void describe_modern_chunks(lumo_structp ctx, lumo_infop info, Tree &out) {
    int p, t, m, f;
    if (lumo_get_cICP(ctx, info, &p, &t, &m, &f))
        out["cicp"] = {{"description", cicp_description(p, t, m, f)},
                       {"colour_primaries", p},
                       {"transfer_function", t},
                       {"matrix_coefficients", m},
                       {"full_range", f == 1}};
    lumo_mdcv *v;
    if (lumo_get_mDCv(ctx, info, &v)) {
        Tree &d = out["mastering_display"];
        const unsigned xy[4][2] = {{v->red_x, v->red_y},
                                   {v->green_x, v->green_y},
                                   {v->blue_x, v->blue_y},
                                   {v->white_x, v->white_y}};
        const char *names[4] = {"red", "green", "blue", "white"};
        for (int i = 0; i < 4; ++i) d[names[i]] = {chromaticity(xy[i][0]), chromaticity(xy[i][1])};
        d["max_luminance_cd_m2"] = luminance(v->max_luminance);
        d["min_luminance_cd_m2"] = luminance(v->min_luminance);
    }
    lumo_uint_32 cll, fall;
    if (lumo_get_cLLi(ctx, info, &cll, &fall))
        out["content_light_level"] = {{"max_cll_cd_m2", light_level(cll)},
                                      {"max_fall_cd_m2", light_level(fall)}};
    lumo_byte *exif;
    lumo_uint_32 n;
    if (lumo_get_eXIf(ctx, info, &exif, &n)) describe_exif(exif, n, out);
}

}  // namespace lumo_tool
