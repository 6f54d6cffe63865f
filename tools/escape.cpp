// escape.cpp -- text taken from a file made safe to print: UTF-8, no terminal controls
#include "escape.h"

#include <cstdio>

namespace lumo_tool {

namespace {

// The length of the well-formed UTF-8 sequence at p (its code point in *cp),
// or 0.  Overlong forms, surrogates and values past U+10FFFF are not
// well-formed: the second byte's range depends on the first.
size_t decode_utf8(const unsigned char *p, size_t n, uint32_t *cp) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) {
        len = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        len = 3;
        if (b == 0xe0) lo = 0xa0;
        if (b == 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        len = 4;
        if (b == 0xf0) lo = 0x90;
        if (b == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    uint32_t v = b & (0x7f >> len);
    for (size_t i = 1; i < len; ++i) {
        if (i > 1 && (p[i] < 0x80 || p[i] > 0xbf)) return 0;
        v = (v << 6) | (p[i] & 0x3f);
    }
    *cp = v;
    return len;
}

void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

void append_hex_escape(std::string &out, const char *form, uint32_t v) {
    char buf[12];
    std::snprintf(buf, sizeof buf, form, unsigned(v));
    out += buf;
}

// Calls emit(cp, len) for each well-formed sequence and bad(byte) for each
// byte outside one.
template <class Emit, class Bad>
void walk_utf8(const std::string &s, Emit &&emit, Bad &&bad) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp;
        const size_t len = decode_utf8(p + i, s.size() - i, &cp);
        if (len == 0) {
            bad(p[i]);
            ++i;
        } else {
            emit(cp, i, len);
            i += len;
        }
    }
}

// Ranges of unsafe code points.  All lie in the Basic Multilingual Plane,
// so \uHHHH can name each of them in JSON as in YAML.
struct Range {
    uint32_t first, last;
};
constexpr Range kUnsafe[] = {
    {0x0000, 0x001f},  // C0 controls
    {0x007f, 0x009f},  // DEL, C1 controls (CSI among them), NEL
    {0x00ad, 0x00ad},  // soft hyphen, invisible
    {0x061c, 0x061c},  // Arabic letter mark
    {0x180e, 0x180e},  // Mongolian vowel separator
    {0x200b, 0x200f},  // zero-width characters, left-to-right and right-to-left marks
    {0x2028, 0x202e},  // line and paragraph separators, bidirectional embeddings
    {0x2060, 0x206f},  // word joiner, invisible operators, bidirectional isolates
    {0xfeff, 0xfeff},  // byte-order mark
    {0xfff9, 0xfffb},  // interlinear annotation
    {0xfffe, 0xffff},  // noncharacters
};

}  // namespace

std::string latin1_to_utf8(const char *s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) append_utf8(out, static_cast<unsigned char>(s[i]));
    return out;
}

bool utf8_to_latin1(const std::string &utf8, std::string *latin1) {
    std::string out;
    bool fits = true;
    walk_utf8(
        utf8,
        [&](uint32_t cp, size_t, size_t) {
            if (cp > 0xff) fits = false;
            out += char(cp);
        },
        [&](unsigned char) { fits = false; });
    if (fits) *latin1 = std::move(out);
    return fits;
}

std::string utf8_or_escapes(const std::string &bytes, bool *valid) {
    std::string out;
    bool ok = true;
    walk_utf8(
        bytes, [&](uint32_t, size_t at, size_t len) { out.append(bytes, at, len); },
        [&](unsigned char b) {
            ok = false;
            append_hex_escape(out, "\\x%02x", b);
        });
    if (valid) *valid = ok;
    return out;
}

bool unsafe_code_point(uint32_t cp) {
    for (const Range &r : kUnsafe)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

bool has_unsafe(const std::string &utf8) {
    bool found = false;
    walk_utf8(
        utf8, [&](uint32_t cp, size_t, size_t) { found = found || unsafe_code_point(cp); },
        [&](unsigned char) { found = true; });
    return found;
}

std::string for_terminal(const std::string &bytes) {
    std::string out;
    walk_utf8(
        bytes,
        [&](uint32_t cp, size_t at, size_t len) {
            if (cp == '\\') {
                out += "\\\\";
            } else if (cp == '\n') {
                out += "\\n";
            } else if (cp == '\r') {
                out += "\\r";
            } else if (cp == '\t') {
                out += "\\t";
            } else if (!unsafe_code_point(cp)) {
                out.append(bytes, at, len);
            } else if (cp < 0x100) {
                append_hex_escape(out, "\\x%02x", cp);
            } else {
                append_hex_escape(out, "\\u%04x", cp);
            }
        },
        [&](unsigned char b) { append_hex_escape(out, "\\x%02x", b); });
    return out;
}

std::string escape_raw_unsafe(const std::string &doc) {
    std::string out;
    out.reserve(doc.size());
    walk_utf8(
        doc,
        [&](uint32_t cp, size_t at, size_t len) {
            // Below DEL the emitters escape what is inside strings, and what
            // is outside (newlines, spaces) is the document's own layout.
            if (cp < 0x7f || !unsafe_code_point(cp))
                out.append(doc, at, len);
            else
                append_hex_escape(out, "\\u%04x", cp);
        },
        [&](unsigned char b) { out += char(b); });
    return out;
}

std::string hex_bytes(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace lumo_tool
