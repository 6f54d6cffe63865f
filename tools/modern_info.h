// modern_info.h -- `lumo info`'s words for every text chunk, Exif and the HDR colour chunks
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "document.h"
#include "lumo.h"

namespace lumo_tool {

// Every text entry of the record in file order under "text": tEXt and zTXt
// (Latin-1), iTXt with its language and translated keyword (UTF-8), an
// XMP packet as its size and first characters.  Texts are clipped at
// text_limit bytes.
void describe_texts(lumo_structp ctx, lumo_infop info, size_t text_limit, Tree &out);

// cICP by name and number, mDCv and cLLi in cd/m2 and chromaticity
// coordinates, eXIf's byte order and IFD0 entry count.
void describe_modern_chunks(lumo_structp ctx, lumo_infop info, Tree &out);

// "BT.2100 primaries, PQ transfer, full range": the words for cICP code
// points, naming a code point H.273 defines but this table does not by
// its number.
std::string cicp_description(int primaries, int transfer, int matrix, int full_range);

}  // namespace lumo_tool
