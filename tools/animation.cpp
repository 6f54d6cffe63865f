// animation.cpp -- composing an animation's canvases, and writing one from frames, for the tool
#include "animation.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands.h"
#include "files.h"
#include "layout.h"
#include "pnm.h"

namespace lumo_tool {

namespace {

// What the composer's callback works with: the library hands a canvas
// callback no pointer of the caller's, so the one composition at a time
// finds its state here.
struct Composition {
    // Borrowed from the caller of compose_canvases, as info is from its Context. Both have to last
    // until the read is over.
    const CanvasSink *sink = nullptr;
    lumo_infop info = nullptr;
    int depth = 8;
    // Filled anew for each canvas, so what the sink receives holds for that call and is
    // overwritten by the next.
    Raster canvas;
    std::string error;
    // Tells a stop asked for by the sink from an error the library found by itself, which decides
    // whose message is reported.
    bool stopped = false;
};
// One pointer per thread, so compositions on different threads do not meet. It must be set
// whenever on_canvas can run, because the callback uses it unchecked.
thread_local Composition *current = nullptr;

// Runs inside the library: nothing may throw out of it, so a failure of
// the sink, or of copying, stops the read through the library's error path.
void on_canvas(lumo_structp ctx, const lumo_byte *pixels, lumo_uint_32, lumo_uint_16 num,
               lumo_uint_16 den) {
    Composition &c = *current;
    // Stays false if something throws, so an exception ends in the same stop as a sink that
    // returns false.
    bool go = false;
    try {
        Raster &r = c.canvas;
        // The record holds the canvas's size once the header is read.
        r.width = c.info->width;
        r.height = c.info->height;
        r.bit_depth = c.depth;
        r.color_type = LUMO_COLOR_TYPE_RGB_ALPHA;
        r.channels = 4;
        // Four samples of 1 or 2 bytes each: a canvas 10 pixels wide takes 40 bytes a row at depth
        // 8 and 80 at depth 16.
        r.rowbytes = r.width * 4 * lumo_uint_32(c.depth / 8);
        // Takes the canvas as one block, its rows following each other without gaps. The size is
        // computed in size_t so the product is not cut to 32 bits where size_t is wider.
        r.pixels.assign(pixels, pixels + size_t(r.rowbytes) * r.height);
        // The sink gets the delay in seconds, so 1/10 arrives as 0.1.
        go = (*c.sink)(r, double(num) / double(den), &c.error);
    } catch (const std::exception &e) {
        c.error = e.what();
    } catch (...) {
        c.error = "unexpected error";
    }
    // Raised once the try block is closed, so catch (...) cannot swallow it and no exception is
    // still being handled when control leaves. The flag is set first because lumo_error does not
    // come back.
    if (!go) {
        c.stopped = true;
        lumo_error(ctx, "stopped");
    }
}

}  // namespace

// Plays the animation in `in` and hands each finished canvas to the sink as RGBA of 8 or 16 bits.
// Canvases shown before a failure have already reached the sink. False means report->error holds
// the reason.
bool compose_canvases(Source &in, int depth, const CanvasSink &each, Report *report) {
    // The report is emptied first, so warnings from an earlier use do not stay beside this error.
    if (!in.ok()) {
        *report = Report{};
        report->error = in.error();
        return false;
    }
    Context c(false);
    Composition comp;
    comp.sink = &each;
    comp.info = c.info;
    comp.depth = depth;
    // comp lives on this stack frame, so the pointer may be set only while the call runs. It is
    // cleared again below, after success and failure alike.
    current = &comp;
    const bool ok = c.call([&] {
        in.attach(c.ctx);
        // A canvas whose every row is sound is shown, damage after it warned.
        lumo_set_image_end_action(c.ctx, LUMO_END_ACT_WARN);
        lumo_compose_animation(c.ctx, c.info, depth, on_canvas);
    });
    current = nullptr;
    *report = c.report;
    // The library knows a stop only as "stopped". The sink's own message, or that of the
    // exception, takes its place.
    if (comp.stopped) report->error = comp.error;
    return ok;
}

// Reads as far as the image header chunks and asks whether an acTL was among them. The file is
// closed again, and the caller opens it anew to decode it.
bool is_animation(const std::string &file) {
    // Only a regular file can be read twice: a pipe or FIFO would lose the
    // bytes read here.
    struct stat st;
    // "-" stands for a standard stream and is turned away before stat. A symbolic link to a
    // regular file passes, since stat follows links.
    if (file == "-" || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    Source in(file);
    if (!in.ok()) return false;
    Context c(false);
    bool animated = false;
    // The result of the call is not needed. If the header cannot be read, animated keeps its false
    // and the file counts as a still image, so the error is left to the later decode.
    c.call([&] {
        in.attach(c.ctx);
        lumo_read_info(c.ctx, c.info);
        // Null pointers for the values, as only the presence of the chunk matters here.
        animated = lumo_get_acTL(c.ctx, c.info, nullptr, nullptr) != 0;
    });
    return animated;
}

// Builds the whole PNG in memory. The first frame's size and bit depth go into the header, so the
// other frames must have the same depth. encode_frames sees to that by converting them to a common
// one.
bool encode_animation(const std::vector<AnimationFrame> &frames, lumo_uint_32 plays,
                      const EncodeOptions &opts, Bytes *out, Report *report) {
    Context c(true);
    out->clear();
    // Checked before frames[0] is taken as the canvas below.
    if (frames.empty()) {
        report->error = "no frames";
        return false;
    }
    // Row pointers of every frame, made before the guard: nothing with a
    // destructor is made inside it.
    std::vector<std::vector<lumo_bytep>> rows(frames.size());
    // The pointers lead into the frames' own pixels and stay valid because frames is not changed
    // during the call.
    for (size_t k = 0; k < frames.size(); ++k)
        for (lumo_uint_32 y = 0; y < frames[k].raster.height; ++y)
            rows[k].push_back(const_cast<lumo_bytep>(frames[k].raster.row(y)));
    const Raster &canvas = frames[0].raster;
    const bool ok = c.call([&] {
        lumo_structp ctx = c.ctx;
        lumo_infop info = c.info;
        use_output(ctx, out);
        apply_compression(ctx, opts);
        lumo_set_IHDR(ctx, info, canvas.width, canvas.height, canvas.bit_depth,
                      LUMO_COLOR_TYPE_RGB_ALPHA,
                      opts.interlace ? LUMO_INTERLACE_ADAM7 : LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        // Must stand between the header and lumo_write_info, which writes out what info holds. The
        // frame count is stated up front, so the loop has to write exactly that many.
        lumo_set_acTL(ctx, info, lumo_uint_32(frames.size()), plays, 0);
        lumo_write_info(ctx, info);
        for (size_t k = 0; k < frames.size(); ++k) {
            const AnimationFrame &f = frames[k];
            // Goes ahead of the frame's rows. With these two settings a frame replaces its
            // rectangle, alpha included, and stays in place for the next one, so a smaller frame
            // changes just its part of the canvas.
            lumo_write_frame_head(ctx, info, f.raster.width, f.raster.height, f.x, f.y, f.delay_num,
                                  f.delay_den, LUMO_DISPOSE_OP_NONE, LUMO_BLEND_OP_SOURCE);
            lumo_write_image(ctx, rows[k].data());
        }
        lumo_write_end(ctx, info);
    });
    *report = c.report;
    return ok;
}

}  // namespace lumo_tool

// ---- the commands' animation halves ------------------------------------------

namespace lumo_tool {

namespace {

// OUT.ext and frame k: OUT-000k.ext.
std::string numbered(const std::string &path, size_t k) {
    // With "out.pam" and k = 3 the result is "out-0003.pam". From 10000 on the number simply gets
    // longer.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts as the start of an extension only behind the last slash. "out.d/frame" has
    // none, so it becomes "out.d/frame-0000.pam".
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    char num[24];
    std::snprintf(num, sizeof num, "-%04zu", k);
    return has_ext ? path.substr(0, dot) + num + path.substr(dot) : path + num + ".pam";
}

// "N/D" or seconds ("0.1") to a delay fraction.
bool parse_delay(const std::string &text, lumo_uint_16 *num, lumo_uint_16 *den) {
    char *end = nullptr;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const unsigned long n = std::strtoul(text.c_str(), &end, 10);
        // The first number has to end exactly at the slash, so "1x/10" is refused.
        if (end != text.c_str() + slash) return false;
        const unsigned long d = std::strtoul(text.c_str() + slash + 1, &end, 10);
        // Both parts must fit 16 bits. A missing denominator, as in "1/", converts to 0 and is
        // refused along with a written 0.
        if (*end != 0 || n > 65535 || d == 0 || d > 65535) return false;
        *num = lumo_uint_16(n);
        *den = lumo_uint_16(d);
        return true;
    }
    const double s = std::strtod(text.c_str(), &end);
    // Written as !(s >= 0) so that NaN is refused too. The value is rounded to hundredths: 0.1
    // becomes 10/100, and the limit 655.35 becomes 65535/100, the most 16 bits can hold.
    if (end == text.c_str() || *end != 0 || !(s >= 0) || s > 655.35) return false;
    *num = lumo_uint_16(s * 100 + 0.5);
    *den = 100;
    return true;
}

bool parse_offset(const std::string &text, lumo_uint_32 *x, lumo_uint_32 *y) {
    char *end = nullptr;
    const unsigned long a = std::strtoul(text.c_str(), &end, 10);
    if (*end != ',') return false;
    const char *second = end + 1;
    const unsigned long b = std::strtoul(second, &end, 10);
    // A second number must be present with nothing after it, so "10," and "1,2x" fail. The limit
    // 2^31 - 1 is the largest value PNG allows for a four-byte number.
    if (end == second || *end != 0 || a > 0x7fffffffUL || b > 0x7fffffffUL) return false;
    *x = lumo_uint_32(a);
    *y = lumo_uint_32(b);
    return true;
}

// The canonical pixels as RGBA rows of `depth` bits per sample.
Raster rgba_raster(const Rgba16 &image, int depth) {
    Raster r;
    r.width = image.width;
    r.height = image.height;
    r.bit_depth = depth;
    r.color_type = LUMO_COLOR_TYPE_RGB_ALPHA;
    r.channels = 4;
    r.rowbytes = image.width * 4 * lumo_uint_32(depth / 8);
    // One 16-bit sample at a time. At depth 16 it becomes two bytes, high one first as PNG stores
    // them, so 0x1234 gives 0x12, 0x34. At depth 8 the high byte is kept.
    for (uint16_t v : image.px) {
        if (depth == 16) {
            r.pixels.push_back(uint8_t(v >> 8));
            r.pixels.push_back(uint8_t(v));
        } else {
            r.pixels.push_back(uint8_t(v >> 8));  // exact: 8-bit inputs are v * 257
        }
    }
    return r;
}

}  // namespace

int decode_frames(const DecodeArgs &args) {
    Source png(args.input);
    size_t written = 0;
    Report report;
    // Each canvas is written as soon as it is composed, so files from before a failure stay on
    // disk. A false return stops the composition and carries *error into the report.
    const CanvasSink sink = [&](const Raster &canvas, double, std::string *error) {
        Bytes pam;
        if (!write_pnm(canvas, PnmFormat::pam, &pam, error)) return false;
        if (!write_output(numbered(args.output, written), pam, error)) return false;
        // Counted after the file is written. The count is thus both the number of the next file,
        // from 0000, and the total in the closing message.
        ++written;
        return true;
    };
    const bool ok = compose_canvases(png, args.rgba16 ? 16 : 8, sink, &report);
    // Printed before the result is looked at, so warnings show up even when decoding fails.
    for (const auto &w : report.warnings) warn(args.input, w);
    if (!ok) {
        complain(args.input, report.error);
        return 1;
    }
    say("%s: %zu frame%s written\n", args.input.c_str(), written, written == 1 ? "" : "s");
    return 0;
}

// Returns 2 when the arguments are at fault and 1 when reading, encoding or writing fails.
int encode_frames(const EncodeArgs &args) {
    // The main input is frame 0 and the further ones follow, which is the order delays and offsets
    // are matched in.
    std::vector<std::string> inputs{args.input};
    inputs.insert(inputs.end(), args.frames.begin(), args.frames.end());
    // Checked before anything is read, against the full list of inputs and not just the first.
    if (output_overwrites_input(args.output, inputs)) return 2;
    // A single delay serves all frames. Offsets have no such short form: either none is given or
    // one per input.
    if (args.delays.size() > 1 && args.delays.size() != inputs.size()) {
        complain("--delay", "give one delay for all frames or one per frame");
        return 2;
    }
    if (!args.offsets.empty() && args.offsets.size() != inputs.size()) {
        complain("--offset", "give one X,Y offset per frame");
        return 2;
    }
    std::vector<Rgba16> images;
    bool sixteen = false;
    for (const std::string &name : inputs) {
        Source in(name);
        std::string err;
        Raster raster;
        if (!in.ok() || !read_pnm(in.file(), &raster, &err)) {
            // A file that could not be opened or read is reported with the source's message.
            // Otherwise the data was at fault and the parser's message applies.
            complain(name, !in.ok() || in.failed() ? in.error() : err);
            return 1;
        }
        // One 16-bit input makes the whole animation 16-bit. This is known only after the last
        // input, so the frames are built in a second loop.
        sixteen = sixteen || raster.bit_depth == 16;
        images.push_back(to_rgba16(raster));
    }
    std::vector<AnimationFrame> frames(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        AnimationFrame &f = frames[k];
        f.raster = rgba_raster(images[k], sixteen ? 16 : 8);
        const std::string delay =
            args.delays.empty() ? "1/10" : args.delays[args.delays.size() > 1 ? k : 0];
        if (!parse_delay(delay, &f.delay_num, &f.delay_den)) {
            complain(delay, "delay must be seconds (0.1) or a fraction (1/10)");
            return 2;
        }
        if (!args.offsets.empty() && !parse_offset(args.offsets[k], &f.x, &f.y)) {
            complain(args.offsets[k], "offset must be X,Y");
            return 2;
        }
    }
    EncodeOptions opts;
    if (!compression_options(args, &opts)) return 2;
    Bytes png;
    Report report;
    if (!encode_animation(frames, args.plays, opts, &png, &report)) {
        complain(args.output, report.error);
        return 1;
    }
    std::string err;
    // The output is written once encoding has succeeded, so a failed encode does not leave a
    // partial file.
    if (!write_output(args.output, png, &err)) {
        complain(args.output, err);
        return 1;
    }
    return 0;
}

}  // namespace lumo_tool
