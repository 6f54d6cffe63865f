// push.cpp -- push-mode test harness and the sequential reference beside it
#include "support/push.h"

#include <sstream>

namespace lumo_test {

namespace {

// Decodes a PNG through the push reader and through the sequential reader and gives both results
// the same form, so that a test can compare images and text records directly. On the push side a
// PushedImage travels as the context's progressive pointer: the info callback sizes the image, the
// row callback logs and stores rows, and the end callback counts. The results are filled in after
// the guarded calls, so a failed decode still yields its error text and record.
PushedImage *seen_of(lumo_structp ctx) {
    return static_cast<PushedImage *>(lumo_get_progressive_ptr(ctx));
}

// Both decoders use this one list, which keeps their outputs comparable. It has to run before
// lumo_read_update_info, which applies the requests to the row layout.
void request_transforms(lumo_structp ctx) {
    lumo_set_expand(ctx);
    lumo_set_strip_16(ctx);
    lumo_set_gray_to_rgb(ctx);
}

// Callbacks hold no objects with destructors across library calls: an error
// raised inside one jumps straight past them.
void on_info(lumo_structp ctx, lumo_infop info) {
    PushedImage *seen = seen_of(ctx);
    ++seen->info_calls;
    // Without prepare_rows the image stays empty, so on_row still logs each delivery but flags its
    // row number as out of range.
    if (!seen->options.prepare_rows) return;
    if (seen->options.transforms) request_transforms(ctx);
    if (seen->options.deinterlace) lumo_set_interlace_handling(ctx);
    lumo_read_update_info(ctx, info);
    // Row size and height are read after the update so that the buffers fit the transformed rows:
    // an opaque 8-bit gray row of 10 pixels grows from 10 to 30 bytes as RGB.
    seen->rowbytes = lumo_get_rowbytes(ctx, info);
    seen->image.assign(lumo_get_image_height(ctx, info), Bytes(seen->rowbytes, 0));
}

void on_row(lumo_structp ctx, lumo_bytep row, lumo_uint_32 row_number, int pass) {
    PushedImage *seen = seen_of(ctx);
    // Logged before the range check, so a delivery with a bad row number can still be inspected. A
    // null row sets the flag and leaves bytes empty, which tells it apart from a row of zeros.
    Delivery d{pass, row_number, row == nullptr, {}};
    if (row) d.bytes.assign(row, row + ctx->row_info.rowbytes);
    seen->deliveries.push_back(std::move(d));
    // The row number indexes image, so this check must come before both writes below.
    // decode_pushed turns the flag into a failed result.
    if (row_number >= seen->image.size()) {
        seen->row_out_of_range = true;
        return;
    }
    // With library de-interlacing, each pass is merged into what earlier passes left in the row.
    // An interlaced image without that request matches neither branch: its image rows stay zero
    // and only deliveries holds the pass data.
    if (ctx->interlaced && (ctx->transformations & LUMO_TR_INTERLACE))
        lumo_progressive_combine_row(ctx, seen->image[row_number].data(), row);
    else if (!ctx->interlaced && row)
        std::copy(row, row + seen->rowbytes, seen->image[row_number].begin());
}

// Counted, not just flagged, so a test can tell a repeated end callback from a single one.
void on_end(lumo_structp ctx, lumo_infop) { ++seen_of(ctx)->end_calls; }

}  // namespace

// The callbacks write through this pointer, so seen must stay alive and in place for as long as
// data is pushed.
void install_push_callbacks(lumo_structp ctx, PushedImage *seen) {
    lumo_set_progressive_read_fn(ctx, seen, on_info, on_row, on_end);
}

// piece_size must be above zero, or the loop would not advance. The last piece takes the
// remainder: 10 bytes cut by 4 give 4, 4 and 2. Empty data gives no pieces.
std::vector<Bytes> pieces_of(const Bytes &data, size_t piece_size) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < data.size(); at += piece_size) {
        const size_t n = std::min(piece_size, data.size() - at);
        out.emplace_back(data.begin() + at, data.begin() + at + n);
    }
    return out;
}

std::vector<Bytes> random_pieces(const Bytes &data, uint32_t seed, size_t max_piece) {
    std::vector<Bytes> out;
    // The same arguments give the same cuts, so a failing split can be repeated. Seed 0 starts
    // with s = 1; the three shifts turn it into 270369, and with max_piece 100 the first piece is
    // 1 + 69 = 70 bytes, or all the data if that is shorter.
    uint32_t s = seed * 2654435761u + 1;
    for (size_t at = 0; at < data.size();) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The added 1 rules out empty pieces, so the loop always advances. max_piece must not be
        // zero, as it is the divisor.
        const size_t n = std::min<size_t>(1 + s % max_piece, data.size() - at);
        out.emplace_back(data.begin() + at, data.begin() + at + n);
        at += n;
    }
    return out;
}

bool push_pieces(lumo_structp ctx, lumo_infop info, std::vector<Bytes> &pieces) {
    return guarded(ctx, [&] {
        for (Bytes &p : pieces) {
            lumo_process_data(ctx, info, p.data(), static_cast<lumo_uint_32>(p.size()));
            // The swap frees the storage, which clear() would not promise. Its temporary exists
            // only once the library call has returned, so an error jump cannot skip a destructor.
            // After an error the current and later pieces keep their bytes.
            Bytes().swap(p);
        }
    });
}

// Optional data is written only when its getter reports it, in a fixed order, so two records
// compare as plain strings. Byte-sized numbers go through int() because a stream would print them
// as characters.
std::string describe_record(lumo_structp ctx, lumo_infop info) {
    std::ostringstream o;
    lumo_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0, compression = 0, filter = 0;
    lumo_get_IHDR(ctx, info, &w, &h, &depth, &color, &interlace, &compression, &filter);
    // The stream is set back to decimal after valid, since the hex setting would otherwise stick
    // for the numbers that follow.
    o << "IHDR " << w << 'x' << h << " d" << depth << " c" << color << " i" << interlace << " z"
      << compression << " f" << filter << " ch" << int(lumo_get_channels(ctx, info)) << " rb"
      << lumo_get_rowbytes(ctx, info) << " valid " << std::hex << info->valid << std::dec << '\n';
    o << "sig";
    for (lumo_byte b : info->signature) o << ' ' << int(b);
    o << '\n';
    lumo_color *pal = nullptr;
    int npal = 0;
    if (lumo_get_PLTE(ctx, info, &pal, &npal)) {
        o << "PLTE";
        for (int i = 0; i < npal; ++i)
            o << ' ' << int(pal[i].red) << ',' << int(pal[i].green) << ',' << int(pal[i].blue);
        o << '\n';
    }
    lumo_byte *trans = nullptr;
    int ntrans = 0;
    lumo_color_16 *tv = nullptr;
    if (lumo_get_tRNS(ctx, info, &trans, &ntrans, &tv)) {
        o << "tRNS " << ntrans << ':';
        if (trans)
            for (int i = 0; i < ntrans; ++i) o << ' ' << int(trans[i]);
        if (tv) o << " v" << tv->red << ',' << tv->green << ',' << tv->blue << ',' << tv->gray;
        o << '\n';
    }
    lumo_color_16 *bg = nullptr;
    if (lumo_get_bKGD(ctx, info, &bg))
        o << "bKGD " << int(bg->index) << ' ' << bg->red << ',' << bg->green << ',' << bg->blue
          << ',' << bg->gray << '\n';
    lumo_color_8 *sb = nullptr;
    if (lumo_get_sBIT(ctx, info, &sb))
        o << "sBIT " << int(sb->red) << ',' << int(sb->green) << ',' << int(sb->blue) << ','
          << int(sb->gray) << ',' << int(sb->alpha) << '\n';
    lumo_uint_16 *hist = nullptr;
    if (lumo_get_hIST(ctx, info, &hist)) {
        o << "hIST";
        // The getter hands back no count; the histogram has one entry per palette entry.
        for (int i = 0; i < info->palette_count; ++i) o << ' ' << hist[i];
        o << '\n';
    }
    lumo_fixed_point g = 0;
    if (lumo_get_gAMA_fixed(ctx, info, &g)) o << "gAMA " << g << '\n';
    lumo_fixed_point c[8] = {};
    if (lumo_get_cHRM_fixed(ctx, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
        o << "cHRM";
        for (lumo_fixed_point v : c) o << ' ' << v;
        o << '\n';
    }
    int intent = 0;
    if (lumo_get_sRGB(ctx, info, &intent)) o << "sRGB " << intent << '\n';
    char *iname = nullptr;
    lumo_byte *profile = nullptr;
    lumo_uint_32 proflen = 0;
    int icomp = 0;
    // The explicit length keeps zero bytes inside the profile from ending the text early.
    if (lumo_get_iCCP(ctx, info, &iname, &icomp, &profile, &proflen))
        o << "iCCP " << iname << ' ' << proflen << ' '
          << std::string(reinterpret_cast<char *>(profile), proflen) << '\n';
    lumo_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (lumo_get_pHYs(ctx, info, &rx, &ry, &unit))
        o << "pHYs " << rx << ' ' << ry << ' ' << unit << '\n';
    lumo_int_32 ox = 0, oy = 0;
    if (lumo_get_oFFs(ctx, info, &ox, &oy, &unit))
        o << "oFFs " << ox << ' ' << oy << ' ' << unit << '\n';
    double sw = 0, sh = 0;
    if (lumo_get_sCAL(ctx, info, &unit, &sw, &sh))
        o << "sCAL " << unit << ' ' << sw << ' ' << sh << '\n';
    char *purpose = nullptr, *units = nullptr;
    char **params = nullptr;
    lumo_int_32 x0 = 0, x1 = 0;
    int ptype = 0, nparams = 0;
    if (lumo_get_pCAL(ctx, info, &purpose, &x0, &x1, &ptype, &nparams, &units, &params)) {
        o << "pCAL " << purpose << ' ' << x0 << ' ' << x1 << ' ' << ptype << ' ' << units;
        for (int i = 0; i < nparams; ++i) o << ' ' << params[i];
        o << '\n';
    }
    lumo_time *t = nullptr;
    if (lumo_get_tIME(ctx, info, &t))
        o << "tIME " << t->year << '-' << int(t->month) << '-' << int(t->day) << ' ' << int(t->hour)
          << ':' << int(t->minute) << ':' << int(t->second) << '\n';
    lumo_sPLT_t *splt = nullptr;
    const int nsplt = static_cast<int>(lumo_get_sPLT(ctx, info, &splt));
    for (int i = 0; i < nsplt; ++i) {
        o << "sPLT " << splt[i].name << ' ' << int(splt[i].depth) << ' ' << splt[i].nentries;
        for (int e = 0; e < splt[i].nentries; ++e) {
            const lumo_sPLT_entry &en = splt[i].entries[e];
            o << ' ' << en.red << ',' << en.green << ',' << en.blue << ',' << en.alpha << ','
              << en.frequency;
        }
        o << '\n';
    }
    lumo_text *text = nullptr;
    int ntext = 0;
    // The result is not tested: ntext starts at 0, so the loop prints nothing unless the getter
    // sets a count.
    lumo_get_text(ctx, info, &text, &ntext);
    for (int i = 0; i < ntext; ++i)
        o << "text " << text[i].compression << " [" << text[i].key << "] ["
          << std::string(text[i].text, text[i].text_length) << "]\n";
    lumo_itxt *itxt = nullptr;
    int nitxt = 0;
    lumo_get_itxt(ctx, info, &itxt, &nitxt);
    for (int i = 0; i < nitxt; ++i)
        o << "iTXt " << itxt[i].compression << ' ' << itxt[i].text_before << " [" << itxt[i].key
          << "] [" << itxt[i].lang << "] [" << itxt[i].translated_key << "] ["
          << std::string(itxt[i].text, itxt[i].text_length) << "]\n";
    int cp = 0, tf = 0, mc = 0, fr = 0;
    if (lumo_get_cICP(ctx, info, &cp, &tf, &mc, &fr))
        o << "cICP " << cp << ' ' << tf << ' ' << mc << ' ' << fr << '\n';
    lumo_mdcv *mdcv = nullptr;
    if (lumo_get_mDCv(ctx, info, &mdcv))
        o << "mDCv " << mdcv->red_x << ',' << mdcv->red_y << ' ' << mdcv->green_x << ','
          << mdcv->green_y << ' ' << mdcv->blue_x << ',' << mdcv->blue_y << ' ' << mdcv->white_x
          << ',' << mdcv->white_y << ' ' << mdcv->max_luminance << ' ' << mdcv->min_luminance
          << '\n';
    lumo_uint_32 cll = 0, fall = 0;
    if (lumo_get_cLLi(ctx, info, &cll, &fall)) o << "cLLi " << cll << ' ' << fall << '\n';
    lumo_byte *exif = nullptr;
    lumo_uint_32 nexif = 0;
    if (lumo_get_eXIf(ctx, info, &exif, &nexif))
        o << "eXIf " << nexif << ' ' << std::string(reinterpret_cast<char *>(exif), nexif) << '\n';
    lumo_unknown_chunk *unknown = nullptr;
    const int nunknown = static_cast<int>(lumo_get_unknown_chunks(ctx, info, &unknown));
    for (int i = 0; i < nunknown; ++i)
        o << "unknown " << reinterpret_cast<const char *>(unknown[i].name) << ' ' << unknown[i].size
          << ' ' << int(unknown[i].location) << '\n';
    return o.str();
}

void clear_row_padding(std::vector<Bytes> &image, size_t width, unsigned pixel_depth) {
    const size_t bits = width * pixel_depth;
    if (bits % 8 == 0) return;
    // Keeps the used high bits of the last partly filled byte. Five 1-bit pixels give 0xFF00 >> 5
    // = 0x7F8, cut to 0xF8, so the low three bits are cleared.
    const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (bits % 8));
    for (Bytes &row : image)
        if (row.size() > bits / 8) row[bits / 8] &= keep;
}

Decoded decode_sequential(const Bytes &file, bool transforms) {
    Decoded out;
    Reader r;
    MemoryInput in{file};
    use_memory_input(r.ctx, &in);
    // Transformations are requested between reading the header data and updating the info, the
    // same place on_info uses on the push side.
    bool ok = guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        if (transforms) request_transforms(r.ctx);
        lumo_set_interlace_handling(r.ctx);
        lumo_read_update_info(r.ctx, r.info);
    });
    // The buffers are built between the two guarded calls: their size is known only after the
    // update, and no error jump can cross their construction here.
    std::vector<lumo_bytep> rows;
    if (ok) {
        out.image.assign(lumo_get_image_height(r.ctx, r.info),
                         Bytes(lumo_get_rowbytes(r.ctx, r.info), 0));
        for (Bytes &row : out.image) rows.push_back(row.data());
        ok = guarded(r.ctx, [&] {
            lumo_read_image(r.ctx, rows.data());
            lumo_read_end(r.ctx, r.info);
        });
    }
    out.ok = ok;
    out.error = r.msg.error;
    out.record = describe_record(r.ctx, r.info);
    clear_row_padding(out.image, r.info->width, r.info->pixel_depth);
    return out;
}

// The pieces are taken by value because push_pieces empties them as it goes.
Decoded decode_pushed(std::vector<Bytes> pieces, bool transforms) {
    Decoded out;
    Reader r;
    PushedImage seen;
    seen.options.transforms = transforms;
    install_push_callbacks(r.ctx, &seen);
    // A row out of range fails the decode even when the library raised no error, so error may be
    // empty while ok is false. Whether the end was reached is told by end_calls, not by ok.
    out.ok = push_pieces(r.ctx, r.info, pieces) && !seen.row_out_of_range;
    out.error = r.msg.error;
    out.image = std::move(seen.image);
    out.end_calls = seen.end_calls;
    out.record = describe_record(r.ctx, r.info);
    // Uses the width and depth that info holds after decoding, since the rows are in the
    // transformed layout.
    clear_row_padding(out.image, r.info->width, r.info->pixel_depth);
    return out;
}

}  // namespace lumo_test
