// data.cpp -- the library's exported data: version string, chunk types, Adam7 tables
#include "core/adam7.h"

using lumo::detail::lumo_adam7;

extern "C" {

// Defines the read-only tables the library exports: its version string, the chunk names and the
// Adam7 pass geometry. The pass arrays are copied field by field from one table, so they cannot
// disagree with it. The version array has room for 17 characters and the terminator; a longer
// string does not compile.
const char lumo_liblumo_ver[18] = LUMO_LIBLUMO_VER_STRING;

// The fifth byte ends the name as a C string; lumo_chunk_name_is compares just the first four.
const lumo_byte lumo_IHDR[5] = {'I', 'H', 'D', 'R', 0};
const lumo_byte lumo_IDAT[5] = {'I', 'D', 'A', 'T', 0};
const lumo_byte lumo_IEND[5] = {'I', 'E', 'N', 'D', 0};
const lumo_byte lumo_PLTE[5] = {'P', 'L', 'T', 'E', 0};
// Letter case carries meaning: 'b' is 0x62, with bit 0x20 set, so the chunk is ancillary, while
// the 'I' of IHDR, 0x49, makes it critical.
const lumo_byte lumo_bKGD[5] = {'b', 'K', 'G', 'D', 0};
const lumo_byte lumo_cHRM[5] = {'c', 'H', 'R', 'M', 0};
const lumo_byte lumo_gAMA[5] = {'g', 'A', 'M', 'A', 0};
const lumo_byte lumo_hIST[5] = {'h', 'I', 'S', 'T', 0};
const lumo_byte lumo_iCCP[5] = {'i', 'C', 'C', 'P', 0};
const lumo_byte lumo_iTXt[5] = {'i', 'T', 'X', 't', 0};
const lumo_byte lumo_oFFs[5] = {'o', 'F', 'F', 's', 0};
const lumo_byte lumo_pCAL[5] = {'p', 'C', 'A', 'L', 0};
const lumo_byte lumo_sCAL[5] = {'s', 'C', 'A', 'L', 0};
// A lower-case last letter marks the chunk safe to copy.
const lumo_byte lumo_pHYs[5] = {'p', 'H', 'Y', 's', 0};
const lumo_byte lumo_sBIT[5] = {'s', 'B', 'I', 'T', 0};
const lumo_byte lumo_sPLT[5] = {'s', 'P', 'L', 'T', 0};
const lumo_byte lumo_sRGB[5] = {'s', 'R', 'G', 'B', 0};
const lumo_byte lumo_tEXt[5] = {'t', 'E', 'X', 't', 0};
const lumo_byte lumo_tIME[5] = {'t', 'I', 'M', 'E', 0};
const lumo_byte lumo_tRNS[5] = {'t', 'R', 'N', 'S', 0};
const lumo_byte lumo_zTXt[5] = {'z', 'T', 'X', 't', 0};
const lumo_byte lumo_eXIf[5] = {'e', 'X', 'I', 'f', 0};
const lumo_byte lumo_cICP[5] = {'c', 'I', 'C', 'P', 0};
const lumo_byte lumo_mDCv[5] = {'m', 'D', 'C', 'v', 0};
const lumo_byte lumo_cLLi[5] = {'c', 'L', 'L', 'i', 0};

// The pass table's columns, one exported array each.
#define LUMO_ADAM7_COLUMN(field)                                                        \
    {lumo_adam7[0].field, lumo_adam7[1].field, lumo_adam7[2].field, lumo_adam7[3].field, \
     lumo_adam7[4].field, lumo_adam7[5].field, lumo_adam7[6].field}
// Indexed by pass, 0 to 6. Adam7's second pass starts at column 4 and steps by 8, so a 20-pixel
// row gives it columns 4 and 12.
const int lumo_pass_start[7] = LUMO_ADAM7_COLUMN(x0);
const int lumo_pass_inc[7] = LUMO_ADAM7_COLUMN(dx);
// The third pass starts at row 4, so an image of four rows or fewer gives it none.
const int lumo_pass_ystart[7] = LUMO_ADAM7_COLUMN(y0);
const int lumo_pass_yinc[7] = LUMO_ADAM7_COLUMN(dy);
const int lumo_pass_mask[7] = LUMO_ADAM7_COLUMN(mask);
const int lumo_pass_dsp_mask[7] = LUMO_ADAM7_COLUMN(display_mask);
#undef LUMO_ADAM7_COLUMN

}  // extern "C"
