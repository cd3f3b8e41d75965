/*
 * Runs migrateFromPredecessor() against simulated defaults, login items and an app bundle, and
 * checks what it carries from the Quarn domain into the program's own. A fixture test fills the
 * two domains as its case needs, runs the migration, then looks at the own domain, the log or the
 * number of login item registrations. The mark under migratedFromQuarnKey links one run to the
 * next: once it is set, a further run copies nothing. The last test needs no fixture and calls the
 * PredecessorRewrite text functions directly.
 */
#include "Trelis/startup/MigrateFromPredecessor.h"

#include "TrelisEngine/TrelisLog.h"
#include "core/model/SettingsStore.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"
#include "sim/SimLoginItems.h"
#include "sim/SimMainBundle.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace trelis;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The length comes from the view, not from a terminator, so bytes that are not text pass through
// whole.
DefaultsValue::Data bytes(std::string_view text) { return DefaultsValue::Data(text.begin(), text.end()); }

class MigrateFromPredecessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrelisLog::open(home.path());
        mainBundle.setPath(
            test::TestBundle::make(home.path() / "Applications" / "Ambrel.app", {{"CFBundleIdentifier", "app.vesk9.Trelis"}})
                .folder);
    }
    // Members are destroyed only after TearDown, so this reopening writes out queued lines while
    // home still exists.
    void TearDown() override { TrelisLog::open(home.path()); }

    // A log file that does not exist reads as an empty string, so the checks that no "migration:"
    // line was written also hold when nothing was logged at all.
    std::string log() {
        TrelisLog::open(home.path());  // writes what is queued first
        std::ifstream in(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Declared first and therefore destroyed last: the bundle and the log both live under this
    // path.
    test::TempHome home;
    SimMainBundle mainBundle{std::nullopt};
    SimLoginItems loginItems;
    std::shared_ptr<UserDefaults> own = UserDefaults::standard();
    std::shared_ptr<UserDefaults> quarn = UserDefaults::domain("app.vesk9.Quarn");
};

TEST_F(MigrateFromPredecessorTest, CopiesEveryKeyWithTheIdentifiersRewritten) {
    // The first entry holds both forms that must change, the identifier and the "Quarn." name
    // after "::"; the entry of com.other must come through untouched.
    const std::string settings =
        R"({"sections":{"hidden":["status:app.vesk9.Quarn::Quarn.separator.1","status:com.other::Clock"]}})";
    quarn->set("app.vesk9.Quarn.settings.v1", bytes(settings));
    quarn->set("NSStatusItem Preferred Position Quarn.separator.1", 412.0);
    quarn->set("trelis.note", std::string("app.vesk9.Quarn stays as written in a string"));
    // The length 18 is 2 bytes, a space and the 15 characters of the identifier. 0xff never occurs
    // in UTF-8, so the value is not text and must be copied byte for byte, identifier included.
    quarn->set("trelis.binary", bytes(std::string("\xff\xfe app.vesk9.Quarn", 18)));
    quarn->set("trelis.count", 3);

    migrateFromPredecessor();

    auto copied = own->data("app.vesk9.Trelis.settings.v1");
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(std::string(copied->begin(), copied->end()),
              R"({"sections":{"hidden":["status:app.vesk9.Trelis::Trelis.separator.1","status:com.other::Clock"]}})");
    EXPECT_EQ(own->doubleValue("NSStatusItem Preferred Position Trelis.separator.1"), 412.0);
    EXPECT_EQ(own->string("trelis.note"), "app.vesk9.Quarn stays as written in a string");
    EXPECT_EQ(own->data("trelis.binary"), bytes(std::string("\xff\xfe app.vesk9.Quarn", 18)));
    EXPECT_EQ(own->integer("trelis.count"), 3);
    // The mark is written beside the copied keys but is not counted in the log's 5.
    EXPECT_EQ(own->boolValue(migratedFromQuarnKey), true);
    EXPECT_THAT(log(), HasSubstr("migration: copied 5 defaults from app.vesk9.Quarn"));
    // The predecessor's own domain is left as it was.
    EXPECT_EQ(quarn->dictionaryRepresentation().size(), 5u);
    EXPECT_TRUE(quarn->object("app.vesk9.Quarn.settings.v1").has_value());
}

TEST_F(MigrateFromPredecessorTest, ExistingSettingsAreNeverOverwritten) {
    // A settings document in the own domain is enough to stop the copy; the mark is still set, so
    // later launches skip the work too.
    own->set(SettingsStore::defaultsKey, bytes("{}"));
    quarn->set("app.vesk9.Quarn.settings.v1", bytes(R"({"launchAtLogin":true})"));
    migrateFromPredecessor();
    EXPECT_EQ(own->data(SettingsStore::defaultsKey), bytes("{}"));
    EXPECT_EQ(own->boolValue(migratedFromQuarnKey), true);
    EXPECT_THAT(log(), Not(HasSubstr("migration:")));
}

TEST_F(MigrateFromPredecessorTest, WithoutAPredecessorOnlyTheMarkIsSet) {
    migrateFromPredecessor();
    // Comparing the whole dictionary also catches any stray key the migration might leave behind.
    EXPECT_EQ(own->dictionaryRepresentation(), (DefaultsValue::Dictionary{{migratedFromQuarnKey, true}}));
    EXPECT_THAT(log(), Not(HasSubstr("migration:")));
}

TEST_F(MigrateFromPredecessorTest, ASecondLaunchDoesNothingEvenWhenThePredecessorChanged) {
    quarn->set("trelis.first", 1);
    migrateFromPredecessor();
    quarn->set("trelis.second", 2);
    // Removing a key that was already copied makes a second copy visible: it would bring
    // trelis.first back along with trelis.second.
    own->remove("trelis.first");
    migrateFromPredecessor();
    EXPECT_EQ(own->object("trelis.first"), std::nullopt);
    EXPECT_EQ(own->object("trelis.second"), std::nullopt);
}

TEST_F(MigrateFromPredecessorTest, RegistersTheLoginItemOnlyForABooleanTrueInTheCopiedDocument) {
    struct Case {
        std::optional<std::string> document;
        int registrations;
    };
    // Only an object at the root with a literal true registers. The string "true", the number 1
    // and an object inside an array do not count, and neither text that is not JSON nor 5000
    // nested brackets may do more than yield 0.
    const std::vector<Case> cases{
        {R"({"launchAtLogin":true})", 1},
        {R"({"launchAtLogin":false})", 0},
        {R"({"launchAtLogin":"true"})", 0},
        {R"({"launchAtLogin":1})", 0},
        {R"([{"launchAtLogin":true}])", 0},
        {"not json", 0},
        {std::string(5000, '[') + std::string(5000, ']'), 0},
        {std::nullopt, 0},
    };
    for (const auto& [document, registrations] : cases) {
        // Cut to 40 characters so that the 10,000 brackets do not flood a failure message.
        SCOPED_TRACE(document.value_or("<none>").substr(0, 40));
        // This clears the mark as well; if it stayed, every case after the first would be skipped
        // as a second launch.
        for (const auto& [key, value] : own->dictionaryRepresentation()) own->remove(key);
        for (const auto& [key, value] : quarn->dictionaryRepresentation()) quarn->remove(key);
        // The simulated login items last for the whole test and their count runs on, so each case
        // compares the difference.
        const int before = loginItems.registrationCount();
        // Keeps the predecessor's domain from being empty in the case without a settings document.
        quarn->set("trelis.other", 1);
        if (document) quarn->set("app.vesk9.Quarn.settings.v1", bytes(*document));
        migrateFromPredecessor();
        EXPECT_EQ(loginItems.registrationCount() - before, registrations);
    }
}

TEST_F(MigrateFromPredecessorTest, AFailedLoginItemRegistrationKeepsTheCopiedSetting) {
    // Set before the migration, so its registration attempt fails; the copied document must keep
    // launchAtLogin true and the mark must still be set.
    loginItems.failRegistration("denied");
    quarn->set("app.vesk9.Quarn.settings.v1", bytes(R"({"launchAtLogin":true})"));
    migrateFromPredecessor();
    EXPECT_EQ(own->data(SettingsStore::defaultsKey), bytes(R"({"launchAtLogin":true})"));
    EXPECT_EQ(own->boolValue(migratedFromQuarnKey), true);
}

TEST(PredecessorRewriteTest, KeysAndDataTexts) {
    EXPECT_EQ(PredecessorRewrite::key("app.vesk9.Quarn.search.v1"), "app.vesk9.Trelis.search.v1");
    EXPECT_EQ(PredecessorRewrite::key("NSStatusItem Visible Quarn.chevron"), "NSStatusItem Visible Trelis.chevron");
    EXPECT_EQ(PredecessorRewrite::key("Quarn.chevron"), "Quarn.chevron");  // no leading space
    EXPECT_EQ(PredecessorRewrite::key("trelis.keep"), "trelis.keep");

    EXPECT_EQ(PredecessorRewrite::dataText("status:app.vesk9.Quarn::Quarn.x"), "status:app.vesk9.Trelis::Trelis.x");
    // The name after "::" is rewritten even when the identifier before it belongs to another
    // program.
    EXPECT_EQ(PredecessorRewrite::dataText("status:com.a::Quarn.x"), "status:com.a::Trelis.x");
    // No value means there is nothing to replace, which differs from key(), where an unaffected
    // key comes back as it was.
    EXPECT_EQ(PredecessorRewrite::dataText("nothing to rewrite"), std::nullopt);
    EXPECT_EQ(PredecessorRewrite::dataText("\xc0\xaf app.vesk9.Quarn"), std::nullopt);  // overlong: not UTF-8
    EXPECT_EQ(PredecessorRewrite::dataText("\xed\xa0\x80 app.vesk9.Quarn"), std::nullopt);  // a surrogate
    // Well-formed text beyond ASCII is still rewritten; only malformed bytes rule a value out.
    EXPECT_EQ(PredecessorRewrite::dataText("é app.vesk9.Quarn"), "é app.vesk9.Trelis");
}

} // namespace
