#include "core/search/Synonyms.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Words = std::vector<std::string>;

struct ExpandCase {
    const char* name;
    std::optional<std::string_view> identifier;
    Words expected;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ExpandCase& c, std::ostream* out) {
    *out << '"' << c.name << '"' << (c.identifier ? " " + std::string(*c.identifier) : "");
}

class ExpandTable : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTable, AddsTheRowsSynonymsInTableOrder) {
    EXPECT_EQ(Synonyms::expand(GetParam().name, GetParam().identifier), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTable, testing::Values(
    ExpandCase{"Do Not Disturb", std::nullopt, {"dnd", "do not disturb"}},
    ExpandCase{"Wi-Fi", std::nullopt, {"wifi", "wlan", "wireless", "network"}},
    ExpandCase{"WiFi Bluetooth", std::nullopt, {"wifi", "wlan", "wireless", "network", "bt"}},
    ExpandCase{"Bluetooth WiFi", std::nullopt, {"wifi", "wlan", "wireless", "network", "bt"}},
    // Short terms match the whole joined name or one word, never a piece split by a hyphen.
    ExpandCase{"Wi-Fi Bluetooth", std::nullopt, {"bt"}},
    ExpandCase{"Sound & Volume", std::nullopt, {"vol", "volume", "audio", "output"}},
    ExpandCase{"My Bluetooth Thing", std::nullopt, {"bt"}},               // a word
    ExpandCase{"SuperBluetoothPro", std::nullopt, {"bt"}},                // a long term inside the joined name
    ExpandCase{"Supervpn", std::nullopt, {}},                             // short terms must match whole
    ExpandCase{"Skyglass", std::nullopt, {}},
    ExpandCase{"Skyglass", std::string_view("com.apple.menuextra.clock"), {"time", "date"}},
    ExpandCase{"Skyglass", std::string_view("COM.APPLE.MenuExtra.Battery"), {"batt", "power"}},
    ExpandCase{"Skyglass", std::string_view("org.example.menuextra.clock"), {}},
    ExpandCase{"Siri", std::string_view("com.apple.Siri"), {"assistant"}},
    ExpandCase{"", std::nullopt, {}}),
    [](const auto& info) {
        const auto& c = info.param;
        return c.identifier ? test::caseName({c.name, *c.identifier}) : test::caseName(c.name);
    });

} // namespace
} // namespace trelis
