// cmd_recompress.cpp -- `lumo recompress`: the same pixels and chunks in fewer bytes
//
// The file is read into the library's record, written back under several
// compression settings (and in the smallest exact layout when that differs),
// and the smallest result is kept if it beats the original.  Nothing may be
// lost on the way: a file the library had to repair or drop chunks from is
// refused (damage.h), the record is cut back to the chunk types the file
// really had, and the result is decoded again and compared with the input
// before anything is written.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "animation.h"
#include "chunks.h"
#include "commands.h"
#include "damage.h"
#include "escape.h"
#include "input.h"
#include "layout.h"

namespace lumo_tool {

namespace {

struct Trial {
    int filters;
    int strategy;
    int mem_level = 9;
    int window_bits = 15;
    int preset = -1;  // a LUMO_PRESET_ (its engine, with these filters); -1: zlib level 9
    int heuristic = LUMO_FILTER_HEURISTIC_DEFAULT;
};

const int kFilterSets[] = {LUMO_FILTER_NONE, LUMO_FILTER_SUB,   LUMO_FILTER_UP,
                           LUMO_FILTER_AVG,  LUMO_FILTER_PAETH, LUMO_FILTER_ALL};
const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE};

// The default: each single filter and the adaptive choice, with filtered
// and default matching.
const Trial kDefaultTrials[] = {
    {LUMO_FILTER_NONE, Z_DEFAULT_STRATEGY},
    {LUMO_FILTER_SUB, Z_FILTERED},
    {LUMO_FILTER_UP, Z_FILTERED},
    {LUMO_FILTER_AVG, Z_FILTERED},
    {LUMO_FILTER_PAETH, Z_FILTERED},
    {LUMO_FILTER_ALL, Z_FILTERED},
    {LUMO_FILTER_SUB, Z_DEFAULT_STRATEGY},
    {LUMO_FILTER_UP, Z_DEFAULT_STRATEGY},
    {LUMO_FILTER_PAETH, Z_DEFAULT_STRATEGY},
    {LUMO_FILTER_ALL, Z_DEFAULT_STRATEGY},
};
const Trial kQuickTrials[] = {{LUMO_FILTER_NONE, Z_DEFAULT_STRATEGY},
                              {LUMO_FILTER_ALL, Z_FILTERED}};
// --fast: the same two through the default preset's engine.
const Trial kFastTrials[] = {{LUMO_FILTER_NONE, Z_DEFAULT_STRATEGY, 9, 15, LUMO_PRESET_DEFAULT},
                             {LUMO_FILTER_ALL, Z_DEFAULT_STRATEGY, 9, 15, LUMO_PRESET_DEFAULT}};

// --best adds the per-row choices by estimated compressed cost: each
// candidate's entropy, and its bytes through zlib after the rows before.
const Trial kBestExtraTrials[] = {
    {LUMO_FILTER_ALL, Z_DEFAULT_STRATEGY, 9, 15, LUMO_PRESET_SMALL, LUMO_FILTER_HEURISTIC_ENTROPY},
    {LUMO_FILTER_ALL, Z_DEFAULT_STRATEGY, 9, 15, LUMO_PRESET_SMALL, LUMO_FILTER_HEURISTIC_DEFLATE},
};

// --best: --small's trials, then the few best of those again through zopfli.
constexpr size_t kBestFinalists = 3;

// Each filter set through a preset's engine.
std::vector<Trial> preset_trials(int preset) {
    std::vector<Trial> trials;
    for (int f : kFilterSets) trials.push_back({f, Z_DEFAULT_STRATEGY, 9, 15, preset});
    return trials;
}

std::string trial_name(const Trial &t) {
    static const char *const filters[] = {"none", "sub", "up", "avg", "paeth"};
    std::string name = "adaptive";
    for (int i = 0; i < 5; ++i)
        if (t.filters == kFilterSets[i]) name = filters[i];
    if (t.heuristic == LUMO_FILTER_HEURISTIC_ENTROPY) name += "/entropy";
    if (t.heuristic == LUMO_FILTER_HEURISTIC_DEFLATE) name += "/by-deflate";
    static const char *const presets[] = {"libdeflate", "isa-l", "libdeflate-small", "zopfli"};
    if (t.preset >= 0) return name + "/" + presets[t.preset];
    static const char *const strategies[] = {"default", "filtered", "huffman", "rle"};
    name += std::string("/") + strategies[t.strategy];
    if (t.mem_level != 9) name += "/mem" + std::to_string(t.mem_level);
    if (t.window_bits != 15) name += "/window" + std::to_string(t.window_bits);
    return name;
}

// The chunk types the record can hold, with the bit that says it holds one.
struct RecordChunk {
    const char *type;
    lumo_uint_32 bit;
};
const RecordChunk kRecordChunks[] = {
    {"gAMA", LUMO_INFO_gAMA}, {"sBIT", LUMO_INFO_sBIT}, {"cHRM", LUMO_INFO_cHRM},
    {"PLTE", LUMO_INFO_PLTE}, {"tRNS", LUMO_INFO_tRNS}, {"bKGD", LUMO_INFO_bKGD},
    {"hIST", LUMO_INFO_hIST}, {"pHYs", LUMO_INFO_pHYs}, {"oFFs", LUMO_INFO_oFFs},
    {"tIME", LUMO_INFO_tIME}, {"pCAL", LUMO_INFO_pCAL}, {"sRGB", LUMO_INFO_sRGB},
    {"iCCP", LUMO_INFO_iCCP}, {"sPLT", LUMO_INFO_sPLT}, {"sCAL", LUMO_INFO_sCAL},
    {"eXIf", LUMO_INFO_eXIf}, {"cICP", LUMO_INFO_cICP}, {"mDCv", LUMO_INFO_mDCv},
    {"cLLi", LUMO_INFO_cLLi},
};
// Decoded by the library and never passed on as unknown chunks.
const char *const kOtherKnownChunks[] = {"IHDR", "IDAT", "IEND", "tEXt", "zTXt",
                                         "iTXt", "acTL", "fcTL", "fdAT"};

using ChunkCounts = std::map<std::string, int>;

// How many chunks of each type the datastream holds; the image data (IDAT,
// and a frame's fdAT) counts not at all, as its division into chunks is the
// writer's own.
ChunkCounts count_chunks(const Bytes &png) {
    // Every chunk listed: the bytes are in memory already, so the list costs
    // no more than they do.
    ChunkLister chunks(SIZE_MAX);
    chunks.feed(png.data(), png.size());
    chunks.finish();
    ChunkCounts counts;
    for (const auto &c : chunks.entries())
        if (c.type != "IDAT" && c.type != "fdAT") counts[c.type] += int(c.count);
    return counts;
}

bool known_chunk(const std::string &type) {
    for (const auto &r : kRecordChunks)
        if (type == r.type) return true;
    for (const char *t : kOtherKnownChunks)
        if (type == t) return true;
    return false;
}

// An unknown chunk that is not safe to copy may depend on the image data,
// which a recompression rewrites; it may not be passed on.
std::string unsafe_chunk(const ChunkCounts &counts) {
    for (const auto &[type, n] : counts)
        if (type.size() == 4 && (type[0] & 0x20) && !(type[3] & 0x20) && !known_chunk(type))
            return type + " is an unknown chunk not safe to copy; it would be dropped";
    return {};
}

// Reading sRGB puts the gamma and chromaticities it implies into the
// record; writing the record would add gAMA and cHRM chunks the file never
// had.  Only the types the file had stay.
void keep_file_chunks(lumo_structp ctx, lumo_infop info, const ChunkCounts &counts) {
    for (const auto &r : kRecordChunks)
        if (!counts.count(r.type)) lumo_set_invalid(ctx, info, int(r.bit));
}

// One trial's settings on a write context, inside its guard.
void apply_trial(lumo_structp ctx, const Trial &t) {
    if (t.preset >= 0) {
        lumo_set_compression_preset(ctx, t.preset);
    } else {
        lumo_set_compression_level(ctx, 9);
        lumo_set_compression_mem_level(ctx, t.mem_level);
        lumo_set_compression_window_bits(ctx, t.window_bits);
        lumo_set_compression_strategy(ctx, t.strategy);
    }
    lumo_set_filter(ctx, 0, t.filters);
    if (t.heuristic != LUMO_FILTER_HEURISTIC_DEFAULT)
        lumo_set_filter_heuristics(ctx, t.heuristic, 0, nullptr, nullptr);
}

// Writes the record read from the input with one trial's settings.
bool write_trial(Context &source, const std::vector<int> &text_compression, const Trial &t,
                 int transforms, Bytes *out, Report *report) {
    // Writing marks text entries as written; a new trial writes them again.
    lumo_infop info = source.info;
    for (int i = 0; i < info->text_count; ++i)
        info->text[i].compression = text_compression[size_t(i)];
    Context w(true);
    out->clear();
    const bool ok = w.call([&] {
        use_output(w.ctx, out);
        apply_trial(w.ctx, t);
        lumo_write_lumo(w.ctx, info, transforms, nullptr);
    });
    *report = w.report;
    return ok;
}

// The record's bKGD colour in canonical 16-bit terms.
bool background_rgb16(lumo_infop info, uint16_t rgb[3]) {
    const lumo_color_16 &bg = info->background;
    const int d = info->bit_depth;
    auto scale = [d](unsigned v) {
        return d == 16 ? uint16_t(v) : uint16_t(v * 65535u / ((1u << d) - 1));
    };
    if (info->color_type == LUMO_COLOR_TYPE_PALETTE) {
        if (!info->palette || bg.index >= info->palette_count) return false;
        const lumo_color &c = info->palette[bg.index];
        rgb[0] = uint16_t(c.red * 257);
        rgb[1] = uint16_t(c.green * 257);
        rgb[2] = uint16_t(c.blue * 257);
    } else if (info->color_type & LUMO_COLOR_MASK_COLOR) {
        rgb[0] = scale(bg.red);
        rgb[1] = scale(bg.green);
        rgb[2] = scale(bg.blue);
    } else {
        rgb[0] = rgb[1] = rgb[2] = scale(bg.gray);
    }
    return true;
}

// Puts the smaller layout into the record read from the input, carrying the
// chunks that depend on the layout across.  False (and nothing changed) when
// a background colour cannot be said in the new layout.
bool apply_layout(Context &source, Layout &layout, std::vector<lumo_bytep> &rows) {
    lumo_structp ctx = source.ctx;
    lumo_infop info = source.info;
    const Raster &r = layout.raster;
    lumo_color_16 bg{};
    if (info->valid & LUMO_INFO_bKGD) {
        uint16_t rgb[3];
        if (!background_rgb16(info, rgb) || !layout_colour(layout, rgb[0], rgb[1], rgb[2], &bg))
            return false;
    }
    const bool had_sbit = (info->valid & LUMO_INFO_sBIT) != 0;
    const lumo_color_8 sig =
        had_sbit ? layout_sbit(info->sig_bit, info->color_type, layout) : lumo_color_8{};
    const bool ok = source.call([&] {
        lumo_set_IHDR(ctx, info, r.width, r.height, r.bit_depth, r.color_type, info->interlace_type,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_free_data(ctx, info, LUMO_FREE_PLTE | LUMO_FREE_TRNS | LUMO_FREE_HIST, 0);
        lumo_set_invalid(ctx, info, LUMO_INFO_PLTE | LUMO_INFO_tRNS | LUMO_INFO_hIST);
        if (!layout.palette.empty())
            lumo_set_PLTE(ctx, info, layout.palette.data(), int(layout.palette.size()));
        if (!layout.trans.empty())
            lumo_set_tRNS(ctx, info, layout.trans.data(), int(layout.trans.size()), nullptr);
        if (layout.has_key) lumo_set_tRNS(ctx, info, nullptr, 0, &layout.key);
        if (info->valid & LUMO_INFO_bKGD) lumo_set_bKGD(ctx, info, &bg);
        if (had_sbit) lumo_set_sBIT(ctx, info, &sig);
        lumo_set_rows(ctx, info, rows.data());
    });
    return ok;
}

// The palette layout with its entries reordered: the translucent ones first
// (so tRNS ends sooner), most transparent first, then by luminance, so that
// neighbouring pixels of similar colour get near indices and the filters
// and matches find more.  The pixels are remapped to the same colours, so
// the image is exact; false when the order is the layout's own.
bool sort_palette(const Layout &layout, Layout *sorted) {
    const size_t n = layout.palette.size();
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = int(i);
    const auto alpha = [&](int i) {
        return size_t(i) < layout.trans.size() ? layout.trans[size_t(i)] : lumo_byte(255);
    };
    const auto luma = [&](int i) {
        const lumo_color &c = layout.palette[size_t(i)];
        return 299 * c.red + 587 * c.green + 114 * c.blue;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (alpha(a) != alpha(b)) return alpha(a) < alpha(b);
        return luma(a) < luma(b);
    });
    bool moved = false;
    std::vector<lumo_byte> index_of(256, 0);
    *sorted = layout;
    sorted->trans.clear();
    for (size_t i = 0; i < n; ++i) {
        moved |= order[i] != int(i);
        index_of[size_t(order[i])] = lumo_byte(i);
        sorted->palette[i] = layout.palette[size_t(order[i])];
        sorted->trans.push_back(alpha(order[i]));
    }
    while (!sorted->trans.empty() && sorted->trans.back() == 255) sorted->trans.pop_back();
    for (uint8_t &v : sorted->raster.pixels) v = index_of[v];
    return moved;
}

// What may follow IEND in an input that is kept whole.
constexpr size_t kMaxAfterEnd = size_t(64) << 20;

// Reads the record through the input, keeping the bytes the library reads
// (an unimprovable file keeps its own bytes, and its chunk framing says
// which chunks it had), then whatever follows IEND, up to a bound.
bool read_input(Source &in, Context &source, bool force, Bytes *png, std::string *error) {
    in.set_tap([png](const uint8_t *data, size_t n) { png->insert(png->end(), data, data + n); });
    // The pixels are decoded again below; this read keeps only the record.
    Bytes rows;
    const bool read_ok = source.call([&] {
        in.attach(source.ctx);
        // Unknown chunks come along; the writer passes on those marked safe to copy.
        lumo_set_keep_unknown_chunks(source.ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
        // With --force, damage after the last row is a loss warned below.
        if (force) lumo_set_image_end_action(source.ctx, LUMO_END_ACT_WARN);
        read_rows_once(source.ctx, source.info, rows);
    });
    if (!read_ok) {
        *error = source.report.error;
        return false;
    }
    const size_t image_end = png->size();
    uint8_t buf[65536];
    while (in.read(buf, sizeof buf) > 0) {
        if (png->size() - image_end > kMaxAfterEnd) {
            *error = "more than " + std::to_string(kMaxAfterEnd) + " bytes after IEND";
            return false;
        }
    }
    if (in.failed()) {
        *error = in.error();
        return false;
    }
    return true;
}

// The search over settings, for one layout after the other; keeps the
// smallest result.
class Search {
  public:
    Search(Context &source, const std::string &file, bool force)
        : source_(source), file_(file), force_(force) {
        for (int i = 0; i < source.info->text_count; ++i)
            text_compression_.push_back(source.info->text[i].compression);
    }

    // Runs the trials in the record's current layout; false on a failed
    // write or on a write that lost something (error() says which).
    bool run(const std::vector<Trial> &trials, int transforms, const std::string &label,
             Progress &progress) {
        std::vector<std::pair<size_t, Trial>> sizes;
        for (const Trial &t : trials) {
            progress.step(done_++);
            size_t size = 0;
            if (!one(t, transforms, label, &size)) return false;
            sizes.push_back({size, t});
        }
        if (!finalists_) return true;
        std::stable_sort(sizes.begin(), sizes.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        sizes.resize(std::min(sizes.size(), finalists_));
        // The finalists' filters again through zopfli: a better deflate of
        // the same filtered bytes.
        for (const auto &[size, f] : sizes) {
            progress.step(done_++);
            Trial t = f;
            t.preset = LUMO_PRESET_BEST;
            size_t ignored = 0;
            if (!one(t, transforms, label, &ignored)) return false;
        }
        return true;
    }

    void set_finalists(size_t n) { finalists_ = n; }
    const Bytes &best() const { return best_; }
    const std::string &best_name() const { return best_name_; }
    const std::string &error() const { return error_; }

  private:
    bool one(const Trial &t, int transforms, const std::string &label, size_t *size) {
        Report report;
        if (!write_trial(source_, text_compression_, t, transforms, &candidate_, &report)) {
            error_ = report.error;
            return false;
        }
        const std::string loss = first_loss(report);
        if (!loss.empty()) {
            if (!force_) {
                error_ = "writing it back: " + loss;
                return false;
            }
            if (warned_.insert(loss).second) complain(file_, "warning: " + loss);
        }
        *size = candidate_.size();
        if (best_.empty() || candidate_.size() < best_.size()) {
            best_.swap(candidate_);
            best_name_ = trial_name(t) + label;
        }
        return true;
    }

    Context &source_;
    std::string file_;
    bool force_;
    std::vector<int> text_compression_;
    size_t finalists_ = 0;
    size_t done_ = 0;
    Bytes best_, candidate_;
    std::string best_name_, error_;
    std::set<std::string> warned_;  // each trial meets the same warnings
};

// Whether the result holds what the input held: the same pixels, decoded
// afresh, and the same chunk types (with --force, no types the input did
// not have).  A layout change may trade a palette or an alpha channel for
// PLTE and tRNS.
bool verify(const Bytes &result, const Rgba16 &pixels, const ChunkCounts &input_chunks,
            bool layout_changed, bool force, std::string *error) {
    Rgba16 again;
    Report report;
    Source written("the recompressed image", result.data(), result.size());
    if (!decode_rgba16(written, &again, &report) || again.width != pixels.width ||
        again.height != pixels.height || again.px != pixels.px) {
        *error = "the recompressed image does not decode to the same pixels; nothing written";
        return false;
    }
    ChunkCounts in = input_chunks, out = count_chunks(result);
    if (layout_changed)
        for (const char *t : {"PLTE", "tRNS"}) in.erase(t), out.erase(t);
    for (const auto &[type, n] : out) {
        const auto it = in.find(type);
        const int had = it == in.end() ? 0 : it->second;
        if (n > had || (!force && n != had)) {
            *error = "the recompressed file would hold " + std::to_string(n) + " " + type +
                     " chunk(s) where the input has " + std::to_string(had) + "; nothing written";
            return false;
        }
    }
    if (!force && in.size() != out.size()) {
        *error = "the recompressed file would lose chunks of the input; nothing written";
        return false;
    }
    return true;
}

// What a read lost refuses the file, unless --force writes it anyway (the
// losses then warned).
bool accept_losses(const RecompressArgs &args, const std::vector<std::string> &losses) {
    for (const auto &loss : losses) {
        if (!args.force) {
            complain(args.input, loss + "; not recompressed (--force writes what could be read)");
            return false;
        }
        complain(args.input, "warning: " + loss);
    }
    return true;
}

// The default: each filter set through the small preset's engine; --small
// and --best add zlib's default trials (--best then takes the finalists
// through zopfli).
std::vector<Trial> trials_for(const RecompressArgs &args) {
    std::vector<Trial> trials;
    if (args.quick) {
        trials.assign(std::begin(kQuickTrials), std::end(kQuickTrials));
    } else if (args.fast) {
        trials.assign(std::begin(kFastTrials), std::end(kFastTrials));
    } else {
        trials = preset_trials(LUMO_PRESET_SMALL);
        if (args.small || args.best)
            trials.insert(trials.end(), std::begin(kDefaultTrials), std::end(kDefaultTrials));
        if (args.best)
            trials.insert(trials.end(), std::begin(kBestExtraTrials), std::end(kBestExtraTrials));
    }
    return trials;
}

// ---- animations ---------------------------------------------------------------
//
// An animation is recompressed in its own layout: every frame's rows are
// read as stored, and written again under each trial with the same control
// values; the result must compose to the same canvases with the same delays.

struct StoredAnimation {
    AnimationInfo anim;
    std::vector<Bytes> images;  // the hidden default image first, then every frame
    std::vector<std::vector<lumo_bytep>> rows;
};

// Reads every image of the animation into `out`, the record into `src`.
bool read_animation(const std::string &name, const Bytes &png, bool force, Context &src,
                    StoredAnimation *out) {
    Source bytes(name, png.data(), png.size());
    std::vector<lumo_bytep> scratch;  // row pointers, owned outside the guard
    const bool ok = src.call([&] {
        bytes.attach(src.ctx);
        lumo_set_keep_unknown_chunks(src.ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
        if (force) lumo_set_image_end_action(src.ctx, LUMO_END_ACT_WARN);
        lumo_read_info(src.ctx, src.info);
        AnimationInfo &a = out->anim;
        a.animated = lumo_get_acTL(src.ctx, src.info, &a.frames, &a.plays) != 0;
        a.hidden = lumo_get_first_frame_is_hidden(src.ctx, src.info) != 0;
        lumo_set_interlace_handling(src.ctx);
        lumo_read_update_info(src.ctx, src.info);
        const size_t rowbytes = src.info->rowbytes;
        auto read_image = [&](lumo_uint_32 height) {
            out->images.emplace_back(rowbytes * height);
            scratch.resize(height);
            for (lumo_uint_32 y = 0; y < height; ++y)
                scratch[y] = out->images.back().data() + y * rowbytes;
            lumo_read_image(src.ctx, scratch.data());
        };
        if (a.hidden) read_image(src.info->height);
        while (lumo_read_frame_head(src.ctx, src.info)) {
            FrameEntry f{};
            lumo_get_next_frame_fcTL(src.ctx, src.info, &f.width, &f.height, &f.x, &f.y,
                                     &f.delay_num, &f.delay_den, &f.dispose, &f.blend);
            a.list.push_back(f);
            read_image(f.height);
        }
        lumo_read_end(src.ctx, src.info);
    });
    for (Bytes &image : out->images) {
        out->rows.emplace_back();
        const size_t rowbytes = src.info->rowbytes;
        for (size_t at = 0; rowbytes && at < image.size(); at += rowbytes)
            out->rows.back().push_back(image.data() + at);
    }
    return ok;
}

bool write_animation_trial(Context &src, const std::vector<int> &text_compression,
                           const StoredAnimation &stored, const Trial &t, Bytes *out,
                           Report *report) {
    lumo_infop info = src.info;
    for (int i = 0; i < info->text_count; ++i)
        info->text[i].compression = text_compression[size_t(i)];
    Context w(true);
    out->clear();
    const AnimationInfo &a = stored.anim;
    const bool ok = w.call([&] {
        use_output(w.ctx, out);
        apply_trial(w.ctx, t);
        lumo_set_acTL(w.ctx, info, lumo_uint_32(a.list.size()), a.plays, a.hidden);
        lumo_write_info(w.ctx, info);
        size_t image = 0;
        if (a.hidden) lumo_write_image(w.ctx, const_cast<lumo_bytepp>(stored.rows[image++].data()));
        for (const FrameEntry &f : a.list) {
            lumo_write_frame_head(w.ctx, info, f.width, f.height, f.x, f.y, f.delay_num,
                                  f.delay_den, f.dispose, f.blend);
            lumo_write_image(w.ctx, const_cast<lumo_bytepp>(stored.rows[image++].data()));
        }
        lumo_write_end(w.ctx, info);
    });
    *report = w.report;
    return ok;
}

// Every canvas and delay an animation composes to, at 16 bits.
bool canvases_of(const Bytes &png, std::vector<std::pair<Bytes, double>> *out, std::string *error) {
    Source in("the animation", png.data(), png.size());
    Report report;
    const CanvasSink keep = [&](const Raster &canvas, double delay, std::string *) {
        out->push_back({canvas.pixels, delay});
        return true;
    };
    if (!compose_canvases(in, 16, keep, &report)) {
        *error = report.error;
        return false;
    }
    return true;
}

int recompress_animation(const RecompressArgs &args, const Bytes &png) {
    Context src(false);
    StoredAnimation stored;
    if (!read_animation(args.input, png, args.force, src, &stored)) {
        complain(args.input, src.report.error);
        return 1;
    }
    const ChunkCounts input_chunks = count_chunks(png);
    std::vector<std::string> losses;
    for (const auto &w : src.report.warnings)
        if (warning_means_loss(w)) losses.push_back(w);
    if (const std::string unsafe = unsafe_chunk(input_chunks); !unsafe.empty())
        losses.push_back(unsafe);
    // A file whose frames could not all be read would lose the rest; that
    // is never forced through.
    if (stored.anim.list.size() != stored.anim.frames) {
        complain(args.input, "only " + std::to_string(stored.anim.list.size()) + " of " +
                                 std::to_string(stored.anim.frames) +
                                 " frames could be read; not recompressed");
        return 1;
    }
    if (!accept_losses(args, losses)) return 1;
    keep_file_chunks(src.ctx, src.info, input_chunks);
    std::vector<int> text_compression;
    for (int i = 0; i < src.info->text_count; ++i)
        text_compression.push_back(src.info->text[i].compression);

    const std::vector<Trial> trials = trials_for(args);
    Progress progress("recompressing " + args.input + ": trial", trials.size());
    Bytes best, candidate;
    std::string best_name;
    for (size_t i = 0; i < trials.size(); ++i) {
        progress.step(i);
        Report report;
        if (!write_animation_trial(src, text_compression, stored, trials[i], &candidate, &report)) {
            complain(args.input, report.error);
            return 1;
        }
        if (best.empty() || candidate.size() < best.size()) {
            best.swap(candidate);
            best_name = trial_name(trials[i]);
        }
    }
    progress.erase();
    const bool improved = best.size() < png.size();
    const Bytes &result = improved ? best : png;
    std::string err;
    if (improved) {
        // The same chunks (frames' data aside), and the same canvases.
        Rgba16 pixels;
        Report report;
        Source original(args.input, png.data(), png.size());
        if (!decode_rgba16(original, &pixels, &report, args.force) ||
            !verify(result, pixels, input_chunks, false, args.force, &err)) {
            complain(args.input, err.empty() ? report.error : err);
            return 1;
        }
        std::vector<std::pair<Bytes, double>> before, after;
        if (!canvases_of(png, &before, &err) || !canvases_of(result, &after, &err) ||
            before != after) {
            complain(args.input, err.empty() ? "the recompressed animation does not compose to "
                                               "the same frames; nothing written"
                                             : err);
            return 1;
        }
    }
    if (args.in_place ? improved && !replace_file(args.input, result, png, &err)
                      : !write_output(args.output, result, &err)) {
        complain(args.in_place ? args.input : args.output, err);
        return 1;
    }
    say("%s: %zu -> %zu bytes (%.1f%%), %s, %zu frames\n", for_terminal(args.input).c_str(),
        png.size(), result.size(),
        png.empty() ? 0.0 : 100.0 * double(result.size()) / double(png.size()),
        improved ? best_name.c_str() : "original kept", stored.anim.list.size());
    return 0;
}

}  // namespace

int cmd_recompress(const RecompressArgs &args) {
    if (args.output.empty() && !args.in_place) {
        complain(args.input, "give -o OUT.png, or --in-place to replace the input");
        return 2;
    }
    if (!args.output.empty() && args.in_place) {
        complain(args.input, "-o and --in-place exclude each other");
        return 2;
    }
    if (args.in_place && args.input == "-") {
        complain(args.input, "--in-place needs a file, not standard input");
        return 2;
    }
    if (args.quick + args.fast + args.small + args.best > 1) {
        complain(args.input, "--quick, --fast, --small and --best exclude each other");
        return 2;
    }
    if (!args.output.empty() && output_overwrites_input(args.output, {args.input})) return 2;
    std::string err;
    Source in(args.input);
    if (!in.ok()) {
        complain(args.input, in.error());
        return 1;
    }
    Bytes png;
    Context source(false);
    if (!read_input(in, source, args.force, &png, &err)) {
        complain(args.input, err);
        return 1;
    }
    // An animation keeps every frame: it is recompressed as one.
    if (lumo_get_acTL(source.ctx, source.info, nullptr, nullptr))
        return recompress_animation(args, png);
    // The file's own rows, for the trials in its own layout, decoded whole
    // only once the data has delivered them all.
    Raster own;
    std::vector<lumo_bytep> own_rows;
    {
        DecodeOptions as_stored;
        as_stored.unpack = as_stored.expand_palette = false;
        as_stored.lenient_end = args.force;
        Source stored(args.input, png.data(), png.size());
        Report report;
        if (!decode(stored, as_stored, &own, &report)) {
            complain(args.input, report.error);
            return 1;
        }
        for (lumo_uint_32 y = 0; y < own.height; ++y) own_rows.push_back(own.row(y));
        source.call([&] { lumo_set_rows(source.ctx, source.info, own_rows.data()); });
    }
    const ChunkCounts input_chunks = count_chunks(png);
    // What was read is less than the file holds: written back, the loss
    // would look like a sound file.
    std::vector<std::string> losses;
    for (const auto &w : source.report.warnings)
        if (warning_means_loss(w)) losses.push_back(w);
    if (const std::string unsafe = unsafe_chunk(input_chunks); !unsafe.empty())
        losses.push_back(unsafe);
    if (!accept_losses(args, losses)) return 1;
    keep_file_chunks(source.ctx, source.info, input_chunks);

    Rgba16 canonical;
    Report decode_report;
    Source again(args.input, png.data(), png.size());
    if (!decode_rgba16(again, &canonical, &decode_report, args.force)) {
        complain(args.input, decode_report.error);
        return 1;
    }
    // The file's own layout first, then the smallest exact one if it
    // differs.  A histogram or a suggested palette belongs to the colours
    // as the file has them, and would not survive the change.
    const Layout layout = smallest_layout(canonical);
    lumo_infop info = source.info;
    const bool try_reduced =
        (layout.raster.color_type != info->color_type ||
         layout.raster.bit_depth != info->bit_depth) &&
        !(info->valid & LUMO_INFO_hIST) &&
        !(info->color_type != LUMO_COLOR_TYPE_PALETTE && (info->valid & LUMO_INFO_PLTE));

    const bool try_sorted =
        args.best && layout.raster.color_type == LUMO_COLOR_TYPE_PALETTE &&
        !(info->valid & LUMO_INFO_hIST) &&
        !(info->color_type != LUMO_COLOR_TYPE_PALETTE && (info->valid & LUMO_INFO_PLTE));

    const std::vector<Trial> trials = trials_for(args);
    const size_t finalists = args.best ? kBestFinalists : 0;
    const size_t per_layout = trials.size() + finalists;
    Progress progress("recompressing " + args.input + ": trial",
                      per_layout * (1 + try_reduced + try_sorted));
    Search search(source, args.input, args.force);
    search.set_finalists(finalists);
    if (!search.run(trials, 0, "", progress)) {
        complain(args.input, search.error());
        return 1;
    }
    Layout reduced = layout;
    std::vector<lumo_bytep> reduced_rows;
    for (lumo_uint_32 y = 0; try_reduced && y < reduced.raster.height; ++y)
        reduced_rows.push_back(reduced.raster.row(y));
    bool layout_changed = false;
    if (try_reduced && apply_layout(source, reduced, reduced_rows)) {
        static const char *names[7] = {"gray", "?", "rgb", "palette", "gray+alpha", "?", "rgba"};
        const std::string label = std::string(", ") + names[reduced.raster.color_type] + " " +
                                  std::to_string(reduced.raster.bit_depth) + "-bit";
        const size_t before = search.best().size();
        if (!search.run(trials, reduced.raster.bit_depth < 8 ? LUMO_XFORM_PACKING : 0, label,
                        progress)) {
            complain(args.input, search.error());
            return 1;
        }
        layout_changed = search.best().size() < before;
    }

    // --best: the palette in another order, as one more layout.  A histogram
    // counts the entries in the file's order, so it keeps that order.
    Layout sorted;
    std::vector<lumo_bytep> sorted_rows;
    // When the smallest layout was not tried (it has the file's type and
    // depth), its palette, holding only the colours used, is new too.
    if (try_sorted && (sort_palette(layout, &sorted) || !try_reduced)) {
        for (lumo_uint_32 y = 0; y < sorted.raster.height; ++y)
            sorted_rows.push_back(sorted.raster.row(y));
        if (apply_layout(source, sorted, sorted_rows)) {
            const size_t before = search.best().size();
            if (!search.run(trials, sorted.raster.bit_depth < 8 ? LUMO_XFORM_PACKING : 0,
                            ", palette by luminance", progress)) {
                complain(args.input, search.error());
                return 1;
            }
            layout_changed = layout_changed || search.best().size() < before;
        }
    }

    // Never larger than what we were given.
    const bool improved = search.best().size() < png.size();
    const Bytes &result = improved ? search.best() : png;
    if (improved && !verify(result, canonical, input_chunks, layout_changed, args.force, &err)) {
        complain(args.input, err);
        return 1;
    }
    // An in-place run that gains nothing leaves the file alone entirely.
    if (args.in_place ? improved && !replace_file(args.input, result, png, &err)
                      : !write_output(args.output, result, &err)) {
        complain(args.in_place ? args.input : args.output, err);
        return 1;
    }
    say("%s: %zu -> %zu bytes (%.1f%%), %s\n", for_terminal(args.input).c_str(), png.size(),
        result.size(), png.empty() ? 0.0 : 100.0 * double(result.size()) / double(png.size()),
        improved ? search.best_name().c_str() : "original kept");
    return 0;
}

}  // namespace lumo_tool
