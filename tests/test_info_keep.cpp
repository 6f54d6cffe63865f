// test_info_keep.cpp -- the keep list as the unknown-chunk lookup sees it
#include <gtest/gtest.h>

#include "read/read.h"
#include "support/guard.h"

using namespace lumo_test;

TEST(InfoKeepLookup, LatestSettingForANameWins) {
    Reader r;
    const lumo_byte first[] = "vpAg\0teSt\0";
    const lumo_byte again[] = "vpAg\0";
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_NEVER, first, 2);
    lumo_set_keep_unknown_chunks(r.ctx, LUMO_KEEP_IF_SAFE, again, 1);
    using lumo::detail::lumo_chunk_keep_value;
    EXPECT_EQ(lumo_chunk_keep_value(r.ctx, reinterpret_cast<const lumo_byte *>("vpAg")),
              LUMO_KEEP_IF_SAFE);
    EXPECT_EQ(lumo_chunk_keep_value(r.ctx, reinterpret_cast<const lumo_byte *>("teSt")),
              LUMO_KEEP_NEVER);
    EXPECT_EQ(lumo_chunk_keep_value(r.ctx, reinterpret_cast<const lumo_byte *>("noNe")), 0);

    // Tearing down a record forgets the list: the default rules apply again.
    lumo_infop other = lumo_create_info_struct(r.ctx);
    lumo_destroy_info_struct(r.ctx, &other);
    EXPECT_EQ(lumo_chunk_keep_value(r.ctx, reinterpret_cast<const lumo_byte *>("vpAg")), 0);
}
