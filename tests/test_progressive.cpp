// test_progressive.cpp -- push-mode reading: messages, buffering, chunks and row delivery
//
// Every datastream case runs pushed whole and pushed one byte at a time.
#include <gtest/gtest.h>

#include <cstring>

#include "support/pixels.h"
#include "support/push.h"

namespace lumo_test {
namespace {

// ---- fixtures ---------------------------------------------------------------

Bytes gray_pixels(size_t width, size_t height) { return pattern_bytes(width * height, 7); }

// An 8-bit gray image of the given size with pattern pixels.
Bytes gray_png(uint32_t width, uint32_t height, bool interlaced, const Bytes &after_idat = {}) {
    // The bytes of `after_idat` go in untouched between the image data and IEND, so they must be
    // whole chunks with their own lengths and CRCs, as `chunk_bytes` makes them. A test that needs
    // the expected samples calls `gray_pixels` again with the same size.
    return PngBuilder()
        .ihdr(width, height, 8, 0, interlaced ? 1 : 0)
        .idat(filtered_image(gray_pixels(width, height), width, height, 8, interlaced))
        .raw(after_idat)
        .iend()
        .bytes();
}

// A tEXt payload is keyword, zero byte, text: ("k", "v") gives the three bytes 'k', 0, 'v'.
Bytes text_data(const std::string &key, const std::string &text) {
    return cat({str_bytes(key), Bytes{0}, str_bytes(text)});
}

// The text is compressed properly whatever `method` says, so a case that passes 1 is wrong in its
// method byte alone.
Bytes ztxt_data(const std::string &key, const std::string &text, int method = 0) {
    return cat({str_bytes(key), Bytes{0, uint8_t(method)}, zlib_compress(str_bytes(text))});
}

// `PngBuilder(false)` starts without the PNG signature, which lets the result be spliced into the
// middle of a datastream. The chunk is 12 bytes longer than its data: length, type and CRC.
Bytes chunk_bytes(const char *type, const Bytes &data, bool good_crc = true) {
    return PngBuilder(false).chunk(type, data, good_crc).bytes();
}

// Each row is a filter byte and four samples, so the whole is 4 * 5 = 20 bytes before compression.
const Bytes four_rows = unfiltered_rows(gray_pixels(4, 4), 4);

// Signature and the IHDR of a 4 x 4 8-bit gray image.
PngBuilder headed() {
    // Neither IDAT nor IEND is added: callers append the chunks their case needs, in the order it
    // needs them.
    PngBuilder b;
    b.ihdr(4, 4, 8, 0);
    return b;
}

// Runs the push reader over `data` cut into pieces.
struct PushRun {
    // The callbacks are given the address of `seen`, so a PushRun must stay where it was built; a
    // copy's context would still report into the first object.
    Reader r;
    PushedImage seen;
    bool ok = false;
    // The whole push happens in the constructor. It asserts nothing, since some cases are meant to
    // fail; the caller checks `ok` first and then the messages in `r` and the deliveries in
    // `seen`.
    PushRun(const Bytes &data, size_t piece, void (*setup)(lumo_structp) = nullptr,
            PushOptions options = {}) {
        // The options have to be in place before any byte is pushed, because the callbacks run
        // during the push.
        seen.options = options;
        install_push_callbacks(r.ctx, &seen);
        // `setup` changes the context after the callbacks are installed and before the first byte,
        // so its settings hold for the entire datastream.
        if (setup) setup(r.ctx);
        // A piece size of 0 stands for all of the data in one push.
        std::vector<Bytes> pieces = pieces_of(data, piece ? piece : data.size());
        ok = push_pieces(r.ctx, r.info, pieces);
    }
    // Each text becomes "compression:key=text;" in stored order, where -1 marks a tEXt and 0 a
    // zTXt. With no texts `n` stays 0 and the result is empty, which is how tests check that a
    // chunk was dropped.
    std::string texts() const {
        lumo_text *t = nullptr;
        int n = 0;
        lumo_get_text(r.ctx, r.info, &t, &n);
        std::string s;
        for (int i = 0; i < n; ++i)
            s += std::to_string(t[i].compression) + ":" + t[i].key + "=" + t[i].text + ";";
        return s;
    }
};

constexpr size_t whole = 0;
// Whole puts every chunk inside one call; 1 makes every header, CRC and compressed run straddle
// calls.
const size_t splits[] = {whole, 1};

// ---- errors ----------------------------------------------------------------

struct ErrorCase {
    const char *name;
    Bytes data;
    std::string error;
    // A plain function pointer, so the lambdas given here cannot capture anything.
    void (*setup)(lumo_structp) = nullptr;
    std::string bytewise_error = {};  // when it differs from `error`
};

// Returning 0 tells the reader that the chunk was not dealt with, so an unknown critical chunk
// must still be an error.
int decline_chunk(lumo_structp, lumo_unknown_chunk *) { return 0; }

std::vector<ErrorCase> error_cases() {
    Bytes bad_first = gray_png(4, 4, false);
    // A PNG starts with 0x89; one wrong bit here makes the file no PNG at all.
    bad_first[0] = 0x88;
    Bytes bad_fifth = gray_png(4, 4, false);
    // The fifth byte is a carriage return (13), and 10 is the line feed a text-mode transfer would
    // leave. The first four bytes stay right, which is what separates this message from "Not a PNG
    // file".
    bad_fifth[4] = 10;
    const Bytes z = zlib_compress(four_rows);
    // Half of the stream inflates without fault but never reaches its end, so the error can only
    // come once the chunks after it show that no more data follows.
    const Bytes half_stream(z.begin(), z.begin() + long(z.size() / 2));
    return {
        {"first signature byte", bad_first, "Not a PNG file"},
        {"fifth signature byte", bad_fifth, "PNG file corrupted by ASCII conversion"},
        {"IDAT after a later chunk",
         headed().idat(four_rows).chunk("tEXt", text_data("k", "v")).idat(four_rows).iend().bytes(),
         "Too many IDAT's found"},
        {"stream cut short", headed().chunk("IDAT", half_stream).iend().bytes(),
         "Not enough compressed data"},
        {"tEXt before IHDR",
         PngBuilder().chunk("tEXt", text_data("k", "v")).ihdr(4, 4, 8, 0).bytes(),
         "Out of place tEXt"},
        {"zTXt before IHDR",
         PngBuilder().chunk("zTXt", ztxt_data("k", "v")).ihdr(4, 4, 8, 0).bytes(),
         "Out of place zTXt"},
        {"unknown critical chunk", headed().chunk("ABCD", {1, 2}).bytes(),
         "ABCD: unknown critical chunk"},
        {"unknown critical chunk declined by the callback", headed().chunk("ABCD", {1, 2}).bytes(),
         "ABCD: unknown critical chunk",
         [](lumo_structp ctx) {
             // In push mode the callback sees unknown chunks that are to be kept;
             // UnknownChunksAreSkippedOrStoredOnceWhole expects no calls without a keep setting.
             // This line therefore makes sure the refusal itself is tested.
             lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
             lumo_set_read_user_chunk_fn(ctx, nullptr, decline_chunk);
         }},
        {"digit in a chunk type", headed().chunk("ab1d", {1, 2}).bytes(),
         "ab[31]d: invalid chunk type"},
        {"chunk longer than 2^31 - 1", headed().chunk_with_length("gAMA", 0x80000000u, {}).bytes(),
         "gAMA: chunk length exceeds 2^31-1"},
        // Whether the extra bytes come in the run that ends the stream or in
        // a later one depends on the split.
        {"data after the stream end in the same IDAT",
         headed().chunk("IDAT", cat({z, Bytes{1, 2}})).iend().bytes(), "Extra compressed data",
         nullptr, "Extra compression data"},
        {"data after the stream end in a later IDAT",
         headed().chunk("IDAT", z).chunk("IDAT", {1}).iend().bytes(), "Extra compression data"},
        // A complete zlib stream holding three of the four rows.
        {"stream ends before the last row",
         headed().idat(unfiltered_rows(gray_pixels(4, 3), 4)).iend().bytes(),
         "Not enough image data"},
        {"more rows than the image has",
         headed().idat(unfiltered_rows(gray_pixels(4, 5), 4)).iend().bytes(),
         "Extra compressed data"},
        // Fewer bytes than a row after the last one, then the stream's end.
        {"part of a row after the last row",
         headed().idat(cat({unfiltered_rows(gray_pixels(4, 4), 4), Bytes{0, 9}})).iend().bytes(),
         "Extra compressed data"},
        // zlib's own message, as the sequential reader gives it.
        {"broken zlib header", headed().chunk("IDAT", {0x12, 0x34, 0x56}).iend().bytes(),
         "incorrect header check"},
        {"IDAT before IHDR", PngBuilder().idat(four_rows).iend().bytes(),
         "Missing IHDR before IDAT"},
        {"palette image without PLTE", PngBuilder().ihdr(4, 4, 8, 3).idat(four_rows).iend().bytes(),
         "Missing PLTE before IDAT"},
        {"tEXt CRC under a fatal policy",
         headed().chunk("tEXt", text_data("k", "v"), false).bytes(), "tEXt: CRC error",
         [](lumo_structp ctx) {
             // The first action is for critical chunks and stays at its default; the second is for
             // ancillary ones such as tEXt. Without it the bad CRC would only warn and drop the
             // text, as TextWithBadCrcIsDroppedUnderTheDefaultPolicy shows.
             lumo_set_crc_action(ctx, LUMO_CRC_ACT_DEFAULT, LUMO_CRC_ACT_ERROR);
         }},
    };
}

TEST(PushErrors, EveryCaseEndsInItsMessageHoweverSplit) {
    for (const ErrorCase &c : error_cases())
        for (size_t piece : splits) {
            SCOPED_TRACE(std::string(c.name) + (piece ? " bytewise" : " whole"));
            PushRun run(c.data, piece, c.setup);
            EXPECT_FALSE(run.ok);
            // The second message counts only for the bytewise split and only where a case gives
            // one; otherwise both splits must end in the same words.
            EXPECT_EQ(run.r.msg.error,
                      piece == 1 && !c.bytewise_error.empty() ? c.bytewise_error : c.error);
            // A failed datastream must not be reported to the application as finished.
            EXPECT_EQ(run.seen.end_calls, 0);
        }
}

// ---- buffering and chunks ----------------------------------------------------

TEST(PushBuffering, GammaIsDecodedWhenItsLastCrcByteArrives) {
    const Bytes head = PngBuilder().ihdr(4, 4, 8, 0).bytes();
    // The chunk is 16 bytes: 4 of length, 4 of type, 4 of data and 4 of CRC.
    const Bytes gama = chunk_bytes("gAMA", be32(45455));
    Reader r;
    PushedImage seen;
    install_push_callbacks(r.ctx, &seen);
    std::vector<Bytes> pieces = pieces_of(head, head.size());
    ASSERT_TRUE(push_pieces(r.ctx, r.info, pieces));
    for (size_t i = 0; i < gama.size(); ++i) {
        // The check stands before each push, so its last round sees 15 of the 16 bytes given: the
        // value is complete by then, but its CRC is not, and gAMA must still be unset.
        EXPECT_EQ(lumo_get_valid(r.ctx, r.info, LUMO_INFO_gAMA), 0u) << i;
        // `push_pieces` releases what it is given, so each byte gets a vector of its own.
        std::vector<Bytes> one{Bytes{gama[i]}};
        ASSERT_TRUE(push_pieces(r.ctx, r.info, one));
    }
    lumo_fixed_point g = 0;
    EXPECT_NE(lumo_get_gAMA_fixed(r.ctx, r.info, &g), 0u);
    EXPECT_EQ(g, 45455);
    EXPECT_TRUE(r.msg.warnings.empty()) << r.msg.all_warnings();
}

TEST(PushBuffering, LongTextInPiecesIsGatheredWithoutTheSaveBuffer) {
    const std::string text(10000, 'x');
    const Bytes data = PngBuilder()
                           .ihdr(4, 4, 8, 0)
                           .chunk("tEXt", text_data("Comment", text))
                           .idat(four_rows)
                           .iend()
                           .bytes();
    // The chunk holds 7 + 1 + 10000 = 10008 bytes of data, so at 100 bytes a push it is spread
    // over about a hundred calls.
    PushRun run(data, 100);
    ASSERT_TRUE(run.ok) << run.r.msg.error;
    EXPECT_EQ(run.texts(), "-1:Comment=" + text + ";");
    // Only headers, CRCs and IHDR ever wait in the save buffer.
    EXPECT_LE(run.r.ctx->save_capacity, 512u);
}

TEST(PushBuffering, BytesAfterIendAreIgnoredAndTheEndIsReportedOnce) {
    // Pushed whole, the trailing bytes share a call with the real IEND; pushed bytewise, they
    // arrive in calls made after the end. The second, well-formed IEND would raise `end_calls` to
    // 2 if chunks were still being parsed.
    const Bytes data = cat({gray_png(4, 4, false), Bytes(100, 0xAB), chunk_bytes("IEND", {})});
    for (size_t piece : splits) {
        PushRun run(data, piece);
        ASSERT_TRUE(run.ok) << run.r.msg.error;
        EXPECT_EQ(run.seen.end_calls, 1);
        EXPECT_EQ(run.seen.deliveries.size(), 4u);
    }
}

TEST(PushBuffering, PiecesAreNotReadAfterTheCallThatGaveThem) {
    // push_pieces releases every piece after its call: a kept pointer into
    // one would be a use after free under the sanitizer.
    const Bytes data = gray_png(5, 7, true, chunk_bytes("tEXt", text_data("k", "after")));
    // The sizes make the pieces end at different places in headers, data and CRCs, so that the
    // text and the interlaced rows have to be carried from one call to the next.
    for (size_t piece : {size_t(1), size_t(3), size_t(13)}) {
        PushRun run(data, piece);
        ASSERT_TRUE(run.ok) << run.r.msg.error;
        EXPECT_EQ(run.texts(), "-1:k=after;");
    }
}

TEST(PushBuffering, TheBufferReaderHandsOutOnlyPushedBytes) {
    // A pull through the installed reader beyond what was pushed is refused
    // instead of handing out bytes that never arrived.
    Reader r;
    PushedImage seen;
    install_push_callbacks(r.ctx, &seen);
    // Three of the signature's eight bytes are too few to decide anything, so this push succeeds
    // and a later pull finds too little.
    std::vector<Bytes> pieces = pieces_of(Bytes{137, 80, 78}, 3);
    ASSERT_TRUE(push_pieces(r.ctx, r.info, pieces));
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_read_info(r.ctx, r.info); }));
    EXPECT_EQ(r.msg.error, "Read Error");
}

TEST(PushBuffering, DestroyingMidChunkReleasesEverything) {
    // Leak checks of the sanitizer build: a context left in the middle of a
    // gathered text, a waiting chunk and a skipped one.
    const Bytes head = PngBuilder().ihdr(4, 4, 8, 0).bytes();
    const Bytes tails[] = {chunk_bytes("tEXt", text_data("key", std::string(50, 't'))),
                           chunk_bytes("zTXt", ztxt_data("key", std::string(50, 'z'))),
                           chunk_bytes("gAMA", be32(45455)), chunk_bytes("prIv", Bytes(40, 1))};
    for (const Bytes &tail : tails) {
        // Dropping 6 bytes takes the 4 of the CRC and the last 2 of the data, so each chunk stops
        // inside its data; gAMA, for example, has 2 of its 4 bytes.
        PushRun run(cat({head, Bytes(tail.begin(), tail.end() - 6)}), 7);
        // Running out of input is no error in push mode, since more could still come; the
        // unfinished text must not show up in the info, though.
        EXPECT_TRUE(run.ok) << run.r.msg.error;
        EXPECT_EQ(run.texts(), "");
    }
}

TEST(PushChunks, EmptyIdatAfterTextAfterImageDataIsPassedOver) {
    // An IDAT with data in this place is the error "Too many IDAT's found" in `error_cases`; only
    // its being empty lets this one pass.
    const Bytes data = gray_png(
        4, 4, false, cat({chunk_bytes("tEXt", text_data("k", "v")), chunk_bytes("IDAT", {})}));
    for (size_t piece : splits) {
        PushRun run(data, piece);
        ASSERT_TRUE(run.ok) << run.r.msg.error;
        EXPECT_EQ(run.seen.end_calls, 1);
        EXPECT_EQ(run.texts(), "-1:k=v;");
    }
}

TEST(PushChunks, TextChunksAreStoredWhereverTheyStand) {
    // "NoText" has no zero byte after its keyword, which is accepted as an empty text and without
    // a warning.
    const Bytes data = PngBuilder()
                           .ihdr(4, 4, 8, 0)
                           .chunk("tEXt", text_data("Title", "before"))
                           .chunk("tEXt", str_bytes("NoText"))
                           .chunk("zTXt", ztxt_data("Zkey", "compressed before"))
                           .idat(four_rows)
                           // The image data shares the zlib stream with zTXt.
                           .chunk("zTXt", ztxt_data("After", std::string(3000, 'a')))
                           .chunk("tEXt", text_data("Last", "after"))
                           .iend()
                           .bytes();
    const std::string want =
        "-1:Title=before;-1:NoText=;0:Zkey=compressed before;0:After=" + std::string(3000, 'a') +
        ";-1:Last=after;";
    for (size_t piece : splits) {
        PushRun run(data, piece);
        ASSERT_TRUE(run.ok) << run.r.msg.error;
        EXPECT_EQ(run.texts(), want);
        EXPECT_TRUE(run.r.msg.warnings.empty()) << run.r.msg.all_warnings();
    }
}

TEST(PushChunks, UndecodableZtxtIsDroppedWithAWarning) {
    const Bytes z = zlib_compress(str_bytes("some text"));
    const std::string incomplete = "Incomplete compressed datastream in zTXt chunk";
    const struct {
        Bytes data;
        std::string warning;
    } cases[] = {
        {str_bytes("no terminator"), "Zero length zTXt chunk"},
        {cat({str_bytes("key"), Bytes{0}}), incomplete},     // no method byte
        {cat({str_bytes("key"), Bytes{0, 0}}), incomplete},  // no data
        {ztxt_data("key", "method one", 1), "Unknown compression type in zTXt chunk"},
        {cat({str_bytes("key"), Bytes{0, 0}, Bytes(z.begin(), z.end() - 5)}), incomplete},
        {cat({str_bytes("key"), Bytes{0, 0, 0x12, 0x34, 0x56, 0x78}}),  // not zlib
         "Data error in compressed datastream in zTXt chunk"},
    };
    for (const auto &c : cases)
        for (size_t piece : splits) {
            // The chunk stands after the image data, and the run must still succeed: a bad zTXt
            // costs its own text and nothing else.
            PushRun run(gray_png(4, 4, false, chunk_bytes("zTXt", c.data)), piece);
            ASSERT_TRUE(run.ok) << run.r.msg.error;
            EXPECT_EQ(run.texts(), "");
            EXPECT_TRUE(run.r.msg.has_warning(c.warning)) << run.r.msg.all_warnings();
        }
}

TEST(PushChunks, TextWithBadCrcIsDroppedUnderTheDefaultPolicy) {
    // The fault is in an ancillary chunk, so the image still decodes and only the text is lost.
    PushRun run(gray_png(4, 4, false, chunk_bytes("tEXt", text_data("k", "v"), false)), 1);
    ASSERT_TRUE(run.ok) << run.r.msg.error;
    EXPECT_EQ(run.texts(), "");
    EXPECT_TRUE(run.r.msg.has_warning("tEXt: CRC error")) << run.r.msg.all_warnings();
}

// The callback is a plain function with no state of its own, so the count is a global that the
// test resets for each run.
int user_chunk_calls = 0;
int accept_chunk(lumo_structp, lumo_unknown_chunk *chunk) {
    ++user_chunk_calls;
    // The five bytes of prIv are reported as dealt with and the empty emPt as not, so one run
    // covers both answers.
    return chunk->size == 5 ? 1 : 0;
}

TEST(PushChunks, UnknownChunksAreSkippedOrStoredOnceWhole) {
    const Bytes head = PngBuilder().ihdr(4, 4, 8, 0).bytes();
    const Bytes priv = chunk_bytes("prIv", {1, 2, 3, 4, 5});
    const Bytes tail = PngBuilder(false).chunk("emPt", {}).idat(four_rows).iend().bytes();
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "skipped");
        Reader r;
        PushedImage seen;
        install_push_callbacks(r.ctx, &seen);
        user_chunk_calls = 0;
        // In push mode a callback that dealt with the chunk does not stop
        // it from being stored.
        lumo_set_read_user_chunk_fn(r.ctx, nullptr, accept_chunk);
        if (keep) lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
        // Everything up to the last CRC byte of prIv goes in first, so the check that follows
        // shows that nothing is stored before the CRC is complete.
        std::vector<Bytes> pieces = pieces_of(cat({head, Bytes(priv.begin(), priv.end() - 1)}), 1);
        ASSERT_TRUE(push_pieces(r.ctx, r.info, pieces));
        EXPECT_EQ(lumo_get_unknown_chunks(r.ctx, r.info, nullptr), 0u);
        // The missing CRC byte leads the second push, directly followed by the empty chunk, the
        // image data and IEND.
        pieces = pieces_of(cat({Bytes{priv.back()}, tail}), 1);
        ASSERT_TRUE(push_pieces(r.ctx, r.info, pieces)) << r.msg.error;
        EXPECT_EQ(seen.end_calls, 1);
        lumo_unknown_chunk *chunks = nullptr;
        // Both chunks are expected although the callback accepted only one. When skipped, neither
        // is stored and the callback is not called at all.
        ASSERT_EQ(lumo_get_unknown_chunks(r.ctx, r.info, &chunks), keep ? 2u : 0u);
        EXPECT_EQ(user_chunk_calls, keep ? 2 : 0);
        if (keep) {
            EXPECT_STREQ(reinterpret_cast<char *>(chunks[0].name), "prIv");
            EXPECT_EQ(Bytes(chunks[0].data, chunks[0].data + chunks[0].size),
                      (Bytes{1, 2, 3, 4, 5}));
            EXPECT_STREQ(reinterpret_cast<char *>(chunks[1].name), "emPt");
            EXPECT_EQ(chunks[1].size, 0u);
        }
    }
}

TEST(PushChunks, KnownTypesAreDecodedWhateverTheKeepList) {
    const Bytes data =
        PngBuilder().ihdr(4, 4, 8, 0).chunk("gAMA", be32(50000)).idat(four_rows).iend().bytes();
    // The two calls pull in opposite directions: keep every chunk as unknown, then never keep
    // gAMA. Each list entry is a four-letter name with a zero byte, and the last argument counts
    // entries, not bytes. gAMA must be decoded into the info all the same and not appear among the
    // unknown chunks.
    PushRun run(data, 1, [](lumo_structp ctx) {
        lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_ALWAYS, nullptr, 0);
        static const lumo_byte gama[] = {'g', 'A', 'M', 'A', 0};
        lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_NEVER, gama, 1);
    });
    ASSERT_TRUE(run.ok) << run.r.msg.error;
    EXPECT_NE(lumo_get_valid(run.r.ctx, run.r.info, LUMO_INFO_gAMA), 0u);
    EXPECT_EQ(lumo_get_unknown_chunks(run.r.ctx, run.r.info, nullptr), 0u);
}

// ---- rows ------------------------------------------------------------------

using Calls = std::vector<std::pair<int, uint32_t>>;  // (pass, row number)

// Reduces the deliveries to pass and row number, so that a test can compare the whole order of
// calls at once.
Calls calls_of(const PushedImage &seen) {
    Calls c;
    for (const Delivery &d : seen.deliveries) c.emplace_back(d.pass, d.row_number);
    return c;
}

TEST(PushRows, WithoutPreparedRowsNoRowIsDelivered) {
    PushOptions options;
    options.prepare_rows = false;
    // The info callback still runs, but it leaves the rows unprepared, so the image data is never
    // decoded and the stream counts as cut short.
    PushRun run(gray_png(4, 4, false), whole, nullptr, options);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.r.msg.error, "Not enough compressed data");
    EXPECT_EQ(run.seen.info_calls, 1);
    EXPECT_TRUE(run.seen.deliveries.empty());
}

TEST(PushRows, RowCallbacksFollowThePassTable) {
    PushOptions passes;
    passes.deinterlace = false;
    struct Case {
        const char *name;
        uint32_t width, height;
        bool interlaced;
        PushOptions options;
        Calls calls;
    };
    // In the 3x3 image, pass 5 takes every second row from row 0, that is image rows 0 and 2, and
    // so reports its own rows 0 and 1. Passes 3, 4 and 6 have one row each, and with pass 0 that
    // makes six calls.
    const Case cases[] = {
        {"5 rows", 3, 5, false, {}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"1x1 interlaced", 1, 1, true, passes, {{0, 0}}},
        // Pass 1 has no columns (width <= 4) and pass 2 no rows (height <= 4).
        {"3x3 interlaced", 3, 3, true, passes, {{0, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1}, {6, 0}}},
    };
    for (const Case &c : cases)
        for (size_t piece : splits) {
            SCOPED_TRACE(c.name);
            PushRun run(gray_png(c.width, c.height, c.interlaced), piece, nullptr, c.options);
            ASSERT_TRUE(run.ok) << run.r.msg.error;
            EXPECT_EQ(calls_of(run.seen), c.calls);
        }
}

TEST(PushRows, DeinterlacedEightByEightReportsEightRowsPerPass) {
    PushRun run(gray_png(8, 8, true), whole);
    ASSERT_TRUE(run.ok) << run.r.msg.error;
    const auto &d = run.seen.deliveries;
    // Seven passes of eight rows each, as every pass of an 8x8 image has columns; row `row` of
    // pass `pass` is thus at index pass * 8 + row.
    ASSERT_EQ(d.size(), 56u);
    for (int pass = 0; pass < 7; ++pass)
        for (uint32_t row = 0; row < 8; ++row) {
            EXPECT_EQ(d[pass * 8 + row].pass, pass);
            EXPECT_EQ(d[pass * 8 + row].row_number, row);
        }
    for (uint32_t row = 0; row < 8; ++row) {
        EXPECT_FALSE(d[row].null);
        EXPECT_EQ(d[row].bytes, d[0].bytes);   // pass 0 repeats its only row
        // Index 16 is where pass 2 begins. Its single row of pixels covers rows 4 to 7 of the
        // block, so rows 0 to 3 come with a null pointer.
        EXPECT_EQ(d[16 + row].null, row < 4);  // pass 2 starts at image row 4
    }
}

// For every small size: with de-interlacing each pass with columns reports
// rows 0 to height - 1 in order, null exactly where the pass touches no
// image row of the block, and the combined rows rebuild the image; without
// it the rows are the passes' own sub-images.
TEST(PushRows, EverySmallInterlacedImageIsDeliveredCompletely) {
    PushOptions passes;
    passes.deinterlace = false;
    // 17 is two 8x8 interlace blocks and one more, so the sizes cover partial blocks, exact ones
    // and the first pixel of a new one.
    for (uint32_t w = 1; w <= 17; ++w)
        for (uint32_t h = 1; h <= 17; ++h) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const Bytes pixels = gray_pixels(w, h);
            const Bytes png = gray_png(w, h, true);

            PushRun run(png, 5);
            ASSERT_TRUE(run.ok) << run.r.msg.error;
            size_t at = 0;
            for (int p = 0; p < 7; ++p) {
                // A pass without columns is left out entirely, but one with columns and no rows is
                // not: at height 3, pass 2 still reports rows 0 to 2, all null.
                if (pass_cols(w, p) == 0) continue;
                for (uint32_t y = 0; y < h; ++y, ++at) {
                    ASSERT_LT(at, run.seen.deliveries.size());
                    const Delivery &d = run.seen.deliveries[at];
                    ASSERT_EQ(d.pass, p);
                    ASSERT_EQ(d.row_number, y);
                    // Pass 4 starts at row 2 and steps by 4, so rows 0 and 1 of every four are
                    // null and rows 2 and 3 are not. A pass that starts at row 0 has no null rows.
                    EXPECT_EQ(d.null, int(y % lumo_pass_yinc[p]) < lumo_pass_ystart[p]);
                }
            }
            // `at` counted the expected calls, so equality here rules out extra deliveries after
            // the last pass.
            EXPECT_EQ(at, run.seen.deliveries.size());
            // `seen.image` is what the row callback built up by combining; after the last pass it
            // must hold every sample of the original.
            for (uint32_t y = 0; y < h; ++y)
                ASSERT_EQ(run.seen.image[y],
                          Bytes(pixels.begin() + y * w, pixels.begin() + (y + 1) * w));

            PushRun raw(png, 5, nullptr, passes);
            ASSERT_TRUE(raw.ok) << raw.r.msg.error;
            at = 0;
            for (int p = 0; p < 7; ++p) {
                if (pass_cols(w, p) == 0) continue;
                // Here the rows are counted within the pass, so one with no rows makes no calls,
                // unlike in the de-interlaced run above.
                for (uint32_t y = 0; y < pass_rows(h, p); ++y, ++at) {
                    ASSERT_LT(at, raw.seen.deliveries.size());
                    const Delivery &d = raw.seen.deliveries[at];
                    ASSERT_EQ(d.pass, p);
                    ASSERT_EQ(d.row_number, y);
                    Bytes want;
                    // Maps a pixel of the sub-image back to the full image: in pass 3, which
                    // starts at column 2 and row 0 and steps by 4 both ways, pixel x = 1, y = 1 is
                    // column 6 of row 4.
                    for (size_t x = 0; x < pass_cols(w, p); ++x)
                        want.push_back(pixels[(lumo_pass_ystart[p] + y * lumo_pass_yinc[p]) * w +
                                              lumo_pass_start[p] + x * lumo_pass_inc[p]]);
                    EXPECT_EQ(d.bytes, want);
                }
            }
            EXPECT_EQ(at, raw.seen.deliveries.size());
        }
}

TEST(PushRows, CombineWithoutANewRowLeavesTheRowAlone) {
    Reader r;
    Bytes row(8, 0x5A);
    // A null new row is what a de-interlaced pass delivers for rows it does not touch, so
    // combining it must keep the pixels of earlier passes. Nothing has been pushed into this
    // context, so the call cannot depend on image state.
    lumo_progressive_combine_row(r.ctx, row.data(), nullptr);
    EXPECT_EQ(row, Bytes(8, 0x5A));
}

}  // namespace
}  // namespace lumo_test
