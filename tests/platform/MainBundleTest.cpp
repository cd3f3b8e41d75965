/*
 * Checks that a value is read from a bundle's property list on disk, and that a missing key or a
 * missing bundle gives no value instead of an empty string.
 */
#include "platform/MainBundle.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace trelis {
namespace {

TEST(MainBundle, ReadsTheIdentifierFromTheInformationFileOfABundle) {
    test::TempHome home;
    const auto bundle = home.path() / "Helper.app";
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // reads below.
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
           "\t<key>CFBundleName</key>\n\t<string>Helper</string>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>app.vesk9.Trelis.items.hidden</string>\n"
           "</dict></plist>\n";
    EXPECT_EQ(MainBundle::infoString(bundle, "CFBundleIdentifier"), "app.vesk9.Trelis.items.hidden");
    EXPECT_EQ(MainBundle::infoString(bundle, "CFBundleVersion"), std::nullopt);
    EXPECT_EQ(MainBundle::infoString(home.path() / "Missing.app", "CFBundleIdentifier"), std::nullopt);
}

} // namespace
} // namespace trelis
