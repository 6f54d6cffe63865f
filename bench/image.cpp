// image.cpp -- reading a corpus file and walking its chunk framing for the benchmark
#include <cstring>
#include <fstream>
#include <iterator>

#include "bench.h"

namespace bench {

namespace {

// The casts come before the shifts because a promoted byte is a signed int, and shifting one of
// 128 or more left by 24 would not fit it.
uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Samples per pixel; a palette pixel is a single index. 0 marks an unknown colour type, which
// load_image turns into a failure.
int channels_of(int color_type) {
    switch (color_type) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 0;
    }
}

// Rounds up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2. The 64-bit width keeps the
// product from wrapping.
size_t row_bytes(uint64_t width, int bits_per_pixel) {
    return size_t((width * bits_per_pixel + 7) / 8);
}

// Bytes the zlib stream inflates to: every row of every pass with its filter
// byte; passes that are empty in either direction contribute nothing.
size_t filtered_size(const Image &img, int bits_per_pixel) {
    // Relies on raw_rowbytes, so load_image must set that field first.
    if (img.interlace == 0) return (img.raw_rowbytes + 1) * img.height;
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    size_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Columns x0, x0 + dx, ... that fall inside the image, rounded up. For pass index 1, width
        // 5 gives (5 - 4 + 7) / 8 = 1, while width 4 gives 0; the comparison keeps the unsigned
        // subtraction from wrapping.
        const uint64_t w =
            img.width > uint32_t(x0[p]) ? (img.width - x0[p] + dx[p] - 1) / dx[p] : 0;
        const uint64_t h =
            img.height > uint32_t(y0[p]) ? (img.height - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (w && h) total += (row_bytes(w, bits_per_pixel) + 1) * h;
    }
    return total;
}

}  // namespace

bool load_image(const std::string &path, Image *img, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open the file";
        return false;
    }
    img->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
    img->name = path.substr(path.find_last_of('/') + 1);
    const Bytes &f = img->file;
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (f.size() < 8 || std::memcmp(f.data(), signature, 8) != 0) {
        *error = "not a PNG file";
        return false;
    }
    bool have_header = false;
    size_t pos = 8;
    // The 12 bytes are length, type and CRC. The length check below keeps pos from passing the
    // end, so this subtraction cannot wrap.
    while (f.size() - pos >= 12) {
        const uint32_t length = be32(&f[pos]);
        const uint8_t *type = &f[pos + 4];
        if (length > f.size() - pos - 12) {
            *error = "a chunk runs past the end of the file";
            return false;
        }
        const uint8_t *data = &f[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            img->width = be32(data);
            img->height = be32(data + 4);
            img->bit_depth = data[8];
            img->color_type = data[9];
            img->interlace = data[12];
            have_header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Appended in file order, since the zlib stream may be split anywhere between chunks.
            // Nothing clears idat first, so the caller passes a fresh Image.
            img->idat.insert(img->idat.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + size_t(length);
    }
    const int channels = channels_of(img->color_type);
    if (!have_header || channels == 0 || img->width == 0 || img->height == 0 || img->idat.empty()) {
        *error = "no usable IHDR and IDAT";
        return false;
    }
    // The harness holds several full-size copies of every image.
    if (uint64_t(img->width) * img->height > (uint64_t(1) << 28)) {
        *error = "too large for the benchmark";
        return false;
    }
    const int bpp = channels * img->bit_depth;
    img->bits_per_pixel = bpp;
    img->raw_rowbytes = row_bytes(img->width, bpp);
    img->filtered_size = filtered_size(*img, bpp);
    return true;
}

}  // namespace bench
