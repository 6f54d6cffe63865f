// pnm.h -- Netpbm images (PGM, PPM, PAM) for the lumo tool
#pragma once

#include <string>

#include "codec.h"

namespace lumo_tool {

// Writes PGM (gray), PPM (RGB) or PAM (with alpha).  Samples below 8 bits
// (one per byte) keep their maxval; 16-bit samples stay 16-bit.
Bytes write_pnm(const Raster &raster);

// Reads P5, P6 or P7.  maxval 1, 3, 15, 255 or 65535 map to PNG bit depths
// 1, 2, 4, 8, 16 (low depths one sample per byte); other maxvals are refused.
bool read_pnm(const Bytes &data, Raster *raster, std::string *error);

}  // namespace lumo_tool
