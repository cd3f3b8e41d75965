#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/PropertyList.h"
#include "support/Files.h"

#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace trelis::test {
namespace {

namespace fs = std::filesystem;

// Settings that cannot be read give way to the defaults, and the log says which file, why, and
// where the old one is.
class UnreadableSettingsTest : public AppFixture {
protected:
    fs::path preferences() const { return home.path() / "Library" / "Preferences"; }
    fs::path settingsFile() const { return preferences() / "app.vesk9.Trelis.plist"; }

    void expectDamagedSettingsKeptAside(const std::string& damaged);
    void expectSetAsideAtStart(const std::string& before, const std::string& after);

    std::string lineStarting(const std::string& prefix) const {
        for (const auto& line : lines())
            if (line.starts_with(prefix)) return line;
        return {};
    }
};

TEST_F(UnreadableSettingsTest, ADamagedFileIsLoggedWithWhyAndWhereItWent) {
    fs::create_directories(preferences());
    { std::ofstream(settingsFile()) << "<plist><dict><key>cut short"; }
    makeHub();
    const auto line = lineStarting("defaults: " + settingsFile().string() + " could not be read (");
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("the old file is kept as " + settingsFile().string() + ".damaged-"), std::string::npos) << line;
}

TEST_F(UnreadableSettingsTest, ASymbolicLinkIsLogged) {
    fs::create_directories(preferences());
    const auto target = home.path() / "dotfiles.plist";
    { std::ofstream(target, std::ios::binary) << *PropertyList::encodeBinary(DefaultsValue(DefaultsValue::Dictionary{})); }
    // The fixture's own defaults are set aside with the link, as any other content would be.
    fs::remove(settingsFile());
    fs::create_symlink(target, settingsFile());
    makeHub();
    const auto line = lineStarting("defaults: " + settingsFile().string() + " could not be read (a symbolic link to ");
    EXPECT_FALSE(line.empty());
}

TEST_F(UnreadableSettingsTest, AnUnreadableDocumentIsLogged) {
    UserDefaults::standard()->set(SettingsStore::defaultsKey, DefaultsValue::Data{'{', 'x'});
    makeHub();
    EXPECT_TRUE(loggedPrefix("settings: the value \"app.vesk9.Trelis.settings.v1\" in " + settingsFile().string() +
                             " could not be read (not JSON) — using the defaults; the damaged document is kept as " +
                             (preferences() / "app.vesk9.Trelis.settings.v1.damaged-").string()));
}

// Damaged settings are copied aside, byte for byte, before a save replaces them.
void UnreadableSettingsTest::expectDamagedSettingsKeptAside(const std::string& damaged) {
    UserDefaults::standard()->set(SettingsStore::defaultsKey, DefaultsValue::Data(damaged.begin(), damaged.end()));
    startHub();
    auto settings = hub->settings.get();
    settings.rehideDelay = 9;
    hub->settings.set(settings);
    hub->saveSettings();

    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(preferences()))
        if (entry.path().filename().string().starts_with("app.vesk9.Trelis.settings.v1.damaged-"))
            copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), damaged);
    const auto line = lineStarting("settings: the value \"app.vesk9.Trelis.settings.v1\" in " + settingsFile().string() +
                                   " could not be read");
    EXPECT_NE(line.find("the damaged document is kept as " + copies[0].string()), std::string::npos) << line;
    EXPECT_NE(UserDefaults::standard()->data(SettingsStore::defaultsKey),
              std::optional(DefaultsValue::Data(damaged.begin(), damaged.end())));
}

TEST_F(UnreadableSettingsTest, ACutDocumentIsKeptAsideBeforeAnySave) {
    expectDamagedSettingsKeptAside(R"({"showStatusItem": tru)");
}

TEST_F(UnreadableSettingsTest, ANumberTooLargeForADocumentIsKeptAsideBeforeAnySave) {
    expectDamagedSettingsKeptAside("1e999");
}

// A property list that nests deeply behind markup a shallow scan skips is set aside at start
// with its reason, and the program runs on.
void UnreadableSettingsTest::expectSetAsideAtStart(const std::string& before, const std::string& after) {
    std::string closings, openings;
    for (int i = 0; i < 180'000; ++i) closings += "</array>", openings += "<array>";
    const std::string document = "<?xml version=\"1.0\"?>" + before + closings + after + "<plist version=\"1.0\">" +
                                 openings + closings + "</plist>";
    { std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << document; }
    startHub();
    EXPECT_TRUE(loggedPrefix("defaults: " + settingsFile().string() + " could not be read ("));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(preferences()))
        if (entry.path().filename().string().starts_with("app.vesk9.Trelis.plist.damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), document);
}

TEST_F(UnreadableSettingsTest, NestingBehindAProcessingInstructionIsSetAsideAtStart) {
    expectSetAsideAtStart("<?x ", " ?>");
}

TEST_F(UnreadableSettingsTest, NestingBehindAnInternalSubsetIsSetAsideAtStart) {
    expectSetAsideAtStart("<!DOCTYPE plist [<!ENTITY a \"", "\">]>");
}

// A pipe where the defaults file goes stays a pipe; a save that could not be written is logged
// with its reason and written once the way is clear again.
TEST_F(UnreadableSettingsTest, AFailedSaveIsLoggedAndRetried) {
    fs::remove(settingsFile());
    ASSERT_EQ(::mkfifo(settingsFile().c_str(), 0600), 0);
    startHub();
    EXPECT_TRUE(loggedPrefix("defaults: " + settingsFile().string() + " could not be read (not a file)"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(settingsFile())));

    auto settings = hub->settings.get();
    settings.rehideDelay = 9;
    hub->settings.set(settings);
    hub->saveSettings();
    EXPECT_TRUE(loggedPrefix("defaults: " + settingsFile().string() + " not written — the file there could not be read"));
    EXPECT_TRUE(logged("settings: not saved — the user defaults refused the document; trying again every 30 seconds"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(settingsFile())));

    fs::remove(settingsFile());
    time.runFor(std::chrono::seconds(31));
    EXPECT_TRUE(logged("defaults: " + settingsFile().string() + " written after an earlier failure"));
    hub.reset();
    DefaultsSettingsStorage storage(UserDefaults::standard());
    EXPECT_EQ(SettingsStore::load(storage).settings.rehideDelay, 9);
}

// A setting that JSON cannot hold is not saved as null (which would read back as the default):
// the save is refused, the previous document stays, and the log says why.
TEST_F(UnreadableSettingsTest, ANonFiniteSettingIsRefusedAndLogged) {
    makeHub();
    auto settings = hub->settings.get();
    settings.rehideDelay = 7;
    hub->settings.set(settings);
    hub->saveSettings();
    const auto before = UserDefaults::standard()->data(SettingsStore::defaultsKey);
    ASSERT_TRUE(before);

    settings.rehideDelay = std::numeric_limits<double>::quiet_NaN();
    hub->settings.set(settings);
    hub->saveSettings();
    EXPECT_TRUE(loggedPrefix("settings: not saved — the document could not be encoded (a number that is not finite"));
    EXPECT_EQ(UserDefaults::standard()->data(SettingsStore::defaultsKey), before);
}

} // namespace
} // namespace trelis::test
