// cmd_info.cpp -- `lumo info`: header, chunk list and decoded metadata of PNG files
#include <cstdio>

#include "commands.h"
#include "json.h"

namespace lumo_tool {

namespace {

const char *colour_type_name(int ct) {
    switch (ct) {
        case 0:
            return "gray";
        case 2:
            return "rgb";
        case 3:
            return "palette";
        case 4:
            return "gray+alpha";
        case 6:
            return "rgb+alpha";
        default:
            return "invalid";
    }
}

std::string clip(const char *s, size_t n = 200) {
    std::string t = s ? s : "";
    return t.size() > n ? t.substr(0, n) + "..." : t;
}

// Everything the record holds, in the order of the chunk types.
void describe_metadata(lumo_structp ctx, lumo_infop info, Value &out) {
    lumo_color *palette;
    int n = 0;
    if (lumo_get_PLTE(ctx, info, &palette, &n)) out.set("palette_entries", n);
    lumo_byte *trans;
    lumo_color_16 *tc;
    if (lumo_get_tRNS(ctx, info, &trans, &n, &tc)) {
        Value &t = out.set("transparency", Value::object());
        if (info->color_type == 3)
            t.set("alpha_entries", n);
        else if (info->color_type == 0)
            t.set("gray", tc->gray);
        else
            t.set("rgb", std::to_string(tc->red) + "," + std::to_string(tc->green) + "," +
                             std::to_string(tc->blue));
    }
    double g;
    if (lumo_get_gAMA(ctx, info, &g)) out.set("gamma", g);
    double wx, wy, rx, ry, gx, gy, bx, by;
    if (lumo_get_cHRM(ctx, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by)) {
        Value &c = out.set("chromaticities", Value::object());
        c.set("white", std::to_string(wx) + "," + std::to_string(wy));
        c.set("red", std::to_string(rx) + "," + std::to_string(ry));
        c.set("green", std::to_string(gx) + "," + std::to_string(gy));
        c.set("blue", std::to_string(bx) + "," + std::to_string(by));
    }
    int intent;
    if (lumo_get_sRGB(ctx, info, &intent)) out.set("srgb_intent", intent);
    char *name;
    int comp;
    lumo_byte *profile;
    lumo_uint_32 proflen;
    if (lumo_get_iCCP(ctx, info, &name, &comp, &profile, &proflen)) {
        Value &p = out.set("icc_profile", Value::object());
        p.set("name", clip(name));
        p.set("bytes", proflen);
    }
    lumo_color_8 *sig;
    if (lumo_get_sBIT(ctx, info, &sig)) {
        Value &s = out.set("significant_bits", Value::object());
        if (info->color_type & 2) {
            s.set("red", sig->red);
            s.set("green", sig->green);
            s.set("blue", sig->blue);
        } else {
            s.set("gray", sig->gray);
        }
        if (info->color_type & 4) s.set("alpha", sig->alpha);
    }
    lumo_color_16 *bg;
    if (lumo_get_bKGD(ctx, info, &bg)) {
        Value &b = out.set("background", Value::object());
        if (info->color_type == 3)
            b.set("index", bg->index);
        else if (info->color_type & 2)
            b.set("rgb", std::to_string(bg->red) + "," + std::to_string(bg->green) + "," +
                             std::to_string(bg->blue));
        else
            b.set("gray", bg->gray);
    }
    lumo_uint_16 *hist;
    if (lumo_get_hIST(ctx, info, &hist)) out.set("histogram_entries", info->palette_count);
    lumo_uint_32 px, py;
    int unit;
    if (lumo_get_pHYs(ctx, info, &px, &py, &unit)) {
        Value &p = out.set("physical_size", Value::object());
        p.set("x", px);
        p.set("y", py);
        p.set("unit", unit == 1 ? "metre" : "unknown");
    }
    lumo_int_32 ox, oy;
    if (lumo_get_oFFs(ctx, info, &ox, &oy, &unit)) {
        Value &o = out.set("offsets", Value::object());
        o.set("x", ox);
        o.set("y", oy);
        o.set("unit", unit == 1 ? "micrometre" : "pixel");
    }
    char *purpose, *units;
    lumo_int_32 x0, x1;
    int type, nparams;
    char **params;
    if (lumo_get_pCAL(ctx, info, &purpose, &x0, &x1, &type, &nparams, &units, &params)) {
        Value &p = out.set("calibration", Value::object());
        p.set("purpose", clip(purpose));
        p.set("x0", x0);
        p.set("x1", x1);
        p.set("equation", type);
        p.set("units", clip(units));
        p.set("parameters", nparams);
    }
    double sw, sh;
    if (lumo_get_sCAL(ctx, info, &unit, &sw, &sh)) {
        Value &s = out.set("scale", Value::object());
        s.set("unit", unit == 1 ? "metre" : "radian");
        s.set("width", sw);
        s.set("height", sh);
    }
    lumo_time *t;
    if (lumo_get_tIME(ctx, info, &t)) {
        // Formatted here rather than by lumo_convert_to_rfc1123, which may
        // allocate and so may only run under an error guard.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", t->year, t->month,
                      t->day, t->hour, t->minute, t->second);
        out.set("time", buf);
    }
    lumo_text *text;
    int nt = 0;
    if (lumo_get_text(ctx, info, &text, &nt) && nt > 0) {
        Value &list = out.set("text", Value::array());
        for (int i = 0; i < nt; ++i) {
            if (!text[i].key) continue;
            Value &e = list.push(Value::object());
            e.set("key", clip(text[i].key, 79));
            e.set("compressed", text[i].compression == LUMO_TEXT_DEFLATED ||
                                    text[i].compression == LUMO_TEXT_DEFLATED_DONE);
            e.set("text", clip(text[i].text));
        }
    }
    lumo_sPLT_t *splt;
    const int np = static_cast<int>(lumo_get_sPLT(ctx, info, &splt));
    if (np > 0) {
        Value &list = out.set("suggested_palettes", Value::array());
        for (int i = 0; i < np; ++i) {
            Value &e = list.push(Value::object());
            e.set("name", clip(splt[i].name, 79));
            e.set("depth", splt[i].depth);
            e.set("entries", splt[i].nentries);
        }
    }
    lumo_unknown_chunk *unknown;
    const int nu = static_cast<int>(lumo_get_unknown_chunks(ctx, info, &unknown));
    if (nu > 0) {
        Value &list = out.set("unknown_chunks", Value::array());
        for (int i = 0; i < nu; ++i) {
            Value &e = list.push(Value::object());
            e.set("type", std::string(reinterpret_cast<char *>(unknown[i].name), 4));
            e.set("bytes", unknown[i].size);
        }
    }
}

bool describe_file(const std::string &path, Value &out) {
    out.set("file", path);
    std::string err;
    const Bytes png = read_file(path, &err);
    if (!err.empty()) {
        out.set("error", err);
        return false;
    }
    std::vector<ChunkEntry> chunks;
    if (!list_chunks(png, &chunks)) {
        out.set("error", "not a PNG file (bad signature)");
        return false;
    }
    Context c(false);
    Input in{&png};
    const bool ok = c.call([&] {
        use_input(c.ctx, &in);
        // Keep every chunk the library does not know, so it can be listed.
        lumo_set_keep_unknown_chunks(c.ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
        lumo_read_lumo(c.ctx, c.info, 0, nullptr);
    });
    lumo_infop info = c.info;
    if (info && info->width) {
        Value &h = out.set("header", Value::object());
        h.set("width", info->width);
        h.set("height", info->height);
        h.set("bit_depth", info->bit_depth);
        h.set("color_type", colour_type_name(info->color_type));
        h.set("interlaced", info->interlace_type == 1);
    }
    Value &list = out.set("chunks", Value::array());
    for (const auto &ch : chunks) {
        Value &e = list.push(Value::object());
        e.set("type", ch.type);
        e.set("length", ch.length);
        e.set("crc", ch.truncated ? "truncated" : ch.crc_ok ? "ok" : "bad");
    }
    if (info) describe_metadata(c.ctx, info, out.set("metadata", Value::object()));
    if (!c.report.warnings.empty()) {
        Value &w = out.set("warnings", Value::array());
        for (const auto &m : c.report.warnings) w.push(m);
    }
    if (!ok) out.set("error", c.report.error);
    return ok;
}

}  // namespace

int cmd_info(const InfoArgs &args) {
    Value all = Value::array();
    bool every_ok = true;
    for (const auto &file : args.files) {
        Value v = Value::object();
        if (!describe_file(file, v)) every_ok = false;
        if (args.json)
            all.push(std::move(v));
        else
            std::printf("%s\n", v.text().c_str());
    }
    if (args.json) std::printf("%s\n", all.json().c_str());
    return every_ok ? 0 : 1;
}

}  // namespace lumo_tool
