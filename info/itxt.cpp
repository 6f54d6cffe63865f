// itxt.cpp -- international text entries in the record, and the walk over every text entry in file
// order
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/entry_arrays.h"
#include "info/info.h"

using namespace lumo::detail;

namespace {

const char *or_empty(const char *s) { return s ? s : ""; }

// Stores one entry at the end of the array, which has room.  The text is
// measured, not taken at the caller's text_length: UTF-8 text holds no
// zero byte, so its terminator ends it.
void append_itxt(lumo_structp ctx, lumo_infop info, const lumo_itxt &entry) {
    lumo_info_modern &m = lumo_modern(info);
    const char *parts[4] = {entry.key, or_empty(entry.lang), or_empty(entry.translated_key),
                            or_empty(entry.text)};
    lumo_uint_32 sizes[4];
    lumo_uint_32 total = 0;
    for (int i = 0; i < 4; ++i) {
        sizes[i] = lumo_string_size(ctx, parts[i]);
        total = lumo_checked_add(ctx, total, sizes[i]);
    }
    auto *block = static_cast<char *>(lumo_malloc(ctx, total));
    char *at[4];
    char *p = block;
    for (int i = 0; i < 4; ++i) {
        std::memcpy(p, parts[i], sizes[i]);
        at[i] = p;
        p += sizes[i];
    }
    lumo_itxt &stored = m.itxt[m.itxt_count++];
    stored.compression =
        entry.compression == LUMO_ITXT_DEFLATED ? LUMO_ITXT_DEFLATED : LUMO_ITXT_PLAIN;
    stored.key = at[0];
    stored.lang = at[1];
    stored.translated_key = at[2];
    stored.text = at[3];
    stored.text_length = sizes[3] - 1;
    stored.text_before = static_cast<lumo_uint_32>(info->text_count > 0 ? info->text_count : 0);
}

// Makes room for `added` more entries; `given` follows the entries it
// points to when they are the record's own.
void make_room(lumo_structp ctx, lumo_info_modern &m, int added, const lumo_itxt *&given) {
    const int held = m.itxt ? m.itxt_count : 0;
    if (m.itxt && int64_t(held) + added <= m.itxt_capacity) return;
    const int capacity = grown_capacity(ctx, held, added, m.itxt_capacity);
    const int moved = held_entry_index(given, added, m.itxt, held);
    grow_array(ctx, m.itxt, held, capacity);
    m.itxt_capacity = capacity;
    if (moved >= 0) given = m.itxt + moved;
}

}  // namespace

extern "C" {

void lumo_set_itxt(lumo_structp ctx, lumo_infop info, const lumo_itxt *entries, int num) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || entries == nullptr || num <= 0) return;
    lumo_info_modern &m = lumo_modern(info);
    make_room(ctx, m, num, entries);
    info->free_mask |= LUMO_FREE_ITXT;
    for (int i = 0; i < num; ++i)
        if (entries[i].key != nullptr) append_itxt(ctx, info, entries[i]);
}

lumo_uint_32 lumo_get_itxt(lumo_structp ctx, lumo_infop info, lumo_itxt **entries, int *num) {
    LUMO_CHECK_HANDLE(ctx, lumo_no_entries(num));
    if (ctx == nullptr || info == nullptr) return lumo_no_entries(num);
    lumo_info_modern &m = lumo_modern(info);
    if (m.itxt_count <= 0) return lumo_no_entries(num);
    if (entries) *entries = m.itxt;
    if (num) *num = m.itxt_count;
    return static_cast<lumo_uint_32>(m.itxt_count);
}

int lumo_get_text_chunk(lumo_structp ctx, lumo_infop info, lumo_uint_32 index, lumo_text **text,
                        lumo_itxt **itxt) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (ctx == nullptr || info == nullptr) return 0;
    lumo_info_modern &m = lumo_modern(info);
    const uint64_t texts = info->text && info->text_count > 0 ? uint64_t(info->text_count) : 0;
    // iTXt entry k comes after the text entries before it (text_before,
    // kept in order and in range here whatever a caller wrote there) and
    // the k iTXt entries before it: b + k entries precede it.
    uint64_t placed = 0;  // text entries that precede the iTXt entry k
    uint64_t t = 0;
    lumo_int_32 k = 0;
    for (; k < m.itxt_count; ++k) {
        uint64_t b = m.itxt[k].text_before;
        if (b < placed) b = placed;
        if (b > texts) b = texts;
        if (index == b + uint64_t(k)) {
            if (text) *text = nullptr;
            if (itxt) *itxt = &m.itxt[k];
            return LUMO_TEXT_CHUNK_iTXt;
        }
        if (index < b + uint64_t(k)) break;
        placed = b;
    }
    t = index - uint64_t(k);
    if (t >= texts) return 0;
    lumo_text &entry = info->text[t];
    if (text) *text = &entry;
    if (itxt) *itxt = nullptr;
    const bool deflated =
        entry.compression == LUMO_TEXT_DEFLATED || entry.compression == LUMO_TEXT_DEFLATED_DONE;
    return deflated ? LUMO_TEXT_CHUNK_zTXt : LUMO_TEXT_CHUNK_tEXt;
}

}  // extern "C"
