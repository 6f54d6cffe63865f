// progressive.h -- private declarations of the push-mode reader
#pragma once

#include "lumo.h"

namespace lumo::detail {

void lumo_push_take(lumo_structp ctx, lumo_bytep destination, lumo_uint_32 length);
void lumo_push_idat_data(lumo_structp ctx, const lumo_byte *bytes, lumo_uint_32 count);
void lumo_push_process_row(lumo_structp ctx);
void lumo_push_finish_row(lumo_structp ctx);

}  // namespace lumo::detail
