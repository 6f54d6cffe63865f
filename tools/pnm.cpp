// pnm.cpp -- reading and writing Netpbm images
#include "pnm.h"

#include <cctype>
#include <cstring>

namespace lumo_tool {

namespace {

int maxval_for(int bit_depth) { return (1 << bit_depth) - 1; }

int depth_for_maxval(long maxval) {
    switch (maxval) {
        case 1:
            return 1;
        case 3:
            return 2;
        case 15:
            return 4;
        case 255:
            return 8;
        case 65535:
            return 16;
        default:
            return 0;
    }
}

// A tiny cursor over the header text of a Netpbm file.
struct Cursor {
    const Bytes &d;
    size_t at = 0;
    void skip_space() {
        while (at < d.size()) {
            if (d[at] == '#') {
                while (at < d.size() && d[at] != '\n') ++at;
            } else if (std::isspace(d[at])) {
                ++at;
            } else {
                break;
            }
        }
    }
    bool number(long *v) {
        skip_space();
        if (at >= d.size() || !std::isdigit(d[at])) return false;
        long n = 0;
        while (at < d.size() && std::isdigit(d[at])) {
            n = n * 10 + (d[at++] - '0');
            if (n > 0x7fffffff) return false;
        }
        *v = n;
        return true;
    }
    std::string word() {
        skip_space();
        std::string w;
        while (at < d.size() && !std::isspace(d[at])) w += char(d[at++]);
        return w;
    }
    std::string line() {
        std::string w;
        while (at < d.size() && d[at] != '\n') w += char(d[at++]);
        if (at < d.size()) ++at;
        return w;
    }
};

}  // namespace

Bytes write_pnm(const Raster &r) {
    std::string header;
    const int maxval = maxval_for(r.bit_depth);
    if (r.channels == 2 || r.channels == 4) {
        header = "P7\nWIDTH " + std::to_string(r.width) + "\nHEIGHT " + std::to_string(r.height) +
                 "\nDEPTH " + std::to_string(r.channels) + "\nMAXVAL " + std::to_string(maxval) +
                 "\nTUPLTYPE " + (r.channels == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
    } else {
        header = std::string(r.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(r.width) + " " +
                 std::to_string(r.height) + "\n" + std::to_string(maxval) + "\n";
    }
    Bytes out(header.begin(), header.end());
    // PNG and Netpbm both store 16-bit samples high byte first.
    const size_t bytes_per_row = size_t(r.width) * r.channels * (r.bit_depth == 16 ? 2 : 1);
    for (lumo_uint_32 y = 0; y < r.height; ++y)
        out.insert(out.end(), r.row(y), r.row(y) + bytes_per_row);
    return out;
}

bool read_pnm(const Bytes &data, Raster *r, std::string *error) {
    Cursor c{data};
    const std::string magic = c.word();
    long width = 0, height = 0, maxval = 0, depth = 0;
    if (magic == "P5" || magic == "P6") {
        if (!c.number(&width) || !c.number(&height) || !c.number(&maxval)) {
            *error = "malformed Netpbm header";
            return false;
        }
        depth = magic == "P5" ? 1 : 3;
        if (c.at >= data.size() || !std::isspace(data[c.at])) {
            *error = "malformed Netpbm header";
            return false;
        }
        ++c.at;
    } else if (magic == "P7") {
        c.line();
        for (;;) {
            if (c.at >= data.size()) {
                *error = "PAM header without ENDHDR";
                return false;
            }
            std::string line = c.line();
            if (line.empty() || line[0] == '#') continue;
            const size_t sp = line.find(' ');
            const std::string key = line.substr(0, sp);
            const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
            if (key == "ENDHDR") break;
            if (key == "WIDTH") width = std::atol(value.c_str());
            if (key == "HEIGHT") height = std::atol(value.c_str());
            if (key == "DEPTH") depth = std::atol(value.c_str());
            if (key == "MAXVAL") maxval = std::atol(value.c_str());
        }
    } else {
        *error = "not a PGM, PPM or PAM file";
        return false;
    }
    const int bit_depth = depth_for_maxval(maxval);
    if (width <= 0 || height <= 0 || depth < 1 || depth > 4) {
        *error = "unsupported image size or depth";
        return false;
    }
    if (bit_depth == 0) {
        *error = "unsupported maxval " + std::to_string(maxval) + " (use 1, 3, 15, 255 or 65535)";
        return false;
    }
    if (bit_depth < 8 && depth != 1) {
        *error = "samples below 8 bits are supported for gray images only";
        return false;
    }
    static const int colour_type[5] = {0, 0, 4, 2, 6};
    r->width = static_cast<lumo_uint_32>(width);
    r->height = static_cast<lumo_uint_32>(height);
    r->channels = int(depth);
    r->bit_depth = bit_depth;
    r->color_type = colour_type[depth];
    const uint64_t rowbytes = uint64_t(width) * depth * (bit_depth == 16 ? 2 : 1);
    const uint64_t total = rowbytes * uint64_t(height);
    if (rowbytes > 0x7fffffff || data.size() - c.at < total) {
        *error = "Netpbm file is truncated";
        return false;
    }
    r->rowbytes = static_cast<lumo_uint_32>(rowbytes);
    r->pixels.assign(data.begin() + long(c.at), data.begin() + long(c.at + total));
    if (bit_depth < 8) {
        for (auto &v : r->pixels) {
            if (v > maxval) {
                *error = "sample above maxval";
                return false;
            }
        }
    }
    return true;
}

}  // namespace lumo_tool
