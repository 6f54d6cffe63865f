// pnm.h -- Netpbm images (PBM, PGM, PPM, PAM) for the lumo tool
#pragma once

#include <cstdio>
#include <string>

#include "codec.h"

namespace lumo_tool {

// Reads one image of any Netpbm form: plain P1 to P3, raw P4 to P6, or PAM
// (P7), with any maxval from 1 to 65535, from `f` as its data arrives.
// Samples land at the smallest PNG depth that holds them exactly (low
// depths one sample per byte, 16-bit high byte first):
//  - maxval 1, 3, 15, 255, 65535: depths 1, 2, 4, 8, 16 as they are;
//  - any other 2^n - 1: the next depth up by left bit replication, and
//    *sbit (when given) says n significant bits;
//  - any other maxval: scaled to the next depth whose maximum is at least
//    maxval, rounded (v * (2^d - 1) / maxval), so no two samples merge.
// PNG allows depths below 8 only for gray, so colour and alpha go to 8 or 16.
// *sbit is all zeros when every bit is significant.  Memory grows with the
// samples read, never with what the header claims.
bool read_pnm(std::FILE *f, Raster *raster, std::string *error, lumo_color_8 *sbit = nullptr);

// What `decode` writes.  `automatic` is PGM or PPM, or PAM when the image
// has alpha.
enum class PnmFormat { automatic, pgm, ppm, pam, pnm };

// The format asked for by an output name's extension (.pgm, .ppm, .pam, .pnm;
// none for `-` or a name without one) and by `flag` (--format, may be
// empty).  False with a reason when the extension names another format or
// the two disagree; a .pnm name takes --format pgm or ppm.
bool choose_pnm_format(const std::string &path, const std::string &flag, PnmFormat *format,
                       std::string *error);

// The raster in `format`: PGM gray, PPM RGB (gray repeated), PNM either,
// PAM with the image's own tuple type.  Colour goes into PGM, and alpha into
// PGM, PPM or PNM, only when nothing is lost: every pixel gray, every pixel
// opaque; otherwise false with what to ask for instead.  Samples below 8
// bits (one per byte) keep their maxval; 16-bit samples stay 16-bit.
bool write_pnm(const Raster &raster, PnmFormat format, Bytes *out, std::string *error);

}  // namespace lumo_tool
