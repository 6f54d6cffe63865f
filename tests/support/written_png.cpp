// written_png.cpp -- take apart what a write context produced, for writer tests
#include "support/written_png.h"

#include <zlib.h>

#include <stdexcept>

namespace lumo_test {

// Splits a written PNG into chunks and derives from them what writer tests check: the chunk order,
// the inflated image data, and a copy without the chunks pngcheck rejects. Parsing stops at the
// first structural fault and returns the chunks found so far. A wrong CRC is only noted on its
// chunk and does not clear ok.
std::vector<WrittenChunk> written_chunks(const Bytes &png, bool *ok) {
    static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<WrittenChunk> out;
    bool good = png.size() >= 8 && std::equal(sig, sig + 8, png.begin());
    size_t pos = 8;
    while (good && pos < png.size()) {
        // The smallest chunk takes 12 bytes: length, type and CRC at 4 each, with no data.
        if (png.size() - pos < 12) {
            good = false;
            break;
        }
        const uint32_t len = (uint32_t(png[pos]) << 24) | (uint32_t(png[pos + 1]) << 16) |
                             (uint32_t(png[pos + 2]) << 8) | png[pos + 3];
        // Compared by subtraction, so a huge claimed length cannot overflow the sum.
        if (png.size() - pos - 12 < len) {
            good = false;
            break;
        }
        WrittenChunk c;
        c.type.assign(png.begin() + pos + 4, png.begin() + pos + 8);
        c.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + len);
        const uint8_t *crc_at = png.data() + pos + 8 + len;
        const uint32_t stored = (uint32_t(crc_at[0]) << 24) | (uint32_t(crc_at[1]) << 16) |
                                (uint32_t(crc_at[2]) << 8) | crc_at[3];
        // The CRC covers the type and the data but not the length field.
        c.crc_ok = stored == crc32(0, png.data() + pos + 4, len + 4);
        out.push_back(std::move(c));
        pos += 12 + size_t(len);
    }
    if (ok) *ok = good;
    return out;
}

std::string chunk_order(const std::vector<WrittenChunk> &chunks) {
    std::string s;
    for (const auto &c : chunks) s += (s.empty() ? "" : " ") + c.type;
    return s;
}

Bytes inflated_idat(const std::vector<WrittenChunk> &chunks) {
    Bytes z;
    // The zlib stream may be cut anywhere between IDAT chunks, so the pieces are joined before
    // inflating.
    for (const auto &c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    z_stream s{};
    if (inflateInit(&s) != Z_OK) throw std::runtime_error("inflateInit failed");
    Bytes out;
    uint8_t buf[16384];
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    int ret;
    do {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        ret = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&s);
    // Input that ends early leaves the loop with an error code, and bytes after the stream's end
    // leave avail_in above zero; both throw, as does having no IDAT.
    if (ret != Z_STREAM_END || s.avail_in != 0)
        throw std::runtime_error("IDAT data is not one whole zlib stream");
    return out;
}

Bytes without_unknown_to_pngcheck(const Bytes &png) {
    PngBuilder b;
    // Kept chunks get newly computed CRCs, so the written ones have to be checked through crc_ok.
    for (const WrittenChunk &c : written_chunks(png))
        if (c.type != "cICP" && c.type != "mDCv" && c.type != "cLLi") b.chunk(c.type.c_str(), c.data);
    return b.bytes();
}

}  // namespace lumo_test
