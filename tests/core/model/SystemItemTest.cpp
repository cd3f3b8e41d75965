/*
 * Checks how a menu bar item's identifier text is mapped to a SystemItem. A table pairs each
 * identifier with its expected result, and one parameterised test runs once per row, using the
 * identifier as the test's name. A separate test ties the enum's raw values to the order of
 * allSystemItems.
 */
#include "core/model/SystemItem.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

struct ClassifyCase {
    std::string id;
    // Empty when the identifier must stay unclassified, so refusals sit in the same table as
    // matches.
    std::optional<SystemItem> item;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ClassifyCase& c, std::ostream* out) { *out << '"' << c.id << '"'; }

class SystemItemClassify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(SystemItemClassify, ByHostThenByEnding) {
    EXPECT_EQ(systemItem(GetParam().id), GetParam().item) << GetParam().id;
}

// Endings may be aliases: both display and displays give SystemItem::displays, and textinput and
// keyboard both give keyboard. An unlisted ending such as focusmode gives nothing. The
// TextInputMenuAgent rows match with a title after the host or with the bundle: prefix, but not as
// a bare status: identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemItemClassify,
    testing::Values(
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.clock", SystemItem::clock},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.sound", SystemItem::volume},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.battery", SystemItem::battery},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.wifi", SystemItem::wifi},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.bluetooth", SystemItem::bluetooth},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.display", SystemItem::displays},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.displays", SystemItem::displays},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.textinput", SystemItem::keyboard},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.keyboard", SystemItem::keyboard},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.screen-mirroring", SystemItem::screenMirroring},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.controlcenter", SystemItem::primaryBentoBox},
        ClassifyCase{"status:com.apple.controlcenter::com.apple.menuextra.focusmode", std::nullopt},
        ClassifyCase{"status:com.apple.controlcenter::BentoBox", std::nullopt},
        // The ending is tested on the whole identifier, wherever the marker stands.
        ClassifyCase{"status:com.x::com.apple.menuextra.x.clock", SystemItem::clock},
        ClassifyCase{"com.x::com.apple.menuextra.clock", SystemItem::clock},
        ClassifyCase{"status:com.apple.TextInputMenuAgent::Anything", SystemItem::keyboard},
        ClassifyCase{"bundle:com.apple.TextInputMenuAgent", SystemItem::keyboard},
        ClassifyCase{"status:com.apple.TextInputMenuAgent", std::nullopt},
        ClassifyCase{"bundle:com.apple.controlcenter", std::nullopt}),
    [](const auto& info) { return test::caseName(info.param.id); });

TEST(SystemItem, RawValuesAreTheDeclaredIndices) {
    // Fixes the count before the loop; with nine items the raw values run from 0 to 8, so
    // primaryBentoBox has to stay last.
    ASSERT_EQ(allSystemItems.size(), 9u);
    for (std::size_t index = 0; index < allSystemItems.size(); ++index)
        EXPECT_EQ(toRaw(allSystemItems[index]), static_cast<int>(index));
    EXPECT_EQ(toRaw(SystemItem::primaryBentoBox), 8);
}

} // namespace
} // namespace trelis
