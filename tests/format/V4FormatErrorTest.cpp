#include "format/V4FormatError.h"

#include <gtest/gtest.h>

using ferrow::format::V4FormatError;

TEST(V4FormatErrorTest, DescriptionsMatchTheirTexts) {
    struct Case { V4FormatError error; const char* text; };
    const Case cases[] = {
        {V4FormatError::truncated(64, 63), "truncated artifact: needed 64 bytes, have 63"},
        {V4FormatError::badMagic(42), "bad magic 0x0000002A, expected 0x5456424C (\"TVBL\")"},
        {V4FormatError::unsupportedVersion(3), "unsupported format version 3, expected 4"},
        {V4FormatError::groupCountExceedsFormat(65536),
         "group count 65536 exceeds the u16 group-id ceiling of 65535. 0xFFFF is reserved and never "
         "emitted. Widen groupId before proceeding."},
        {V4FormatError::fanoutExceedsFormat("", 128), "node  has 128 children; flags bits 1-7 hold at most 127"},
        {V4FormatError::fragmentTooLong(256), "path fragment of 256 bytes exceeds the u8 fragLen field"},
        {V4FormatError::corruptTrie("x"), "corrupt trie: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
    EXPECT_EQ(V4FormatError::truncated(1, 2), V4FormatError::truncated(1, 2));
    EXPECT_FALSE(V4FormatError::truncated(1, 2) == V4FormatError::truncated(1, 3));
}
