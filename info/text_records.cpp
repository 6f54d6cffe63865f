// text_records.cpp -- text entries, tIME, suggested palettes and unknown chunks in the record
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "info/entry_arrays.h"
#include "info/info.h"

using namespace lumo::detail;

namespace {

// Stores one text entry at the end of the record's array, which has room.
void append_text(lumo_structp ctx, lumo_infop info, const lumo_text &entry) {
    // lumo_string_size counts the terminator, so one is taken off to get the bare length.
    const lumo_uint_32 key_length = lumo_string_size(ctx, entry.key) - 1;
    const bool has_text = entry.text != nullptr && entry.text[0] != '\0';
    const lumo_uint_32 text_length = has_text ? lumo_string_size(ctx, entry.text) - 1 : 0;
    // One block: the key, a zero byte, the text, a zero byte.
    const lumo_uint_32 size =
        lumo_checked_add(ctx, lumo_checked_add(ctx, key_length, text_length), 4);
    // A key of 5 bytes and a text of 2 ask for 5 + 2 + 4 = 11 bytes, of which 9 are written: the
    // two strings and a zero byte after each.
    auto *block = static_cast<char *>(lumo_malloc(ctx, size));
    std::memcpy(block, entry.key, key_length);
    block[key_length] = '\0';
    if (text_length) std::memcpy(block + key_length + 1, entry.text, text_length);
    block[key_length + 1 + text_length] = '\0';

    lumo_text &stored = info->text[info->text_count];
    // An entry with null or empty text is stored as plain, whatever compression the caller named.
    stored.compression = has_text ? entry.compression : LUMO_TEXT_PLAIN;
    stored.key = block;
    // The text lies inside the key's block and must not be freed by itself. It is never null:
    // without a text it points at the closing zero byte and reads as an empty string.
    stored.text = block + key_length + 1;
    stored.text_length = text_length;
    // Counted last, so the array never counts an entry whose fields are not yet set.
    ++info->text_count;
}

}  // namespace

extern "C" {

// Appends copies of the caller's entries after those already held. Room for all num_text entries
// is made before the loop, which is what lets append_text write without checking.
void lumo_set_text(lumo_structp ctx, lumo_infop info, const lumo_text *text, int num_text) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || text == nullptr || num_text <= 0) return;

    // A record without an array gets one whatever its counts claim.
    if (info->text == nullptr) {
        info->text_count = 0;
        info->text_capacity = 0;
        // The capacity is recorded only after the array exists, so the record does not claim room
        // it lacks.
        const int capacity = checked_count(ctx, 0, num_text, 8);
        info->text = allocate_entries<lumo_text>(ctx, capacity);
        info->text_capacity = capacity;
        info->free_mask |= LUMO_FREE_TEXT;
    } else if (int64_t(info->text_count) + num_text > info->text_capacity) {
        // The sum is tested in 64 bits, where two int counts cannot overflow. With 5 entries held
        // and room for 8, adding 3 fits and adding 4 comes here.
        const int capacity =
            grown_capacity(ctx, info->text_count, num_text, info->text_capacity);
        const int held = info->text_count;
        // The caller may pass entries of this very array, as handed out by lumo_get_text. Their
        // index is taken before the array is replaced, and the pointer is rebuilt from it
        // afterwards.
        const int moved = held_entry_index(text, num_text, info->text, held);
        grow_array(ctx, info->text, held, capacity);
        info->text_capacity = capacity;
        if (moved >= 0) text = info->text + moved;
    }

    for (int i = 0; i < num_text; ++i) {
        // A skipped entry takes no slot, so the count may rise by less than num_text.
        if (text[i].key == nullptr) continue;
        // International text has a record of its own, with a language
        // and a translated keyword this one cannot carry: left empty.
        if (text[i].compression == LUMO_ITXT_PLAIN || text[i].compression == LUMO_ITXT_DEFLATED) {
            const lumo_itxt entry{text[i].compression, text[i].key, nullptr, nullptr,
                                  text[i].text,        0,           0};
            lumo_set_itxt(ctx, info, &entry, 1);
            continue;
        }
        // An unknown higher value costs only this entry; the ones after it are still stored.
        if (text[i].compression > LUMO_ITXT_DEFLATED) {
            lumo_warning(ctx, msg::itxt_chunk_not_supported);
            continue;
        }
        append_text(ctx, info, text[i]);
    }
}

// Hands out the record's own array, not a copy. A later lumo_set_text may replace the array, and
// lumo_free_data may release it, so the pointer should not be kept across them.
lumo_uint_32 lumo_get_text(lumo_structp ctx, lumo_infop info, lumo_text **text, int *num_text) {
    LUMO_CHECK_HANDLE(ctx, lumo_no_entries(num_text));
    if (ctx != nullptr && info != nullptr && info->text_count > 0) {
        if (text) *text = info->text;
        if (num_text) *num_text = info->text_count;
        return static_cast<lumo_uint_32>(info->text_count);
    }
    // The caller's text pointer is not written on this path.
    return lumo_no_entries(num_text);
}

void lumo_set_tIME(lumo_structp ctx, lumo_infop info, const lumo_time *mod_time) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || mod_time == nullptr) return;
    // The chunk is already out: a later time could never be written.
    if (ctx->mode & LUMO_MODE_tIME_WRITTEN) return;
    // Copied by value, so the caller's structure need not outlive the call; a second call replaces
    // the first time.
    info->mod_time = *mod_time;
    info->valid |= LUMO_INFO_tIME;
}

lumo_uint_32 lumo_get_tIME(lumo_structp ctx, lumo_infop info, lumo_time **mod_time) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (!lumo_item_present(ctx, info, LUMO_INFO_tIME) || mod_time == nullptr) return 0;
    *mod_time = &info->mod_time;
    return LUMO_INFO_tIME;
}

// Appends deep copies of the palettes. Zero entries are accepted, even with a null pointer, and
// still mark the item as present.
void lumo_set_sPLT(lumo_structp ctx, lumo_infop info, const lumo_sPLT_t *entries, int nentries) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || nentries < 0 || (entries == nullptr && nentries > 0))
        return;
    // A count without an array, or a negative one, is taken as nothing held.
    const int held =
        info->splt_palettes && info->splt_palette_count > 0 ? info->splt_palette_count : 0;
    // No capacity is stored for this array: it is worked out from the count by array_capacity, so
    // every allocation must use that same function.
    const int needed = checked_count(ctx, held, nentries, 0);
    // No entries, no array: a record with a count of 0 releases none.
    if (needed > 0 && (info->splt_palettes == nullptr || needed > array_capacity(held))) {
        // As in lumo_set_text, the source may be the array about to be replaced.
        const int moved = held_entry_index(entries, nentries, info->splt_palettes, held);
        grow_array(ctx, info->splt_palettes, held, array_capacity(needed));
        if (moved >= 0) entries = info->splt_palettes + moved;
    }
    info->splt_palette_count = held;
    info->valid |= LUMO_INFO_sPLT;
    info->free_mask |= LUMO_FREE_SPLT;

    for (int i = 0; i < nentries; ++i) {
        // This reference stays good even if it points into the record, because all growth happened
        // before the loop.
        const lumo_sPLT_t &from = entries[i];
        // The slot joins the count before its blocks exist, so the record
        // owns each block as soon as it is allocated.
        lumo_sPLT_t &to = info->splt_palettes[info->splt_palette_count++];
        // Both pointers are cleared first, since releasing the record frees them even if an
        // allocation below fails.
        to.name = nullptr;
        to.entries = nullptr;
        to.nentries = 0;
        to.depth = from.depth;
        to.name = lumo_copy_string(ctx, from.name ? from.name : "");
        const lumo_int_32 count = from.entries && from.nentries > 0 ? from.nentries : 0;
        to.entries = allocate_entries<lumo_sPLT_entry>(ctx, count);
        if (count) std::memcpy(to.entries, from.entries, size_t(count) * sizeof(lumo_sPLT_entry));
        // Set only after the copy, so the count never promises entries that are not there.
        to.nentries = count;
    }
}

lumo_uint_32 lumo_get_sPLT(lumo_structp ctx, lumo_infop info, lumo_sPLT_t **entries) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (info == nullptr) return 0;
    // Written even when the count is 0, unlike in lumo_get_text; the array still belongs to the
    // record.
    if (entries) *entries = info->splt_palettes;
    return static_cast<lumo_uint_32>(info->splt_palette_count);
}

// Appends copies of the chunks and their data, growing the array as lumo_set_sPLT does. No bit in
// valid marks these chunks; the count alone tells of them.
void lumo_set_unknown_chunks(lumo_structp ctx, lumo_infop info, const lumo_unknown_chunk *unknowns,
                             int num_unknowns) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || unknowns == nullptr || num_unknowns <= 0) return;
    const int held =
        info->unknown_chunks && info->unknown_chunk_count > 0 ? info->unknown_chunk_count : 0;
    const int needed = checked_count(ctx, held, num_unknowns, 0);
    if (info->unknown_chunks == nullptr || needed > array_capacity(held)) {
        const int moved = held_entry_index(unknowns, num_unknowns, info->unknown_chunks, held);
        grow_array(ctx, info->unknown_chunks, held, array_capacity(needed));
        if (moved >= 0) unknowns = info->unknown_chunks + moved;
    }
    info->unknown_chunk_count = held;
    info->free_mask |= LUMO_FREE_UNKNOWN;

    for (int i = 0; i < num_unknowns; ++i) {
        const lumo_unknown_chunk &from = unknowns[i];
        lumo_unknown_chunk &to = info->unknown_chunks[info->unknown_chunk_count++];
        // At most four letters: the caller's name need not be terminated.
        std::memset(to.name, 0, sizeof to.name);
        // Stops at a zero byte or after four letters; the cleared bytes behind them end the stored
        // name.
        for (int c = 0; c < 4 && from.name[c] != 0; ++c) to.name[c] = from.name[c];
        to.data = nullptr;
        to.size = 0;
        // Which of IHDR, PLTE and IDAT have been met tells the writer where
        // the chunk belongs.
        to.location = static_cast<lumo_byte>(ctx->mode);
        // Null data makes the chunk empty, whatever size the caller gave.
        const lumo_uint_32 size = from.data ? from.size : 0;
        to.data = static_cast<lumo_byte *>(lumo_malloc(ctx, size));
        if (size) std::memcpy(to.data, from.data, size);
        to.size = size;
    }
}

// Replaces the location that lumo_set_unknown_chunks took from the context's mode. An index
// outside the array is ignored without a warning.
void lumo_set_unknown_chunk_location(lumo_structp ctx, lumo_infop info, int chunk, int location) {
    LUMO_CHECK_LIVE(ctx);
    if (info == nullptr || chunk < 0 || chunk >= info->unknown_chunk_count)
        return;
    info->unknown_chunks[chunk].location = static_cast<lumo_byte>(location);
}

lumo_uint_32 lumo_get_unknown_chunks(lumo_structp ctx, lumo_infop info,
                                     lumo_unknown_chunk **entries) {
    LUMO_CHECK_HANDLE(ctx, 0);
    if (info == nullptr) return 0;
    if (entries) *entries = info->unknown_chunks;
    return static_cast<lumo_uint_32>(info->unknown_chunk_count);
}

}  // extern "C"
