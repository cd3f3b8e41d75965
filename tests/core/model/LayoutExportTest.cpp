/*
 * Pins how a layout is written out and that the result can be read again. Item::make derives an
 * item's kind and bundle ID from its id string; toJSON and jsonText serialise the stored fields,
 * and fromJSON turns them back into an equal value. The closing case feeds the text to
 * LayoutRestore::decode, so a change to the written keys or words has to keep both readers
 * working.
 */
#include "core/model/LayoutExport.h"

#include "core/model/ItemID.h"
#include "core/model/JSONCoding.h"
#include "core/model/LayoutRestore.h"
#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Kind = LayoutExport::Item::Kind;

TEST(LayoutExportTest, KindsAndBundles) {
    const std::string own(TrelisBundle::builtInID);
    struct Case {
        std::string id;
        Kind kind;
        std::optional<std::string> bundleID;
    };
    // The separator rule comes ahead of ownership: "Trelis.Separator.1" under the own bundle is a
    // separator, not ambrel, and the same prefix under com.example.app is one too, with no bundle
    // ID. Ids that yield no bundle, such as "module:Wi-Fi" or "opaque", fall back to apple.
    const Case cases[] = {
        {"status:com.example.app::Clock", Kind::app, "com.example.app"},
        {"bundle:com.example.app", Kind::app, "com.example.app"},
        {"status:com.apple.controlcenter::Battery", Kind::apple, "com.apple.controlcenter"},
        {"module:Wi-Fi", Kind::apple, std::nullopt},
        {"status:nothing", Kind::apple, std::nullopt},
        {"opaque", Kind::apple, std::nullopt},
        {ItemID::status(own, "Trelis.StatusItem").rawValue(), Kind::ambrel, std::nullopt},
        {ItemID::bundle(TrelisBundle::hiddenHelperID).rawValue(), Kind::ambrel, std::nullopt},
        {ItemID::status(own, "Trelis.Separator.1").rawValue(), Kind::separator, std::nullopt},
        {"status:com.example.app::Trelis.Separator.x", Kind::separator, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto item = LayoutExport::Item::make("Name", c.id);
        EXPECT_EQ(item.kind, c.kind) << c.id;
        EXPECT_EQ(item.bundleID, c.bundleID) << c.id;
        EXPECT_EQ(item.name, "Name");
        EXPECT_EQ(item.id, c.id);
    }
}

TEST(LayoutExportTest, RawKinds) {
    for (const Kind kind : {Kind::app, Kind::apple, Kind::ambrel, Kind::separator}) {
        EXPECT_EQ(fromRaw<Kind>(toRaw(kind)), kind);
    }
    // Raw words are matched with case, so "App" gives no kind although "app" does.
    EXPECT_EQ(fromRaw<Kind>("App"), std::nullopt);
    EXPECT_EQ(toRaw(Kind::ambrel), "ambrel");
}

TEST(LayoutExportTest, TextIsPrettySortedAndKeepsSlashes) {
    const LayoutExport layout{1, {{Section::visible, {LayoutExport::Item::make("A/B", "status:com.example.app::x/y")}}}};
    const auto text = layout.jsonText();
    ASSERT_TRUE(text.has_value());
    // Compared as one string, so the two-space indent, the alphabetical keys and the absence of a
    // final newline are all part of the contract. The slashes must not come out as "\/".
    const std::string expected = R"({
  "format": 1,
  "sections": [
    {
      "items": [
        {
          "bundleID": "com.example.app",
          "id": "status:com.example.app::x/y",
          "kind": "app",
          "name": "A/B"
        }
      ],
      "section": "visible"
    }
  ]
})";
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(LayoutExport{}.format, 1);
}

TEST(LayoutExportTest, InvalidUTF8IsReplacedNotRefused) {
    const LayoutExport layout{1, {{Section::hidden, {LayoutExport::Item::make("bad\xff name", "opaque")}}}};
    const auto text = layout.jsonText();
    ASSERT_TRUE(text.has_value());
    // The byte 0xFF cannot occur in UTF-8; it becomes U+FFFD, which is EF BF BD in UTF-8, and the
    // text around it survives.
    EXPECT_NE(text->find("bad\xEF\xBF\xBD name"), std::string::npos);
    EXPECT_NE(*text, "{}");
}

TEST(LayoutExportTest, OwnJSONReadsBack) {
    const LayoutExport layout{1,
                              {{Section::alwaysHidden, {LayoutExport::Item::make("Clock", "bundle:com.example.clock")}},
                               {Section::visible, {LayoutExport::Item::make("Chevron", "status:app.vesk9.Trelis::Trelis.StatusItem")}}}};
    EXPECT_EQ(LayoutExport::fromJSON(layout.toJSON()), layout);
    // Index 1 is Visible because sections keep the order they were given in. An item without a
    // bundle ID leaves the key out instead of writing null.
    EXPECT_FALSE(layout.toJSON()["sections"][1]["items"][0].contains("bundleID"));
}

TEST(LayoutExportTest, WrittenTextDecodesToTheSameEntries) {
    const std::string own(TrelisBundle::builtInID);
    const LayoutExport layout{1,
                              {{Section::visible, {LayoutExport::Item::make("Clock", "status:com.example.app::Clock"),
                                                   LayoutExport::Item::make("Gap", ItemID::status(own, "Trelis.Separator.2").rawValue())}},
                               {Section::alwaysHidden, {LayoutExport::Item::make("Wi-Fi", "module:Wi-Fi")}}}};
    const auto text = layout.jsonText();
    ASSERT_TRUE(text.has_value());
    const auto decoded = LayoutRestore::decode(*text);
    ASSERT_TRUE(decoded.has_value());
    // An Entry holds id, name and a separator flag, so the bundle ID is not carried over, and the
    // Gap item's kind survives only as true.
    const LayoutRestore::Layout expected{{
        {Section::visible,
         {{"status:com.example.app::Clock", "Clock", false},
          {ItemID::status(own, "Trelis.Separator.2").rawValue(), "Gap", true}}},
        {Section::alwaysHidden, {{"module:Wi-Fi", "Wi-Fi", false}}},
    }};
    EXPECT_EQ(*decoded, expected);
}

} // namespace
} // namespace trelis
