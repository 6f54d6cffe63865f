// entry_arrays.h -- the growth of the record's arrays of entries (text, iTXt, sPLT, unknown chunks)
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"

namespace lumo::detail {

// An entry count that must stay a positive int; larger is "Out of Memory".
inline int checked_count(lumo_structp ctx, lumo_int_32 held, int added, int extra) {
    const int64_t total = int64_t(held < 0 ? 0 : held) + added + extra;
    if (total > INT_MAX) lumo_error(ctx, msg::out_of_memory);
    return static_cast<int>(total);
}

// The record's arrays grow geometrically, so a datastream of many small
// chunks costs time linear in its length.  The sPLT and unknown-chunk arrays
// have no capacity field in the record: their capacity is a function of
// their count, the least power of two holding it (at least 8).
inline int array_capacity(int count) {
    int64_t capacity = 8;
    while (capacity < count) capacity *= 2;
    return capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
}

// The capacity of an array with a capacity field (text, iTXt) that must
// take `added` more entries: room for eight more, or half as much again
// when that is more, so one text chunk after another costs linear time.
inline int grown_capacity(lumo_structp ctx, lumo_int_32 held, int added, lumo_int_32 capacity) {
    const int spare = checked_count(ctx, held, added, 8);
    const int64_t grown = int64_t(capacity) + capacity / 2;
    return grown > spare && grown <= INT_MAX ? int(grown) : spare;
}

template <class T>
T *allocate_entries(lumo_structp ctx, int count) {
    return static_cast<T *>(
        lumo_malloc(ctx, lumo_checked_mul(ctx, static_cast<lumo_uint_32>(count), sizeof(T))));
}

// Setters may be handed entries of the record's own array, which
// growing the array releases.  This is where `given` starts inside the held
// entries (-1 when it does not lie among them), so that it can be moved to the
// same place in the new array, which holds copies of them.
template <class T>
int held_entry_index(const T *given, int count, const T *array, int held) {
    if (array == nullptr) return -1;
    const auto g = reinterpret_cast<uintptr_t>(given);
    const auto begin = reinterpret_cast<uintptr_t>(array);
    const auto end = reinterpret_cast<uintptr_t>(array + held);
    if (g < begin || g + size_t(count) * sizeof(T) > end) return -1;
    return static_cast<int>((g - begin) / sizeof(T));
}

// Replaces `array` (holding `held` entries) by a new one of `capacity`
// entries that starts with copies of them.
template <class T>
void grow_array(lumo_structp ctx, T *&array, int held, int capacity) {
    T *grown = allocate_entries<T>(ctx, capacity);
    if (held > 0) std::memcpy(grown, array, size_t(held) * sizeof(T));
    lumo_free(ctx, array);
    array = grown;
}

// A getter's answer when it hands out no entries: the count is 0 too,
// whatever the handle.
inline lumo_uint_32 lumo_no_entries(int *count) {
    if (count) *count = 0;
    return 0;
}

}  // namespace lumo::detail
