// cmd_montage.cpp -- `lumo montage`: many PNGs decoded onto one contact sheet
#include <algorithm>
#include <cstdio>

#include "animation.h"
#include "commands.h"
#include "escape.h"

namespace lumo_tool {

namespace {

// Builds a contact sheet by turning each input file into one or more square RGB tiles, then
// copying the tiles left to right, top to bottom onto one sheet that is encoded and written. All
// tiles are collected before the sheet is sized, because an animation adds one per frame and the
// total is unknown until then. A file that fails adds a marked tile and the run goes on, so the
// sheet still gets written but the exit status is 1.
constexpr int kGap = 4;

// Light and dark squares show through transparent pixels.
uint8_t checker(int x, int y) { return ((x / 8) + (y / 8)) % 2 ? 0xcc : 0xff; }

void place(const Raster &img, Raster &sheet, int x0, int y0, int cell) {
    // Scale down to fit the cell (never up beyond 4x), keeping the aspect.
    const double sx = double(cell) / img.width, sy = double(cell) / img.height;
    // A 16x16 image in a 160 cell could grow tenfold but stops at 4, giving 64x64 with 48 pixels
    // of margin on each side.
    const double scale = std::min({sx, sy, 4.0});
    // At least one pixel each way: 1000x2 in a 160 cell scales by 0.16, and the height of 0.32
    // would otherwise truncate to nothing.
    const int w = std::max(1, int(img.width * scale)), h = std::max(1, int(img.height * scale));
    const int ox = x0 + (cell - w) / 2, oy = y0 + (cell - h) / 2;
    for (int y = 0; y < h; ++y) {
        // Nearest-neighbour sampling by mapping back to the source; the clamp keeps a quotient
        // that rounds up from reading past the last row.
        const uint8_t *src =
            img.row(std::min<lumo_uint_32>(lumo_uint_32(y / scale), img.height - 1));
        uint8_t *dst = sheet.row(lumo_uint_32(oy + y));
        for (int x = 0; x < w; ++x) {
            const uint8_t *p =
                src + 4 * std::min<lumo_uint_32>(lumo_uint_32(x / scale), img.width - 1);
            const int a = p[3];
            const int bg = checker(x, y);
            uint8_t *q = dst + 3 * (ox + x);
            // Adding 127 rounds to nearest: colour 10 at alpha 100 over 204 sums to 32620, which
            // gives 128 where plain division gives 127.
            for (int c = 0; c < 3; ++c) q[c] = uint8_t((p[c] * a + bg * (255 - a) + 127) / 255);
        }
    }
}

void mark_failed(Raster &sheet, int x0, int y0, int cell) {
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            uint8_t *q = sheet.row(lumo_uint_32(y0 + y)) + 3 * (x0 + x);
            const bool cross = std::abs(x - y) < 3 || std::abs(x + y - cell) < 3;
            q[0] = cross ? 0xff : 0x60;
            q[1] = q[2] = cross ? 0xff : 0x10;
        }
}

// One cell of the sheet: an image drawn into it, or the mark of a failure.
struct Tile {
    Raster cell;
    bool failed = false;
};

// The 0x40 grey matches the sheet's own fill, so a tile's margins blend into the gaps.
Raster blank_cell(int cell) {
    Raster r;
    r.width = r.height = lumo_uint_32(cell);
    r.bit_depth = 8;
    r.color_type = LUMO_COLOR_TYPE_RGB;
    r.channels = 3;
    r.rowbytes = r.width * 3;
    r.pixels.assign(size_t(r.rowbytes) * r.height, 0x40);
    return r;
}

// The tiles of one file: its image, or every composed frame of an animation.
bool file_tiles(const std::string &file, int cell, std::vector<Tile> &tiles) {
    Report report;
    bool ok;
    if (is_animation(file)) {
        Source png(file);
        const CanvasSink sink = [&](const Raster &canvas, double, std::string *) {
            // Tiles are added as frames arrive, so an animation that fails midway keeps its
            // earlier frames, followed by the failure mark.
            tiles.push_back({blank_cell(cell), false});
            place(canvas, tiles.back().cell, 0, 0, cell);
            return true;
        };
        ok = compose_canvases(png, 8, sink, &report);
    } else {
        Source png(file);
        Raster img;
        DecodeOptions opts;
        // place() steps four bytes per source pixel, so the image has to arrive as 8-bit RGBA.
        opts.rgba8 = true;
        ok = decode(png, opts, &img, &report);
        if (ok) {
            tiles.push_back({blank_cell(cell), false});
            place(img, tiles.back().cell, 0, 0, cell);
        }
    }
    if (!ok) {
        complain(file, report.error);
        return false;
    }
    for (const auto &w : report.warnings) warn(file, w);
    return true;
}

}  // namespace

int cmd_montage(const MontageArgs &args) {
    if (output_overwrites_input(args.output, args.files)) return 2;
    std::vector<Tile> tiles;
    int failures = 0;
    Progress progress("montage", args.files.size());
    for (size_t i = 0; i < args.files.size(); ++i) {
        progress.step(i);
        const std::string &file = args.files[i];
        if (!guarded(file, [&] { return file_tiles(file, args.cell, tiles); })) {
            tiles.push_back({blank_cell(args.cell), true});
            mark_failed(tiles.back().cell, 0, 0, args.cell);
            ++failures;
        }
    }
    const int n = int(tiles.size());
    // Fewer tiles than columns narrow the sheet, and the lower bound of 1 keeps the next division
    // valid when there are no tiles; args.columns itself must be positive.
    const int cols = std::min(args.columns, std::max(n, 1));
    const int rows = (n + cols - 1) / cols;
    Raster sheet;
    // A gap precedes each cell and one closes the row: 3 columns of 160 make 3 * 164 + 4 = 496.
    sheet.width = lumo_uint_32(cols * (args.cell + kGap) + kGap);
    sheet.height = lumo_uint_32(std::max(rows, 1) * (args.cell + kGap) + kGap);
    sheet.bit_depth = 8;
    sheet.color_type = LUMO_COLOR_TYPE_RGB;
    sheet.channels = 3;
    sheet.rowbytes = sheet.width * 3;
    sheet.pixels.assign(size_t(sheet.rowbytes) * sheet.height, 0x40);
    for (int i = 0; i < n; ++i) {
        const int x0 = kGap + (i % cols) * (args.cell + kGap);
        const int y0 = kGap + (i / cols) * (args.cell + kGap);
        for (int y = 0; y < args.cell; ++y)
            std::copy_n(tiles[size_t(i)].cell.row(lumo_uint_32(y)), size_t(args.cell) * 3,
                        sheet.row(lumo_uint_32(y0 + y)) + 3 * x0);
    }
    progress.erase();
    Bytes out;
    Report report;
    EncodeOptions eopts;
    if (!encode(sheet, eopts, &out, &report)) {
        complain(args.output, report.error);
        return 1;
    }
    std::string err;
    if (!write_output(args.output, out, &err)) {
        complain(args.output, err);
        return 1;
    }
    say("%s: %d images, %ux%u pixels\n", for_terminal(args.output).c_str(), n, sheet.width,
        sheet.height);
    return failures ? 1 : 0;
}

}  // namespace lumo_tool
