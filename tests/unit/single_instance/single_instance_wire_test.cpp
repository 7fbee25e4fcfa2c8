/*
 * Checks that write_header lays out a little-endian tag and then a little-endian length, and that
 * read_header gives both back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/platform/single_instance.h"
#include "single_instance_wire.h"

namespace {

TEST(InstanceSignalWire, MessageHeaderIsLittleEndianTagThenLength) {
    using namespace shell::single_instance_detail;
    auto header = write_header({shell::kSignalTag, 0x01020304});
    // The length 0x01020304 appears lowest byte first: 04 03 02 01.
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()),
              (std::vector<std::uint8_t>{0x07, 0x06, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
    auto back = read_header(header);
    EXPECT_EQ(back.tag, 1543u);
    EXPECT_EQ(back.length, 0x01020304u);
}

}  // namespace
