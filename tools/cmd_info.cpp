// cmd_info.cpp -- `lumo info`: a line per PNG file, or its chunk list and metadata as YAML or JSON
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chunks.h"
#include "commands.h"
#include "document.h"
#include "escape.h"
#include "input.h"
#include "modern_info.h"

namespace lumo_tool {

namespace {

// Longest text value shown in full by the YAML report; JSON has them whole.
constexpr size_t kYamlTextLimit = 1000;
// How far past the point where the library stopped the chunk framing is
// still followed.
constexpr uint64_t kListAfterStop = uint64_t(64) << 20;

const char *colour_type_name(int ct) {
    switch (ct) {
        case LUMO_COLOR_TYPE_GRAY:
            return "gray";
        case LUMO_COLOR_TYPE_RGB:
            return "rgb";
        case LUMO_COLOR_TYPE_PALETTE:
            return "palette";
        case LUMO_COLOR_TYPE_GRAY_ALPHA:
            return "gray+alpha";
        case LUMO_COLOR_TYPE_RGB_ALPHA:
            return "rgb+alpha";
        default:
            return "invalid";
    }
}

// Strings the library keeps from the file (keywords, names, units) are Latin-1.
std::string latin1(const char *s) {
    return s ? latin1_to_utf8(s, std::char_traits<char>::length(s)) : "";
}

// The data of the first sound chunk of this type, when the lister kept it.
const std::vector<uint8_t> *captured(const ChunkLister &chunks, const char *type, size_t size) {
    for (const auto &e : chunks.entries())
        if (e.type == type && !e.bad_crcs && !e.truncated && e.data.size() == size) return &e.data;
    return nullptr;
}

// Gamma and chromaticities as the file's own gAMA and cHRM chunks give them.
// The record cannot tell them apart from the values an sRGB chunk implies,
// which are not shown.
void describe_colour_space(const ChunkLister &chunks, Tree &out) {
    if (const auto *g = captured(chunks, "gAMA", 4)) out["gamma"] = get_be32(g->data()) / 100000.0;
    if (const auto *c = captured(chunks, "cHRM", 32)) {
        Tree &t = out["chromaticities"];
        const char *names[4] = {"white", "red", "green", "blue"};
        for (int i = 0; i < 4; ++i)
            t[names[i]] = {get_be32(c->data() + 8 * i) / 100000.0,
                           get_be32(c->data() + 8 * i + 4) / 100000.0};
    }
}

Tree rgb(unsigned r, unsigned g, unsigned b) { return Tree::array({r, g, b}); }

// acTL and fcTL before the image data are kept as unknown chunks too; the
// animation is described on its own.
bool is_animation_chunk(const lumo_byte *name) {
    return std::memcmp(name, "acTL", 4) == 0 || std::memcmp(name, "fcTL", 4) == 0 ||
           std::memcmp(name, "fdAT", 4) == 0;
}

// Everything else the record holds, in the order of the chunk types.
void describe_metadata(lumo_structp ctx, lumo_infop info, const ChunkLister &chunks,
                       size_t text_limit, Tree &out) {
    lumo_color *palette;
    int n = 0;
    if (lumo_get_PLTE(ctx, info, &palette, &n)) out["palette_entries"] = n;
    lumo_byte *trans;
    lumo_color_16 *tc;
    if (lumo_get_tRNS(ctx, info, &trans, &n, &tc)) {
        Tree &t = out["transparency"];
        if (info->color_type == LUMO_COLOR_TYPE_PALETTE)
            t["alpha_entries"] = n;
        else if (info->color_type == LUMO_COLOR_TYPE_GRAY)
            t["gray"] = tc->gray;
        else
            t["rgb"] = rgb(tc->red, tc->green, tc->blue);
    }
    describe_colour_space(chunks, out);
    int intent;
    if (lumo_get_sRGB(ctx, info, &intent)) {
        static const char *intents[4] = {"perceptual", "relative colorimetric", "saturation",
                                         "absolute colorimetric"};
        out["srgb_intent"] = intent >= 0 && intent < 4 ? intents[intent] : "unknown";
    }
    char *name;
    int comp;
    lumo_byte *profile;
    lumo_uint_32 proflen;
    if (lumo_get_iCCP(ctx, info, &name, &comp, &profile, &proflen))
        out["icc_profile"] = {{"name", latin1(name)}, {"bytes", proflen}};
    describe_modern_chunks(ctx, info, out);
    lumo_color_8 *sig;
    if (lumo_get_sBIT(ctx, info, &sig)) {
        Tree &s = out["significant_bits"];
        if (info->color_type & LUMO_COLOR_MASK_COLOR) {
            s["red"] = sig->red;
            s["green"] = sig->green;
            s["blue"] = sig->blue;
        } else {
            s["gray"] = sig->gray;
        }
        if (info->color_type & LUMO_COLOR_MASK_ALPHA) s["alpha"] = sig->alpha;
    }
    lumo_color_16 *bg;
    if (lumo_get_bKGD(ctx, info, &bg)) {
        Tree &b = out["background"];
        if (info->color_type == LUMO_COLOR_TYPE_PALETTE)
            b["index"] = bg->index;
        else if (info->color_type & LUMO_COLOR_MASK_COLOR)
            b["rgb"] = rgb(bg->red, bg->green, bg->blue);
        else
            b["gray"] = bg->gray;
    }
    lumo_uint_16 *hist;
    if (lumo_get_hIST(ctx, info, &hist)) out["histogram_entries"] = info->palette_count;
    lumo_uint_32 px, py;
    int unit;
    if (lumo_get_pHYs(ctx, info, &px, &py, &unit))
        out["physical_size"] = {{"x", px}, {"y", py}, {"unit", unit == 1 ? "metre" : "unknown"}};
    lumo_int_32 ox, oy;
    if (lumo_get_oFFs(ctx, info, &ox, &oy, &unit))
        out["offsets"] = {{"x", ox}, {"y", oy}, {"unit", unit == 1 ? "micrometre" : "pixel"}};
    char *purpose, *units;
    lumo_int_32 x0, x1;
    int type, nparams;
    char **params;
    if (lumo_get_pCAL(ctx, info, &purpose, &x0, &x1, &type, &nparams, &units, &params))
        out["calibration"] = {{"purpose", latin1(purpose)},
                              {"x0", x0},
                              {"x1", x1},
                              {"equation", type},
                              {"units", latin1(units)},
                              {"parameters", nparams}};
    double sw, sh;
    if (lumo_get_sCAL(ctx, info, &unit, &sw, &sh))
        out["scale"] = {{"unit", unit == 1 ? "metre" : "radian"}, {"width", sw}, {"height", sh}};
    lumo_time *t;
    if (lumo_get_tIME(ctx, info, &t)) {
        // Formatted here rather than by lumo_convert_to_rfc1123, which may
        // allocate and so may only run under an error guard.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", t->year, t->month,
                      t->day, t->hour, t->minute, t->second);
        out["time"] = buf;
    }
    describe_texts(ctx, info, text_limit, out);
    lumo_sPLT_t *splt;
    const int np = static_cast<int>(lumo_get_sPLT(ctx, info, &splt));
    if (np > 0) {
        Tree &list = out["suggested_palettes"] = Tree::array();
        for (int i = 0; i < np; ++i)
            list.push_back({{"name", latin1(splt[i].name)},
                            {"depth", splt[i].depth},
                            {"entries", splt[i].nentries}});
    }
    lumo_unknown_chunk *unknown;
    const int nu = static_cast<int>(lumo_get_unknown_chunks(ctx, info, &unknown));
    int listed = 0;
    for (int i = 0; i < nu; ++i) listed += !is_animation_chunk(unknown[i].name);
    if (listed > 0) {
        Tree &list = out["unknown_chunks"] = Tree::array();
        for (int i = 0; i < nu; ++i)
            if (!is_animation_chunk(unknown[i].name))
                list.push_back(
                {{"type", latin1_to_utf8(reinterpret_cast<const char *>(unknown[i].name), 4)},
                 {"bytes", unknown[i].size}});
    }
}

// The animation and each frame read: size, offset, delay in seconds, ops.
void describe_animation(const AnimationInfo &a, Tree &out) {
    static const char *dispose[3] = {"none", "background", "previous"};
    static const char *blend[2] = {"source", "over"};
    Tree &t = out["animation"];
    t["frames"] = a.frames;
    t["plays"] = a.plays;
    t["first_frame_hidden"] = a.hidden;
    Tree &list = t["frame_list"] = Tree::array();
    for (const FrameEntry &f : a.list)
        list.push_back({{"width", f.width},
                        {"height", f.height},
                        {"x", f.x},
                        {"y", f.y},
                        {"delay", double(f.delay_num) / double(f.delay_den)},
                        {"dispose", dispose[f.dispose < 3 ? f.dispose : 0]},
                        {"blend", blend[f.blend < 2 ? f.blend : 0]}});
}

void describe_chunks(const ChunkLister &chunks, Tree &out) {
    Tree &list = out["chunks"] = Tree::array();
    for (const auto &ch : chunks.entries()) {
        Tree e;
        // Chunk types are bytes; as Latin-1 every one of them survives.
        e["type"] = latin1_to_utf8(ch.type);
        if (ch.count > 1) e["count"] = ch.count;
        e["length"] = ch.length;
        if (ch.bad_length)
            e["crc"] = "unchecked";
        else if (ch.truncated && ch.count == 1)
            e["crc"] = "truncated";
        else
            e["crc"] = ch.bad_crcs ? "bad" : "ok";
        if (ch.count > 1 && ch.bad_crcs) e["bad_crcs"] = ch.bad_crcs;
        if (ch.count > 1 && ch.truncated) e["truncated"] = true;
        if (ch.bad_length) e["bad_length"] = true;
        list.push_back(std::move(e));
    }
    out["chunk_count"] = chunks.chunk_count();
    if (chunks.unlisted_count())
        out["unlisted_chunks"] = {{"count", chunks.unlisted_count()},
                                  {"bytes", chunks.unlisted_bytes()}};
    if (chunks.trailing_bytes()) out["bytes_after_iend"] = chunks.trailing_bytes();
}

// Bytes of the pixels as they stand unfiltered and uncompressed (rows
// padded to whole bytes), or 0 when that does not fit 64 bits.
uint64_t raw_size(lumo_infop info) {
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int ct = info->color_type;
    if (ct < 0 || ct > 6 || channels[ct] == 0) return 0;
    const uint64_t row = (uint64_t(info->width) * unsigned(channels[ct] * info->bit_depth) + 7) / 8;
    if (row && info->height > UINT64_MAX / row) return 0;
    return row * info->height;
}

bool describe_file(const std::string &path, size_t text_limit, Tree &out) {
    bool name_is_utf8;
    out["file"] = utf8_or_escapes(path, &name_is_utf8);
    // A name that is not UTF-8 cannot be said exactly in JSON or YAML text.
    if (!name_is_utf8) out["file_hex"] = hex_bytes(path);
    Source in(path);
    if (!in.ok()) {
        out["error"] = utf8_or_escapes(in.error());
        return false;
    }
    // The lister sits on the input, so it sees exactly the bytes the
    // library reads, as it reads them: nothing is held but the listing.
    ChunkLister chunks;
    chunks.capture("gAMA");
    chunks.capture("cHRM");
    in.set_tap([&chunks](const uint8_t *data, size_t size) { chunks.feed(data, size); });
    Context c(false);
    Bytes rows;  // one row: info keeps no pixels
    AnimationInfo animation;
    const bool ok = c.call([&] {
        in.attach(c.ctx);
        // Keep every chunk the library does not know, so it can be listed.
        lumo_set_keep_unknown_chunks(c.ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
        read_rows_once(c.ctx, c.info, rows, &animation);
    });
    // What follows where the library stopped (chunks after an error, bytes
    // after IEND) is listed too, up to a bound, so an endless stream still
    // gets an answer.
    bool drained = !chunks.is_png();
    if (!drained) {
        uint8_t buf[65536];
        for (uint64_t left = kListAfterStop + 1; left > 0;) {
            const size_t n = in.read(buf, size_t(std::min<uint64_t>(left, sizeof buf)));
            if (n == 0) {
                drained = !in.failed();
                break;
            }
            left -= n;
        }
    }
    chunks.finish();
    out["file_size"] = in.known_size() >= 0 ? uint64_t(in.known_size()) : in.consumed();

    lumo_infop info = c.info;
    if (info && info->width) {
        out["header"] = {{"width", info->width},
                         {"height", info->height},
                         {"bit_depth", info->bit_depth},
                         {"color_type", colour_type_name(info->color_type)},
                         {"interlaced", info->interlace_type == LUMO_INTERLACE_ADAM7}};
        if (const uint64_t raw = raw_size(info)) out["raw_size"] = raw;
    }
    if (animation.animated) describe_animation(animation, out);
    if (chunks.is_png()) describe_chunks(chunks, out);
    Tree metadata = Tree::object();
    if (info) describe_metadata(c.ctx, info, chunks, text_limit, metadata);
    if (!metadata.empty()) out["metadata"] = std::move(metadata);
    Tree warnings = Tree::array();
    for (const auto &m : c.report.warnings) warnings.push_back(utf8_or_escapes(m));
    if (chunks.trailing_bytes())
        warnings.push_back(std::to_string(chunks.trailing_bytes()) + " bytes after IEND");
    if (!drained && ok)
        warnings.push_back(in.failed() ? in.error()
                                       : "listing stopped " + std::to_string(kListAfterStop) +
                                             " bytes after the image");
    if (!warnings.empty()) out["warnings"] = std::move(warnings);
    if (!ok) out["error"] = utf8_or_escapes(c.report.error);
    return ok;
}

// file: WxH, D-bit TYPE, [non-]interlaced, N chunks, S bytes (P% of R raw), OK
std::string one_line(const std::string &path, const Tree &t) {
    std::string line = for_terminal(path) + ":";
    char buf[160];
    if (t.contains("header")) {
        const Tree &h = t["header"];
        std::snprintf(buf, sizeof buf, " %" PRIu64 "x%" PRIu64 ", %d-bit %s, %s,",
                      h["width"].get<uint64_t>(), h["height"].get<uint64_t>(),
                      h["bit_depth"].get<int>(), h["color_type"].get<std::string>().c_str(),
                      h["interlaced"].get<bool>() ? "interlaced" : "non-interlaced");
        line += buf;
    }
    if (t.contains("animation")) {
        const Tree &a = t["animation"];
        std::snprintf(buf, sizeof buf, " animated, %zu frame%s,", a["frame_list"].size(),
                      a["frame_list"].size() == 1 ? "" : "s");
        line += buf;
    }
    if (t.contains("chunk_count")) {
        const uint64_t n = t["chunk_count"].get<uint64_t>();
        std::snprintf(buf, sizeof buf, " %" PRIu64 " chunk%s,", n, n == 1 ? "" : "s");
        line += buf;
    }
    if (t.contains("file_size")) {
        const uint64_t size = t["file_size"].get<uint64_t>();
        std::snprintf(buf, sizeof buf, " %" PRIu64 " bytes", size);
        line += buf;
        if (t.contains("raw_size")) {
            const uint64_t raw = t["raw_size"].get<uint64_t>();
            std::snprintf(buf, sizeof buf, " (%.1f%% of %" PRIu64 " raw)",
                          100.0 * double(size) / double(raw), raw);
            line += buf;
        }
        line += ",";
    }
    if (t.contains("error")) return line + " error: " + for_terminal(t["error"].get<std::string>());
    const size_t nw = t.contains("warnings") ? t["warnings"].size() : 0;
    if (nw == 0) return line + " OK";
    return line + " OK, " + std::to_string(nw) + (nw == 1 ? " warning" : " warnings");
}

}  // namespace

int cmd_info(const InfoArgs &args) {
    bool every_ok = true;
    size_t printed = 0;
    if (args.json) std::printf("[");
    for (size_t i = 0; i < args.files.size(); ++i) {
        const std::string &file = args.files[i];
        Tree t;
        const bool ok = describe_file(file, args.json ? SIZE_MAX : kYamlTextLimit, t);
        if (!ok) every_ok = false;
        // -q: only the files with errors are described.
        if (ok && quiet()) continue;
        std::string text;
        if (args.json) {
            // Each file's object as an element of one array, printed as it
            // comes; newlines in the dump are its own (strings escape theirs).
            std::string obj = to_json(t);
            for (size_t at = 0; (at = obj.find('\n', at)) != std::string::npos; at += 3)
                obj.replace(at, 1, "\n  ");
            text = (printed++ ? ",\n  " : "\n  ") + obj;
        } else if (args.verbose) {
            text = to_yaml(t, {"chunks"});
        } else {
            text = one_line(file, t) + "\n";
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (args.json) std::printf("\n]\n");
    return every_ok ? 0 : 1;
}

}  // namespace lumo_tool
