/*
 * Checks how an extra item is stored and which values apply when its optional fields are unset.
 * Reading accepts or refuses a spec as a whole, and writing leaves unset fields out, so the two
 * are tested as a round trip. The effective rule and style are derived from the kind plus the
 * optional fields, and the stored fields stay as they were. The status icon's symbols and glyph
 * sizes are covered at the end.
 */
#include "core/model/ExtraItemSpec.h"
#include "core/model/JSONCoding.h"
#include "core/model/StatusIconStyle.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

// Reading refuses an id that is not a UUID, such as "x", so the specs here need a well-formed one.
constexpr const char* uuid = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF";

// Sets only the id and the kind. The id is the same on every call, so two results of one kind
// compare equal until a test changes a field.
ExtraItemSpec extra(ExtraKind kind) {
    ExtraItemSpec spec;
    spec.id = uuid;
    spec.kind = kind;
    return spec;
}

TEST(ExtraItemSpecTest, ReadingIsStrictAboutEveryPresentKey) {
    // Ends in a comma and a space, so each case below must add at least one more key to be valid
    // JSON.
    const std::string id = std::string(R"("id": ")") + uuid + "\", ";
    struct Case {
        std::string json;
        bool reads;
    };
    // Some stored texts differ from the enumerator names: appLauncher is stored as "appStandIn"
    // and whenActive as "whileRunning", and the enumerator names themselves are refused. One bad
    // value in an optional key fails the whole spec, while null counts as the key being absent.
    const Case cases[] = {
        {"{" + id + R"("kind": "appStandIn"})", true},
        {"{" + id + R"("kind": "appLauncher"})", false},
        {"{" + id + R"("kind": "timer", "showRule": "whileRunning"})", true},
        {"{" + id + R"("kind": "timer", "showRule": "whenActive"})", false},
        {"{" + id + R"("kind": "timer", "style": "Static"})", false},
        {"{" + id + R"("kind": "timer", "appName": 5})", false},
        {"{" + id + R"("kind": "focus", "onlyWhileActive": "true"})", false},
        {"{" + id + R"("kind": "focus", "onlyWhileActive": null, "symbol": null})", true},
        {R"({"kind": "timer"})", false},
        {R"({"id": "x", "kind": "timer"})", false},
        {"{" + id + R"("kind": "weather"})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtraItemSpec::fromJSON(Json::parse(c.json)).has_value(), c.reads) << c.json;
    }
    const auto launcher = ExtraItemSpec::fromJSON(Json::parse("{" + id + R"("kind": "appStandIn"})"));
    // Has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(launcher.has_value());
    EXPECT_EQ(launcher->kind, ExtraKind::appLauncher);
}

TEST(ExtraItemSpecTest, WritesOnlyWhatIsSetAndReadsBack) {
    // Unset fields are left out entirely and not written as null.
    EXPECT_EQ(extra(ExtraKind::timer).toJSON().dump(), std::string(R"({"id":")") + uuid + R"(","kind":"timer"})");
    auto full = extra(ExtraKind::appLauncher);
    full.style = ExtraStyle::animated;
    full.shortcutName = "Morning";
    full.symbol = "sun.max";
    full.bundleID = "com.example.Mail";
    full.appName = "Mail";
    full.showRule = ExtraShowRule::whenActive;
    // An explicit false is written, since it is a different state from an unset flag.
    full.onlyWhileActive = false;
    EXPECT_EQ(full.toJSON().dump(),
              std::string(R"({"id":")") + uuid +
                  R"(","kind":"appStandIn","style":"animated","shortcutName":"Morning","symbol":"sun.max","bundleID":"com.example.Mail","appName":"Mail","showRule":"whileRunning","onlyWhileActive":false})");
    EXPECT_EQ(ExtraItemSpec::fromJSON(Json(full.toJSON())), full);
    // The bare form of every kind must survive too, with its optional fields still unset
    // afterwards.
    for (const auto kind : allExtraKinds) {
        EXPECT_EQ(ExtraItemSpec::fromJSON(Json(extra(kind).toJSON())), extra(kind)) << toRaw(kind);
    }
}

// These names are the same texts that ItemID::trelisItem recognises as titles, so a change to one
// side needs the same change on the other. Some are shorter than the enumerator name, such as
// "Trelis.Users" for userSwitching.
TEST(ExtraItemSpecTest, AutosaveNames) {
    EXPECT_EQ(extra(ExtraKind::mediaControls).autosaveName(), "Trelis.MediaControls");
    EXPECT_EQ(extra(ExtraKind::cameraMicIndicator).autosaveName(), "Trelis.CameraMic");
    EXPECT_EQ(extra(ExtraKind::userSwitching).autosaveName(), "Trelis.Users");
    EXPECT_EQ(extra(ExtraKind::shortcutsMenu).autosaveName(), "Trelis.Shortcuts");
    // Shortcuts and app launchers carry their id in the name, so that two of the same kind get
    // different names.
    EXPECT_EQ(extra(ExtraKind::shortcut).autosaveName(), std::string("Trelis.Shortcut.") + uuid);
    EXPECT_EQ(extra(ExtraKind::appLauncher).autosaveName(), std::string("Trelis.App.") + uuid);
    auto other = extra(ExtraKind::shortcut);
    // Differs from the shared id in the last two digits only, which must be enough to change the
    // name.
    other.id = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEE00";
    EXPECT_NE(other.autosaveName(), extra(ExtraKind::shortcut).autosaveName());
}

TEST(ExtraItemSpecTest, EffectiveRulesAndSwitches) {
    // With no rule set the kind decides: media controls and the camera indicator show when active,
    // the timer at all times. A rule that is set wins, as the media case below shows.
    EXPECT_EQ(extra(ExtraKind::mediaControls).effectiveShowRule(), ExtraShowRule::whenActive);
    EXPECT_EQ(extra(ExtraKind::cameraMicIndicator).effectiveShowRule(), ExtraShowRule::whenActive);
    EXPECT_EQ(extra(ExtraKind::timer).effectiveShowRule(), ExtraShowRule::always);
    auto media = extra(ExtraKind::mediaControls);
    media.showRule = ExtraShowRule::always;
    EXPECT_EQ(media.effectiveShowRule(), ExtraShowRule::always);
    EXPECT_EQ(extra(ExtraKind::siri).effectiveStyle(), ExtraStyle::staticGlyph);

    EXPECT_FALSE(extra(ExtraKind::focus).isConditionalTimeMachineOrFocus());
    media.showRule = ExtraShowRule::whenActive;
    // The rule alone is not enough; media controls are ruled out by their kind.
    EXPECT_FALSE(media.isConditionalTimeMachineOrFocus());
    auto focus = extra(ExtraKind::focus);
    focus.showRule = ExtraShowRule::whenActive;
    EXPECT_TRUE(focus.isConditionalTimeMachineOrFocus());
    // Only the flag counts here. Focus has the whenActive rule but no flag, so it is conditional
    // without being only while active.
    EXPECT_FALSE(focus.isOnlyWhileActive());
    auto timeMachine = extra(ExtraKind::timeMachine);
    timeMachine.onlyWhileActive = true;
    EXPECT_TRUE(timeMachine.isOnlyWhileActive());
    // The flag is enough by itself; no show rule was set on this spec.
    EXPECT_TRUE(timeMachine.isConditionalTimeMachineOrFocus());
    auto timer = extra(ExtraKind::timer);
    timer.onlyWhileActive = true;
    // The same flag has no effect on a timer, so read it through isOnlyWhileActive and not from
    // the field.
    EXPECT_FALSE(timer.isOnlyWhileActive());
}

TEST(ExtraItemSpecTest, KindSets) {
    // Eight kinds. Shortcut, appLauncher, siri and timeMachine are among those left out.
    const std::set<ExtraKind> replacing{ExtraKind::mediaControls, ExtraKind::cameraMicIndicator, ExtraKind::airdrop,
                                        ExtraKind::focus,         ExtraKind::timer,              ExtraKind::userSwitching,
                                        ExtraKind::shortcutsMenu, ExtraKind::quickNote};
    EXPECT_EQ(replacementKinds(), replacing);
    for (const auto kind : allExtraKinds) {
        EXPECT_EQ(fromRaw<ExtraKind>(toRaw(kind)), kind);
    }
    EXPECT_EQ(fromRaw<ExtraShowRule>("whileRunning"), ExtraShowRule::whenActive);
    EXPECT_EQ(fromRaw<ExtraStyle>("static"), ExtraStyle::staticGlyph);
}

TEST(ExtraItemSpecTest, TextsCompareCanonically) {
    auto a = extra(ExtraKind::appLauncher);
    auto b = a;
    // The first spelling uses one precomposed character, the second an "e" followed by a combining
    // accent. They differ in bytes but are canonically equivalent, so the specs must be equal.
    a.appName = "Caf\u00E9";
    b.appName = "Cafe\u0301";
    EXPECT_EQ(a, b);
    // An unset name is not equal to a set one.
    b.appName.reset();
    EXPECT_NE(a, b);
}

TEST(StatusIconStyleTest, SymbolsAndSizes) {
    EXPECT_EQ(symbolName(StatusIconStyle::eye, false), "eye.slash");
    EXPECT_EQ(symbolName(StatusIconStyle::eye, true), "eye");
    // Dots use one symbol for both states, while the eye changes with the flag.
    EXPECT_EQ(symbolName(StatusIconStyle::dots, false), "ellipsis");
    EXPECT_EQ(symbolName(StatusIconStyle::dots, true), "ellipsis");
    EXPECT_EQ(symbolName(StatusIconStyle::chevron, false), "chevron.compact.left");
    EXPECT_EQ(symbolName(StatusIconStyle::panel, true), "rectangle.righthalf.inset.filled");
    EXPECT_EQ(symbolName(StatusIconStyle::smallDot, false), "circlebadge.fill");
    EXPECT_EQ(glyphPointSize(StatusIconStyle::dot), 9.0);
    EXPECT_EQ(glyphPointSize(StatusIconStyle::smallDot), 5.0);
    // No value means that the style sets no point size of its own, which a caller must handle.
    EXPECT_EQ(glyphPointSize(StatusIconStyle::grid), std::nullopt);
    for (const auto style : allStatusIconStyles) {
        EXPECT_EQ(fromRaw<StatusIconStyle>(toRaw(style)), style);
    }
    EXPECT_EQ(fromRaw<StatusIconStyle>("Chevron"), std::nullopt);
}

} // namespace
} // namespace trelis
