#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace trelis {
namespace {

TEST(TrelisBundle, OwnSetsAndHosts) {
    EXPECT_EQ(TrelisBundle::ownID(), TrelisBundle::builtInID);
    EXPECT_EQ(TrelisBundle::allOwnBundleIDs(),
              (std::set<std::string>{"app.vesk9.Trelis", "app.vesk9.Trelis.items.hidden", "app.vesk9.Trelis.items.alwaysHidden"}));
    EXPECT_EQ(TrelisBundle::hostBundleID(Section::visible), TrelisBundle::ownID());
    EXPECT_EQ(TrelisBundle::hostBundleID(Section::hidden), "app.vesk9.Trelis.items.hidden");
    EXPECT_EQ(TrelisBundle::hostBundleID(Section::alwaysHidden), "app.vesk9.Trelis.items.alwaysHidden");
}

TEST(TrelisBundle, ReadsTheIdentifierOfTheBundleAnExecutableRunsFrom) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("trelis-bundle-" + std::to_string(::getpid()));
    const fs::path contents = root / "Helper.app" / "Contents";
    fs::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist") << "<plist><dict>\n\t<key>CFBundleName</key>\n\t<string>Helper</string>\n"
                                              "\t<key>CFBundleIdentifier</key>\n\t<string>app.vesk9.Trelis.items.hidden</string>\n"
                                              "</dict></plist>\n";
    EXPECT_EQ(TrelisBundle::bundleIDForExecutable((contents / "MacOS" / "Helper").string()),
              "app.vesk9.Trelis.items.hidden");
    EXPECT_EQ(TrelisBundle::bundleIDForExecutable((root / "Helper").string()), std::nullopt);
    EXPECT_EQ(TrelisBundle::bundleIDForExecutable("/nonexistent/X.app/Contents/MacOS/X"), std::nullopt);
    fs::remove_all(root);
}

} // namespace
} // namespace trelis
