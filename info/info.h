// info.h -- private declarations of the image information record
#pragma once

#include "lumo.h"

#include <cstddef>

namespace lumo::detail {

// Replaces the record with a fresh one when `size` is smaller than the
// true record, then zero-fills it.
void lumo_info_reinit(lumo_infopp info_ptr, size_t size);
// Releases everything the record owns and the context's keep list, then
// zero-fills the record.
void lumo_info_teardown(lumo_structp ctx, lumo_infop info);

}  // namespace lumo::detail
