// damage.cpp -- the library's warnings sorted into those that lose something and those that do not
//
// `recompress` must not write a damaged file out as if it were sound, and
// `check` must not call it valid.  The library warns and goes on for many
// faults; most of them mean that a chunk was dropped (a bad CRC, a wrong
// length, a duplicate, a chunk out of its place after the image data, data
// that does not inflate) or that something was guessed (a row with an
// unknown filter type, a text or profile under an unknown compression
// method).  So the list kept here is the other one: the few warnings after
// which every pixel and every chunk is still what the file holds.  A text
// not in it is a loss, so that a new warning errs on the side of refusing.
#include "damage.h"

#include <cstring>

namespace lumo_tool {

namespace {

// The file is at fault, but nothing of it is lost: the chunk is decoded
// where it stands, or carries nothing.
const char *const kHarmlessFileWarnings[] = {
    "Out of place gAMA chunk",  // after PLTE: still decoded
    "Out of place sBIT chunk",
    "Out of place sRGB chunk",
    "Out of place iCCP chunk",
    "Missing PLTE before tRNS",                   // kept; measured against PLTE later
    "Incorrect IEND chunk length",                // IEND's data means nothing
    "Unrecognized equation type for pCAL chunk",  // stored as it is
    "eXIf data has no byte-order mark",           // stored as it is
    "iTXt text is not valid UTF-8",               // kept as its bytes
    "iTXt translated keyword is not valid UTF-8",
};

// About the calling program, not the file; the tool's own options (a
// background colour, a gray conversion of a colour image) reach a few.
const char *const kCallerWarnings[] = {
    "Ignoring extra lumo_read_update_info() call; row buffer not reallocated",
    "lumo_do_rgb_to_gray found nongray pixel",
    "Application must supply a known background gamma",
    "ignoring out of range rgb_to_gray coefficients",
    "Background palette index out of range; using the given colour",
    "Can't discard critical data on CRC error.",
    "Compression buffer not replaced: it holds image data in progress",
    "Unknown freer parameter in lumo_data_freer.",
    "Setting gamma=0",
    "cICP transfer function has no gamma; gamma correction skipped",
    "It's an error to set both read_data_fn and write_data_fn in the ",
    "same structure.  Resetting write_data_fn to NULL.",
    "Attempted to set both read_data_fn and write_data_fn in",
    "the same structure.  Resetting read_data_fn to NULL.",
};

// Version notes begin with these and go on with a version string.
const char *const kCallerPrefixes[] = {
    "Application was compiled with lumo from liblumo-",
    "Application  is running with lumo from liblumo-",
    "Application uses deprecated lumo_",
};

template <size_t N>
bool listed(const char *const (&list)[N], const std::string &w) {
    for (const char *text : list)
        if (w == text) return true;
    return false;
}

}  // namespace

bool warning_means_loss(const std::string &w) {
    if (listed(kHarmlessFileWarnings, w) || listed(kCallerWarnings, w)) return false;
    for (const char *prefix : kCallerPrefixes)
        if (w.compare(0, std::strlen(prefix), prefix) == 0) return false;
    return true;
}

std::string first_loss(const Report &report) {
    for (const auto &w : report.warnings)
        if (warning_means_loss(w)) return w;
    return {};
}

}  // namespace lumo_tool
