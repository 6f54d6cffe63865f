// pnm.cpp -- reading and writing Netpbm images
//
// Reading works from a stdio stream as the bytes come: header tokens a
// character at a time, raw rows in slices of a fixed buffer, and the pixel
// buffer grows with the samples actually read, so a header that promises
// more than the data delivers costs only what was delivered.  Every sample
// goes through one table from its maxval to the PNG depth chosen for it.
#include "pnm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace lumo_tool {

namespace {

// PNG's limit on width and height, and on the bytes of one raster row here.
constexpr uint64_t kMaxDimension = 0x7fffffff;
constexpr uint64_t kMaxRowBytes = 0x7fffffff;
constexpr size_t kMaxHeaderLine = 1024;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// File text in messages: printable ASCII only, so a file cannot write
// control sequences to the terminal.
std::string shown(const std::string &s) {
    std::string t = s.substr(0, 40);
    for (char &c : t)
        if (c < 0x20 || c > 0x7e) c = '?';
    return t;
}

// The token reader.  Netpbm allows comments (from # to the end of the line)
// wherever white space may stand.
class Scanner {
  public:
    explicit Scanner(std::FILE *f) : f_(f) {}
    int get() { return getc_unlocked(f_); }
    int skip_comment() {
        int c;
        do c = get();
        while (c != '\n' && c != EOF);
        return c;
    }
    // The first character that is neither white space nor in a comment.
    int skip_space() {
        int c;
        do {
            c = get();
            if (c == '#') c = skip_comment();
        } while (is_space(c));
        return c;
    }
    // A decimal number and the one separator after it (white space, a
    // comment or the end of the file); values above `cap` read as cap + 1.
    enum Result { ok, end, malformed };
    Result number(uint64_t cap, uint64_t *v) {
        int c = skip_space();
        if (c == EOF) return end;
        if (!is_digit(c)) return malformed;
        uint64_t n = 0;
        for (; is_digit(c); c = get())
            if (n <= cap) n = n * 10 + unsigned(c - '0');
        if (c == '#') c = skip_comment();
        if (c != EOF && !is_space(c)) return malformed;
        *v = std::min(n, cap + 1);
        return ok;
    }
    // One PAM header line, without its newline; false at the end of the file.
    bool line(std::string *s, bool *too_long) {
        s->clear();
        *too_long = false;
        int c;
        while ((c = get()) != '\n') {
            if (c == EOF) return false;
            if (s->size() < kMaxHeaderLine)
                *s += char(c);
            else
                *too_long = true;
        }
        return true;
    }
    std::FILE *file() const { return f_; }

  private:
    std::FILE *f_;
};

// What the header says.
struct Header {
    int form = 0;  // the digit after P
    uint64_t width = 0, height = 0, maxval = 0, channels = 0;
};

const struct {
    const char *name;
    uint64_t channels;
} kTupleTypes[] = {
    {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
    {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4},
};

bool read_pam_header(Scanner &s, Header *h, std::string *error) {
    std::string line, tupltype;
    bool too_long = false;
    bool seen[4] = {false, false, false, false};
    uint64_t *fields[4] = {&h->width, &h->height, &h->channels, &h->maxval};
    static const char *names[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    // The rest of the magic number's line is blank.
    if (!s.line(&line, &too_long) || line.find_first_not_of(" \t\r") != std::string::npos) {
        *error = "malformed PAM header";
        return false;
    }
    for (;;) {
        if (!s.line(&line, &too_long)) {
            *error = "PAM header without ENDHDR";
            return false;
        }
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        if (too_long) {
            *error = "PAM header line too long";
            return false;
        }
        const size_t key_end = std::min(line.find_first_of(" \t\r", start), line.size());
        const std::string key = line.substr(start, key_end - start);
        const size_t value_start = std::min(line.find_first_not_of(" \t\r", key_end), line.size());
        const size_t value_end = line.find_last_not_of(" \t\r") + 1;
        const std::string value =
            value_start < value_end ? line.substr(value_start, value_end - value_start) : "";
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            // Repeated lines add words, as Netpbm reads them.
            tupltype += (tupltype.empty() ? "" : " ") + value;
            if (tupltype.size() > kMaxHeaderLine) {
                *error = "PAM TUPLTYPE too long";
                return false;
            }
            continue;
        }
        const int i = int(std::find(names, names + 4, key) - names);
        if (i == 4) {
            *error = "unknown PAM header line '" + shown(key) + "'";
            return false;
        }
        if (value.empty() || value.size() > 10 ||
            value.find_first_not_of("0123456789") != std::string::npos) {
            *error = std::string("bad PAM ") + names[i] + " '" + shown(value) + "'";
            return false;
        }
        *fields[i] = std::stoull(value);
        seen[i] = true;
    }
    for (int i = 0; i < 4; ++i) {
        if (!seen[i]) {
            *error = std::string("PAM header lacks ") + names[i];
            return false;
        }
    }
    for (const auto &t : kTupleTypes) {
        if (tupltype == t.name && h->channels != t.channels) {
            *error = "PAM TUPLTYPE " + tupltype + " needs DEPTH " + std::to_string(t.channels) +
                     ", not " + std::to_string(h->channels);
            return false;
        }
    }
    // Any other tuple type is read by its depth.
    if (h->channels < 1 || h->channels > 4) {
        *error = "PAM DEPTH " + std::to_string(h->channels) +
                 " not supported (1 to 4: gray, gray+alpha, RGB, RGB+alpha)";
        return false;
    }
    return true;
}

bool read_header(Scanner &s, Header *h, std::string *error) {
    const int p = s.get();
    const int digit = s.get();
    if (p != 'P' || digit < '1' || digit > '7') {
        *error = "not a Netpbm file (P1 to P7)";
        return false;
    }
    h->form = digit - '0';
    if (h->form == 7) return read_pam_header(s, h, error);
    const bool bitmap = h->form == 1 || h->form == 4;
    h->channels = h->form == 3 || h->form == 6 ? 3 : 1;
    h->maxval = 1;
    // The magic number stands alone; then width, height and (but for a bitmap) maxval.
    const int after = s.get();
    bool ok = is_space(after) || after == '#';
    if (after == '#') s.skip_comment();
    ok = ok && s.number(kMaxDimension, &h->width) == Scanner::ok &&
         s.number(kMaxDimension, &h->height) == Scanner::ok &&
         (bitmap || s.number(65536, &h->maxval) == Scanner::ok);
    if (!ok) *error = "malformed Netpbm header";
    return ok;
}

// Samples of `bits` significant bits widened to `depth` bits by repeating
// them from the top: the top bits are the sample, so sBIT can say so.
unsigned replicate(unsigned v, int bits, int depth) {
    unsigned out = 0;
    for (int shift = depth - bits; shift > -bits; shift -= bits)
        out |= shift >= 0 ? v << shift : v >> -shift;
    return out;
}

// Where samples go: the PNG depth, and each maxval step's value there.
struct SampleMap {
    int depth = 8;
    int significant = 0;  // 0 when every bit of `depth` is
    std::vector<uint16_t> value;
};

SampleMap sample_map(uint64_t maxval, uint64_t channels) {
    SampleMap m;
    int bits = 0;
    while ((uint64_t(1) << bits) <= maxval) ++bits;
    // Below 8 bits only for gray alone; otherwise the next depth up.
    m.depth = channels == 1 ? 1 : 8;
    while (m.depth < bits) m.depth *= 2;
    const bool power = maxval == (uint64_t(1) << bits) - 1;
    if (power && bits != m.depth) m.significant = bits;
    const uint64_t top = (uint64_t(1) << m.depth) - 1;
    m.value.resize(maxval + 1);
    for (uint64_t v = 0; v <= maxval; ++v)
        m.value[v] = power ? uint16_t(replicate(unsigned(v), bits, m.depth))
                           : uint16_t((2 * v * top + maxval) / (2 * maxval));
    return m;
}

// The pixels of the raster as samples arrive.
struct Sink {
    const SampleMap &map;
    Bytes &px;
    void put(unsigned v) {
        const uint16_t s = map.value[v];
        if (map.depth == 16) px.push_back(uint8_t(s >> 8));
        px.push_back(uint8_t(s));
    }
};

std::string short_of_data(std::FILE *f, uint64_t y) {
    if (std::ferror(f)) return std::string("read error: ") + std::strerror(errno);
    return "Netpbm file is truncated (row " + std::to_string(y + 1) + " is incomplete)";
}

std::string above_maxval(uint64_t maxval, uint64_t y) {
    return "sample above maxval " + std::to_string(maxval) + " in row " + std::to_string(y + 1);
}

bool read_plain(Scanner &s, const Header &h, Sink &sink, std::string *error) {
    const uint64_t row_samples = h.width * h.channels;
    for (uint64_t y = 0; y < h.height; ++y) {
        for (uint64_t i = 0; i < row_samples; ++i) {
            uint64_t v = 0;
            Scanner::Result res = Scanner::ok;
            if (h.form == 1) {
                // One character a pixel, white space optional; 1 is black.
                const int c = s.skip_space();
                res = c == EOF               ? Scanner::end
                      : c == '0' || c == '1' ? Scanner::ok
                                             : Scanner::malformed;
                v = c == '0';
            } else {
                res = s.number(h.maxval, &v);
            }
            if (res != Scanner::ok) {
                *error = res == Scanner::end ? short_of_data(s.file(), y)
                                             : "malformed sample in row " + std::to_string(y + 1);
                return false;
            }
            if (v > h.maxval) {
                *error = above_maxval(h.maxval, y);
                return false;
            }
            sink.put(unsigned(v));
        }
    }
    return true;
}

bool read_raw(std::FILE *f, const Header &h, Sink &sink, std::string *error) {
    const uint64_t wide = h.maxval > 255 ? 2 : 1;
    const uint64_t row_bytes = h.form == 4 ? (h.width + 7) / 8 : h.width * h.channels * wide;
    // Even, so a 16-bit sample never straddles two slices.
    uint8_t slice[1 << 15];
    for (uint64_t y = 0; y < h.height; ++y) {
        uint64_t x = 0;
        for (uint64_t left = row_bytes; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, sizeof slice));
            if (std::fread(slice, 1, n, f) != n) {
                *error = short_of_data(f, y);
                return false;
            }
            left -= n;
            if (h.form == 4) {
                // Rows start on a byte; 1 is black.
                for (size_t i = 0; i < n; ++i)
                    for (int b = 7; b >= 0 && x < h.width; --b, ++x)
                        sink.put(((slice[i] >> b) & 1) ^ 1u);
                continue;
            }
            for (size_t i = 0; i < n; i += wide) {
                const unsigned v = wide == 2 ? unsigned(slice[i] << 8 | slice[i + 1]) : slice[i];
                if (v > h.maxval) {
                    *error = above_maxval(h.maxval, y);
                    return false;
                }
                sink.put(v);
            }
        }
    }
    return true;
}

unsigned sample_at(const uint8_t *p, int bytes) {
    return bytes == 2 ? unsigned(p[0] << 8 | p[1]) : p[0];
}

// Whether every pixel has red = green = blue, or full alpha.
bool every_pixel(const Raster &r, bool (*test)(const uint8_t *, int, int, unsigned)) {
    const int bytes = r.bit_depth == 16 ? 2 : 1;
    const unsigned top = (1u << r.bit_depth) - 1;
    for (lumo_uint_32 y = 0; y < r.height; ++y) {
        const uint8_t *p = r.row(y);
        for (lumo_uint_32 x = 0; x < r.width; ++x, p += r.channels * bytes)
            if (!test(p, r.channels, bytes, top)) return false;
    }
    return true;
}

bool pixel_gray(const uint8_t *p, int, int bytes, unsigned) {
    return sample_at(p, bytes) == sample_at(p + bytes, bytes) &&
           sample_at(p, bytes) == sample_at(p + 2 * bytes, bytes);
}

bool pixel_opaque(const uint8_t *p, int channels, int bytes, unsigned top) {
    return sample_at(p + (channels - 1) * bytes, bytes) == top;
}

const struct {
    const char *name;
    PnmFormat format;
} kFormats[] = {
    {"pgm", PnmFormat::pgm},
    {"ppm", PnmFormat::ppm},
    {"pam", PnmFormat::pam},
    {"pnm", PnmFormat::pnm},
};

bool format_named(std::string name, PnmFormat *format) {
    for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto &f : kFormats) {
        if (name == f.name) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

}  // namespace

bool read_pnm(std::FILE *f, Raster *r, std::string *error, lumo_color_8 *sbit) {
    Scanner s(f);
    Header h;
    if (!read_header(s, &h, error)) return false;
    if (h.width == 0 || h.height == 0) {
        *error = "image has no pixels (" + std::to_string(h.width) + "x" +
                 std::to_string(h.height) + ")";
        return false;
    }
    if (h.width > kMaxDimension || h.height > kMaxDimension) {
        *error = "image too large for PNG (at most 2147483647 pixels each way)";
        return false;
    }
    if (h.maxval == 0 || h.maxval > 65535) {
        *error = "maxval out of range (1 to 65535)";
        return false;
    }
    const SampleMap map = sample_map(h.maxval, h.channels);
    const uint64_t rowbytes = h.width * h.channels * (map.depth == 16 ? 2 : 1);
    if (rowbytes > kMaxRowBytes) {
        *error = "image too wide (" + std::to_string(rowbytes) + " bytes a row)";
        return false;
    }
    static const int colour_type[5] = {LUMO_COLOR_TYPE_GRAY, LUMO_COLOR_TYPE_GRAY,
                                       LUMO_COLOR_TYPE_GRAY_ALPHA, LUMO_COLOR_TYPE_RGB,
                                       LUMO_COLOR_TYPE_RGB_ALPHA};
    r->width = lumo_uint_32(h.width);
    r->height = lumo_uint_32(h.height);
    r->channels = int(h.channels);
    r->bit_depth = map.depth;
    r->color_type = colour_type[h.channels];
    r->rowbytes = lumo_uint_32(rowbytes);
    r->pixels.clear();
    Sink sink{map, r->pixels};
    const bool plain = h.form <= 3;
    if (!(plain ? read_plain(s, h, sink, error) : read_raw(f, h, sink, error))) return false;
    if (sbit) {
        const lumo_byte n = lumo_byte(map.significant);
        *sbit = lumo_color_8{n, n, n, n, n};
    }
    return true;
}

static bool names_other_image_format(std::string ext) {
    for (auto &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char *const kOthers[] = {"png",  "apng", "jpg",  "jpeg", "gif", "bmp",  "tif",
                                          "tiff", "webp", "avif", "jxl",  "ico", "heic", "pbm"};
    for (const char *o : kOthers)
        if (ext == o) return true;
    return false;
}

bool choose_pnm_format(const std::string &path, const std::string &flag, PnmFormat *format,
                       std::string *error) {
    PnmFormat asked = PnmFormat::automatic, named = PnmFormat::automatic;
    if (!flag.empty() && !format_named(flag, &asked)) {
        *error = "unknown --format '" + flag + "' (pgm, ppm, pam or pnm)";
        return false;
    }
    const std::string base = path.substr(path.rfind('/') + 1);
    const size_t dot = base.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    if (has_extension && !format_named(base.substr(dot + 1), &named)) {
        // An extension that names no image format (out.raw, sheet.1) says
        // nothing against --format; one that names another format does.
        if (asked == PnmFormat::automatic || names_other_image_format(base.substr(dot + 1))) {
            *error = "the extension " + base.substr(dot) +
                     " is not a Netpbm one: name the output .pgm, .ppm, .pam or .pnm" +
                     (asked == PnmFormat::automatic ? " (or give --format)" : "");
            return false;
        }
    }
    const bool agree =
        asked == named || named == PnmFormat::automatic || asked == PnmFormat::automatic ||
        (named == PnmFormat::pnm && (asked == PnmFormat::pgm || asked == PnmFormat::ppm));
    if (!agree) {
        *error = "--format " + flag + " disagrees with the extension " + base.substr(dot);
        return false;
    }
    *format = asked != PnmFormat::automatic ? asked : named;
    return true;
}

bool write_pnm(const Raster &r, PnmFormat format, Bytes *out, std::string *error) {
    const bool colour = r.channels >= 3;
    const bool alpha = r.channels == 2 || r.channels == 4;
    if (format == PnmFormat::automatic) format = alpha ? PnmFormat::pam : PnmFormat::pnm;
    const bool rgb = format == PnmFormat::ppm || (format != PnmFormat::pgm && colour);
    const bool keep_alpha = alpha && format == PnmFormat::pam;
    if (colour && !rgb && !every_pixel(r, pixel_gray)) {
        *error = "colour image: a PGM holds gray only (give --gray to convert, or write .ppm)";
        return false;
    }
    if (alpha && !keep_alpha && !every_pixel(r, pixel_opaque)) {
        *error = "image has transparency: write .pam to keep it, or give --background";
        return false;
    }
    // The source sample behind each output sample of a pixel.
    int pick[4] = {0, colour ? 1 : 0, colour ? 2 : 0, r.channels - 1};
    int count = rgb ? 3 : 1;
    if (keep_alpha) pick[count++] = r.channels - 1;

    const unsigned maxval = (1u << r.bit_depth) - 1;
    std::string header;
    if (format == PnmFormat::pam) {
        static const char *types[5] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        header = "P7\nWIDTH " + std::to_string(r.width) + "\nHEIGHT " + std::to_string(r.height) +
                 "\nDEPTH " + std::to_string(count) + "\nMAXVAL " + std::to_string(maxval) +
                 "\nTUPLTYPE " + (count == 1 && maxval == 1 ? "BLACKANDWHITE" : types[count]) +
                 "\nENDHDR\n";
    } else {
        header = std::string(rgb ? "P6" : "P5") + "\n" + std::to_string(r.width) + " " +
                 std::to_string(r.height) + "\n" + std::to_string(maxval) + "\n";
    }
    // PNG and Netpbm both store 16-bit samples high byte first.
    const int bytes = r.bit_depth == 16 ? 2 : 1;
    out->assign(header.begin(), header.end());
    out->reserve(out->size() + size_t(r.width) * r.height * count * bytes);
    for (lumo_uint_32 y = 0; y < r.height; ++y) {
        const uint8_t *p = r.row(y);
        for (lumo_uint_32 x = 0; x < r.width; ++x, p += r.channels * bytes)
            for (int k = 0; k < count; ++k)
                out->insert(out->end(), p + pick[k] * bytes, p + (pick[k] + 1) * bytes);
    }
    return true;
}

}  // namespace lumo_tool
