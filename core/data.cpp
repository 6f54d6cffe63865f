// data.cpp -- the library's exported data: version string, chunk types, Adam7 tables
#include "lumo.h"

extern "C" {

const char lumo_liblumo_ver[18] = LUMO_LIBLUMO_VER_STRING;

const lumo_byte lumo_IHDR[5] = {'I', 'H', 'D', 'R', 0};
const lumo_byte lumo_IDAT[5] = {'I', 'D', 'A', 'T', 0};
const lumo_byte lumo_IEND[5] = {'I', 'E', 'N', 'D', 0};
const lumo_byte lumo_PLTE[5] = {'P', 'L', 'T', 'E', 0};
const lumo_byte lumo_bKGD[5] = {'b', 'K', 'G', 'D', 0};
const lumo_byte lumo_cHRM[5] = {'c', 'H', 'R', 'M', 0};
const lumo_byte lumo_gAMA[5] = {'g', 'A', 'M', 'A', 0};
const lumo_byte lumo_hIST[5] = {'h', 'I', 'S', 'T', 0};
const lumo_byte lumo_iCCP[5] = {'i', 'C', 'C', 'P', 0};
const lumo_byte lumo_iTXt[5] = {'i', 'T', 'X', 't', 0};
const lumo_byte lumo_oFFs[5] = {'o', 'F', 'F', 's', 0};
const lumo_byte lumo_pCAL[5] = {'p', 'C', 'A', 'L', 0};
const lumo_byte lumo_sCAL[5] = {'s', 'C', 'A', 'L', 0};
const lumo_byte lumo_pHYs[5] = {'p', 'H', 'Y', 's', 0};
const lumo_byte lumo_sBIT[5] = {'s', 'B', 'I', 'T', 0};
const lumo_byte lumo_sPLT[5] = {'s', 'P', 'L', 'T', 0};
const lumo_byte lumo_sRGB[5] = {'s', 'R', 'G', 'B', 0};
const lumo_byte lumo_tEXt[5] = {'t', 'E', 'X', 't', 0};
const lumo_byte lumo_tIME[5] = {'t', 'I', 'M', 'E', 0};
const lumo_byte lumo_tRNS[5] = {'t', 'R', 'N', 'S', 0};
const lumo_byte lumo_zTXt[5] = {'z', 'T', 'X', 't', 0};

// Adam7: pass p covers columns pass_start[p] + k * pass_inc[p] of rows
// pass_ystart[p] + j * pass_yinc[p].
const int lumo_pass_start[7] = {0, 4, 0, 2, 0, 1, 0};
const int lumo_pass_inc[7] = {8, 8, 4, 4, 2, 2, 1};
const int lumo_pass_ystart[7] = {0, 0, 4, 0, 2, 0, 1};
const int lumo_pass_yinc[7] = {8, 8, 8, 4, 4, 2, 2};
const int lumo_pass_mask[7] = {0x80, 0x08, 0x88, 0x22, 0xAA, 0x55, 0xFF};
const int lumo_pass_dsp_mask[7] = {0xFF, 0x0F, 0xFF, 0x33, 0xFF, 0x55, 0xFF};

}  // extern "C"
