// test_decode_unknown.cpp -- chunks without a decoder: refused, handed to the callback, stored or
// skipped
#include <gtest/gtest.h>

#include "read/read.h"
#include "support/chunk_cases.h"

using namespace lumo_test;

namespace {

enum class Callback { none, handles, declines };
// For error the read has to fail. Skipped and handled share one check, an empty stored list, so
// only the callback count tells them apart; stored also checks the kept copy.
enum class Outcome { error, skipped, stored, handled };

// Holds one combination of inputs and the expected result. The test applies keep, keep_flag and
// callback as separate setup calls, so a row can set each one without the others.
struct UnknownCase {
    const char *name;
    bool critical;
    int keep;  // keep value listed for the chunk's type (0: not listed)
    Callback callback;
    bool keep_flag;  // LUMO_FLAG_KEEP_UNKNOWN, through lumo_set_keep_unknown_chunks(ctx, 2, 0, 0)
    Outcome outcome;
};

// GoogleTest prints a parameter through this operator, so a failing row shows its name instead of
// a dump of its bytes.
std::ostream &operator<<(std::ostream &os, const UnknownCase &c) { return os << c.name; }

// The callbacks are plain function pointers and cannot capture state, so their count lives here.
// The test body resets it before each row, since rows run in one process would otherwise add up.
int callback_calls = 0;
// Returning 1 claims the chunk: the rows expect nothing stored and no error, even for a critical
// type with no keep value.
int handles(lumo_structp, lumo_unknown_chunk *c) {
    callback_calls++;
    EXPECT_EQ(c->size, 3u);
    return 1;
}
// Returning 0 hands the decision back to the keep settings. With the flag set, a critical chunk
// listed with 3 is then stored, while an unlisted critical one is still an error.
int declines(lumo_structp, lumo_unknown_chunk *) {
    callback_calls++;
    return 0;
}

// One row per line of the consequences table: critical or not, keep value,
// callback, keep flag.
const UnknownCase unknown_cases[] = {
    {"critical_unlisted_no_callback", true, 0, Callback::none, false, Outcome::error},
    {"critical_unlisted_no_callback_flag", true, 0, Callback::none, true, Outcome::error},
    {"critical_listed_never_no_callback", true, 1, Callback::none, true, Outcome::error},
    {"critical_always_no_callback", true, 3, Callback::none, false, Outcome::skipped},
    {"critical_callback_flag_clear", true, 0, Callback::handles, false, Outcome::skipped},
    {"ancillary_default", false, 0, Callback::none, false, Outcome::skipped},
    {"ancillary_flag_set", false, 0, Callback::none, true, Outcome::stored},
    {"critical_always_flag_set", true, 3, Callback::none, true, Outcome::stored},
    {"ancillary_callback_handles", false, 0, Callback::handles, true, Outcome::handled},
    {"critical_callback_handles", true, 0, Callback::handles, true, Outcome::handled},
    {"ancillary_callback_declines", false, 2, Callback::declines, true, Outcome::stored},
    {"critical_always_callback_declines", true, 3, Callback::declines, true, Outcome::stored},
    {"critical_callback_declines", true, 0, Callback::declines, true, Outcome::error},
};

class UnknownChunks : public testing::TestWithParam<UnknownCase> {};

// Sets up the reader from the row, reads an image with the chunk placed ahead of a gAMA, then
// checks in turn the error, the callback count and the stored list.
TEST_P(UnknownChunks, Outcome) {
    const UnknownCase &c = GetParam();
    // PNG marks a chunk as critical by an uppercase first letter and as ancillary by a lowercase
    // one, so the type alone carries this choice to the reader.
    const char *type = c.critical ? "CRIt" : "prIv";
    Reader r;
    lumo_structp ctx = r.ctx;
    callback_calls = 0;
    // A keep of 0 makes no call at all, which leaves the type truly unlisted rather than listed
    // with the value 0.
    if (c.keep != 0) {
        // A list entry is five bytes: the four letters of the type and a closing zero.
        lumo_byte entry[5] = {lumo_byte(type[0]), lumo_byte(type[1]), lumo_byte(type[2]),
                              lumo_byte(type[3]), 0};
        lumo_set_keep_unknown_chunks(ctx, c.keep, entry, 1);
    }
    // A null list with a count of 0 names no type; it sets the general flag and leaves the listing
    // made just above in place.
    if (c.keep_flag) lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
    // Registering a callback is not enough to have it called. With the flag clear,
    // critical_callback_flag_clear expects no call, yet the chunk is skipped instead of raising
    // the error.
    if (c.callback != Callback::none)
        lumo_set_read_user_chunk_fn(ctx, nullptr,
                                    c.callback == Callback::handles ? handles : declines);

    // A gAMA after the chunk shows the stream stayed in step.
    MemoryInput in{small_png(0, {{type, Bytes{1, 2, 3}}, {"gAMA", be32(50000)}})};
    const bool ok = read_info_and_end(r, in);
    // The message starts with the chunk type, and nothing after the failed read is looked at, so
    // the error rows end here.
    if (c.outcome == Outcome::error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.msg.error, std::string(type) + ": unknown critical chunk");
        return;
    }
    ASSERT_TRUE(ok) << r.msg.error;
    EXPECT_EQ(r.info->gamma_fixed, 50000);
    // The count follows from the inputs and not from the outcome: a declining callback is still
    // called once, and a registered one with the flag clear is not called.
    const bool called = c.keep_flag && c.callback != Callback::none;
    EXPECT_EQ(callback_calls, called ? 1 : 0);
    lumo_unknown_chunk *chunks = nullptr;
    const lumo_uint_32 n = lumo_get_unknown_chunks(ctx, r.info, &chunks);
    if (c.outcome != Outcome::stored) {
        EXPECT_EQ(n, 0u);
        return;
    }
    // An assertion rather than an expectation, because the lines below index the first entry and
    // must not run on an empty list.
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(chunks[0].name), type);
    ASSERT_EQ(chunks[0].size, 3u);
    EXPECT_EQ(chunks[0].data[2], 3);
    // The location records how far the reader had come when it met the chunk. Only the header came
    // before it here, so no palette or image data bit may be set.
    EXPECT_EQ(chunks[0].location, LUMO_MODE_IHDR_DONE);
}

// GoogleTest needs suffixes that are unique and made of letters, digits and underscores, so new
// row names must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, UnknownChunks, testing::ValuesIn(unknown_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Lists a single type under the given keep value, building the same five-byte entry as the test
// above.
void keep(lumo_structp ctx, const char *type, int value) {
    const lumo_byte entry[5] = {lumo_byte(type[0]), lumo_byte(type[1]), lumo_byte(type[2]),
                                lumo_byte(type[3]), 0};
    lumo_set_keep_unknown_chunks(ctx, value, entry, 1);
}

// Each entry fills in just the fields it needs and leaves the rest at their defaults. Designated
// initializers must follow the order in which ChunkCase declares its fields, so keep that order
// when adding one.
std::vector<ChunkCase> listing_cases() {
    return {
        {.name = "digit_in_type",
         .before = {{"ab1d", Bytes{1}}},
         .error = "ab[31]d: invalid chunk type"},
        // A known type listed with a keep value is stored as an unknown chunk.
        {.name = "listed_tEXt_stored_as_unknown",
         .setup =
             [](lumo_structp ctx) {
                 // Listing the type takes it away from the text decoder, even with this value. The
                 // flag set on the next line is what gets it stored; the case after this one
                 // leaves the flag out and expects no stored chunk.
                 keep(ctx, "tEXt", LUMO_KEEP_NEVER);
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
             },
         .before = {{"tEXt", Bytes{'k', 0, 'v'}}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // A count of zero shows that the text decoder did not also run on the chunk.
                 EXPECT_EQ(info->text_count, 0);
                 // Passing null for the list asks for the count alone.
                 EXPECT_EQ(lumo_get_unknown_chunks(ctx, info, nullptr), 1u);
             }},
        {.name = "listed_tEXt_skipped_without_flag",
         .setup = [](lumo_structp ctx) { keep(ctx, "tEXt", LUMO_KEEP_NEVER); },
         .before = {{"tEXt", Bytes{'k', 0, 'v'}}},
         .check =
             [](lumo_structp ctx, lumo_infop info, lumo_infop) {
                 // Both counts are zero: the listing keeps the chunk from the decoder, and without
                 // the flag nothing stores it either.
                 EXPECT_EQ(info->text_count, 0);
                 EXPECT_EQ(lumo_get_unknown_chunks(ctx, info, nullptr), 0u);
             }},
        {.name = "stored_location_after_PLTE",
         .setup =
             [](lumo_structp ctx) {
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
             },
         .color_type = LUMO_COLOR_TYPE_PALETTE,
         .before = {{"PLTE", gray_palette(1)}, {"prIv", Bytes{9}}},
         .check =
             [](lumo_structp, lumo_infop info, lumo_infop) {
                 ASSERT_EQ(info->unknown_chunk_count, 1);
                 // The bits accumulate: PLTE was read before prIv, so its bit joins the header bit
                 // that the table test expects alone.
                 EXPECT_EQ(info->unknown_chunks[0].location,
                           LUMO_MODE_IHDR_DONE | LUMO_MODE_PLTE_DONE);
             }},
        // The CRC is checked before the chunk is stored: the default policy
        // warns and discards it, as it does every ancillary chunk.
        {.name = "bad_crc_warned_and_discarded",
         .setup =
             [](lumo_structp ctx) {
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
             },
         .before = {{"prIv", Bytes{9}, false}},
         .warnings = {"prIv: CRC error"},
         .check = [](lumo_structp, lumo_infop info,
                     lumo_infop) { EXPECT_EQ(info->unknown_chunk_count, 0); }},
        {.name = "private_chunk_after_IDAT_closes_image_data",
         .after = {{"prIv", Bytes{1}}},
         .check = [](lumo_structp ctx, lumo_infop,
                     lumo_infop) { EXPECT_TRUE(ctx->mode & LUMO_MODE_IDAT_OVER); }},
        // iTXt has a decoder now: keeping every unknown chunk no longer
        // keeps it, naming it in the keep list still does (as its bytes).
        {.name = "iTXt_named_is_kept_raw",
         .setup =
             [](lumo_structp ctx) {
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE, nullptr, 0);
                 // The literal's own terminator serves as the fifth byte of the entry. The chunk's
                 // data is just the letter k, which is no complete iTXt body, so it can only be
                 // kept as raw bytes.
                 lumo_set_keep_unknown_chunks(ctx, LUMO_KEEP_IF_SAFE,
                                              reinterpret_cast<const lumo_byte *>("iTXt"), 1);
             },
         .before = {{"iTXt", str_bytes("k")}},
         .check = [](lumo_structp, lumo_infop info,
                     lumo_infop) { EXPECT_EQ(info->unknown_chunk_count, 1); }},
    };
}

class UnknownListing : public testing::TestWithParam<ChunkCase> {};
TEST_P(UnknownListing, Decode) { run_chunk_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, UnknownListing, testing::ValuesIn(listing_cases()),
                         [](const auto &info) { return case_name(info.param); });

// Lists abCD twice with another type in between, so the lookup has to find the later value without
// disturbing xyZW.
TEST(ChunkKeepValue, LatestListingWinsAndUnlistedIsZero) {
    Reader r;
    keep(r.ctx, "abCD", LUMO_KEEP_NEVER);
    keep(r.ctx, "xyZW", LUMO_KEEP_IF_SAFE);
    keep(r.ctx, "abCD", LUMO_KEEP_ALWAYS);
    const lumo_byte ab[] = "abCD", xy[] = "xyZW", no[] = "noNE";
    EXPECT_EQ(lumo::detail::lumo_chunk_keep_value(r.ctx, ab), LUMO_KEEP_ALWAYS);
    EXPECT_EQ(lumo::detail::lumo_chunk_keep_value(r.ctx, xy), LUMO_KEEP_IF_SAFE);
    EXPECT_EQ(lumo::detail::lumo_chunk_keep_value(r.ctx, no), 0);
    // A null context or a null type is answered with 0, the same value as for an unlisted type.
    EXPECT_EQ(lumo::detail::lumo_chunk_keep_value(nullptr, ab), 0);
    EXPECT_EQ(lumo::detail::lumo_chunk_keep_value(r.ctx, nullptr), 0);
}

}  // namespace
