#include "app/support/AppFixture.h"

#include "platform/PropertyList.h"

#include <fstream>
#include <limits>

namespace trelis::test {
namespace {

namespace fs = std::filesystem;

// Settings that cannot be read give way to the defaults, and the log says which file, why, and
// where the old one is.
class UnreadableSettingsTest : public AppFixture {
protected:
    fs::path preferences() const { return home.path() / "Library" / "Preferences"; }
    fs::path settingsFile() const { return preferences() / "app.vesk9.Trelis.plist"; }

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
    EXPECT_TRUE(logged("settings: the value \"app.vesk9.Trelis.settings.v1\" in " + settingsFile().string() +
                       " could not be read (not JSON) — using the defaults; the stored value stays as it is until a "
                       "setting changes"));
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
