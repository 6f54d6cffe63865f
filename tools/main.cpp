// main.cpp -- the lumo command-line tool: inspect, check, convert and recompress PNG files
#include <CLI/CLI.hpp>

#include "commands.h"

using namespace lumo_tool;

int main(int argc, char **argv) {
    CLI::App app{"lumo -- inspect, check, convert and recompress PNG images (liblumo " +
                 std::string(lumo_get_liblumo_ver(nullptr)) + ")"};
    app.require_subcommand(1);
    int status = 0;

    InfoArgs info;
    auto *c_info = app.add_subcommand("info", "Header, chunk list and metadata of PNG files");
    c_info->add_option("files", info.files, "PNG files")->required();
    c_info->add_flag("--json", info.json, "Print JSON for scripts");
    c_info->callback([&] { status = cmd_info(info); });

    CheckArgs check;
    auto *c_check = app.add_subcommand("check", "Decode files completely; CRC errors are fatal");
    c_check->add_option("files", check.files, "PNG files")->required();
    c_check->add_flag("-q,--quiet", check.quiet, "Report only files with errors");
    c_check->callback([&] { status = cmd_check(check); });

    DecodeArgs dec;
    auto *c_dec = app.add_subcommand("decode", "PNG to PGM, PPM or PAM");
    c_dec->add_option("input", dec.input, "PNG file")->required();
    c_dec->add_option("-o,--output", dec.output, "Netpbm file to write")->required();
    c_dec->add_flag("--rgba8", dec.rgba8, "Expand to 8-bit RGBA");
    c_dec->add_flag("--strip16", dec.strip16, "Reduce 16-bit samples to 8 bits");
    c_dec->add_option("--gamma", dec.gamma, "Gamma-correct for this screen gamma (e.g. 2.2)");
    c_dec->add_option("--background", dec.background, "Composite over this colour (RRGGBB)");
    c_dec->add_flag("--gray", dec.gray, "Convert colour to gray");
    c_dec->add_flag("--rgba16", dec.rgba16,
                    "Every image as 16-bit RGBA samples scaled as PNG scales them (exact)");
    c_dec->callback([&] { status = cmd_decode(dec); });

    EncodeArgs enc;
    auto *c_enc = app.add_subcommand("encode", "PGM, PPM or PAM to PNG");
    c_enc->add_option("input", enc.input, "Netpbm file")->required();
    c_enc->add_option("-o,--output", enc.output, "PNG file to write")->required();
    c_enc->add_option("--level", enc.level, "zlib compression level 0-9")->check(CLI::Range(0, 9));
    c_enc->add_option("--filter", enc.filter, "Row filter: none, sub, up, avg, paeth, all");
    c_enc->add_flag("--interlace", enc.interlace, "Write an Adam7-interlaced image");
    c_enc->add_option("--text", enc.text, "KEY=VALUE text entry (repeatable)");
    c_enc->add_option("--gamma", enc.gamma, "File gamma to record (e.g. 0.45455)");
    c_enc->add_flag("--exact-layout", enc.exact_layout,
                    "Keep the input's colour type and depth (default: smallest exact layout)");
    c_enc->add_option("--srgb", enc.srgb, "Mark as sRGB with this rendering intent 0-3")
        ->check(CLI::Range(0, 3));
    c_enc->callback([&] { status = cmd_encode(enc); });

    RecompressArgs rec;
    auto *c_rec = app.add_subcommand("recompress", "Rewrite a PNG smaller, same pixels and chunks");
    c_rec->add_option("input", rec.input, "PNG file")->required();
    c_rec->add_option("-o,--output", rec.output, "PNG file to write");
    c_rec->add_flag("--in-place", rec.in_place,
                    "Replace the input when smaller: mode, owner, symbolic and hard links kept; "
                    "untouched when nothing is gained");
    c_rec->add_flag("--quick", rec.quick,
                    "Try two settings: no filter with default matching, adaptive filters with "
                    "filtered matching");
    c_rec->add_flag("--best", rec.best,
                    "Slower, smaller: every filter set under default, filtered, Huffman-only and "
                    "RLE matching, then the three best again at memory levels 8 and 9 and window "
                    "sizes 2^9 to 2^15");
    c_rec->footer(
        "Without --quick or --best, ten settings: sub, up, avg, paeth and adaptive filters under "
        "filtered matching, and no filter, sub, up, paeth and adaptive under default matching, "
        "all at zlib level 9.  Every setting is tried in the file's own layout and "
        "in the smallest exact one; the smallest result is kept if it beats the original.");
    c_rec->add_flag("--force", rec.force,
                    "Write the file even when reading it lost or guessed pixels or chunks");
    c_rec->callback([&] { status = cmd_recompress(rec); });

    MontageArgs mon;
    auto *c_mon = app.add_subcommand("montage", "Lay PNGs out on one sheet over a checkerboard");
    c_mon->add_option("files", mon.files, "PNG files")->required();
    c_mon->add_option("-o,--output", mon.output, "PNG sheet to write")->required();
    c_mon->add_option("--columns", mon.columns, "Images per row");
    c_mon->add_option("--cell", mon.cell, "Cell size in pixels");
    c_mon->callback([&] { status = cmd_montage(mon); });

    CLI11_PARSE(app, argc, argv);
    return status;
}
