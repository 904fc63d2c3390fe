/*
 * Builds small synthetic EDID blocks in memory and checks both what the parser reads from them and
 * the display UUIDs derived from them. Each test starts from the same 128-byte builder and varies
 * the name, serial or length, so a changed result can be traced to that one input. The UUID tests
 * compare results with each other and with a format pattern, never with a fixed value.
 */
#include "Platform/X11/Edid.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

using zentavo::platform::Edid;
using zentavo::platform::displayUuidFromConnector;
using zentavo::platform::displayUuidFromEdid;

namespace {

// Bytes not set here stay zero, including the checksum in byte 127, so a parser that verified it
// would reject the block ReadsMakerProductSerialAndTexts expects to parse.
std::vector<std::uint8_t> edidBytes(const std::string& name, std::uint32_t serial, const std::string& serialText = {}) {
    std::vector<std::uint8_t> bytes(128, 0);
    const std::uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    // Three five-bit letters, big-endian: 0x10ac splits into 4, 5, 12, which is D, E, L. The
    // product code after it is little-endian, so 0x34, 0x12 reads as 0x1234.
    bytes[8] = 0x10;  // "DEL"
    bytes[9] = 0xac;
    bytes[10] = 0x34;
    bytes[11] = 0x12;
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    bytes[54] = 0x02;  // a detailed timing first, as real monitors send
    bytes[55] = 0x3a;
    auto text = [&](std::size_t offset, std::uint8_t tag, const std::string& value) {
        bytes[offset + 3] = tag;
        // A text shorter than 13 characters ends with a newline and is padded with spaces:
        // "U2720Q" takes six bytes, then 0x0a, then six spaces.
        for (std::size_t i = 0; i < 13; ++i) bytes[offset + 5 + i] = i < value.size() ? value[i] : (i == value.size() ? 0x0a : 0x20);
    };
    text(72, 0xfc, name);
    if (!serialText.empty()) text(90, 0xff, serialText);
    return bytes;
}

bool isLowerCaseUuid(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
}

}  // namespace

TEST(Edid, ReadsMakerProductSerialAndTexts) {
    const auto edid = Edid::parse(edidBytes("U2720Q", 0x01020304, "ABC123"));
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->manufacturer, "DEL");
    EXPECT_EQ(edid->productCode, 0x1234);
    EXPECT_EQ(edid->serialNumber, 0x01020304u);
    EXPECT_EQ(edid->monitorName, "U2720Q");
    EXPECT_EQ(edid->serialText, "ABC123");
    EXPECT_TRUE(edid->hasSerial());
}

TEST(Edid, RejectsShortOrHeaderlessBlocks) {
    auto bytes = edidBytes("X", 1);
    // One byte short of a full block, with the header still intact, so length alone must cause the
    // rejection.
    EXPECT_FALSE(Edid::parse(std::span(bytes).first(127)));
    bytes[1] = 0x00;
    EXPECT_FALSE(Edid::parse(bytes));
    EXPECT_FALSE(Edid::parse({}));
}

TEST(DisplayUuid, IsStableLowerCaseAndTellsMonitorsApart) {
    const auto first = edidBytes("Panel", 1001);
    const auto second = edidBytes("Panel", 1002);
    const auto uuid = displayUuidFromEdid(first, "DP-1");
    EXPECT_TRUE(isLowerCaseUuid(uuid)) << uuid;
    // A monitor with a serial keeps its identity on any connector.
    EXPECT_EQ(uuid, displayUuidFromEdid(first, "HDMI-1"));
    EXPECT_NE(uuid, displayUuidFromEdid(second, "DP-1"));
    // Extension blocks do not change the identity.
    auto extended = first;
    // The first 128 bytes stay as they were; only filler is appended.
    extended.resize(256, 0x5a);
    EXPECT_EQ(uuid, displayUuidFromEdid(extended, "DP-1"));
}

TEST(DisplayUuid, MonitorsWithoutSerialAreToldApartByConnector) {
    // Serial number zero and no serial text leave only the connector to tell two such panels
    // apart.
    const auto noSerial = edidBytes("Panel", 0);
    EXPECT_NE(displayUuidFromEdid(noSerial, "DP-1"), displayUuidFromEdid(noSerial, "DP-2"));
    EXPECT_EQ(displayUuidFromEdid(noSerial, "DP-1"), displayUuidFromEdid(noSerial, "DP-1"));
}

TEST(DisplayUuid, ConnectorNamesGiveTheirOwnIdentity) {
    const auto uuid = displayUuidFromConnector("screen");
    EXPECT_TRUE(isLowerCaseUuid(uuid));
    EXPECT_EQ(uuid, displayUuidFromConnector("screen"));
    EXPECT_NE(uuid, displayUuidFromConnector("Virtual-1"));
    // An unreadable EDID falls back to the connector.
    EXPECT_EQ(displayUuidFromEdid(std::vector<std::uint8_t>(16, 0), "screen"), uuid);
}
