// test_metadata_roundtrip.cpp -- every item the reader records is written back and read back equal
#include "support/guard.h"
#include "support/png_builder.h"
#include "support/pngcheck.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace lumo_test;

namespace {

// Everything an information record holds about an image besides its pixels,
// in comparable form.
struct Meta {
    // Only the bits in kMetaBits are kept, so two records that differ just in row information
    // still compare equal here.
    uint32_t valid = 0;
    std::tuple<uint32_t, uint32_t, int, int, int> header;
    Bytes palette, trans;
    // Both hold either one number or three, depending on the colour type, so a gray value and an
    // RGB triple can never compare equal by accident.
    std::vector<int> trans_color, background;
    std::vector<uint16_t> hist;
    float gamma = 0;
    std::vector<float> chrm;
    int srgb = 0;
    std::string iccp_name;
    Bytes iccp_profile;
    Bytes sbit;
    std::tuple<uint32_t, uint32_t, int> phys;
    std::tuple<int32_t, int32_t, int> offs;
    std::string pcal_purpose, pcal_units;
    std::tuple<int32_t, int32_t, int> pcal_numbers;
    std::vector<std::string> pcal_params;
    int scal_unit = 0;
    double scal_width = 0, scal_height = 0;
    std::tuple<int, int, int, int, int, int> time;
    std::vector<std::tuple<std::string, int, std::vector<uint16_t>>> splt;
    std::vector<std::tuple<std::string, std::string, bool>> text;  // key, text, compressed
    std::vector<std::tuple<std::string, Bytes, int>> unknown;
};

// The information bits that describe metadata (not the rows).
constexpr uint32_t kMetaBits = 0x7fffu;

// Copies everything into owned strings and vectors, so the result stays usable after the record it
// came from is gone. A field whose valid bit is clear is not read and keeps its default, which
// makes two records lacking the same item compare equal. Suggested palettes, text and unknown
// chunks go by their counts instead of a bit.
Meta snapshot(const lumo_info *in) {
    Meta m;
    m.valid = in->valid & kMetaBits;
    const int ct = in->color_type;
    m.header = {in->width, in->height, in->bit_depth, in->color_type, in->interlace_type};
    if (m.valid & LUMO_INFO_PLTE)
        for (int i = 0; i < in->palette_count; ++i)
            m.palette.insert(m.palette.end(),
                             {in->palette[i].red, in->palette[i].green, in->palette[i].blue});
    // The shape follows the colour type: a palette image (3) has a table of alpha values, a gray
    // one (0) a single sample, and the remaining case one sample per colour channel.
    if (m.valid & LUMO_INFO_tRNS) {
        if (ct == 3) m.trans.assign(in->trans, in->trans + in->trans_count);
        else if (ct == 0) m.trans_color = {in->trans_color.gray};
        else m.trans_color = {in->trans_color.red, in->trans_color.green, in->trans_color.blue};
    }
    if (m.valid & LUMO_INFO_bKGD) {
        // Type 3 has to be tested before the colour bit, because 3 & 2 is nonzero as well and a
        // palette index would otherwise be taken as an RGB triple.
        const lumo_color_16 &b = in->background;
        if (ct == 3) m.background = {b.index};
        else if (ct & 2) m.background = {b.red, b.green, b.blue};
        else m.background = {b.gray};
    }
    // The histogram has no count of its own; its length is the palette's, one entry per colour.
    if (m.valid & LUMO_INFO_hIST) m.hist.assign(in->hist, in->hist + in->palette_count);
    if (m.valid & LUMO_INFO_gAMA) m.gamma = in->gamma;
    if (m.valid & LUMO_INFO_cHRM)
        m.chrm = {in->white_x, in->white_y, in->red_x,  in->red_y,
                  in->green_x, in->green_y, in->blue_x, in->blue_y};
    if (m.valid & LUMO_INFO_sRGB) m.srgb = in->srgb_intent;
    if (m.valid & LUMO_INFO_iCCP) {
        m.iccp_name = in->iccp_name;
        m.iccp_profile.assign(in->iccp_profile, in->iccp_profile + in->iccp_profile_length);
    }
    // The colour bit (2) picks three values or one, and the alpha bit (4) appends another: type 6
    // gives four values, type 4 gives two, type 3 gives three and type 0 gives one.
    if (m.valid & LUMO_INFO_sBIT) {
        const lumo_color_8 &s = in->sig_bit;
        if (ct & 2) m.sbit = {s.red, s.green, s.blue};
        else m.sbit = {s.gray};
        if (ct & 4) m.sbit.push_back(s.alpha);
    }
    if (m.valid & LUMO_INFO_pHYs)
        m.phys = {in->x_pixels_per_unit, in->y_pixels_per_unit, in->phys_unit};
    if (m.valid & LUMO_INFO_oFFs) m.offs = {in->x_offset, in->y_offset, in->offset_unit};
    if (m.valid & LUMO_INFO_pCAL) {
        m.pcal_purpose = in->pcal_purpose;
        m.pcal_units = in->pcal_units;
        m.pcal_numbers = {in->pcal_x0, in->pcal_x1, in->pcal_type};
        for (int i = 0; i < in->pcal_param_count; ++i) m.pcal_params.push_back(in->pcal_params[i]);
    }
    if (m.valid & LUMO_INFO_sCAL) {
        m.scal_unit = in->scal_unit;
        m.scal_width = in->scal_width;
        m.scal_height = in->scal_height;
    }
    if (m.valid & LUMO_INFO_tIME) {
        const lumo_time &t = in->mod_time;
        m.time = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    }
    // Each entry is flattened to five numbers, in the order red, green, blue, alpha, frequency, so
    // a palette of two entries becomes a vector of ten that compares with a plain ==.
    for (int i = 0; i < in->splt_palette_count; ++i) {
        const lumo_sPLT_t &p = in->splt_palettes[i];
        std::vector<uint16_t> e;
        for (int j = 0; j < p.nentries; ++j)
            e.insert(e.end(), {p.entries[j].red, p.entries[j].green, p.entries[j].blue,
                               p.entries[j].alpha, p.entries[j].frequency});
        m.splt.emplace_back(p.name, p.depth, e);
    }
    // Written entries carry their "done" value afterwards; either way the
    // question is only whether the text was compressed.
    for (int i = 0; i < in->text_count; ++i) {
        const lumo_text &t = in->text[i];
        const bool compressed =
            t.compression == LUMO_TEXT_DEFLATED || t.compression == LUMO_TEXT_DEFLATED_DONE;
        // A null text is recorded as an empty string, since std::string cannot be built from a
        // null pointer; the two therefore count as equal.
        m.text.emplace_back(t.key, t.text ? t.text : "", compressed);
    }
    for (int i = 0; i < in->unknown_chunk_count; ++i) {
        const lumo_unknown_chunk &u = in->unknown_chunks[i];
        // The name is taken as exactly four bytes, so no terminator is needed after it. The
        // location is kept too, so a chunk that comes back in a different place counts as a
        // difference.
        m.unknown.emplace_back(std::string(reinterpret_cast<const char *>(u.name), 4),
                               Bytes(u.data, u.data + u.size), u.location);
    }
    return m;
}

// Uses EXPECT checks throughout, so one run reports every field that differs and not just the
// first. All fields must match exactly, gamma and chromaticities included, apart from the two sCAL
// sizes.
void expect_same(const Meta &a, const Meta &b) {
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.header, b.header);
    EXPECT_EQ(a.palette, b.palette);
    EXPECT_EQ(a.trans, b.trans);
    EXPECT_EQ(a.trans_color, b.trans_color);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.hist, b.hist);
    EXPECT_EQ(a.gamma, b.gamma);
    EXPECT_EQ(a.chrm, b.chrm);
    EXPECT_EQ(a.srgb, b.srgb);
    EXPECT_EQ(a.iccp_name, b.iccp_name);
    EXPECT_EQ(a.iccp_profile, b.iccp_profile);
    EXPECT_EQ(a.sbit, b.sbit);
    EXPECT_EQ(a.phys, b.phys);
    EXPECT_EQ(a.offs, b.offs);
    EXPECT_EQ(a.pcal_purpose, b.pcal_purpose);
    EXPECT_EQ(a.pcal_units, b.pcal_units);
    EXPECT_EQ(a.pcal_numbers, b.pcal_numbers);
    EXPECT_EQ(a.pcal_params, b.pcal_params);
    EXPECT_EQ(a.scal_unit, b.scal_unit);
    // sCAL travels as text with 13 significant digits.
    EXPECT_NEAR(a.scal_width, b.scal_width, std::fabs(a.scal_width) * 1e-12);
    // Rounding to 13 significant digits moves a value by at most 5e-13 of itself, which is inside
    // the margin; for 2.25 the margin is 2.25e-12. Without an sCAL both sides are 0 and the margin
    // is 0, which still passes.
    EXPECT_NEAR(a.scal_height, b.scal_height, std::fabs(a.scal_height) * 1e-12);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.splt, b.splt);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.unknown, b.unknown);
}

// A file read whole: metadata of both records and the rows as stored.
struct Decoded {
    // `before` comes from the record filled ahead of the image data, `after` from the one filled
    // by lumo_read_end.
    Meta before, after;
    std::vector<Bytes> rows;
};

// Reads `png` with `r`, keeping every unknown chunk, and snapshots both of
// its records; fails the test on a read error.  `r` keeps the records, so
// the writer can be fed exactly what the reader stored.
bool decode(const Bytes &png, Decoded *out, Reader *r) {
    // The input object is local to this call, so all reading from `r` has to be finished before it
    // returns; afterwards only the records are used.
    MemoryInput in{png, 0};
    use_memory_input(r->ctx, &in);
    // Has to come before lumo_read_info, which already meets the unknown chunks that stand ahead
    // of the image data.
    lumo_set_keep_unknown_chunks(r->ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
    std::vector<lumo_bytep> pointers;
    // The reading goes in three guarded steps, each run only if the one before succeeded, because
    // the row buffers can be sized only between the second and the third.
    bool ok = guarded(r->ctx, [&] { lumo_read_info(r->ctx, r->info); });
    if (ok) {
        ok = guarded(r->ctx, [&] {
            lumo_set_interlace_handling(r->ctx);
            lumo_read_update_info(r->ctx, r->info);
        });
    }
    if (ok) {
        // The row size is asked for after lumo_read_update_info, so it is that of the rows as
        // delivered. All rows are allocated before any pointer is taken, so no later growth of the
        // outer vector can matter.
        out->rows.assign(r->info->height, Bytes(lumo_get_rowbytes(r->ctx, r->info)));
        for (auto &row : out->rows) pointers.push_back(row.data());
        ok = guarded(r->ctx, [&] {
            lumo_read_image(r->ctx, pointers.data());
            lumo_read_end(r->ctx, r->end_info);
        });
    }
    EXPECT_TRUE(ok) << r->msg.error;
    if (!ok) return false;
    // Both snapshots wait until lumo_read_end has succeeded, so they show the records in their
    // final state, the same one that encode hands to the writer.
    out->before = snapshot(r->info);
    out->after = snapshot(r->end_info);
    return true;
}

// Writes the image from the reader's own records, so that exactly what the
// reader stored is what goes out.
bool encode(Reader *r, Decoded *d, Bytes *png, lumo_uint_32 zbuf_size = 0) {
    Writer w;
    MemoryOutput out;
    use_memory_output(w.ctx, &out);
    // The writer gets the same setting as the reader, so that the unknown chunks kept in the
    // records are meant to go out again.
    lumo_set_keep_unknown_chunks(w.ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
    // Zero, the default argument, leaves the writer's own buffer size in place.
    if (zbuf_size) lumo_set_compression_buffer_size(w.ctx, zbuf_size);
    std::vector<lumo_bytep> pointers;
    for (auto &row : d->rows) pointers.push_back(row.data());
    const bool ok = guarded(w.ctx, [&] {
        // The first record is written ahead of the rows and the end record after them, which keeps
        // each chunk on the side of the image data where it was read.
        lumo_write_info(w.ctx, r->info);
        lumo_write_image(w.ctx, pointers.data());
        lumo_write_end(w.ctx, r->end_info);
    });
    EXPECT_TRUE(ok) << w.msg.error;
    *png = out.data;
    // The output is copied even after a failure and may then be incomplete, so callers have to
    // test the result before using it.
    return ok;
}

// Joins the values as consecutive 32-bit fields, most significant byte first; the eight numbers of
// a cHRM chunk become 32 bytes.
Bytes be32s(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values) {
        const Bytes b = be32(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The parameter is a bare file name; the test adds the directory, and the copy is named after it.
class MetadataRoundTrip : public ::testing::TestWithParam<std::string> {};

// Reads `original`, writes it from the reader's records, reads the copy back
// and compares everything; returns the first reading.
Decoded round_trip(const Bytes &original, const std::string &name) {
    // This reader has to outlive the call to encode, which writes straight from its records and
    // not from the snapshots in `d`.
    Reader first;
    Decoded d;
    // An early return needs no failure of its own, since decode and encode have already recorded
    // one. The caller then gets whatever was gathered so far, possibly nothing.
    if (!decode(original, &d, &first)) return d;
    Bytes written;
    if (!encode(&first, &d, &written)) return d;

    // A fresh reader, so nothing left over from the first reading can make the copy look complete.
    Reader second;
    Decoded back;
    if (!decode(written, &back, &second)) return d;
    {
        // The label is added to any failure inside this block, which tells the two otherwise
        // identical comparisons apart.
        SCOPED_TRACE("before the image data");
        expect_same(d.before, back.before);
    }
    {
        SCOPED_TRACE("after the image data");
        expect_same(d.after, back.after);
    }
    EXPECT_EQ(d.rows, back.rows);
    // cm7n0g04 carries a tIME of 1970, which pngcheck itself calls invalid:
    // what the source holds is written unchanged, so hold the copy only to
    // the standard the source meets.
    if (pngcheck_available() && !pngcheck_accepts(original, "source_" + name)) return d;
    expect_pngcheck_accepts(written, name);
    return d;
}

// The returned reading is not needed here, because round_trip does the checking itself.
TEST_P(MetadataRoundTrip, WrittenFileReadsBackEqual) {
    const std::string name = GetParam();
    round_trip(read_file(data_path("pngsuite/" + name)), name);
}

std::vector<std::string> valid_files() {
    std::vector<std::string> names;
    // Keeps what follows the last slash. For a path without one, rfind gives npos, and adding 1
    // wraps to 0, so the whole string is kept.
    for (const auto &path : pngsuite_files(false)) names.push_back(path.substr(path.rfind('/') + 1));
    return names;
}

INSTANTIATE_TEST_SUITE_P(PngSuite, MetadataRoundTrip, ::testing::ValuesIn(valid_files()),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique. The extension is cut off at the
                             // first dot, so cm7n0g04.png becomes cm7n0g04, and any other
                             // character turns into an underscore.
                             std::string s = info.param.substr(0, info.param.find('.'));
                             for (auto &c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

// ---- the items PngSuite lacks ---------------------------------------------

Bytes ascii(const std::string &s) { return Bytes(s.begin(), s.end()); }

// sRGB, oFFs, pCAL, sCAL, tIME, sPLT, hIST, both text kinds, text after the
// image data and unknown chunks at all three places, in a palette image.
Bytes palette_image_with_everything() {
    PngBuilder b;
    // The chunk order matters: hIST, tRNS and bKGD refer to the palette and must follow it, while
    // gAMA, sRGB and sBIT must precede it. The histogram has four entries for the four colours.
    // prVt and ruNS lie before the image data and afTr after it, which gives the unknown counts 2
    // and 1 expected below; the texts likewise count 2 and 1.
    b.ihdr(4, 2, 8, 3)
        .chunk("gAMA", be32(45455))
        .chunk("sRGB", {1})
        .chunk("sBIT", {5, 6, 5})
        .chunk("prVt", ascii("before the palette"))
        .plte({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255})
        .chunk("tRNS", {0, 128})
        .chunk("bKGD", {1})
        .chunk("hIST", cat({be16(3), be16(2), be16(2), be16(1)}))
        .chunk("oFFs", cat({be32(static_cast<uint32_t>(-5)), be32(7), {1}}))
        .chunk("pCAL", cat({ascii("calib"), {0}, be32(0), be32(1000), {0, 2}, ascii("m"), {0},
                            ascii("0"), {0}, ascii("1.5")}))
        .chunk("sCAL", cat({{1}, ascii("1.5"), {0}, ascii("2.25")}))
        .chunk("pHYs", cat({be32(2835), be32(2835), {1}}))
        .chunk("tIME", {0x07, 0xe8, 2, 29, 12, 30, 45})
        .chunk("sPLT", cat({ascii("pal"), {0, 8}, {1, 2, 3, 4, 0, 9}, {5, 6, 7, 8, 0, 1}}))
        .chunk("tEXt", cat({ascii("Title"), {0}, ascii("Hello")}))
        .chunk("zTXt", cat({ascii("Comment"), {0, 0}, zlib_compress(ascii("squeezed words"))}))
        .chunk("ruNS", ascii("after the palette, unsafe to copy"))
        .idat(unfiltered_rows({0, 1, 2, 3, 3, 2, 1, 0}, 4))
        .chunk("tEXt", cat({ascii("After"), {0}, ascii("the rows")}))
        .chunk("afTr", ascii("after the image data"))
        .iend();
    return b.bytes();
}

// iCCP and cHRM (which sRGB would override), with RGB transparency and
// background, in an interlaced 16-bit image.
Bytes rgb_image_with_profile() {
    // An ICC profile starts with its own length, here 300. The loop fills bytes 4 to 299, so the
    // stated length and the real one agree.
    Bytes profile = be32(300);
    for (int i = 4; i < 300; ++i) profile.push_back(static_cast<uint8_t>(i * 13));
    // Three by three pixels of three 16-bit samples, 6 bytes each, 54 bytes in all.
    Bytes pixels(3 * 3 * 6);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29);
    PngBuilder b;
    b.ihdr(3, 3, 16, 2, 1)
        .chunk("iCCP", cat({ascii("Display profile"), {0, 0}, zlib_compress(profile)}))
        .chunk("cHRM", be32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}))
        .chunk("sBIT", {12, 12, 12})
        .chunk("tRNS", cat({be16(1), be16(2), be16(3)}))
        .chunk("bKGD", cat({be16(65535), be16(0), be16(4)}))
        .chunk("sPLT", cat({ascii("deep"), {0, 16}, be16(1), be16(2), be16(3), be16(4), be16(5)}));
    // Adam7 of a 3x3 image: passes 2 and 3 are empty.
    Bytes filtered;
    // Rows and pixels per row of each pass. The products 1, 0, 0, 1, 2, 2 and 3 add up to the 9
    // pixels of the image; a wrong entry would give the stream the wrong length.
    const size_t pass_rows[] = {1, 0, 0, 1, 1, 2, 1};
    const size_t pass_width[] = {1, 0, 0, 1, 2, 1, 3};
    size_t next = 0;
    for (int p = 0; p < 7; ++p)
        for (size_t r = 0; r < pass_rows[p]; ++r) {
            // Every row of a pass starts with its own filter byte, 0 for None. With six rows the
            // stream is 54 + 6 = 60 bytes long.
            filtered.push_back(0);
            for (size_t x = 0; x < pass_width[p] * 6; ++x)
                filtered.push_back(pixels[next++ % pixels.size()]);
        }
    b.idat(filtered).iend();
    return b.bytes();
}

// One case: a builder and what a reading of its file must contain. The bits are compared for
// equality, so an unexpected item fails as well as a missing one. They do not cover text or
// unknown chunks, which is why these have counts.
struct Synthetic {
    const char *name;
    Bytes (*build)();
    uint32_t expected_before;  // the items the reader must have stored
    size_t unknown_before, text_before, text_after, unknown_after;
};

class SyntheticRoundTrip : public ::testing::TestWithParam<Synthetic> {};

TEST_P(SyntheticRoundTrip, EveryItemReadsBackEqual) {
    const Synthetic &s = GetParam();
    // The fixture itself is valid, so round_trip holds the copy to pngcheck.
    expect_pngcheck_accepts(s.build(), std::string("source_") + s.name + ".png");
    const Decoded d = round_trip(s.build(), std::string(s.name) + ".png");
    // Not a vacuous comparison: the reader did store all of it.
    EXPECT_EQ(d.before.valid, s.expected_before);
    // The counts catch an item dropped at the first reading, which the round trip alone would
    // miss, as both readings would then lack it.
    EXPECT_EQ(d.before.unknown.size(), s.unknown_before);
    EXPECT_EQ(d.before.text.size(), s.text_before);
    EXPECT_EQ(d.after.text.size(), s.text_after);
    EXPECT_EQ(d.after.unknown.size(), s.unknown_after);
}

INSTANTIATE_TEST_SUITE_P(
    Items, SyntheticRoundTrip,
    ::testing::Values(
        Synthetic{"palette_everything", palette_image_with_everything,
                  // sRGB also sets its gAMA and cHRM.
                  LUMO_INFO_gAMA | LUMO_INFO_sRGB | LUMO_INFO_cHRM | LUMO_INFO_sBIT |
                      LUMO_INFO_PLTE |
                      LUMO_INFO_tRNS | LUMO_INFO_bKGD | LUMO_INFO_hIST | LUMO_INFO_oFFs |
                      LUMO_INFO_pCAL | LUMO_INFO_sCAL | LUMO_INFO_pHYs | LUMO_INFO_tIME |
                      LUMO_INFO_sPLT,
                  2, 2, 1, 1},
        Synthetic{"rgb_profile", rgb_image_with_profile,
                  LUMO_INFO_iCCP | LUMO_INFO_cHRM | LUMO_INFO_sBIT | LUMO_INFO_tRNS |
                      LUMO_INFO_bKGD | LUMO_INFO_sPLT,
                  0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- long compressed text around the image data -------------------------

std::string random_text(size_t n, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a given seed yields the same text
    // on every run and platform.
    std::mt19937 gen(seed);
    std::string t(n, ' ');
    // Gives the 90 characters from '!' (33) to 'z' (122), with no space or zero byte. Random
    // choice among 90 carries about 6.5 bits per character, so 5000 characters cannot be expected
    // to deflate much below 4000 bytes, far above the 256-byte buffer used below.
    for (auto &c : t) c = static_cast<char>('!' + gen() % 90);
    return t;
}

struct ChunkSpan {
    std::string type;
    uint32_t length;
};

// Walks the chunks by their length fields alone, without checking any CRC. It starts after the
// 8-byte signature and stops when fewer than the 12 bytes of an empty chunk remain.
std::vector<ChunkSpan> chunk_list(const Bytes &png) {
    std::vector<ChunkSpan> out;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint32_t len = (uint32_t(png[pos]) << 24) | (uint32_t(png[pos + 1]) << 16) |
                             (uint32_t(png[pos + 2]) << 8) | png[pos + 3];
        out.push_back({std::string(png.begin() + pos + 4, png.begin() + pos + 8), len});
        // The 12 bytes are length, type and CRC, which the length field does not count: an IHDR of
        // 13 bytes at position 8 puts the next chunk at 33. A length running past the end simply
        // ends the loop, with that chunk still listed.
        pos += 12 + size_t(len);
    }
    return out;
}

// A compressed text larger than the compression buffer goes out as one zTXt
// chunk, before the rows and after them, and neither disturbs the pixels.
TEST(LongCompressedText, OneChunkBeforeAndAfterTheImageData) {
    constexpr lumo_uint_32 zbuf = 256;
    constexpr lumo_uint_32 size = 16;
    Bytes pixels(size * size * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    const std::string text_before = random_text(5000, 1), text_after = random_text(3000, 2);

    Writer w;
    MemoryOutput out;
    use_memory_output(w.ctx, &out);
    lumo_set_compression_buffer_size(w.ctx, zbuf);
    std::vector<lumo_bytep> rows;
    for (lumo_uint_32 y = 0; y < size; ++y) rows.push_back(&pixels[y * size * 3]);
    // Arrays rather than literals, because the key is passed as a non-const char pointer, to which
    // a string literal does not convert.
    char key_before[] = "Before", key_after[] = "After";
    lumo_text before{LUMO_TEXT_DEFLATED, key_before, const_cast<char *>(text_before.c_str()), 0};
    lumo_text after{LUMO_TEXT_DEFLATED, key_after, const_cast<char *>(text_after.c_str()), 0};
    ASSERT_TRUE(guarded(w.ctx, [&] {
        lumo_set_IHDR(w.ctx, w.info, size, size, 8, LUMO_COLOR_TYPE_RGB, LUMO_INTERLACE_NONE,
                      LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        lumo_set_text(w.ctx, w.info, &before, 1);
        lumo_write_info(w.ctx, w.info);
        lumo_write_image(w.ctx, rows.data());
        // Set only once the rows are written, so this text can go out only with lumo_write_end.
        // The first text is still in the same record and must not be written a second time; the
        // check on d.after.text would show it.
        lumo_set_text(w.ctx, w.info, &after, 1);
        lumo_write_end(w.ctx, w.info);
    })) << w.msg.error;

    std::vector<std::string> order;
    for (const auto &c : chunk_list(out.data)) {
        if (c.type == "zTXt") {
            // Shows that the text really outgrew the buffer even when compressed; with a shorter
            // one the test would pass without exercising that case.
            EXPECT_GT(c.length, zbuf);
        }
        // Neighbouring chunks of one type are folded into one entry, since the image data may be
        // spread over several IDAT chunks. That each side holds a single text is checked after
        // reading back.
        if (order.empty() || order.back() != c.type) order.push_back(c.type);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "zTXt", "IDAT", "zTXt", "IEND"}));

    Reader r;
    Decoded d;
    ASSERT_TRUE(decode(out.data, &d, &r));
    using Text = std::tuple<std::string, std::string, bool>;
    // The final true means the text came back marked as compressed, not merely with the right
    // words.
    EXPECT_EQ(d.before.text, (std::vector<Text>{{"Before", text_before, true}}));
    EXPECT_EQ(d.after.text, (std::vector<Text>{{"After", text_after, true}}));
    // An ASSERT, because the loop below indexes d.rows up to `size` and must not run on fewer
    // rows.
    ASSERT_EQ(d.rows.size(), size);
    for (lumo_uint_32 y = 0; y < size; ++y)
        EXPECT_EQ(d.rows[y], Bytes(rows[y], rows[y] + size * 3)) << "row " << y;
    expect_pngcheck_accepts(out.data, "long_text.png");
}

}  // namespace
