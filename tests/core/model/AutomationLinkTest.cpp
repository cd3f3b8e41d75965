/*
 * Checks the parser for ambrel: links, which turns a link into one command value or into nothing.
 * One table test runs over four groups of rows, and plain tests cover length limits, junk input,
 * section words and the way back from a command to its verb. A malformed link or a missing
 * required item refuses the whole link, so there is no partial command. Expected values are
 * compared as whole AutomationLink objects, so a wrong field fails as surely as a wrong verb.
 */
#include "core/model/AutomationLink.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

using Link = AutomationLink;
using Place = AutomationLink::Place;

// One row of the tables: a link and the command it must give. An empty parsed means that the link
// must be refused.
struct LinkCase {
    std::string link;
    std::optional<AutomationLink> parsed;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const LinkCase& c, std::ostream* out) { *out << '"' << c.link << '"'; }

// Holds no state of its own; it ties the one Table body below to the groups of rows, so a new row
// needs no new test code.
class AutomationLinkParse : public testing::TestWithParam<LinkCase> {};

TEST_P(AutomationLinkParse, Table) {
    EXPECT_EQ(AutomationLink::parse(GetParam().link), GetParam().parsed) << GetParam().link;
}

// Short forms for the neighbour beside which an icon or separator is placed or looked for, used in
// the expected commands.
const Place after(std::string icon) { return Place{Place::Kind::after, std::move(icon)}; }
const Place before(std::string icon) { return Place{Place::Kind::before, std::move(icon)}; }

// Scheme and verb ignore case, and the verb may stand as host (//show), as path (:show-all) or
// after an empty host (///show), with a trailing slash ignored. The whole link must be well
// formed, so a bad escape refuses it even in an item that show has no use for: %zz is not hex, %
// is cut short, and %ff decodes to a byte that is not UTF-8. The index in each test name keeps
// names distinct, as gtest requires, where links differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(
    Verbs, AutomationLinkParse,
    testing::Values(
        LinkCase{"ambrel://show", Link{Link::Show{}}},
        LinkCase{"AMBREL://hide", Link{Link::Hide{}}},
        LinkCase{"ambrel://toggle", Link{Link::Toggle{}}},
        LinkCase{"ambrel://show-all", Link{Link::ShowAll{}}},
        LinkCase{"ambrel:show-all", Link{Link::ShowAll{}}},
        LinkCase{"ambrel:/Show-All/", Link{Link::ShowAll{}}},
        LinkCase{"ambrel://SHOW-ALL/", Link{Link::ShowAll{}}},
        LinkCase{"ambrel:///show", Link{Link::Show{}}},
        LinkCase{"ambrel://unknown", std::nullopt},
        LinkCase{"ambrel://", std::nullopt},
        LinkCase{"other://show", std::nullopt},
        LinkCase{"show", std::nullopt},
        LinkCase{"", std::nullopt},
        // Not a well-formed link at all.
        LinkCase{"ambrel://show me", std::nullopt},
        LinkCase{"ambrel://show?q=%zz", std::nullopt},
        LinkCase{"ambrel://show?q=%", std::nullopt},
        LinkCase{"ambrel://show?q=%ff", std::nullopt},
        LinkCase{"ambrel://sh\xc3\xa9w", std::nullopt},
        LinkCase{"ambrel://show:port", std::nullopt},
        LinkCase{"1ambrel://show", std::nullopt}),
    [](const auto& info) { return test::caseName({info.param.link, std::to_string(info.index)}); });

// Values are percent-decoded first and trimmed after, so %20caf%C3%A9%0A loses its space and line
// feed, and two encoded spaces give an empty text. A plus sign stays a plus, unlike in form
// encoding. The name q must be lower case, and of two q items the first counts.
INSTANTIATE_TEST_SUITE_P(
    Search, AutomationLinkParse,
    testing::Values(LinkCase{"ambrel://search", Link{Link::Search{}}},
                    LinkCase{"ambrel://search?q=wifi", Link{Link::Search{"wifi"}}},
                    LinkCase{"ambrel://search?q=%20%20", Link{Link::Search{""}}},
                    LinkCase{"ambrel://search?q", Link{Link::Search{}}},
                    LinkCase{"ambrel://search?Q=wifi", Link{Link::Search{}}},
                    LinkCase{"ambrel://search?q=%20caf%C3%A9%0A", Link{Link::Search{"caf\u00e9"}}},
                    LinkCase{"ambrel://search?q=a+b", Link{Link::Search{"a+b"}}},
                    LinkCase{"ambrel://search?q=first&q=second", Link{Link::Search{"first"}}}),
    [](const auto& info) { return test::caseName({info.param.link, std::to_string(info.index)}); });

// A move needs an icon that is not blank and a target, either a section in "to" or a neighbour. An
// unknown section word refuses the link even when a neighbour is given; it does not fall back to
// the neighbour. With both neighbours present, "after" wins although "before" comes first in the
// link. Item names ignore case here, unlike the q of a search.
INSTANTIATE_TEST_SUITE_P(
    Move, AutomationLinkParse,
    testing::Values(
        LinkCase{"ambrel://move?icon=Wi-Fi&to=hidden", Link{Link::Move{"Wi-Fi", Section::hidden, std::nullopt}}},
        LinkCase{"ambrel://move?ICON=Wi-Fi&To=Always-Hidden", Link{Link::Move{"Wi-Fi", Section::alwaysHidden, std::nullopt}}},
        LinkCase{"ambrel://move?icon=Wi-Fi", std::nullopt},
        LinkCase{"ambrel://move?icon=Wi-Fi&after=Clock&to=nowhere", std::nullopt},
        LinkCase{"ambrel://move?icon=Wi-Fi&before=Clock", Link{Link::Move{"Wi-Fi", std::nullopt, before("Clock")}}},
        LinkCase{"ambrel://move?icon=Wi-Fi&before=Clock&after=Battery",
                 Link{Link::Move{"Wi-Fi", std::nullopt, after("Battery")}}},
        LinkCase{"ambrel://move?icon=%20%20&to=hidden", std::nullopt},
        LinkCase{"ambrel://move?to=hidden", std::nullopt},
        // Only the first item of a name counts, even without a value.
        LinkCase{"ambrel://move?icon&icon=Wi-Fi&to=hidden", std::nullopt},
        // A "to" with no value is no "to".
        LinkCase{"ambrel://move?icon=A&to=&before=B", Link{Link::Move{"A", std::nullopt, before("B")}}}),
    [](const auto& info) { return test::caseName({info.param.link, std::to_string(info.index)}); });

// Adding follows the target rules of a move: a section or a neighbour is needed, and an unknown
// section word refuses the link. Removing goes by id or neighbour, and "to" plays no part in it,
// so to=hidden alone is refused while to=up beside a neighbour changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Separators, AutomationLinkParse,
    testing::Values(LinkCase{"ambrel://add-separator?to=visible", Link{Link::AddSeparator{Section::visible, std::nullopt}}},
                    LinkCase{"ambrel://add-separator?after=Clock", Link{Link::AddSeparator{std::nullopt, after("Clock")}}},
                    LinkCase{"ambrel://add-separator", std::nullopt},
                    LinkCase{"ambrel://add-separator?to=up&after=Clock", std::nullopt},
                    LinkCase{"ambrel://remove-separator?to=hidden", std::nullopt},
                    LinkCase{"ambrel://remove-separator?id=ABC", Link{Link::RemoveSeparator{"ABC", std::nullopt}}},
                    LinkCase{"ambrel://remove-separator?before=Clock&to=up",
                             Link{Link::RemoveSeparator{std::nullopt, before("Clock")}}}),
    [](const auto& info) { return test::caseName({info.param.link, std::to_string(info.index)}); });

TEST(AutomationLink, LengthLimitIsInUTF8Bytes) {
    const std::string prefix = "ambrel://search?q=";
    // The prefix is 18 bytes, so 4078 letters fill the link to 4096. That length is still
    // accepted, and one byte more is not.
    std::string exact = prefix + std::string(AutomationLink::maxLinkLength - prefix.size(), 'a');
    ASSERT_EQ(exact.size(), 4096u);
    EXPECT_TRUE(AutomationLink::parse(exact));
    EXPECT_FALSE(AutomationLink::parse(exact + "a"));
    EXPECT_FALSE(AutomationLink::parse(std::string(1 << 20, '%')));
}

TEST(AutomationLink, ValuesAreCutTo200Scalars) {
    std::string letters;
    std::string expected;
    // 300 escapes of 6 bytes make 1800, well under the link limit, so the cut comes from the value
    // rule alone. What remains is 200 scalars in 400 bytes, which shows that bytes are not what is
    // counted.
    for (int i = 0; i < 300; ++i) {
        letters += "%C3%A9";  // one scalar, two bytes
        if (i < 200) {
            expected += "\u00e9";
        }
    }
    EXPECT_EQ(AutomationLink::parse("ambrel://search?q=" + letters), (Link{Link::Search{expected}}));
    EXPECT_EQ(AutomationLink::parse("ambrel://move?to=hidden&icon=" + letters),
              (Link{Link::Move{expected, Section::hidden, std::nullopt}}));
}

TEST(AutomationLink, MalformedInputNeverCrashes) {
    // The explicit length 15 keeps the zero byte and the x after it; built from the bare literal,
    // the string would end before the zero byte.
    const std::vector<std::string> junk{":", "ambrel:", "ambrel:?", "ambrel://?&&==&", "ambrel://[", "ambrel://[::1]/show",
                                        "ambrel://@/show", "ambrel://a@b:12/show?#", std::string("ambrel://show\0x", 15),
                                        "ambrel://%00", "ambrel://search?q=%00"};
    for (const auto& link : junk) {
        // Whether these links parse is left open here; the one demand is that nothing is thrown.
        EXPECT_NO_THROW((void)AutomationLink::parse(link)) << link;
    }
    // A decoded zero byte is kept as a value of length one, neither trimmed nor taken as the end
    // of the text. The expected string is built by count because "\0" as a literal would give an
    // empty one.
    EXPECT_EQ(AutomationLink::parse("ambrel://search?q=%00"), (Link{Link::Search{std::string(1, '\0')}}));
}

TEST(AutomationLink, SectionWords) {
    // Case, hyphens and spaces do not count when the word is compared, wherever they stand, so
    // "hid-den" is hidden. An underscore does count, and such a word matches nothing.
    EXPECT_EQ(AutomationLink::sectionWord("Always-Hidden"), Section::alwaysHidden);
    EXPECT_EQ(AutomationLink::sectionWord("always hidden"), Section::alwaysHidden);
    EXPECT_EQ(AutomationLink::sectionWord("ALWAYSHIDDEN"), Section::alwaysHidden);
    EXPECT_EQ(AutomationLink::sectionWord("always_hidden"), std::nullopt);
    EXPECT_EQ(AutomationLink::sectionWord("Visible"), Section::visible);
    EXPECT_EQ(AutomationLink::sectionWord("hid-den"), Section::hidden);
    EXPECT_EQ(AutomationLink::sectionWord(""), std::nullopt);
}

TEST(AutomationLink, VerbsMatchTheParser) {
    // One link for each verb in the tables above, with the items that move and the separator verbs
    // cannot do without. The list is kept by hand, so a new verb is not covered until it is added.
    const std::vector<std::string> links{"ambrel://search", "ambrel://move?icon=a&to=hidden", "ambrel://add-separator?to=hidden",
                                         "ambrel://remove-separator?id=x", "ambrel://show", "ambrel://show-all",
                                         "ambrel://hide", "ambrel://toggle"};
    for (const auto& link : links) {
        const auto parsed = AutomationLink::parse(link);
        ASSERT_TRUE(parsed) << link;
        // The link is rebuilt from verb() and the original query, so verb() must give a word that
        // parse reads back to the same command. Without a question mark the tail starts at
        // link.size(), where substr gives an empty string; passing npos would throw.
        EXPECT_EQ(AutomationLink::parse("ambrel://" + std::string(parsed->verb()) + link.substr(link.find('?') == std::string::npos ? link.size() : link.find('?'))),
                  parsed);
    }
}

} // namespace
} // namespace trelis
