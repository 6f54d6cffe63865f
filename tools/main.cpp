// main.cpp -- the lumo command-line tool: inspect, check, convert and recompress PNG files
#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.h"

using namespace lumo_tool;

namespace {

// Exit statuses: 0 all went well, 1 a file was invalid or an operation
// failed, 2 the command line was wrong.
constexpr int kUsage = 2;

// A gamma is positive, and a gAMA chunk stores it as gamma * 100000 in 31
// bits; 0 or a negative value would otherwise be taken as "not given".
const CLI::Validator kGammaRange(
    [](std::string &text) -> std::string {
        double g = 0;
        // An empty return string means the value is accepted; any other text is the error CLI11
        // reports.
        if (!CLI::detail::lexical_cast(text, g)) return "not a number: " + text;
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // The limits follow from the stored form: 0.00001 becomes 1, the smallest nonzero integer,
        // and 21474 becomes 2147400000, still below 2^31 - 1 = 2147483647, which 21475 would
        // exceed.
        if (!(g >= 0.00001 && g <= 21474.0))
            return "gamma must be greater than 0 and at most 21474, not " + text;
        return "";
    },
    "GAMMA");

// Declares every subcommand, parses the command line once, then runs the one command chosen and
// returns its exit status. The options write straight into the argument structs and flags declared
// here, so these have to stay alive until the parse is over.
int run(int argc, char **argv) {
    // The first version is the header's, fixed when the tool was built; the second is what the
    // library reports at run time, so a mismatch between them shows.
    const std::string versions = std::string("lumo ") + LUMO_LIBLUMO_VER_STRING + " (liblumo " +
                                 lumo_get_liblumo_ver(nullptr) + ")\nimage data inflates with " +
                                 lumo_get_inflate_engine();
    CLI::App app{"lumo -- inspect, check, convert and recompress PNG images (liblumo " +
                 std::string(lumo_get_liblumo_ver(nullptr)) + ")"};
    app.set_version_flag("--version", versions, "Print the tool's and the library's versions");
    // Exactly one: a bare "lumo" is a usage error and ends with status 2.
    app.require_subcommand(1);
    bool quiet = false;
    // Each subcommand gets its own -q, all bound to the same variable, so the flag is written
    // after the subcommand's name.
    const auto add_quiet = [&](CLI::App *sub) {
        sub->add_flag("-q,--quiet", quiet, "Print nothing but errors");
    };
    const char *in_help = "PNG files (- for standard input)";

    InfoArgs info;
    auto *c_info = app.add_subcommand(
        "info", "One line per PNG file; its chunks and metadata with -v (YAML) or --json");
    c_info->add_option("files", info.files, in_help)->required();
    c_info->add_flag("--json", info.json, "Everything -v shows, as JSON for scripts");
    c_info->add_flag("-v,--chunks", info.verbose,
                     "Chunk list (IDAT runs as one entry) and metadata, as YAML");
    add_quiet(c_info);

    CheckArgs check;
    auto *c_check = app.add_subcommand("check", "Decode files completely; CRC errors are fatal");
    c_check->add_option("files", check.files, in_help)->required();
    add_quiet(c_check);

    DecodeArgs dec;
    auto *c_dec = app.add_subcommand("decode", "PNG to PGM, PPM or PAM");
    c_dec->add_option("input", dec.input, "PNG file (- for standard input)")->required();
    c_dec->add_option("-o,--output", dec.output, "Netpbm file to write")->required();
    c_dec->add_flag("--rgba8", dec.rgba8, "Expand to 8-bit RGBA");
    c_dec->add_flag("--strip16", dec.strip16, "Reduce 16-bit samples to 8 bits");
    // The validator runs only on a value that was given, so leaving the option out is no error.
    c_dec->add_option("--gamma", dec.gamma, "Gamma-correct for this screen gamma (e.g. 2.2)")
        ->check(kGammaRange);
    c_dec->add_option("--background", dec.background, "Composite over this colour (RRGGBB)");
    c_dec->add_flag("--gray", dec.gray, "Convert colour to gray");
    // Taken as typed: an unknown format name passes the parse and is left to cmd_decode().
    c_dec->add_option("--format", dec.format,
                      "pgm, ppm, pam or pnm (default: by the output's extension; PAM for alpha)");
    c_dec->add_flag("--rgba16", dec.rgba16,
                    "Every image as 16-bit RGBA samples scaled as PNG scales them (exact)");
    c_dec->add_flag("--frames", dec.frames,
                    "Every composed frame of an animation as OUT-0000.pam, OUT-0001.pam, ...");
    add_quiet(c_dec);

    EncodeArgs enc;
    auto *c_enc = app.add_subcommand("encode", "PGM, PPM or PAM to PNG");
    c_enc->add_option("input", enc.input, "Netpbm file (- for standard input)")->required();
    c_enc->add_option("-o,--output", enc.output, "PNG file to write")->required();
    // Declared after "input", so the first positional name goes there and the rest come here:
    // "a.ppm b.ppm c.ppm" gives input a.ppm and frames b.ppm and c.ppm.
    c_enc->add_option("frames", enc.frames, "More images: an animation's later frames");
    c_enc->add_option("--delay", enc.delays, "Frame delay, seconds or N/D (one, or one per frame)");
    c_enc->add_option("--plays", enc.plays, "Times the animation plays (0: forever)");
    c_enc->add_option("--offset", enc.offsets, "X,Y of each frame on the canvas (one per frame)");
    c_enc->add_option("--level", enc.level, "zlib compression level 0-9")->check(CLI::Range(0, 9));
    c_enc->add_option("--filter", enc.filter, "Row filter: none, sub, up, avg, paeth, all");
    c_enc->add_flag("--interlace", enc.interlace, "Write an Adam7-interlaced image");
    c_enc->add_option("--text", enc.text, "KEY=VALUE text entry (repeatable)");
    c_enc->add_option("--gamma", enc.gamma, "File gamma to record (e.g. 0.45455)")
        ->check(kGammaRange);
    c_enc->add_flag("--exact-layout", enc.exact_layout,
                    "Keep the input's colour type and depth (default: smallest exact layout)");
    c_enc->add_option("--srgb", enc.srgb, "Mark as sRGB with this rendering intent 0-3")
        ->check(CLI::Range(0, 3));
    c_enc->add_option("--cicp", enc.cicp,
                      "Coding-independent code points P,T,M,F: primaries, transfer function, "
                      "matrix (0), full range (0 or 1); e.g. 9,16,0,1 for BT.2100 PQ");
    c_enc->add_option("--exif", enc.exif, "Store this file's Exif profile (eXIf)");
    c_enc->add_option("--xmp", enc.xmp, "Store this file's XMP packet (iTXt XML:com.adobe.xmp)");
    // Three separate flags on the command line, folded into the single enc.preset once the parse
    // has succeeded.
    bool enc_fast = false, enc_small = false, enc_best = false;
    auto *o_fast = c_enc->add_flag("--fast", enc_fast,
                                   "Fastest: ISA-L's deflate, Sub filter on every row");
    auto *o_small = c_enc->add_flag("--small", enc_small,
                                    "Smaller, slower: libdeflate's near-optimal parsing");
    auto *o_best = c_enc->add_flag("--best", enc_best, "Smallest, far slower: zopfli");
    // An exclusion works in both directions in CLI11, so these two lines cover all three pairs.
    // Naming two presets fails in the parse, before any file is opened.
    o_fast->excludes(o_small)->excludes(o_best);
    o_small->excludes(o_best);
    c_enc->add_option("-j,--threads", enc.threads,
                      "Threads for the fast preset's strips (default: the machine's cores)")
        ->check(CLI::Range(1, 64));
    c_enc->footer(
        "Without --fast, --small or --best: libdeflate at a low level with the Sub filter, "
        "smaller than zlib's default and several times faster.  --level and --filter after a "
        "preset override it (--level: zlib at that level).");
    add_quiet(c_enc);

    RecompressArgs rec;
    auto *c_rec = app.add_subcommand("recompress", "Rewrite a PNG smaller, same pixels and chunks");
    c_rec->add_option("input", rec.input, "PNG file (- for standard input)")->required();
    // Not required, unlike the output of decode, encode and montage, since --in-place names no
    // second file. How the two options combine is not checked by the parse.
    c_rec->add_option("-o,--output", rec.output, "PNG file to write");
    c_rec->add_flag("--in-place", rec.in_place,
                    "Replace the input when smaller: mode, owner, symbolic and hard links kept; "
                    "untouched when nothing is gained");
    c_rec->add_flag("--quick", rec.quick,
                    "Try two settings: no filter with default matching, adaptive filters with "
                    "filtered matching");
    c_rec->add_flag("--best", rec.best,
                    "Slower, smaller: --small's search and per-row filter choices by entropy "
                    "and by deflate, also with the palette sorted, then the three best settings "
                    "of each layout again through zopfli");
    c_rec->add_flag("--fast", rec.fast,
                    "No filter and adaptive filters through the default preset's engine");
    c_rec->add_flag("--small", rec.small,
                    "The six filter sets through the small preset's engine, and zlib's ten "
                    "settings (sub, up, avg, paeth, adaptive under filtered matching; none, sub, "
                    "up, paeth, adaptive under default matching; level 9)");
    c_rec->footer(
        "Without --quick, --fast, --small or --best, six settings: the filter sets none, sub, "
        "up, avg, paeth and adaptive through the small preset's engine (libdeflate).  Every "
        "setting is tried in the file's own layout and in the smallest "
        "exact one; the smallest result is kept if it beats the original.");
    c_rec->add_flag("--force", rec.force,
                    "Write the file even when reading it lost or guessed pixels or chunks");
    add_quiet(c_rec);

    MontageArgs mon;
    auto *c_mon = app.add_subcommand("montage", "Lay PNGs out on one sheet over a checkerboard");
    c_mon->add_option("files", mon.files, in_help)->required();
    c_mon->add_option("-o,--output", mon.output, "PNG sheet to write")->required();
    // Both ends of the range are accepted, here and for --cell.
    c_mon->add_option("--columns", mon.columns, "Images per row (1-1024)")
        ->check(CLI::Range(1, 1024));
    c_mon->add_option("--cell", mon.cell, "Cell size in pixels (8-4096)")
        ->check(CLI::Range(8, 4096));
    add_quiet(c_mon);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end the parse too, with status 0; every
        // other parse error (a bad value, a missing or extra argument) is
        // a usage error.
        const int status = app.exit(e);
        // app.exit() prints the help, version or error text and returns CLI11's own code; any
        // nonzero one is folded into 2, which keeps usage errors apart from the 1 of a failed
        // file.
        return status == 0 ? 0 : kUsage;
    }
    // Has to come after the parse, which sets the flag, and before any command runs.
    set_quiet(quiet);
    // cmd_check() also gets the flag through its arguments.
    check.quiet = check.quiet || quiet;
    // Only one subcommand can have been parsed, so the order of these tests does not matter.
    if (c_info->parsed()) return cmd_info(info);
    if (c_check->parsed()) return cmd_check(check);
    if (c_dec->parsed()) return cmd_decode(dec);
    if (c_enc->parsed()) {
        // The exclusions above leave at most one flag set, so the order of this chain decides
        // nothing.
        enc.preset = enc_fast    ? LUMO_PRESET_FAST
                     : enc_small ? LUMO_PRESET_SMALL
                     : enc_best  ? LUMO_PRESET_BEST
                                 : LUMO_PRESET_DEFAULT;
        return cmd_encode(enc);
    }
    if (c_rec->parsed()) return cmd_recompress(rec);
    if (c_mon->parsed()) return cmd_montage(mon);
    // Not reached while each subcommand has its branch above; a new one needs its own line there
    // or it ends here with status 2.
    return kUsage;
}

// Last words, without allocating: memory may be what ran out.
void fatal(const char *why) {
    // Sends out what was already printed first, so the error follows it when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "lumo: error: %s\n", why);
}

}  // namespace

int main(int argc, char **argv) {
    // Nothing may escape: a per-file guard inside each command keeps a run
    // going, and this one turns whatever is left into a message.
    int status = 1;
    try {
        // If run() throws, this assignment never happens and status keeps its initial 1.
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Has to precede the std::exception handler, which would otherwise catch std::bad_alloc as
        // well and print the library's own wording.
        fatal("out of memory");
    } catch (const std::exception &e) {
        fatal(e.what());
    } catch (...) {
        fatal("unexpected error");
    }
    // Buffered output may fail only now, for example on a full disk; flushing here lets that reach
    // the exit status, which the flush at normal exit could not. A status that is already nonzero
    // is kept.
    if (std::fflush(stdout) != 0 && status == 0) status = 1;
    return status;
}
