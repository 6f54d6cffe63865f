// test_modern_chunks.cpp -- iTXt, eXIf, cICP, mDCv and cLLi: round trips, edge cases, both readers,
// colour precedence
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/chunk_cases.h"
#include "support/guard.h"
#include "support/png_builder.h"
#include "support/pngcheck.h"
#include "support/push.h"
#include "support/written_png.h"

using namespace lumo_test;

namespace {

// ---------------------------------------------------------------------------
// What a test writes, and what it reads back, in comparable form

struct TextItem {
    int kind;  // LUMO_TEXT_CHUNK_
    std::string key, lang, translated, text;
    // The walk leaves this false for a zTXt entry, whose kind already says that it is deflated.
    // Expected zTXt items must leave it false too, or the comparison below fails.
    bool compressed = false;  // iTXt only: deflated
    // Compares every member, so a vector of items checks content, count and order in a single
    // EXPECT_EQ.
    bool operator==(const TextItem &) const = default;
};
// Lets gtest print a mismatching item readably. It sits in the same namespace as TextItem because
// gtest finds it by argument-dependent lookup.
std::ostream &operator<<(std::ostream &os, const TextItem &t) {
    return os << t.kind << ' ' << t.key << " [" << t.lang << "] [" << t.translated << "] ["
              << t.text << ']' << (t.compressed ? " z" : "");
}

// One record's worth of metadata, used both as the input to write_items and as the expectation of
// expect_items. The has_ flags are needed because all-zero values are legal content; eXIf has no
// flag, so an empty `exif` means no chunk.
struct Items {
    bool has_cicp = false;
    // In the argument order of lumo_set_cICP: primaries, transfer, matrix coefficients, full-range
    // flag.
    int cicp[4] = {};
    bool has_mdcv = false;
    lumo_mdcv mdcv = {};
    bool has_clli = false;
    // Content light level first, then frame-average level, as lumo_set_cLLi takes them and
    // lumo_get_cLLi returns them.
    uint32_t clli[2] = {};
    Bytes exif;
    std::vector<TextItem> texts;       // set before lumo_write_info
    std::vector<TextItem> late_texts;  // set after it: written after the image data
};

// Compares member by member, because memcmp would also look at any padding bytes. A member added
// to lumo_mdcv has to be added here, or the tests will not notice when it differs.
bool same_mdcv(const lumo_mdcv &a, const lumo_mdcv &b) {
    return a.red_x == b.red_x && a.red_y == b.red_y && a.green_x == b.green_x &&
           a.green_y == b.green_y && a.blue_x == b.blue_x && a.blue_y == b.blue_y &&
           a.white_x == b.white_x && a.white_y == b.white_y && a.max_luminance == b.max_luminance &&
           a.min_luminance == b.min_luminance;
}

// Hands a single entry to the setter that fits its kind. The casts are there because the library's
// structs hold plain char pointers, while the strings stay owned by `t`. Text goes over as a C
// string with its length fields at 0, so an item used here must not contain an embedded NUL.
void set_text_item(lumo_structp ctx, lumo_infop info, const TextItem &t) {
    if (t.kind == LUMO_TEXT_CHUNK_iTXt) {
        const lumo_itxt e{t.compressed ? LUMO_ITXT_DEFLATED : LUMO_ITXT_PLAIN,
                          const_cast<char *>(t.key.c_str()),
                          const_cast<char *>(t.lang.c_str()),
                          const_cast<char *>(t.translated.c_str()),
                          const_cast<char *>(t.text.c_str()),
                          0,
                          0};
        lumo_set_itxt(ctx, info, &e, 1);
    } else {
        // Every kind but iTXt and zTXt ends up here as plain tEXt. `compressed` is not looked at,
        // since for these two chunks the kind alone decides.
        const lumo_text e{t.kind == LUMO_TEXT_CHUNK_zTXt ? LUMO_TEXT_DEFLATED : LUMO_TEXT_PLAIN,
                          const_cast<char *>(t.key.c_str()), const_cast<char *>(t.text.c_str()), 0};
        lumo_set_text(ctx, info, &e, 1);
    }
}

// A 2x1 image (RGB, or palette with two entries) carrying the items.
Bytes write_items(const Items &items, int color_type = LUMO_COLOR_TYPE_RGB) {
    WriteCapture o;
    lumo_structp ctx = o.ctx();
    lumo_infop info = o.info();
    // Sized for the larger case: two RGB pixels of three bytes. The 1-bit palette image uses just
    // the first byte, where PNG puts the leftmost pixel in the highest bit, so 0x40 (binary
    // 01000000) gives index 0 and then index 1.
    uint8_t row[6] = {10, 20, 30, 200, 100, 0};
    if (color_type == LUMO_COLOR_TYPE_PALETTE) row[0] = 0x40;  // indices 0, 1 (1-bit)
    // The outcome is kept and tested with EXPECT further down, because gtest's ASSERT macros
    // return without a value and cannot be used in a function that returns Bytes.
    const bool ok = guarded(ctx, [&] {
        lumo_set_IHDR(ctx, info, 2, 1, color_type == LUMO_COLOR_TYPE_PALETTE ? 1 : 8, color_type,
                      LUMO_INTERLACE_NONE, LUMO_COMPRESSION_TYPE_BASE, LUMO_FILTER_TYPE_BASE);
        // The palette is set before the metadata on purpose of no ordering: the writer still puts
        // cICP, mDCv and cLLi ahead of PLTE, as the placement test checks. The order of these
        // setter calls therefore does not decide the order of those chunks in the file.
        if (color_type == LUMO_COLOR_TYPE_PALETTE) {
            const lumo_color pal[2] = {{0, 0, 0}, {255, 255, 255}};
            lumo_set_PLTE(ctx, info, pal, 2);
        }
        if (items.has_cicp)
            lumo_set_cICP(ctx, info, items.cicp[0], items.cicp[1], items.cicp[2], items.cicp[3]);
        if (items.has_mdcv) lumo_set_mDCv(ctx, info, &items.mdcv);
        if (items.has_clli) lumo_set_cLLi(ctx, info, items.clli[0], items.clli[1]);
        if (!items.exif.empty())
            lumo_set_eXIf(ctx, info, items.exif.data(), lumo_uint_32(items.exif.size()));
        for (const TextItem &t : items.texts) set_text_item(ctx, info, t);
        // Writes out what the record holds so far. Anything that belongs before the image data
        // must be set above this call.
        lumo_write_info(ctx, info);
        lumo_write_row(ctx, row);
        // Added to the same record once the row is out, so lumo_write_end has to write these
        // entries and must not repeat the ones lumo_write_info already wrote.
        for (const TextItem &t : items.late_texts) set_text_item(ctx, info, t);
        lumo_write_end(ctx, info);
    });
    EXPECT_TRUE(ok) << o.w.msg.error;
    // A warning counts as a failure, so items passed here must be ones that the setters and the
    // writer accept silently.
    EXPECT_TRUE(o.w.msg.warnings.empty()) << o.w.msg.all_warnings();
    return o.out.data;
}

// Every text entry of the record, in file order, through the walk.
std::vector<TextItem> walk_texts(lumo_structp ctx, lumo_infop info) {
    std::vector<TextItem> out;
    lumo_text *text = nullptr;
    lumo_itxt *itxt = nullptr;
    // No count is asked for beforehand: the index runs on until lumo_get_text_chunk answers 0,
    // which marks the end of the list.
    for (lumo_uint_32 i = 0;; ++i) {
        const int kind = lumo_get_text_chunk(ctx, info, i, &text, &itxt);
        if (kind == 0) break;
        if (kind == LUMO_TEXT_CHUNK_iTXt) {
            // The getter is expected to clear the pointer that does not apply, so a stale one from
            // the previous round of the loop would show up here.
            EXPECT_EQ(text, nullptr);
            // The text is built from its stored length, so NUL bytes inside it would survive. The
            // keyword, language and translated keyword are built from C strings and so must not be
            // null; an absent one has to come back as an empty string.
            out.push_back({kind, itxt->key, itxt->lang, itxt->translated_key,
                           std::string(itxt->text, itxt->text_length),
                           itxt->compression == LUMO_ITXT_DEFLATED});
        } else {
            EXPECT_EQ(itxt, nullptr);
            out.push_back({kind, text->key, "", "", std::string(text->text, text->text_length)});
        }
    }
    return out;
}

// Reads `png` whole with the sequential reader and checks every item
// against what was written, field by field.
void expect_items(const Bytes &png, const Items &want) {
    Reader r;
    MemoryInput in{png};
    use_memory_input(r.ctx, &in);
    // Room for the widest row that write_items produces, which is two RGB pixels or 6 bytes.
    std::vector<uint8_t> row(8);
    // A failed ASSERT leaves just this helper, not the calling test, so the caller's later checks
    // still run on the same file.
    ASSERT_TRUE(guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        lumo_read_row(r.ctx, row.data(), nullptr);
        // Passes the same record as lumo_read_info, so text stored after the image data joins the
        // earlier entries. With a separate end record it would land there instead, as the
        // iTXt_after_IDAT case shows.
        lumo_read_end(r.ctx, r.info);
    })) << r.msg.error;
    EXPECT_TRUE(r.msg.warnings.empty()) << r.msg.all_warnings();

    // Starts from -1, a value no cICP field can have, so an output the getter failed to fill
    // cannot pass for an expected 0.
    int c[4] = {-1, -1, -1, -1};
    // Compares presence in both directions: a chunk that was never written must also be reported
    // as absent. The mDCv, cLLi and eXIf checks below follow the same pattern.
    EXPECT_EQ(lumo_get_cICP(r.ctx, r.info, &c[0], &c[1], &c[2], &c[3]) != 0, want.has_cicp);
    if (want.has_cicp) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], want.cicp[i]) << "cICP field " << i;
    }
    lumo_mdcv *mdcv = nullptr;
    EXPECT_EQ(lumo_get_mDCv(r.ctx, r.info, &mdcv) != 0, want.has_mdcv);
    if (want.has_mdcv) {
        EXPECT_TRUE(same_mdcv(*mdcv, want.mdcv));
    }
    lumo_uint_32 cll = 0, fall = 0;
    EXPECT_EQ(lumo_get_cLLi(r.ctx, r.info, &cll, &fall) != 0, want.has_clli);
    if (want.has_clli) {
        EXPECT_EQ(cll, want.clli[0]);
        EXPECT_EQ(fall, want.clli[1]);
    }
    lumo_byte *exif = nullptr;
    lumo_uint_32 exif_length = 0;
    EXPECT_EQ(lumo_get_eXIf(r.ctx, r.info, &exif, &exif_length) != 0, !want.exif.empty());
    if (!want.exif.empty()) {
        EXPECT_EQ(Bytes(exif, exif + exif_length), want.exif);
    }

    // File order is the expected order: entries written ahead of the image data, then the late
    // ones. Comparing whole vectors also catches lost and repeated entries.
    std::vector<TextItem> texts = want.texts;
    texts.insert(texts.end(), want.late_texts.begin(), want.late_texts.end());
    EXPECT_EQ(walk_texts(r.ctx, r.info), texts);
}

// Both readers agree on the record: the push reader fed whole and one byte
// at a time against the sequential one.
void expect_readers_agree(const Bytes &png, const std::string &what) {
    const Decoded sequential = decode_sequential(png, false);
    ASSERT_TRUE(sequential.ok) << what << ": " << sequential.error;
    // The two extremes of feeding: everything in one call, and single bytes, where each chunk
    // header, payload and CRC is split at every possible place.
    for (size_t piece : {png.size(), size_t(1)}) {
        const Decoded pushed = decode_pushed(pieces_of(png, piece), false);
        EXPECT_TRUE(pushed.ok) << what << ": " << pushed.error;
        EXPECT_EQ(pushed.record, sequential.record) << what << " pushed in pieces of " << piece;
        EXPECT_EQ(pushed.image, sequential.image) << what;
    }
}

// A minimal TIFF structure of 26 bytes: byte-order mark, the number 42, the offset 8 of the first
// directory, then a directory with one entry. That entry is tag 0x0112 (orientation), type 3
// (16-bit), count 1, value 1. A 16-bit value sits in the first half of the 4-byte value field,
// hence the be16(0) after it; the closing zero says that no directory follows.
Bytes big_endian_exif() {
    return cat({str_bytes("MM"), Bytes{0, 42}, be32(8), be16(1), be16(0x0112), be16(3), be32(1),
                be16(1), be16(0), be32(0)});
}

// Values are in the chunk's own integer units. Chromaticities count steps of 0.00002, so 35400
// stands for 0.708; luminances count steps of 0.0001 cd/m2, so 10000000 is 1000 cd/m2 and 50 is
// 0.005. mdcv_data() spells out the same numbers as bytes, and the HDR sample file is compared
// with them, so these places must change together.
const lumo_mdcv kMdcv = {35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450, 10000000, 50};

// One of everything. The placement test spells out the chunk order and compression flags that
// these texts lead to, so adding, removing or reordering an entry means updating its two expected
// strings.
Items all_items() {
    Items all;
    all.has_cicp = true;
    all.cicp[0] = 9, all.cicp[1] = 16, all.cicp[2] = 0, all.cicp[3] = 1;
    all.has_mdcv = true;
    all.mdcv = kMdcv;
    all.has_clli = true;
    all.clli[0] = 10000000, all.clli[1] = 4000000;
    all.exif = big_endian_exif();
    // The kinds are interleaved deliberately for the walk: tEXt and zTXt go in through one setter
    // and iTXt through another, yet they must come back in the order they were set, not grouped by
    // kind.
    all.texts = {{LUMO_TEXT_CHUNK_tEXt, "Title", "", "", "Plain"},
                 {LUMO_TEXT_CHUNK_iTXt, "Author", "de-DE", "Autor", "J\xc3\xbcrgen"},
                 {LUMO_TEXT_CHUNK_zTXt, "Comment", "", "", "Packed text"},
                 {LUMO_TEXT_CHUNK_iTXt, "XML:com.adobe.xmp", "", "", "<x:xmpmeta/>", true}};
    // In a C++ literal a hex escape swallows every hex digit that follows it. These strings work
    // because the letters after the escapes, such as h and i, are not hex digits; a following a to
    // f would need the literal to be split.
    all.late_texts = {{LUMO_TEXT_CHUNK_iTXt, "Late", "fi", "My\xc3\xb6h\xc3\xa4inen", "after"},
                      {LUMO_TEXT_CHUNK_tEXt, "Later", "", "", "still"}};
    return all;
}

// A row of the round-trip table; the name is used to label failures.
struct RoundTrip {
    const char *name;
    Items items;
    int color_type = LUMO_COLOR_TYPE_RGB;
};

// Each chunk is first tried alone, so that a failure points at one chunk, and then together with
// all the others, where placement and interaction matter.
std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    Items cicp;
    cicp.has_cicp = true;
    // Matrix and range flag stay 0, so the test also shows that zero fields are written and read
    // back as real values.
    cicp.cicp[0] = 1, cicp.cicp[1] = 13;
    cases.push_back({"cICP", cicp});
    Items mdcv;
    mdcv.has_mdcv = true;
    mdcv.mdcv = kMdcv;
    cases.push_back({"mDCv", mdcv});
    Items clli;
    clli.has_clli = true;
    // Both ends of the 32-bit range: 0 must still count as present, and the largest value must
    // come through without truncation or a change of sign.
    clli.clli[0] = 0, clli.clli[1] = 0xffffffffu;
    cases.push_back({"cLLi", clli});
    Items exif;
    exif.exif = big_endian_exif();
    cases.push_back({"eXIf", exif});
    Items plain;
    plain.texts = {{LUMO_TEXT_CHUNK_iTXt, "Title", "ja", "\xe3\x82\xbf\xe3\x82\xa4", "x"}};
    cases.push_back({"iTXt plain", plain});
    Items packed;
    // Highly repetitive text, so the stored stream is far shorter than the 3000 characters that
    // must come back after inflating.
    packed.texts = {{LUMO_TEXT_CHUNK_iTXt, "Description", "el", "", std::string(3000, 'a'), true}};
    cases.push_back({"iTXt compressed", packed});
    Items empty;
    // Everything that may be empty is empty. The keyword has to keep at least one character, since
    // a reader rejects an iTXt without one.
    empty.texts = {{LUMO_TEXT_CHUNK_iTXt, "K", "", "", ""}};
    cases.push_back({"iTXt empty language, keyword and text", empty});
    cases.push_back({"all together", all_items()});
    cases.push_back({"all together, palette", all_items(), LUMO_COLOR_TYPE_PALETTE});
    return cases;
}

TEST(ModernChunks, RoundTripsAloneAndTogether) {
    for (const RoundTrip &c : round_trips()) {
        SCOPED_TRACE(c.name);
        const Bytes png = write_items(c.items, c.color_type);
        expect_items(png, c.items);
        expect_readers_agree(png, c.name);
        // A third opinion after the library's own two readers: an outside checker can reject a
        // stream that the writer and both readers wrongly agree on.
        expect_pngcheck_accepts(without_unknown_to_pngcheck(png),
                                std::string("modern_") + std::to_string(png.size()) + ".png");
    }
}

// Uses a palette image because PLTE is what separates the two groups: the three colour chunks must
// come before it, while eXIf and text may follow it.
TEST(ModernChunks, WriterPlacesEachChunkByTheOrderingRules) {
    const std::vector<WrittenChunk> chunks =
        written_chunks(write_items(all_items(), LUMO_COLOR_TYPE_PALETTE));
    EXPECT_EQ(chunk_order(chunks),
              "IHDR cICP mDCv cLLi PLTE eXIf tEXt iTXt zTXt iTXt IDAT iTXt tEXt IEND");
    // The compression flag of each iTXt, in order: plain, deflated, plain.
    std::string flags;
    // An iTXt payload starts with the keyword, a NUL and then the compression flag, so the flag is
    // at strlen(keyword) + 1. For "Author" the NUL is at index 6 and the flag at index 7.
    for (const WrittenChunk &c : chunks)
        if (c.type == "iTXt")
            flags +=
                char('0' + c.data[std::strlen(reinterpret_cast<const char *>(c.data.data())) + 1]);
    EXPECT_EQ(flags, "010");
}

// A record written by two contexts gets its text in both files: the mark of
// what is out belongs to the write, not to the record.
TEST(ModernChunks, ARecordCanBeWrittenTwice) {
    Items items;
    items.texts = {{LUMO_TEXT_CHUNK_iTXt, "A", "", "", "1"}};
    // Owns the record that both writes use, so it has to outlive the second capture. Being
    // declared first, it is destroyed last.
    WriteCapture o;
    lumo_structp ctx = o.ctx();
    lumo_infop info = o.info();
    uint8_t row[1] = {0};
    ASSERT_TRUE(guarded(ctx, [&] {
        lumo_set_IHDR(ctx, info, 1, 1, 8, 0, 0, 0, 0);
        set_text_item(ctx, info, items.texts[0]);
        lumo_write_info(ctx, info);
        lumo_write_row(ctx, row);
        lumo_write_end(ctx, info);
    }));
    WriteCapture again;
    lumo_structp ctx2 = again.ctx();
    ASSERT_TRUE(guarded(ctx2, [&] {
        // No header or text is set for this context: both come from the record filled through the
        // first one.
        lumo_write_info(ctx2, info);
        lumo_write_row(ctx2, row);
        lumo_write_end(ctx2, info);
    }));
    EXPECT_EQ(chunk_order(written_chunks(o.out.data)), "IHDR iTXt IDAT IEND");
    EXPECT_EQ(chunk_order(written_chunks(again.out.data)), "IHDR iTXt IDAT IEND");
}

// ---------------------------------------------------------------------------
// Setters: refusals and ownership

TEST(ModernChunks, SettersRefuseWhatNoChunkCanSay) {
    // A reader is used just as a holder for a record; no PNG is read in this test. The setters
    // work directly on the record.
    Reader r;
    // Each call breaks one rule with the other fields valid: first matrix coefficients other than
    // 0, then a range flag above 1. Each should give its own warning and leave the record without
    // a cICP.
    lumo_set_cICP(r.ctx, r.info, 1, 13, 1, 0);
    lumo_set_cICP(r.ctx, r.info, 1, 13, 0, 2);
    EXPECT_EQ(r.msg.warnings, (std::vector<std::string>{"Invalid cICP matrix coefficients",
                                                        "Invalid cICP full-range flag"}));
    EXPECT_EQ(lumo_get_cICP(r.ctx, r.info, nullptr, nullptr, nullptr, nullptr), 0u);
    // A length without data must not mark the chunk as present.
    lumo_set_eXIf(r.ctx, r.info, nullptr, 4);
    EXPECT_EQ(lumo_get_valid(r.ctx, r.info, LUMO_INFO_eXIf), 0u);

    // The record's own profile handed back, then released by lumo_free_data.
    const Bytes exif = big_endian_exif();
    lumo_set_eXIf(r.ctx, r.info, exif.data(), lumo_uint_32(exif.size()));
    lumo_byte *held = nullptr;
    lumo_uint_32 length = 0;
    ASSERT_EQ(lumo_get_eXIf(r.ctx, r.info, &held, &length), LUMO_INFO_eXIf);
    // The source pointer is the record's own buffer. The setter has to copy it before releasing
    // the old one, or it would read freed memory. The pointer is fetched again afterwards because
    // the old address may no longer be valid.
    lumo_set_eXIf(r.ctx, r.info, held, length);
    ASSERT_EQ(lumo_get_eXIf(r.ctx, r.info, &held, &length), LUMO_INFO_eXIf);
    EXPECT_EQ(Bytes(held, held + length), exif);
    lumo_free_data(r.ctx, r.info, LUMO_FREE_EXIF, -1);
    EXPECT_EQ(lumo_get_eXIf(r.ctx, r.info, &held, &length), 0u);

    // iTXt entries: the record's own entries appended again across growth,
    // one released, then all.
    const lumo_itxt e{
        LUMO_ITXT_PLAIN, const_cast<char *>("K"), nullptr, nullptr, const_cast<char *>("v"), 0, 0};
    // Language and translated keyword are null here; the check on entry 19 expects the null
    // language to be stored as an empty string.
    for (int i = 0; i < 5; ++i) lumo_set_itxt(r.ctx, r.info, &e, 1);
    lumo_itxt *entries = nullptr;
    ASSERT_EQ(lumo_get_itxt(r.ctx, r.info, &entries, nullptr), 5u);
    // The source is the very array being extended, so growing it may move the entries while they
    // are still being read. Doubling twice, from 5 to 10 to 20, gives growth more than one chance
    // to happen, and `entries` is fetched anew after each append.
    lumo_set_itxt(r.ctx, r.info, entries, 5);
    ASSERT_EQ(lumo_get_itxt(r.ctx, r.info, &entries, nullptr), 10u);
    lumo_set_itxt(r.ctx, r.info, entries, 10);
    int n = 0;
    ASSERT_EQ(lumo_get_itxt(r.ctx, r.info, &entries, &n), 20u);
    EXPECT_EQ(n, 20);
    EXPECT_STREQ(entries[19].key, "K");
    EXPECT_STREQ(entries[19].lang, "");
    // An index frees the contents of that one entry and leaves its slot in place with a null key.
    // The others keep their positions, which is why `entries` is used again without a new lookup
    // and entry 4 still reads "v".
    lumo_free_data(r.ctx, r.info, LUMO_FREE_ITXT, 3);
    EXPECT_EQ(entries[3].key, nullptr);
    EXPECT_STREQ(entries[4].text, "v");
    // An index of -1 drops the whole list, after which the getter must report 0 both as its result
    // and through `n`.
    lumo_free_data(r.ctx, r.info, LUMO_FREE_ITXT, -1);
    EXPECT_EQ(lumo_get_itxt(r.ctx, r.info, &entries, &n), 0u);
    EXPECT_EQ(n, 0);
}

TEST(ModernChunks, RecordLayoutIsUnchanged) {
    // What callers built against the older header rely on: the text record
    // as it was, nothing after the record's last member, the old masks.
    struct older_text {
        int compression;
        char *key;
        char *text;
        lumo_uint_32 text_length;
    };
    // Callers index arrays of lumo_text, so a larger struct would shift every entry after the
    // first for code compiled against the older layout.
    static_assert(sizeof(lumo_text) == sizeof(older_text));
    // Holds when fewer bytes than one alignment unit follow blue_y_fixed, which is no more than
    // tail padding. With an alignment of 8 and the member ending at 300, the size is 304 and 308 >
    // 304 holds; a pointer added behind it would make the size 312, and the build would stop.
    static_assert(offsetof(lumo_info, blue_y_fixed) + sizeof(lumo_fixed_point) +
                      alignof(lumo_info) >
                  sizeof(lumo_info));
    EXPECT_EQ(LUMO_FREE_ALL, 0x7FFFu);
    EXPECT_EQ(LUMO_INFO_IDAT, 0x8000u);
}

// ---------------------------------------------------------------------------
// The chunks' own edge cases

Bytes cicp_data(uint8_t p, uint8_t t, uint8_t m, uint8_t f) { return Bytes{p, t, m, f}; }
// Lays out the payload as keyword, NUL, flag, method, language, NUL, translated keyword, NUL,
// text. Nothing is validated, so cases can pass bad flags or an empty keyword. The text is raw
// bytes because it may be a zlib stream or invalid UTF-8.
Bytes itxt_data(const std::string &key, uint8_t flag, uint8_t method, const std::string &lang,
                const std::string &translated, const Bytes &text) {
    return cat({str_bytes(key), Bytes{0, flag, method}, str_bytes(lang), Bytes{0},
                str_bytes(translated), Bytes{0}, text});
}
// Eight 16-bit values and two 32-bit ones make 24 bytes, so the wrong-length cases use 23 and 25.
// The numbers repeat those in kMdcv.
Bytes mdcv_data() {
    Bytes b;
    for (uint16_t v : {35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}) {
        const Bytes p = be16(v);
        b.insert(b.end(), p.begin(), p.end());
    }
    return cat({b, be32(10000000), be32(50)});
}
// Two 32-bit values, 8 bytes; the wrong-length cases use 7 and 9.
Bytes clli_data() { return cat({be32(10000000), be32(4000000)}); }

// The first call has no list and so sets the policy for chunks that are not named; the second
// names the single type given. Being named is what keeps a chunk raw that the library could
// decode, as the last two cases of the table show side by side.
void keep_raw(lumo_structp ctx, const char *type) {
    lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
    lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, reinterpret_cast<const lumo_byte *>(type),
                                 1);
}

// Builds the check of a case: whether the record has the given validity bit. Values are captured
// by copy because the check runs long after this call has returned.
auto held = [](lumo_uint_32 bit, bool expected) {
    return [bit, expected](lumo_structp ctx, lumo_infop info, lumo_infop) {
        EXPECT_EQ(lumo_get_valid(ctx, info, bit) != 0, expected);
    };
};

// Expects exactly one iTXt in the main record. The strings are copied into the closure, which
// outlives the arguments. Text is compared by its stored length, the other two as C strings.
auto itxt_is = [](std::string text, std::string lang, std::string translated) {
    return [=](lumo_structp ctx, lumo_infop info, lumo_infop) {
        lumo_itxt *e = nullptr;
        ASSERT_EQ(lumo_get_itxt(ctx, info, &e, nullptr), 1u);
        EXPECT_EQ(std::string(e->text, e->text_length), text);
        EXPECT_STREQ(e->lang, lang.c_str());
        EXPECT_STREQ(e->translated_key, translated.c_str());
    };
};

// Asks for the count alone, with null outputs. Used where a malformed or refused iTXt must leave
// no entry behind.
auto no_itxt = [](lumo_structp ctx, lumo_infop info, lumo_infop) {
    EXPECT_EQ(lumo_get_itxt(ctx, info, nullptr, nullptr), 0u);
};

// A zlib stream of `n` zero bytes.
Bytes zeros_stream(size_t n) { return zlib_compress(Bytes(n, 0), 9); }

std::vector<ChunkCase> edge_cases() {
    // Also serves as the payload of every before-IHDR case at the end of this function.
    const Bytes cicp = cicp_data(9, 16, 0, 1);
    const Bytes pal = gray_palette(2);
    // In each row `before` and `after` are the chunks placed ahead of and behind the image data,
    // and a third value of false in a chunk spoils its CRC. The warnings must match exactly in
    // text, number and order, so a row without any expects silence. Designated initializers have
    // to follow the member order of ChunkCase.
    std::vector<ChunkCase> cases = {
        // Wrong lengths, one short and one long of each fixed chunk.
        {.name = "cICP_short",
         .before = {{"cICP", Bytes{9, 16, 0}}},
         .warnings = {"Incorrect cICP chunk length"},
         .check = held(LUMO_INFO_cICP, false)},
        {.name = "cICP_long",
         .before = {{"cICP", Bytes{9, 16, 0, 1, 0}}},
         .warnings = {"Incorrect cICP chunk length"},
         .check = held(LUMO_INFO_cICP, false)},
        {.name = "mDCv_short",
         .before = {{"mDCv", Bytes(23, 1)}},
         .warnings = {"Incorrect mDCv chunk length"},
         .check = held(LUMO_INFO_mDCv, false)},
        {.name = "mDCv_long",
         .before = {{"mDCv", Bytes(25, 1)}},
         .warnings = {"Incorrect mDCv chunk length"},
         .check = held(LUMO_INFO_mDCv, false)},
        {.name = "cLLi_short",
         .before = {{"cLLi", Bytes(7, 1)}},
         .warnings = {"Incorrect cLLi chunk length"},
         .check = held(LUMO_INFO_cLLi, false)},
        {.name = "cLLi_long",
         .before = {{"cLLi", Bytes(9, 1)}},
         .warnings = {"Incorrect cLLi chunk length"},
         .check = held(LUMO_INFO_cLLi, false)},
        {.name = "eXIf_empty",
         .before = {{"eXIf", {}}},
         .warnings = {"Incorrect eXIf chunk length"},
         .check = held(LUMO_INFO_eXIf, false)},
        // Bad values.
        {.name = "cICP_matrix_1",
         .before = {{"cICP", cicp_data(1, 1, 1, 0)}},
         .warnings = {"Invalid cICP matrix coefficients"},
         .check = held(LUMO_INFO_cICP, false)},
        {.name = "cICP_full_range_2",
         .before = {{"cICP", cicp_data(1, 1, 0, 2)}},
         .warnings = {"Invalid cICP full-range flag"},
         .check = held(LUMO_INFO_cICP, false)},
        // Duplicates: the first copy stays.
        {.name = "cICP_twice",
         .before = {{"cICP", cicp}, {"cICP", cicp_data(1, 13, 0, 0)}},
         .warnings = {"Duplicate cICP chunk"},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 int t = 0;
                 ASSERT_NE(lumo_get_cICP(ctx, info, nullptr, &t, nullptr, nullptr), 0u);
                 // 16 comes from the first copy; the refused second one carries 13.
                 EXPECT_EQ(t, 16);
             }},
        {.name = "mDCv_twice",
         .before = {{"mDCv", mdcv_data()}, {"mDCv", mdcv_data()}},
         .warnings = {"Duplicate mDCv chunk"},
         .check = held(LUMO_INFO_mDCv, true)},
        {.name = "cLLi_twice",
         .before = {{"cLLi", clli_data()}, {"cLLi", clli_data()}},
         .warnings = {"Duplicate cLLi chunk"},
         .check = held(LUMO_INFO_cLLi, true)},
        {.name = "eXIf_twice",
         .before = {{"eXIf", big_endian_exif()}, {"eXIf", big_endian_exif()}},
         .warnings = {"Duplicate eXIf chunk"},
         .check = held(LUMO_INFO_eXIf, true)},
        // After PLTE, where the colour-volume chunks must not be; eXIf may.
        {.name = "cICP_after_PLTE",
         .color_type = 3,
         .before = {{"PLTE", pal}, {"cICP", cicp}},
         .warnings = {"Out of place cICP chunk"},
         .check = held(LUMO_INFO_cICP, false)},
        {.name = "mDCv_after_PLTE",
         .color_type = 3,
         .before = {{"PLTE", pal}, {"mDCv", mdcv_data()}},
         .warnings = {"Out of place mDCv chunk"},
         .check = held(LUMO_INFO_mDCv, false)},
        {.name = "cLLi_after_PLTE",
         .color_type = 3,
         .before = {{"PLTE", pal}, {"cLLi", clli_data()}},
         .warnings = {"Out of place cLLi chunk"},
         .check = held(LUMO_INFO_cLLi, false)},
        {.name = "eXIf_after_PLTE",
         .color_type = 3,
         .before = {{"PLTE", pal}, {"eXIf", big_endian_exif()}},
         .check = held(LUMO_INFO_eXIf, true)},
        {.name = "cICP_before_PLTE",
         .color_type = 3,
         .before = {{"cICP", cicp}, {"PLTE", pal}},
         .check = held(LUMO_INFO_cICP, true)},
        // After the image data, where none of the four may be.
        {.name = "cICP_after_IDAT",
         .after = {{"cICP", cicp}},
         .warnings = {"Invalid cICP after IDAT"},
         .check = held(LUMO_INFO_cICP, false)},
        {.name = "mDCv_after_IDAT",
         .after = {{"mDCv", mdcv_data()}},
         .warnings = {"Invalid mDCv after IDAT"},
         .check = held(LUMO_INFO_mDCv, false)},
        {.name = "cLLi_after_IDAT",
         .after = {{"cLLi", clli_data()}},
         .warnings = {"Invalid cLLi after IDAT"},
         .check = held(LUMO_INFO_cLLi, false)},
        {.name = "eXIf_after_IDAT",
         .after = {{"eXIf", big_endian_exif()}},
         .warnings = {"Invalid eXIf after IDAT"},
         .check = held(LUMO_INFO_eXIf, false)},
        // A CRC error follows the policy for ancillary chunks: warned, dropped.
        {.name = "cICP_bad_crc",
         .before = {{"cICP", cicp, false}},
         .warnings = {"cICP: CRC error"},
         .check = held(LUMO_INFO_cICP, false)},
        {.name = "eXIf_bad_crc",
         .before = {{"eXIf", big_endian_exif(), false}},
         .warnings = {"eXIf: CRC error"},
         .check = held(LUMO_INFO_eXIf, false)},
        // eXIf without a byte-order mark is kept as it is.
        {.name = "eXIf_without_byte_order_mark",
         .before = {{"eXIf", str_bytes("Exif\0\0MM")}},
         .warnings = {"eXIf data has no byte-order mark"},
         .check = held(LUMO_INFO_eXIf, true)},
        {.name = "eXIf_little_endian",
         .before = {{"eXIf", cat({str_bytes("II*"), Bytes{0}})}},
         .check = held(LUMO_INFO_eXIf, true)},
        // International text.
        {.name = "iTXt_empty_language_and_translated_keyword",
         .before = {{"iTXt", itxt_data("Title", 0, 0, "", "", str_bytes("v"))}},
         .check = itxt_is("v", "", "")},
        {.name = "iTXt_after_IDAT",
         .after = {{"iTXt", itxt_data("Title", 0, 0, "en", "Title", str_bytes("v"))}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop end_info) {
                 // The two records are separate here: text found after the image data goes to the
                 // end record and must not appear in the main one.
                 EXPECT_EQ(lumo_get_itxt(ctx, info, nullptr, nullptr), 0u);
                 EXPECT_EQ(lumo_get_itxt(ctx, end_info, nullptr, nullptr), 1u);
             }},
        {.name = "iTXt_compressed",
         .before = {{"iTXt",
                     itxt_data("K", 1, 0, "x-klingon", "", zlib_compress(str_bytes("qapla'")))}},
         .check = itxt_is("qapla'", "x-klingon", "")},
        {.name = "iTXt_invalid_utf8_kept_as_bytes",
         .before = {{"iTXt", itxt_data("K", 0, 0, "", "", Bytes{'a', 0xc3, 0x28, 0xff})}},
         .warnings = {"iTXt text is not valid UTF-8"},
         .check = itxt_is("a\xc3\x28\xff", "", "")},
        {.name = "iTXt_overlong_utf8",
         .before = {{"iTXt", itxt_data("K", 0, 0, "", "", Bytes{0xc0, 0xaf})}},
         .warnings = {"iTXt text is not valid UTF-8"},
         .check = itxt_is("\xc0\xaf", "", "")},
        {.name = "iTXt_translated_keyword_invalid_utf8",
         .before = {{"iTXt", itxt_data("K", 0, 0, "", "\xe2\x82", str_bytes("ok"))}},
         .warnings = {"iTXt translated keyword is not valid UTF-8"},
         .check = itxt_is("ok", "", "\xe2\x82")},
        {.name = "iTXt_without_translated_keyword_terminator",
         .before = {{"iTXt", cat({str_bytes("K"), Bytes{0, 0, 0}, str_bytes("en"), Bytes{0},
                                  str_bytes("tk")})}},
         .warnings = {"Malformed iTXt chunk"},
         .check = no_itxt},
        {.name = "iTXt_keyword_only",
         .before = {{"iTXt", str_bytes("K")}},
         .warnings = {"Malformed iTXt chunk"},
         .check = no_itxt},
        {.name = "iTXt_empty_keyword",
         .before = {{"iTXt", itxt_data("", 0, 0, "", "", str_bytes("v"))}},
         .warnings = {"iTXt: keyword length must be 1 - 79 characters"},
         .check = no_itxt},
        {.name = "iTXt_flag_2",
         .before = {{"iTXt", itxt_data("K", 2, 0, "", "", str_bytes("v"))}},
         .warnings = {"Unknown compression in iTXt chunk"},
         .check = no_itxt},
        {.name = "iTXt_method_1",
         .before = {{"iTXt", itxt_data("K", 1, 1, "", "", zlib_compress(str_bytes("v")))}},
         .warnings = {"Unknown compression in iTXt chunk"},
         .check = no_itxt},
        {.name = "iTXt_truncated_stream",
         .before = {{"iTXt", itxt_data("K", 1, 0, "", "", Bytes{0x78, 0x9c, 0x4b})}},
         .warnings = {"Incomplete compressed datastream in iTXt chunk"},
         .check = no_itxt},
        {.name = "iTXt_bad_crc",
         .before = {{"iTXt", itxt_data("K", 0, 0, "", "", str_bytes("v")), false}},
         .warnings = {"iTXt: CRC error"},
         .check = no_itxt},
        // A bomb: capped by the datastream's allowance exactly as a zTXt is
        // (the next case): the bomb and every compressed text after it are
        // dropped with the same warning, plain text is still stored.
        {.name = "iTXt_bomb",
         .setup = [](lumo_structp ctx) { lumo_set_decompressed_chunk_max(ctx, 4096); },
         .before = {{"iTXt", itxt_data("K", 1, 0, "", "", zeros_stream(1 << 20))},
                    {"iTXt", itxt_data("L", 1, 0, "", "", zlib_compress(str_bytes("small")))},
                    {"iTXt", itxt_data("M", 0, 0, "", "", str_bytes("plain"))}},
         .warnings = {"Decompressed data exceeds user limit in iTXt chunk",
                      "Decompressed data exceeds user limit in iTXt chunk"},
         .check = itxt_is("plain", "", "")},
        {.name = "zTXt_bomb_alike",
         .setup = [](lumo_structp ctx) { lumo_set_decompressed_chunk_max(ctx, 4096); },
         .before = {{"zTXt", cat({str_bytes("K"), Bytes{0, 0}, zeros_stream(1 << 20)})},
                    {"zTXt",
                     cat({str_bytes("L"), Bytes{0, 0}, zlib_compress(str_bytes("small"))})}},
         .warnings = {"Decompressed data exceeds user limit in zTXt chunk",
                      "Decompressed data exceeds user limit in zTXt chunk"}},
        // iTXt is text for the count limit.
        {.name = "iTXt_counts_as_text",
         .setup = [](lumo_structp ctx) { lumo_set_chunk_count_max(ctx, 1); },
         .before = {{"tEXt", cat({str_bytes("A"), Bytes{0}, str_bytes("1")})},
                    {"iTXt", itxt_data("K", 0, 0, "", "", str_bytes("v"))}},
         .warnings = {"Too many text chunks; the rest are dropped"},
         .check = no_itxt},
        // Known now, but still kept raw when the keep list names them.
        {.name = "cICP_named_in_keep_list_is_raw",
         .setup = [](lumo_structp ctx) { keep_raw(ctx, "cICP"); },
         .before = {{"cICP", cicp}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // A chunk kept raw must not be decoded as well: the validity bit stays clear and
                 // its four bytes turn up unchanged in the unknown list.
                 EXPECT_EQ(lumo_get_valid(ctx, info, LUMO_INFO_cICP), 0u);
                 lumo_unknown_chunk *u = nullptr;
                 ASSERT_EQ(lumo_get_unknown_chunks(ctx, info, &u), 1u);
                 EXPECT_EQ(Bytes(u->data, u->data + u->size), (Bytes{9, 16, 0, 1}));
             }},
        {.name = "iTXt_kept_unknown_without_naming_is_decoded",
         .setup =
             [](lumo_structp ctx) {
                 // Keeping everything, but without a list, applies to chunks the library does not
                 // know, so the iTXt must still be decoded.
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
             },
         .before = {{"iTXt", itxt_data("K", 0, 0, "", "", str_bytes("v"))}},
         .check = itxt_is("v", "", "")},
    };
    // Before IHDR each is fatal, as every ancillary chunk there.
    for (const char *type : {"cICP", "mDCv", "cLLi", "eXIf", "iTXt"}) {
        // These cases supply a complete stream because the table's usual form starts with a
        // header. The same four cICP bytes serve all five types: the error is about position, so
        // the payload makes no difference.
        ChunkCase c;
        c.name = std::string(type) + "_before_IHDR";
        c.stream = PngBuilder().chunk(type, cicp).ihdr(1, 1, 8, 0).chunk("IDAT", {}).iend().bytes();
        c.error = std::string("Missing IHDR before ") + type;
        cases.push_back(c);
    }
    return cases;
}

// Each table row becomes a test of its own, so one can be run or fail without the others.
class ModernEdgeCase : public testing::TestWithParam<ChunkCase> {};
TEST_P(ModernEdgeCase, Decode) { run_chunk_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, ModernEdgeCase, testing::ValuesIn(edge_cases()),
                         [](const auto &info) { return case_name(info.param); });

// The push reader gives every case the same record and the same warnings,
// fed whole and one byte at a time.  The cases get real image data here,
// which the push reader needs to reach IEND.
TEST(ModernChunks, PushReaderAgreesOnEveryEdgeCase) {
    // One row of a 1x1 8-bit gray image: filter type 0, then the single sample 0x80.
    const Bytes idat = zlib_compress(Bytes{0, 0x80});
    for (const ChunkCase &c : edge_cases()) {
        // Skips the rows with their own stream, which are meant to fail before any image, and the
        // palette rows, since the header and the single sample below describe a grayscale image.
        if (!c.stream.empty() || c.color_type != 0) continue;
        SCOPED_TRACE(c.name);
        PngBuilder b;
        b.ihdr(1, 1, 8, 0);
        // The CRC flag is passed on, so rows with a spoiled checksum stay spoiled here.
        for (const Chunk &k : c.before) b.chunk(k.type.c_str(), k.data, k.good_crc);
        b.chunk("IDAT", idat);
        for (const Chunk &k : c.after) b.chunk(k.type.c_str(), k.data, k.good_crc);
        const Bytes png = b.iend().bytes();

        Reader seq;
        MemoryInput in{png};
        use_memory_input(seq.ctx, &in);
        // Limits and keep lists have to be in place before the first chunk is read. The push
        // reader below gets the same setup for the same reason.
        if (c.setup) c.setup(seq.ctx);
        uint8_t row[1];
        ASSERT_TRUE(guarded(seq.ctx, [&] {
            lumo_read_info(seq.ctx, seq.info);
            lumo_read_row(seq.ctx, row, nullptr);
            // Reads the trailing chunks into the main record, as the push reader also has just
            // one. That is why the row's own check is not run here: iTXt_after_IDAT expects a
            // separate end record.
            lumo_read_end(seq.ctx, seq.info);
        })) << seq.msg.error;
        EXPECT_EQ(seq.msg.warnings, c.warnings);
        for (size_t piece : {png.size(), size_t(1)}) {
            // A fresh reader for each piece size, so neither warnings nor record entries carry
            // over from the previous run.
            Reader r;
            if (c.setup) c.setup(r.ctx);
            PushedImage seen;
            install_push_callbacks(r.ctx, &seen);
            std::vector<Bytes> pieces = pieces_of(png, piece);
            EXPECT_TRUE(push_pieces(r.ctx, r.info, pieces)) << r.msg.error;
            EXPECT_EQ(r.msg.warnings, c.warnings) << "pieces of " << piece;
            // The sequential reader's record is the reference; comparing descriptions covers what
            // they list without a check written for each chunk.
            EXPECT_EQ(describe_record(r.ctx, r.info), describe_record(seq.ctx, seq.info))
                << "pieces of " << piece;
        }
    }
}

// ---------------------------------------------------------------------------
// Files written by other encoders

struct SuiteText {
    // Base name without directory or extension; the test adds both.
    const char *file;
    const char *lang;
    const char *title_translated;  // the translated keyword of "Title"
};

TEST(ModernChunks, PngSuiteInternationalTextFiles) {
    const SuiteText files[] = {
        {"cten0g04", "en", "Title"},
        {"ctfn0g04", "fi", "Otsikko"},
        {"ctgn0g04", "el", "\xce\xa4\xce\xaf\xcf\x84\xce\xbb\xce\xbf\xcf\x82"},
        {"cthn0g04", "hi",
         "\xe0\xa4\xb6\xe0\xa5\x80\xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\x95"},
        {"ctjn0g04", "ja", "\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab"},
    };
    // In the order the entries appear in each file, since they are compared by index.
    const char *keys[] = {"Title", "Author", "Copyright", "Description", "Software", "Disclaimer"};
    for (const SuiteText &f : files) {
        SCOPED_TRACE(f.file);
        const Bytes png = read_file(data_path(std::string("pngsuite/") + f.file + ".png"));
        Reader r;
        MemoryInput in{png};
        std::vector<uint8_t> rows(32 * 32);
        ASSERT_TRUE(read_info_and_end(r, in)) << r.msg.error;
        EXPECT_TRUE(r.msg.warnings.empty()) << r.msg.all_warnings();
        // The sequential reader's read_info_and_end puts the text after the
        // image (if any) in end_info; these files carry it all before.
        const std::vector<TextItem> texts = walk_texts(r.ctx, r.info);
        // Has to be an ASSERT: the loop and the checks below index up to six entries.
        ASSERT_EQ(texts.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(texts[i].kind, LUMO_TEXT_CHUNK_iTXt);
            EXPECT_EQ(texts[i].key, keys[i]);
            EXPECT_EQ(texts[i].lang, f.lang);
            // All six entries share the language of the file and are stored uncompressed.
            EXPECT_FALSE(texts[i].compressed);
        }
        EXPECT_EQ(texts[0].translated, f.title_translated);
        EXPECT_EQ(texts[0].text, "PngSuite");
        // A result of 0 from rfind with start position 0 means that the text begins with this
        // name; more may follow it.
        EXPECT_EQ(texts[1].text.rfind("Willem van Schaik", 0), 0u) << texts[1].text;
        expect_readers_agree(png, f.file);
    }
    // The plain-text sibling walks as tEXt and zTXt, in file order.
    Reader r;
    MemoryInput in{read_file(data_path("pngsuite/ctzn0g04.png"))};
    ASSERT_TRUE(read_info_and_end(r, in));
    std::string kinds;
    // Turns each kind into one digit, so the expected string reads as two entries of kind 1
    // followed by four of kind 2.
    for (const TextItem &t : walk_texts(r.ctx, r.info)) kinds += char('0' + t.kind);
    EXPECT_EQ(kinds, "112222");
}

TEST(ModernChunks, FileFromAnotherEncoderWithHdrChunks) {
    // The metadata equals that of all_items(). Since the bytes were not produced by this library's
    // writer, a layout mistake shared by its writer and reader would show up here.
    const Bytes png = read_file(data_path("modern/hdr-cicp-mdcv-clli.png"));
    Reader r;
    MemoryInput in{png};
    ASSERT_TRUE(read_info_and_end(r, in)) << r.msg.error;
    EXPECT_TRUE(r.msg.warnings.empty()) << r.msg.all_warnings();
    int c[4] = {};
    // On success the getters return their own validity bit, not merely a nonzero value, and the
    // checks in this test rely on that.
    ASSERT_EQ(lumo_get_cICP(r.ctx, r.info, &c[0], &c[1], &c[2], &c[3]), LUMO_INFO_cICP);
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(c[1], 16);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 1);
    lumo_mdcv *m = nullptr;
    ASSERT_EQ(lumo_get_mDCv(r.ctx, r.info, &m), LUMO_INFO_mDCv);
    EXPECT_TRUE(same_mdcv(*m, kMdcv));
    lumo_uint_32 cll = 0, fall = 0;
    ASSERT_EQ(lumo_get_cLLi(r.ctx, r.info, &cll, &fall), LUMO_INFO_cLLi);
    EXPECT_EQ(cll, 10000000u);
    EXPECT_EQ(fall, 4000000u);
    lumo_byte *exif = nullptr;
    lumo_uint_32 n = 0;
    ASSERT_EQ(lumo_get_eXIf(r.ctx, r.info, &exif, &n), LUMO_INFO_eXIf);
    EXPECT_EQ(Bytes(exif, exif + n), big_endian_exif());
    const std::vector<TextItem> texts = walk_texts(r.ctx, r.info);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].key, "XML:com.adobe.xmp");
    EXPECT_TRUE(texts[0].compressed);
    EXPECT_EQ(texts[0].text.rfind("<x:xmpmeta", 0), 0u);
    expect_readers_agree(png, "hdr-cicp-mdcv-clli");
}

// ---------------------------------------------------------------------------
// Colour precedence for the gamma transformations

// Four gray pixels read with lumo_set_gamma(screen, file) after the chunks
// `before`; the warnings said go to *warnings.
Bytes gamma_row(const std::vector<Chunk> &before, double screen, double file,
                std::vector<std::string> *warnings) {
    PngBuilder b;
    b.ihdr(4, 1, 8, 0);
    for (const Chunk &c : before) b.chunk(c.type.c_str(), c.data);
    // The leading 0 is the row's filter type; the samples 0, 64, 128 and 255 follow. The middle
    // two are the ones that reveal a correction, since a gamma curve leaves black and white where
    // they are.
    const Bytes png = b.idat(Bytes{0, 0, 64, 128, 255}).iend().bytes();
    Reader r;
    MemoryInput in{png};
    use_memory_input(r.ctx, &in);
    Bytes row(4);
    EXPECT_TRUE(guarded(r.ctx, [&] {
        lumo_read_info(r.ctx, r.info);
        // Set after lumo_read_info, when the colour chunks are already known, and before
        // lumo_read_update_info, which settles the transformations for the rows to come.
        lumo_set_gamma(r.ctx, screen, file);
        lumo_read_update_info(r.ctx, r.info);
        lumo_read_row(r.ctx, row.data(), nullptr);
        lumo_read_end(r.ctx, nullptr);
    })) << r.msg.error;
    *warnings = r.msg.warnings;
    // The caller's warning list has been replaced, not extended, so after each call it describes
    // that call alone.
    return row;
}

TEST(ModernChunks, CicpWinsOverTheFileGammaForCorrection) {
    // A linear display (screen gamma 1): correcting sRGB-encoded samples
    // changes them, samples stated linear stay as they are.
    std::vector<std::string> w;
    // gAMA stores the gamma times 100000, so this states linear samples, and 45455 further down
    // stands for 0.45455.
    const Bytes gama_1 = be32(100000);
    // Screen gamma times file gamma is 1 here, so nothing needs correcting and the samples come
    // back as stored. With 0.45455 in the next call the product is no longer 1 and the midtones
    // change. These two rows are the references for everything below.
    const Bytes plain = gamma_row({}, 1.0, 1.0, &w);
    const Bytes srgb_corrected = gamma_row({}, 1.0, 0.45455, &w);
    // If both references were equal, the comparisons below could not tell a corrected row from an
    // untouched one.
    ASSERT_NE(srgb_corrected, plain);
    // Transfer 13 is the sRGB curve, whatever gAMA and the caller say, and
    // whichever comes first.
    EXPECT_EQ(gamma_row({{"gAMA", gama_1}, {"cICP", cicp_data(1, 13, 0, 1)}}, 1.0, 1.0, &w),
              srgb_corrected);
    // Overruling gAMA and the caller's file gamma is normal behaviour and must not warn.
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(gamma_row({{"cICP", cicp_data(1, 13, 0, 1)}, {"gAMA", gama_1}}, 1.0, 1.0, &w),
              srgb_corrected);
    // PQ, HLG and linear have no gamma: correction is skipped, once warned.
    for (uint8_t transfer : {16, 18, 8}) {
        SCOPED_TRACE(int(transfer));
        // Both gAMA and the caller ask for a correction here, so getting the plain samples back
        // shows that cICP alone switched it off.
        EXPECT_EQ(gamma_row({{"gAMA", be32(45455)}, {"cICP", cicp_data(9, transfer, 0, 1)}}, 1.0,
                            0.45455, &w),
                  plain);
        EXPECT_EQ(w, (std::vector<std::string>{
                         "cICP transfer function has no gamma; gamma correction skipped"}));
    }
    // Without a request for correction nothing is said.
    gamma_row({{"cICP", cicp_data(9, 16, 0, 1)}}, 1.0, 1.0, &w);
    // With both gammas at 1 no correction was due, so there is nothing skipped to warn about, even
    // though transfer 16 has no gamma.
    EXPECT_TRUE(w.empty());
    // A cICP the reader refused changes nothing.
    EXPECT_EQ(gamma_row({{"cICP", cicp_data(9, 16, 1, 1)}}, 1.0, 0.45455, &w), srgb_corrected);
    EXPECT_EQ(w, (std::vector<std::string>{"Invalid cICP matrix coefficients"}));
}

}  // namespace
