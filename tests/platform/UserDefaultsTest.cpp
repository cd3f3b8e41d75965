#include "platform/UserDefaults.h"

#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace trelis {
namespace {

namespace fs = std::filesystem;

using test::readFile;

class UserDefaultsTest : public ::testing::Test {
protected:
    fs::path preferences() const { return home.path() / "Library" / "Preferences"; }
    test::TempHome home;
};

TEST_F(UserDefaultsTest, EveryKindRoundTripsThroughTheFile) {
    DefaultsValue::Dictionary nested{{"section", "hidden"}, {"index", 3}};
    const std::vector<std::pair<std::string, DefaultsValue>> stored = {
        {"flag", true},
        {"count", std::int64_t{-42}},
        {"big", std::int64_t{1} << 40},
        {"ratio", 0.75},
        {"name", "Ambrel — ⌘"},
        {"blob", DefaultsValue::Data{0, 1, 2, 255}},
        {"when", DefaultsValue::Date{787'000'000.25}},
        {"list", DefaultsValue::Array{"a", 1, false}},
        {"slot", nested},
    };
    {
        auto defaults = UserDefaults::domain("app.vesk9.Test");
        for (const auto& [key, value] : stored) EXPECT_TRUE(defaults->set(key, value));
    }
    // A new object reads the document back from disk.
    auto reread = UserDefaults::domain("app.vesk9.Test");
    for (const auto& [key, value] : stored) EXPECT_EQ(reread->object(key), value) << key;
    EXPECT_TRUE(fs::exists(preferences() / "app.vesk9.Test.plist"));
}

TEST_F(UserDefaultsTest, TypedReadsTellAbsentFromWrongKind) {
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    defaults->set("trelis.keepSectionsGrouped", "yes");
    defaults->set("trelis.bundlelessHosts", DefaultsValue::Array{"a", "b"});
    defaults->set("mixed", DefaultsValue::Array{"a", 2});

    EXPECT_EQ(defaults->boolValue("trelis.keepSectionsGrouped"), std::nullopt);
    EXPECT_EQ(defaults->read<bool>("trelis.keepSectionsGrouped").lookup, DefaultsLookup::wrongType);
    EXPECT_EQ(defaults->read<bool>("missing").lookup, DefaultsLookup::absent);
    EXPECT_EQ(defaults->stringArray("trelis.bundlelessHosts"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(defaults->stringArray("mixed"), std::nullopt);

    defaults->remove("trelis.bundlelessHosts");
    EXPECT_EQ(UserDefaults::domain("app.vesk9.Test")->object("trelis.bundlelessHosts"), std::nullopt);
}

TEST_F(UserDefaultsTest, DamagedFileReadsEmptyAndIsKeptAside) {
    fs::create_directories(preferences());
    const auto file = preferences() / "app.vesk9.Test.plist";
    { std::ofstream(file) << "not a property list"; }

    auto defaults = UserDefaults::domain("app.vesk9.Test");
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    ASSERT_TRUE(defaults->damageReport());

    // The damaged bytes survive under another name, and a later write does not touch them.
    defaults->set("fresh", true);
    int asideCount = 0;
    for (const auto& entry : fs::directory_iterator(preferences())) {
        if (entry.path().filename().string().starts_with("app.vesk9.Test.plist.damaged-")) {
            ++asideCount;
            EXPECT_EQ(readFile(entry.path()), "not a property list");
            EXPECT_NE(defaults->damageReport()->find(entry.path().string()), std::string::npos);
        }
    }
    EXPECT_EQ(asideCount, 1);
}

TEST_F(UserDefaultsTest, WritesAreAtomicAndLeaveNoTemporaryFiles) {
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    for (int i = 0; i < 20; ++i) defaults->set("n", i);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(preferences())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "app.vesk9.Test.plist");
    }
    EXPECT_EQ(files, 1);
}

TEST_F(UserDefaultsTest, ObserversSeeEveryChangedKey) {
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    std::vector<std::string> seen;
    int token = defaults->addObserver([&](const std::string& key) { seen.push_back(key); });
    defaults->set("a", 1);
    defaults->remove("a");
    defaults->remove("never set");
    defaults->removeObserver(token);
    defaults->set("b", 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a"}));
}

TEST_F(UserDefaultsTest, SaveFailureIsReported) {
    fs::create_directories(preferences() / "app.vesk9.Test.plist"); // a folder where the file goes
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    EXPECT_FALSE(defaults->set("a", 1));
    EXPECT_EQ(defaults->integer("a"), 1);
}

} // namespace
} // namespace trelis
