// The key table: down and up by code, auto-repeat, and codes past the table.
#include "app/key_state_table.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyStateTable, RecordsTheLastDownOrUpOfEachCode) {
    KeyStateTable keys;
    keys.clear();
    for (unsigned key = 0; key < 256; ++key) {
        EXPECT_FALSE(keys.isDown(key));
    }
    keys.markDown(27);
    keys.markDown(27);  // auto-repeat keeps it down
    keys.markDown(255);
    EXPECT_TRUE(keys.isDown(27));
    EXPECT_TRUE(keys.isDown(255));
    EXPECT_FALSE(keys.isDown(26));
    keys.markUp(27);
    EXPECT_FALSE(keys.isDown(27));
    keys.clear();
    EXPECT_FALSE(keys.isDown(255));
}

TEST(KeyStateTable, CodesPastTheTableAreIgnored) {
    KeyStateTable keys;
    keys.clear();
    for (unsigned key : {256u, 256u + 27u, 0x10000u, 0xFFFFFFFFu}) {
        keys.markDown(key);
        EXPECT_FALSE(keys.isDown(key)) << key;
    }
    for (unsigned key = 0; key < 256; ++key) {
        EXPECT_FALSE(keys.isDown(key)) << "code " << key << " changed by an out-of-range one";
    }
}

}  // namespace
