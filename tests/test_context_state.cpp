// test_context_state.cpp -- failed contexts stay failed; null, dead and wrong-kind handles are
// refused
//
// Every exported function that takes a context opens with a handle check.
// The tables below call each of them once with whatever arguments: the
// check comes before the arguments are looked at, so a refused call never
// reaches them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/guard.h"
#include "support/png_builder.h"

using namespace lumo_test;

namespace {

// Checks how the library treats a context that has failed, is of the wrong kind, is dead or is
// null, by running prepared calls from four tables and comparing the resulting message with text
// built from the entry's name. The tables sort the calls by the rule they follow, so the table a
// call sits in decides what the tests expect of it. Tests on a live context run the calls under
// guarded, whose false result means an error was raised. Tests on dead or null handles call
// directly, because there a refusal has to return. Smaller tests provoke real read and write
// failures and check what follows.
struct Entry {
    // Spelled exactly as the function, since the expected messages are this name plus a fixed
    // ending.
    const char *name;
    // A plain function pointer, so calls with quite different parameter lists fit in one array.
    void (*call)(lumo_structp c, lumo_infop i);
};

// The arguments in a table row may name c and i because they are pasted into a lambda with those
// parameters. The lambda captures nothing, which is what lets it convert to the function pointer
// in Entry. The casts of c and i to void cover rows that leave one unused, and the cast of the
// call lets functions with and without a result share the same form.
#define CALL(name, ...)                                                                        \
    Entry {                                                                                    \
#name, [](lumo_structp c, lumo_infop i) { (void)c, (void)i, (void)name(__VA_ARGS__); } \
    }

// Calls that take a read context only.
const Entry kReadCalls[] = {
    CALL(lumo_reset_zstream, c),
    CALL(lumo_set_read_status_fn, c, nullptr),
    CALL(lumo_set_read_user_chunk_fn, c, nullptr, nullptr),
    CALL(lumo_read_info, c, i),
    CALL(lumo_read_end, c, i),
    CALL(lumo_read_update_info, c, i),
    CALL(lumo_start_read_image, c),
    CALL(lumo_read_row, c, nullptr, nullptr),
    CALL(lumo_read_rows, c, nullptr, nullptr, 0),
    CALL(lumo_read_image, c, nullptr),
    CALL(lumo_read_lumo, c, i, 0, nullptr),
    CALL(lumo_set_opaque_alpha, c),
    CALL(lumo_set_strip_16, c),
    CALL(lumo_set_strip_alpha, c),
    CALL(lumo_set_expand, c),
    CALL(lumo_set_palette_to_rgb, c),
    CALL(lumo_set_gray_1_2_4_to_8, c),
    CALL(lumo_set_tRNS_to_alpha, c),
    CALL(lumo_set_gray_to_rgb, c),
    CALL(lumo_set_gamma, c, 0, 0),
    CALL(lumo_set_background, c, nullptr, 0, 0, 0),
    CALL(lumo_set_rgb_to_gray, c, 0, 0, 0),
    CALL(lumo_set_rgb_to_gray_fixed, c, 0, 0, 0),
    CALL(lumo_set_dither, c, nullptr, 0, 0, nullptr, 0),
    CALL(lumo_set_read_user_transform_fn, c, nullptr),
    CALL(lumo_set_progressive_read_fn, c, nullptr, nullptr, nullptr, nullptr),
    CALL(lumo_process_data, c, i, nullptr, 0),
    CALL(lumo_progressive_combine_row, c, nullptr, nullptr),
};

// Calls that take a write context only.
const Entry kWriteCalls[] = {
    CALL(lumo_set_write_status_fn, c, nullptr),
    CALL(lumo_set_write_user_transform_fn, c, nullptr),
    CALL(lumo_write_info_before_PLTE, c, i),
    CALL(lumo_write_info, c, i),
    CALL(lumo_write_row, c, nullptr),
    CALL(lumo_write_rows, c, nullptr, 0),
    CALL(lumo_write_image, c, nullptr),
    CALL(lumo_write_end, c, i),
    CALL(lumo_write_lumo, c, i, 0, nullptr),
    CALL(lumo_set_compression_level, c, 0),
    CALL(lumo_set_compression_mem_level, c, 0),
    CALL(lumo_set_compression_strategy, c, 0),
    CALL(lumo_set_compression_window_bits, c, 0),
    CALL(lumo_set_compression_method, c, 0),
    CALL(lumo_set_flush, c, 0),
    CALL(lumo_write_flush, c),
    CALL(lumo_set_filter, c, 0, 0),
    CALL(lumo_set_filter_heuristics, c, 0, 0, nullptr, nullptr),
    CALL(lumo_write_chunk, c, nullptr, nullptr, 0),
    CALL(lumo_write_chunk_start, c, nullptr, 0),
    CALL(lumo_write_chunk_data, c, nullptr, 0),
    CALL(lumo_write_chunk_end, c),
};

// Calls that take either kind but change state: refused after an error.
const Entry kLiveCalls[] = {
    CALL(lumo_set_compression_buffer_size, c, 0),
    CALL(lumo_set_mem_fn, c, nullptr, nullptr, nullptr),
    CALL(lumo_init_io, c, nullptr),
    CALL(lumo_set_read_fn, c, nullptr, nullptr),
    CALL(lumo_set_write_fn, c, nullptr, nullptr, nullptr),
    CALL(lumo_set_sig_bytes, c, 0),
    CALL(lumo_set_crc_action, c, 0, 0),
    CALL(lumo_set_user_limits, c, 0, 0),
    CALL(lumo_set_chunk_malloc_max, c, 0),
    CALL(lumo_set_decompressed_chunk_max, c, 0),
    CALL(lumo_convert_to_rfc1123, c, nullptr),
    CALL(lumo_create_info_struct, c),
    CALL(lumo_set_invalid, c, i, 0),
    CALL(lumo_set_rows, c, i, nullptr),
    CALL(lumo_set_IHDR, c, i, 0, 0, 0, 0, 0, 0, 0),
    CALL(lumo_set_PLTE, c, i, nullptr, 0),
    CALL(lumo_set_tRNS, c, i, nullptr, 0, nullptr),
    CALL(lumo_set_bKGD, c, i, nullptr),
    CALL(lumo_set_hIST, c, i, nullptr),
    CALL(lumo_set_sBIT, c, i, nullptr),
    CALL(lumo_set_gAMA, c, i, 0),
    CALL(lumo_set_gAMA_fixed, c, i, 0),
    CALL(lumo_set_cHRM, c, i, 0, 0, 0, 0, 0, 0, 0, 0),
    CALL(lumo_set_cHRM_fixed, c, i, 0, 0, 0, 0, 0, 0, 0, 0),
    CALL(lumo_set_sRGB, c, i, 0),
    CALL(lumo_set_sRGB_gAMA_and_cHRM, c, i, 0),
    CALL(lumo_set_iCCP, c, i, nullptr, 0, nullptr, 0),
    CALL(lumo_set_oFFs, c, i, 0, 0, 0),
    CALL(lumo_set_pHYs, c, i, 0, 0, 0),
    CALL(lumo_set_sCAL, c, i, 0, 0, 0),
    CALL(lumo_set_pCAL, c, i, nullptr, 0, 0, 0, 0, nullptr, nullptr),
    CALL(lumo_set_text, c, i, nullptr, 0),
    CALL(lumo_set_tIME, c, i, nullptr),
    CALL(lumo_set_sPLT, c, i, nullptr, 0),
    CALL(lumo_set_unknown_chunks, c, i, nullptr, 0),
    CALL(lumo_set_unknown_chunk_location, c, i, 0, 0),
    CALL(lumo_permit_empty_plte, c, 0),
    CALL(lumo_set_keep_unknown_chunks, c, 0, nullptr, 0),
    CALL(lumo_set_bgr, c),
    CALL(lumo_set_swap, c),
    CALL(lumo_set_packing, c),
    CALL(lumo_set_packswap, c),
    CALL(lumo_set_shift, c, nullptr),
    CALL(lumo_set_interlace_handling, c),
    CALL(lumo_set_filler, c, 0, 0),
    CALL(lumo_set_swap_alpha, c),
    CALL(lumo_set_invert_alpha, c),
    CALL(lumo_set_invert_mono, c),
    CALL(lumo_set_user_transform_info, c, nullptr, 0, 0),
};

// Calls that stay usable after an error: getters, releasers, the message
// and memory services.
const Entry kHandleCalls[] = {
    CALL(lumo_set_error_fn, c, nullptr, nullptr, nullptr),
    CALL(lumo_get_error_ptr, c),
    CALL(lumo_malloc, c, 0),
    CALL(lumo_free, c, nullptr),
    CALL(lumo_get_mem_ptr, c),
    CALL(lumo_get_io_ptr, c),
    CALL(lumo_get_compression_buffer_size, c),
    CALL(lumo_get_user_width_max, c),
    CALL(lumo_get_user_height_max, c),
    CALL(lumo_get_chunk_malloc_max, c),
    CALL(lumo_get_decompressed_chunk_max, c),
    CALL(lumo_destroy_info_struct, c, nullptr),
    CALL(lumo_free_data, c, i, 0, 0),
    CALL(lumo_data_freer, c, i, LUMO_FREER_LIBRARY, 0),
    CALL(lumo_get_valid, c, i, 0),
    CALL(lumo_get_rows, c, i),
    CALL(lumo_get_IHDR, c, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
    CALL(lumo_get_PLTE, c, i, nullptr, nullptr),
    CALL(lumo_get_tRNS, c, i, nullptr, nullptr, nullptr),
    CALL(lumo_get_bKGD, c, i, nullptr),
    CALL(lumo_get_hIST, c, i, nullptr),
    CALL(lumo_get_sBIT, c, i, nullptr),
    CALL(lumo_get_rowbytes, c, i),
    CALL(lumo_get_image_width, c, i),
    CALL(lumo_get_image_height, c, i),
    CALL(lumo_get_bit_depth, c, i),
    CALL(lumo_get_color_type, c, i),
    CALL(lumo_get_filter_type, c, i),
    CALL(lumo_get_interlace_type, c, i),
    CALL(lumo_get_compression_type, c, i),
    CALL(lumo_get_channels, c, i),
    CALL(lumo_get_signature, c, i),
    CALL(lumo_get_gAMA, c, i, nullptr),
    CALL(lumo_get_gAMA_fixed, c, i, nullptr),
    CALL(lumo_get_cHRM, c, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr),
    CALL(lumo_get_cHRM_fixed, c, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr),
    CALL(lumo_get_sRGB, c, i, nullptr),
    CALL(lumo_get_iCCP, c, i, nullptr, nullptr, nullptr, nullptr),
    CALL(lumo_get_oFFs, c, i, nullptr, nullptr, nullptr),
    CALL(lumo_get_pHYs, c, i, nullptr, nullptr, nullptr),
    CALL(lumo_get_sCAL, c, i, nullptr, nullptr, nullptr),
    CALL(lumo_get_pCAL, c, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
    CALL(lumo_get_x_pixels_per_meter, c, i),
    CALL(lumo_get_y_pixels_per_meter, c, i),
    CALL(lumo_get_pixels_per_meter, c, i),
    CALL(lumo_get_pixel_aspect_ratio, c, i),
    CALL(lumo_get_x_offset_microns, c, i),
    CALL(lumo_get_y_offset_microns, c, i),
    CALL(lumo_get_x_offset_pixels, c, i),
    CALL(lumo_get_y_offset_pixels, c, i),
    CALL(lumo_get_text, c, i, nullptr, nullptr),
    CALL(lumo_get_tIME, c, i, nullptr),
    CALL(lumo_get_sPLT, c, i, nullptr),
    CALL(lumo_get_unknown_chunks, c, i, nullptr),
    CALL(lumo_get_user_chunk_ptr, c),
    CALL(lumo_get_rgb_to_gray_status, c),
    CALL(lumo_get_user_transform_ptr, c),
    CALL(lumo_get_progressive_ptr, c),
};

#undef CALL

// Every table, for the checks that treat all entry points alike.
template <class F>
void for_every_entry(F &&f) {
    // The same f is used throughout, so state it holds carries over from one table to the next.
    // The two destroy functions are in no table, because they take the address of a handle; the
    // tests call them separately.
    for (const auto &e : kReadCalls) f(e);
    for (const auto &e : kWriteCalls) f(e);
    for (const auto &e : kLiveCalls) f(e);
    for (const auto &e : kHandleCalls) f(e);
}

// Puts a context into the failed state, leaving "the first error" as its message. It returns void
// because ASSERT_FALSE needs that, and a failed assertion leaves this helper only, not the test
// that called it.
void fail(lumo_structp ctx) {
    ASSERT_FALSE(guarded(ctx, [&] { lumo_error(ctx, "the first error"); }));
}

// For "lumo_read_row" this gives "lumo_read_row called after an earlier error". The tests compare
// it for equality, so a change to the library's wording has to be made here too.
std::string after_error(const char *name) {
    return std::string(name) + " called after an earlier error";
}

// An allocator that keeps every block until the test ends, so a destroyed
// context's block stays mapped and can be handed back to the library.
struct KeepingAllocator {
    // Owns the blocks until the destructor runs; a null from a failed malloc may be among them,
    // which std::free accepts.
    std::vector<void *> blocks;
    // Counts the requests to release, none of which releases memory.
    int frees = 0;
    ~KeepingAllocator() {
        for (void *b : blocks) std::free(b);
    }
};

// Finds its allocator through the context, so the context passed in must already give the memory
// pointer set at creation; the result is used without a null check.
void *keeping_malloc(lumo_structp ctx, lumo_uint_32 size) {
    auto *a = static_cast<KeepingAllocator *>(lumo_get_mem_ptr(ctx));
    a->blocks.push_back(std::malloc(size));
    return a->blocks.back();
}

// The block pointer is left unnamed because it is ignored. Freeing it here would unmap the dead
// context that the test still passes around, and the destructor would then free the same block a
// second time.
void keeping_free(lumo_structp ctx, void *) {
    ++static_cast<KeepingAllocator *>(lumo_get_mem_ptr(ctx))->frees;
}

// A message callback that must never run.
int forbidden_calls = 0;
// The signature serves for both the error and the warning callback. It only counts, in a global,
// because a plain function pointer can carry no state of its own.
void forbidden(lumo_structp, const char *) { ++forbidden_calls; }

// 8 x 4 gray pixels with a tEXt before the image data, whose zlib stream
// stops after `idat_bytes` bytes (all of it when 0).
Bytes gray_image(size_t idat_bytes) {
    // Each row is a filter byte of 0 (no filtering) and 8 samples, so the four rows make 4 * 9 =
    // 36 bytes before compression. Samples run from 0 to 31: row 2, column 3 holds 2 * 8 + 3 = 19.
    Bytes rows;
    for (int y = 0; y < 4; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 8; ++x) rows.push_back(uint8_t(y * 8 + x));
    }
    Bytes z = zlib_compress(rows, 0);
    // A count larger than the stream would pad it with zeros instead of cutting it, so callers
    // that want a truncated image must pass less than the compressed size.
    if (idat_bytes) z.resize(idat_bytes);
    // A tEXt chunk holds keyword, zero byte, text: here 5 + 1 + 4 = 10 bytes. The zero is added as
    // a character because a single literal with an embedded zero would be cut short on conversion
    // to std::string.
    const std::string text = std::string("Title") + '\0' + "kept";
    // The text has to come before IDAT so that lumo_read_info has already stored it when a later
    // row read fails.
    return PngBuilder()
        .ihdr(8, 4, 8, LUMO_COLOR_TYPE_GRAY)
        .chunk("tEXt", Bytes(text.begin(), text.end()))
        .chunk("IDAT", z)
        .iend()
        .bytes();
}

}  // namespace

TEST(FailedContext, EveryCallThatChangesStateRaisesItsOwnError) {
    // The calls that accept either kind appear twice, once for a read and once for a write
    // context, because the refusal has to hold for both.
    struct Group {
        const Entry *begin, *end;
        bool write;
    } groups[] = {
        {std::begin(kReadCalls), std::end(kReadCalls), false},
        {std::begin(kWriteCalls), std::end(kWriteCalls), true},
        {std::begin(kLiveCalls), std::end(kLiveCalls), false},
        {std::begin(kLiveCalls), std::end(kLiveCalls), true},
    };
    for (const auto &g : groups) {
        for (const Entry *e = g.begin; e != g.end; ++e) {
            // A fresh pair for each entry keeps the state and messages of one refused call from
            // reaching the next.
            Reader r;
            Writer w;
            const lumo_structp ctx = g.write ? w.ctx : r.ctx;
            const lumo_infop info = g.write ? w.info : r.info;
            Messages &m = g.write ? w.msg : r.msg;
            // The failure comes first, so m.error starts as "the first error" and the equality
            // below shows that the refused call replaced it with its own message.
            fail(ctx);
            EXPECT_FALSE(guarded(ctx, [&] { e->call(ctx, info); })) << e->name;
            EXPECT_EQ(m.error, after_error(e->name));
            // Still failed: the refusal is not a way back.
            EXPECT_FALSE(guarded(ctx, [&] { e->call(ctx, info); })) << e->name;
            EXPECT_EQ(m.error, after_error(e->name));
        }
    }
}

TEST(FailedContext, GettersReleasersAndMessagesStillWork) {
    for (bool write : {false, true}) {
        Reader r;
        Writer w;
        const lumo_structp ctx = write ? w.ctx : r.ctx;
        const lumo_infop info = write ? w.info : r.info;
        Messages &m = write ? w.msg : r.msg;
        fail(ctx);
        // The rows run in order on one failed context, not on a fresh one each. The first row,
        // lumo_set_error_fn, removes the callbacks, so for the rows after it the result of guarded
        // is what tells whether they raised an error.
        for (const auto &e : kHandleCalls)
            EXPECT_TRUE(guarded(ctx, [&] { e.call(ctx, info); })) << e.name;
        EXPECT_EQ(m.error, "the first error");
        capture(ctx, &m);  // the table's lumo_set_error_fn cleared the callbacks
        // Emptied so that the comparison below sees just the one warning, to which all_warnings
        // adds a newline.
        m.warnings.clear();
        lumo_warning(ctx, "still heard");
        EXPECT_EQ(m.all_warnings(), "still heard\n");
        // Raising an error must still work on a failed context. The message is searched, not
        // compared whole, which leaves room for a prefix such as a chunk name.
        EXPECT_FALSE(guarded(ctx, [&] { lumo_chunk_error(ctx, "raised again"); }));
        EXPECT_NE(m.error.find("raised again"), std::string::npos) << m.error;
    }
}

// The realistic case: the image data ends early, the row read fails part
// of the way through, and what the header said stays readable.
TEST(FailedContext, ARowReadThatFailedIsNotReadOn) {
    Reader r;
    MemoryInput in{gray_image(20), 0};
    use_memory_input(r.ctx, &in);
    ASSERT_TRUE(guarded(r.ctx, [&] { lumo_read_info(r.ctx, r.info); }));
    // One row is 8 pixels of one 8-bit sample; the filter byte is not part of what the caller
    // receives.
    lumo_byte row[8];
    // Declared outside the lambda so that the count outlives the error. It goes up after a read
    // returns, so the row that failed is not counted: an error in the third call leaves 2.
    int rows_read = 0;
    EXPECT_FALSE(guarded(r.ctx, [&] {
        for (; rows_read < 4; ++rows_read) lumo_read_row(r.ctx, row, nullptr);
    }));
    ASSERT_TRUE(r.msg.errored);
    EXPECT_LT(rows_read, 4);
    const std::string first = r.msg.error;
    // The first message must give the real cause. If it were already the refusal, the loop would
    // have gone on past the failed read.
    EXPECT_NE(first, after_error("lumo_read_row"));

    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_read_row(r.ctx, row, nullptr); }));
    EXPECT_EQ(r.msg.error, after_error("lumo_read_row"));
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_read_end(r.ctx, r.end_info); }));
    EXPECT_EQ(r.msg.error, after_error("lumo_read_end"));

    EXPECT_EQ(lumo_get_image_width(r.ctx, r.info), 8u);
    EXPECT_EQ(lumo_get_image_height(r.ctx, r.info), 4u);
    lumo_text *text = nullptr;
    int count = 0;
    // An ASSERT, because text stays null if nothing was stored and the next lines read text[0].
    ASSERT_EQ(lumo_get_text(r.ctx, r.info, &text, &count), 1u);
    EXPECT_STREQ(text[0].key, "Title");
    EXPECT_STREQ(text[0].text, "kept");
}

TEST(FailedContext, APushReadThatFailedTakesNoMoreData) {
    Reader r;
    // Null callbacks are enough here, since the read fails at IHDR, before there are rows to
    // deliver.
    lumo_set_progressive_read_fn(r.ctx, nullptr, nullptr, nullptr, nullptr);
    Bytes png = gray_image(0);
    // The signature (8) and chunk length (4) make 12, then come 4 bytes of type and 13 of data, so
    // index 29 is the first of the CRC's four bytes. Flipping a bit there leaves the header fields
    // valid, so the checksum alone can be what fails.
    png[12 + 4 + 13] ^= 1;  // the IHDR CRC
    // IHDR ends after 8 + 25 = 33 bytes, so the first 40 contain its whole CRC and the error is
    // raised in this call, not in the next.
    EXPECT_FALSE(guarded(r.ctx, [&] { lumo_process_data(r.ctx, r.info, png.data(), 40); }));
    EXPECT_EQ(r.msg.error, "IHDR: CRC error");
    EXPECT_FALSE(guarded(r.ctx, [&] {
        lumo_process_data(r.ctx, r.info, png.data() + 40, lumo_uint_32(png.size() - 40));
    }));
    EXPECT_EQ(r.msg.error, after_error("lumo_process_data"));
}

TEST(FailedContext, AWriteThatFailedWritesNoMore) {
    Writer w;
    struct Sink {
        int calls = 0;
    } sink;
    lumo_set_write_fn(
        w.ctx, &sink,
        [](lumo_structp ctx, lumo_bytep, lumo_uint_32) {
            // The count goes up before the comparison, so the failing third call is included. A
            // fourth call would be counted and would succeed, which is how the last check of this
            // test would notice output after the failure.
            if (++static_cast<Sink *>(lumo_get_io_ptr(ctx))->calls == 3)
                lumo_error(ctx, "Write Error");
        },
        nullptr);
    lumo_set_IHDR(w.ctx, w.info, 8, 4, 8, LUMO_COLOR_TYPE_GRAY, 0, 0, 0);
    // This relies on lumo_write_info calling the sink at least three times for an image with
    // nothing but an IHDR.
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_write_info(w.ctx, w.info); }));
    EXPECT_EQ(w.msg.error, "Write Error");
    const int calls = sink.calls;
    lumo_byte row[8] = {};
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_write_row(w.ctx, row); }));
    EXPECT_EQ(w.msg.error, after_error("lumo_write_row"));
    EXPECT_FALSE(guarded(w.ctx, [&] { lumo_write_end(w.ctx, w.info); }));
    EXPECT_EQ(w.msg.error, after_error("lumo_write_end"));
    EXPECT_EQ(sink.calls, calls);  // not a byte more went out
}

TEST(ContextKind, ReadCallsRefuseAWriteContextAndWriteCallsARead) {
    for (const auto &e : kReadCalls) {
        // A new context each time, because the refusal itself makes the context fail and the next
        // entry would then report an earlier error instead of the wrong kind.
        Writer w;
        EXPECT_FALSE(guarded(w.ctx, [&] { e.call(w.ctx, w.info); })) << e.name;
        EXPECT_EQ(w.msg.error, std::string(e.name) + " called with a write context");
        // The refusal is an error like any other: the context has failed.
        EXPECT_FALSE(guarded(w.ctx, [&] { lumo_set_bgr(w.ctx); }));
        EXPECT_EQ(w.msg.error, after_error("lumo_set_bgr"));
    }
    for (const auto &e : kWriteCalls) {
        Reader r;
        EXPECT_FALSE(guarded(r.ctx, [&] { e.call(r.ctx, r.info); })) << e.name;
        EXPECT_EQ(r.msg.error, std::string(e.name) + " called with a read context");
    }
}

TEST(ContextKind, DestroyOfTheOtherKindWarnsAndReleasesNothing) {
    Reader r;
    Writer w;
    // Destroying takes the address of the handle and sets it to null on success. Working on copies
    // gives the comparisons below something to differ from, and leaves the Writer its own handles
    // to release.
    lumo_structp ctx = w.ctx;
    lumo_infop info = w.info;
    // Called without guarded, since a mismatch here is a warning and the function has to return
    // normally.
    lumo_destroy_read_struct(&ctx, &info, nullptr);
    EXPECT_EQ(ctx, w.ctx);
    EXPECT_EQ(info, w.info);
    EXPECT_TRUE(
        w.msg.has_warning("lumo_destroy_read_struct called with a write context; "
                          "nothing released"))
        << w.msg.all_warnings();
    ctx = r.ctx;
    info = r.info;
    lumo_destroy_write_struct(&ctx, &info);
    EXPECT_EQ(ctx, r.ctx);
    EXPECT_TRUE(
        r.msg.has_warning("lumo_destroy_write_struct called with a read context; "
                          "nothing released"))
        << r.msg.all_warnings();
    // The Reader and Writer destroy both properly; the sanitizer run checks
    // that nothing was released twice or lost.
}

TEST(DeadHandle, DestroyedAndForeignHandlesAreRefusedOnStderr) {
    // Declared first so that it is destroyed last, after the final use of the dead handle.
    KeepingAllocator keep;
    lumo_structp ctx = lumo_create_read_struct_2(LUMO_LIBLUMO_VER_STRING, nullptr, forbidden,
                                                 forbidden, &keep, keeping_malloc, keeping_free);
    ASSERT_NE(ctx, nullptr);
    // The destroy call sets ctx to null, so the old address has to be saved beforehand.
    lumo_structp dead = ctx;
    lumo_destroy_read_struct(&ctx, nullptr, nullptr);
    ASSERT_EQ(ctx, nullptr);
    // A block the size of a context that never was one.
    auto *foreign = static_cast<lumo_structp>(std::calloc(1, sizeof(lumo_struct)));
    // Taken after the destroy, which may release blocks of its own; from here on the count must
    // not move.
    const int frees = keep.frees;
    for (lumo_structp handle : {dead, foreign}) {
        forbidden_calls = 0;
        for_every_entry([&](const Entry &e) {
            // Captured anew for each entry, so that a missing, doubled or misnamed message is
            // pinned to the call that caused it.
            testing::internal::CaptureStderr();
            e.call(handle, nullptr);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "liblumo error: " + std::string(e.name) +
                          " called with a handle that is not a live context\n");
        });
        testing::internal::CaptureStderr();
        // Unlike a successful destroy, a refused one must leave the caller's variable as it was,
        // so the same copy can go to both functions.
        lumo_structp again = handle;
        lumo_destroy_read_struct(&again, nullptr, nullptr);
        lumo_destroy_write_struct(&again, nullptr);
        EXPECT_EQ(again, handle);
        lumo_warning(handle, "to stderr");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "liblumo error: lumo_destroy_read_struct called with a handle that is not a "
                  "live context\n"
                  "liblumo error: lumo_destroy_write_struct called with a handle that is not a "
                  "live context\n"
                  "liblumo warning: to stderr\n");
        // The dead context was created with forbidden as both callbacks, so zero shows that its
        // old pointers were not used for the messages.
        EXPECT_EQ(forbidden_calls, 0);
    }
    EXPECT_EQ(keep.frees, frees);
    std::free(foreign);
}

TEST(DeadHandle, NullDoesNothingAndSaysNothing) {
    testing::internal::CaptureStderr();
    // Null is treated differently from a dead handle: the calls return without a message on
    // stderr.
    for_every_entry([](const Entry &e) { e.call(nullptr, nullptr); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // These calls must still give a definite result for null; Z_STREAM_ERROR is zlib's own code
    // for a bad stream state.
    EXPECT_EQ(lumo_reset_zstream(nullptr), Z_STREAM_ERROR);
    EXPECT_EQ(lumo_set_interlace_handling(nullptr), 1);
    EXPECT_EQ(lumo_get_error_ptr(nullptr), nullptr);
    EXPECT_EQ(lumo_get_image_width(nullptr, nullptr), 0u);
}

// lumo_error cannot return, and without a live context it has nowhere to
// jump: it stops the program, as a failed assertion does.
TEST(DeadHandleDeathTest, AnErrorWithoutAContextAborts) {
    // EXPECT_DEATH runs the statement in a child process and searches its stderr for the pattern,
    // so the abort does not end the test run.
    EXPECT_DEATH(lumo_error(nullptr, "nowhere to go"), "liblumo error: nowhere to go");
    lumo_struct zeroed;
    // Zeroed so that the block certainly holds no live context, where a plain local could contain
    // anything. The cast to void pointer keeps compilers from warning about memset on a class
    // type.
    std::memset(static_cast<void *>(&zeroed), 0, sizeof zeroed);
    EXPECT_DEATH(lumo_chunk_error(&zeroed, "nor here"), "liblumo error: nor here");
}
