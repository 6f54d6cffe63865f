// png_builder.cpp -- in-memory PNG assembly and memory I/O for tests
#include "support/png_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumo_test {

// Assembles PNG datastreams in memory, optionally with a wrong CRC or length, and connects the
// library's reading and writing to memory buffers. PngBuilder appends to out_ in call order
// without checking that order, and its chunks are framed by chunk_with_length. The I/O callbacks
// reach their MemoryInput or MemoryOutput through the context's io_ptr, so that object must
// outlive the reading or writing. The remaining functions locate and load test images on disk.
Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

Bytes str_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes zlib_compress(const Bytes &data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    // compress2 has replaced the worst-case bound in size with the real length.
    out.resize(size);
    return out;
}

PngBuilder::PngBuilder(bool with_signature) {
    if (with_signature) out_ = {137, 80, 78, 71, 13, 10, 26, 10};
}

PngBuilder &PngBuilder::chunk_with_length(const char *type, uint32_t length, const Bytes &data,
                                          bool good_crc) {
    // The length is written as given and may differ from data.size(); chunk passes the two equal.
    Bytes len = be32(length);
    out_.insert(out_.end(), len.begin(), len.end());
    size_t type_at = out_.size();
    // Copies exactly four characters, so type must hold at least that many.
    out_.insert(out_.end(), type, type + 4);
    out_.insert(out_.end(), data.begin(), data.end());
    uLong crc = crc32(0, nullptr, 0);
    // The CRC covers type and data but not the length field, hence the start at type_at.
    crc = crc32(crc, out_.data() + type_at, static_cast<uInt>(out_.size() - type_at));
    if (!good_crc) crc ^= 1;
    Bytes c = be32(static_cast<uint32_t>(crc));
    out_.insert(out_.end(), c.begin(), c.end());
    return *this;
}

PngBuilder &PngBuilder::chunk(const char *type, const Bytes &data, bool good_crc) {
    return chunk_with_length(type, static_cast<uint32_t>(data.size()), data, good_crc);
}

PngBuilder &PngBuilder::raw(const Bytes &bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

PngBuilder &PngBuilder::ihdr(uint32_t width, uint32_t height, int bit_depth, int color_type,
                             int interlace, int compression, int filter) {
    Bytes d = cat({be32(width), be32(height)});
    d.push_back(uint8_t(bit_depth));
    d.push_back(uint8_t(color_type));
    // IHDR stores compression and filter before interlace, unlike the parameter order.
    d.push_back(uint8_t(compression));
    d.push_back(uint8_t(filter));
    d.push_back(uint8_t(interlace));
    return chunk("IHDR", d);
}

PngBuilder &PngBuilder::plte(const Bytes &rgb) { return chunk("PLTE", rgb); }

PngBuilder &PngBuilder::idat(const Bytes &filtered, size_t piece, int level) {
    Bytes z = zlib_compress(filtered, level);
    // A piece of 0 would keep the loop from advancing.
    if (piece == 0) piece = 1;
    for (size_t at = 0; at < z.size(); at += piece) {
        // The last chunk takes what is left: 25 bytes in pieces of 10 give 10, 10 and 5.
        size_t n = std::min(piece, z.size() - at);
        chunk("IDAT", Bytes(z.begin() + long(at), z.begin() + long(at + n)));
    }
    return *this;
}

PngBuilder &PngBuilder::iend() { return chunk("IEND", {}); }

Bytes unfiltered_rows(const Bytes &pixels, size_t rowbytes) {
    Bytes out;
    // A trailing part shorter than a row is dropped: 10 bytes at rowbytes 4 give two rows.
    // rowbytes must not be 0, or the loop would not end.
    for (size_t at = 0; at + rowbytes <= pixels.size(); at += rowbytes) {
        out.push_back(0);
        out.insert(out.end(), pixels.begin() + long(at), pixels.begin() + long(at + rowbytes));
    }
    return out;
}

static void memory_read(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *in = static_cast<MemoryInput *>(lumo_get_io_ptr(ctx));
    // A short read raises an error with pos unmoved. The copy below relies on lumo_error not
    // returning, as when the error callback jumps away.
    if (in->data.size() - in->pos < length) lumo_error(ctx, "Read Error");
    std::memcpy(data, in->data.data() + in->pos, length);
    in->pos += length;
}

void use_memory_input(lumo_structp ctx, MemoryInput *in) { lumo_set_read_fn(ctx, in, memory_read); }

static void memory_write(lumo_structp ctx, lumo_bytep data, lumo_uint_32 length) {
    auto *out = static_cast<MemoryOutput *>(lumo_get_io_ptr(ctx));
    out->data.insert(out->data.end(), data, data + length);
}

static void memory_flush(lumo_structp ctx) {
    static_cast<MemoryOutput *>(lumo_get_io_ptr(ctx))->flushes++;
}

void use_memory_output(lumo_structp ctx, MemoryOutput *out) {
    lumo_set_write_fn(ctx, out, memory_write, memory_flush);
}

std::string data_path(const std::string &name) { return std::string(LUMO_TEST_DATA) + "/" + name; }

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> pngsuite_files(bool corrupt) {
    std::vector<std::string> out;
    std::string dir = data_path("pngsuite");
    DIR *d = opendir(dir.c_str());
    // An unreadable directory gives an empty list, whereas read_file throws.
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 5 || n.substr(n.size() - 4) != ".png") continue;
        // A leading x marks a corrupt file, so each call returns either those names or the others.
        if ((n[0] == 'x') == corrupt) out.push_back(dir + "/" + n);
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the list the same between runs.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace lumo_test
