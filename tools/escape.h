// escape.h -- text taken from a file made safe to print: UTF-8, no terminal controls
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo_tool {

// Latin-1 bytes (the text of tEXt and zTXt, keywords, chunk types) as UTF-8:
// each byte is the code point of the same number, so nothing is lost.
std::string latin1_to_utf8(const char *s, size_t n);
inline std::string latin1_to_utf8(const std::string &s) {
    return latin1_to_utf8(s.data(), s.size());
}

// The Latin-1 form of UTF-8 text: true, with *latin1 set, when `utf8` is
// well-formed and every code point is at most U+00FF; false otherwise
// (*latin1 is then left alone).
bool utf8_to_latin1(const std::string &utf8, std::string *latin1);

// Well-formed UTF-8 is kept as it is; each byte that does not belong to a
// well-formed sequence becomes the four characters \xHH.  *valid (when given)
// says whether the input was well-formed, that is whether the result is exact.
std::string utf8_or_escapes(const std::string &bytes, bool *valid = nullptr);

// Code points that act on a terminal or disguise the text around them:
// C0 and C1 controls, DEL, line and paragraph separators, bidirectional
// and invisible format characters, the byte-order mark, noncharacters.
bool unsafe_code_point(uint32_t cp);
// Whether well-formed UTF-8 holds an unsafe code point.
bool has_unsafe(const std::string &utf8);

// One line for a terminal: unsafe code points as \n, \r, \t, \xHH or \uHHHH,
// a backslash as \\, and bytes that are not UTF-8 as \xHH.  The result holds
// no control and cannot be mistaken for two lines; the escapes are reversible.
std::string for_terminal(const std::string &bytes);

// A JSON or YAML document whose own structure is ASCII, with the unsafe code
// points above ASCII that its emitter left raw inside double-quoted strings
// rewritten as \uHHHH (an escape both formats read back as the same text).
std::string escape_raw_unsafe(const std::string &doc);

// Lower-case hexadecimal of every byte.
std::string hex_bytes(const std::string &bytes);

}  // namespace lumo_tool
