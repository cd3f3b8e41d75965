/*
 * Chooses the picture for a menu bar item from its identity alone. The program's own items take a
 * registered image or symbol, system extras go through a table matched on the end of the identity,
 * the input menu shows the current source's icon, and other status items take the icon of their
 * running application. Where nothing fits there is no picture, except that a system extra falls
 * back to a dashed circle. The registered images and symbols are shared by the whole process.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemImageCache.h"
#include "platform/InputSources.h"
#include "sim/SimImagery.h"

namespace trelis::test {
namespace {

class ItemImageCacheTest : public AppFixture {
protected:
    // Both maps are static and outlive the test, so entries left in them would turn up in the next
    // one.
    ~ItemImageCacheTest() override {
        ItemImageCache::ownImages().clear();
        ItemImageCache::ownSymbols().clear();
    }
    DesktopServices services() { return desktop->services(); }
    std::optional<Image> icon(const std::string& id) { return ItemImageCache::icon(services(), ItemID(id)); }
};

TEST_F(ItemImageCacheTest, SystemExtrasByTheirTable) {
    // With this symbol missing, the vpn entry below has to take its second choice, lock.shield.
    desktop->imagery().setSymbolAvailable("network.badge.shield.half.filled", false);
    struct Case {
        std::string ending;
        std::string symbol;
    };
    for (const auto& [ending, symbol] : {
             Case{"com.apple.menuextra.wifi", "wifi"},
             Case{"com.apple.menuextra.battery.clock", "battery.75percent"},  // battery is tested before clock
             Case{"com.apple.menuextra.clock", "clock"},
             Case{"com.apple.menuextra.sound", "speaker.wave.2"},
             Case{"com.apple.menuextra.display", "display"},
             Case{"com.apple.menuextra.TimeMachine", "clock.arrow.circlepath"},
             Case{"com.apple.menuextra.vpn", "lock.shield"},
             Case{"com.apple.menuextra.bluetooth", "circle.dashed"},  // no Bluetooth extension on this system
             Case{"com.apple.menuextra.unknown", "circle.dashed"},
         }) {
        auto image = icon("status:com.apple.MenuBarAgent::" + ending);
        ASSERT_TRUE(image) << ending;
        EXPECT_EQ(image->name, symbol) << ending;
    }
    // A symbol this system lacks falls back to the dashed circle.
    desktop->imagery().setSymbolAvailable("wifi", false);
    // The loop above already asked for this very item, so the earlier answer mustn't be held on to
    // when the symbol goes away.
    EXPECT_EQ(icon("status:com.apple.MenuBarAgent::com.apple.menuextra.wifi")->name, "circle.dashed");
}

TEST_F(ItemImageCacheTest, BluetoothUsesTheExtensionsIconWhenItExists) {
    desktop->imagery().addFile("/System/Library/ExtensionKit/Extensions/Bluetooth.appex");
    auto image = icon("status:com.apple.MenuBarAgent::com.apple.menuextra.bluetooth");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->kind, Image::Kind::fileIcon);
    // The icon is brought to 20 by 20 points, the size application icons get as well.
    EXPECT_EQ(image->size, (Size{20, 20}));
}

TEST_F(ItemImageCacheTest, OwnImagesComeBeforeOwnSymbols) {
    const Image glyph{Image::Kind::drawn, "separator", {20, 20}, true, ""};
    ItemImageCache::ownImages()["Trelis.Separator.A"] = glyph;
    // Registered for the same name as the image, so the first check shows which of the two wins
    // and the last one what remains when the image is forgotten.
    ItemImageCache::ownSymbols()["Trelis.Separator.A"] = "star";
    ItemImageCache::ownSymbols()["Trelis.Timer"] = "timer";
    desktop->imagery().setSymbolAvailable("timer", true);
    desktop->imagery().setSymbolAvailable("star", true);
    EXPECT_EQ(icon("status:app.vesk9.Trelis.items.hidden::Trelis.Separator.A"), glyph);
    EXPECT_EQ(icon("status:app.vesk9.Trelis::Trelis.Timer")->name, "timer");
    ItemImageCache::forgetImage("Trelis.Separator.A");
    EXPECT_EQ(icon("status:app.vesk9.Trelis.items.hidden::Trelis.Separator.A")->name, "star");
}

TEST_F(ItemImageCacheTest, ApplicationIconsOnceTheApplicationRuns) {
    // Nothing is running under this bundle yet, so there is no icon; the empty answer must not be
    // kept, as the same question succeeds after the launch.
    EXPECT_FALSE(icon("status:com.example.quill::Item-0"));
    auto pid = desktop->launch({0, "com.example.quill", "Quill", "/Applications/Quill.app", std::nullopt, true});
    auto first = icon("status:com.example.quill::Item-0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, (Size{20, 20}));
    desktop->quit(pid);
    EXPECT_EQ(icon("status:com.example.quill::Item-0"), first);  // kept
    // Neither identity names an application's bundle, so there is nothing to take an icon from.
    EXPECT_FALSE(icon("module:Clock"));
    EXPECT_FALSE(icon("opaque-identity"));
}

TEST_F(ItemImageCacheTest, InputSourceItemShowsTheSourcesIcon) {
    const Image kana{Image::Kind::iconReference, "kana", {16, 16}, false, ""};
    desktop->imagery().selectInputSource(InputSource{"Kana", "com.example.kana", std::nullopt, kana});
    time.runUntilIdle();
    // The whole image is compared, so the source's icon must arrive unchanged, at its 16 points
    // and not at 20.
    EXPECT_EQ(icon("status:com.apple.TextInputMenuAgent::Item-0"), kana);
}

} // namespace
} // namespace trelis::test
