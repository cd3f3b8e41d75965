/*
 * Checks how an item's identifier, with an optional text from its owner, becomes the name shown
 * for it. The tests set up a simulated desktop, on which applications are launched, quit or merely
 * present on disk, and pass its services to the naming functions. Full identifiers go through
 * displayName, while usableName, mainApp and appName are asked directly about the steps that
 * choose between a found name and a fallback. A name once found outlasts the application's
 * quitting, so the order of launches and lookups within a test matters.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemNaming.h"
#include "platform/InputSources.h"
#include "sim/SimImagery.h"

namespace trelis::test {
namespace {

class ItemNamingTest : public AppFixture {
protected:
    DesktopServices services() { return desktop->services(); }
    std::string named(const std::string& id, std::optional<std::string> owner = std::nullopt) {
        return ItemNaming::displayName(services(), ItemID(id), owner);
    }
};

TEST(ItemNamingUsableName, Table) {
    struct Case {
        std::optional<std::string> text;
        bool usable;
    };
    // "Item-" followed by something that reads as a signed integer is a placeholder, which is why
    // "Item--3" and "Item-+4" are refused too. Twenty nines exceed what 64 bits hold, so that text
    // is no number and stays usable. A dotted identifier is refused, but a dot alone does no harm:
    // "Tool 2.0.1" and "Tool.app" pass.
    for (const auto& [text, usable] :
         {Case{std::nullopt, false}, Case{"", false}, Case{"Item-0", false}, Case{"Item-12", false},
          Case{"Item--3", false}, Case{"Item-+4", false}, Case{"Item-", true}, Case{"Item-x", true},
          Case{"Item-3 b", true}, Case{"Item-99999999999999999999", true}, Case{"com.example.tool", false},
          Case{"Tool 2.0.1", true}, Case{"Tool.app", true}, Case{"Quill", true}}) {
        EXPECT_EQ(ItemNaming::usableName(text).has_value(), usable) << text.value_or("<none>");
        if (usable) {
            // A usable text has to come back unchanged, with nothing trimmed or rewritten.
            EXPECT_EQ(ItemNaming::usableName(text), text);
        }
    }
}

TEST_F(ItemNamingTest, NamesByTheFirstRuleThatApplies) {
    // Running under a usable name, this application can lend it to its items. com.example.gone is
    // deliberately not launched, so its item has to fall back to the identifier's last part.
    desktop->launch({0, "com.example.quill", "Quill", "/Applications/Quill.app", std::nullopt, true});
    struct Case {
        std::string id;
        std::optional<std::string> owner;
        std::string name;
    };
    // The owner's text beats the application's name when it is usable: "Quill Sync" is taken,
    // while "Item-2" is passed over for "Quill". A hyphen separates words ("screen-mirroring"
    // gives "Screen Mirroring"), inner capitals do not ("TimeMachine" gives "Timemachine"). An
    // empty title under systemuiserver yields an empty name, not a fallback.
    for (const auto& [id, owner, name] : {
             Case{"status:com.apple.TextInputMenuAgent::Item-0", std::nullopt, "ABC"},
             Case{"status:app.vesk9.Trelis::Trelis.Separator.5", std::nullopt, "Separator"},
             Case{"status:app.vesk9.Trelis.items.hidden::Trelis.TimeMachine", std::nullopt, "Time Machine"},
             Case{"status:app.vesk9.Trelis::Trelis.LiveActivity", std::nullopt, "Live Activities"},
             Case{"status:com.apple.systemuiserver::TimeMachine, Item-0", std::nullopt, "Time Machine, System"},
             Case{"status:com.apple.systemuiserver::", std::nullopt, ""},
             Case{"status:com.apple.controlcenter::com.apple.menuextra.controlcenter", std::nullopt, "Control Center"},
             Case{"status:com.apple.controlcenter::com.apple.menuextra.wifi", std::nullopt, "Wi-Fi"},
             Case{"status:com.apple.controlcenter::com.apple.menuextra.screen-mirroring", std::nullopt,
                  "Screen Mirroring"},
             Case{"status:com.apple.controlcenter::com.apple.menuextra.TimeMachine", std::nullopt, "Timemachine"},
             Case{"status:com.example.quill::Item-0", std::string("Item-2"), "Quill"},
             Case{"status:com.example.quill::Item-0", std::string("Quill Sync"), "Quill Sync"},
             Case{"status:com.example.gone::Item-0", std::nullopt, "gone"},
             Case{"module:Clock", std::nullopt, "?"},
             Case{"status:app.vesk9.Trelis::Trelis.StatusItem", std::nullopt, "Ambrel"},
         })
        EXPECT_EQ(named(id, owner), name) << id;
}

TEST_F(ItemNamingTest, InputSourceItemFollowsTheSelectedSource) {
    desktop->imagery().selectInputSource(InputSource{"Dvorak", "com.apple.keylayout.Dvorak", {}, {}});
    // Lets queued work finish before the name is read, so the result does not depend on whether
    // the change of source is delivered at once.
    time.runUntilIdle();
    EXPECT_EQ(named("status:com.apple.TextInputMenuAgent::Item-0"), "Dvorak");
}

TEST_F(ItemNamingTest, LoginItemHelperIsNamedAfterItsShippingApplication) {
    const std::string helper = "/Applications/Foo.app/Contents/Library/LoginItems/FooHelper.app";
    desktop->addBundleOnDisk("/Applications/Foo.app", "com.example.foo");
    desktop->addBundleOnDisk(helper, "com.example.foo.helper");
    desktop->setDisplayName("/Applications/Foo.app", "Foo Deluxe");
    // The running name equals the identifier and is therefore unusable, which sends the lookup on
    // to the application whose LoginItems folder holds the helper. The display name differs from
    // the file name "Foo", so the check shows which of the two is taken.
    desktop->launch({0, "com.example.foo.helper", "com.example.foo.helper", helper, std::nullopt, true});
    EXPECT_EQ(named("status:com.example.foo.helper::Item-0"), "Foo Deluxe");
    EXPECT_EQ(ItemNaming::mainApp(services(), "com.example.foo.helper"),
              (ItemNaming::ShippingApp{"Foo Deluxe", std::string("com.example.foo")}));

    // The same helper anywhere else falls through to its identifier's last part.
    desktop->launch({0, "com.example.bar.helper", "com.example.bar.helper", "/Applications/BarHelper.app",
                     std::nullopt, true});
    EXPECT_EQ(named("status:com.example.bar.helper::Item-0"), "helper");
}

TEST_F(ItemNamingTest, FailedLookupsAreRetriedAfterALaunchAndFoundNamesStay) {
    // This miss must not be remembered for good, or the launch that follows could not supply the
    // name.
    EXPECT_FALSE(ItemNaming::appName(services(), "com.example.late"));
    auto pid = desktop->launch({0, "com.example.late", "Late", "/Applications/Late.app", std::nullopt, true});
    EXPECT_EQ(ItemNaming::appName(services(), "com.example.late"), "Late");
    desktop->quit(pid);
    // The second launch reports another name for the same identifier. Getting "Late" again shows
    // that the answer comes from the earlier lookup and not from the running application.
    desktop->launch({0, "com.example.late", "Renamed", "/Applications/Late.app", std::nullopt, true});
    EXPECT_EQ(ItemNaming::appName(services(), "com.example.late"), "Late");
}

TEST_F(ItemNamingTest, AnUnusableRunningNameIsFinal) {
    desktop->addBundleOnDisk("/Applications/Tool.app", "com.example.tool");
    // The bundle on disk could supply "Tool", yet the running application is asked first and its
    // name is just the identifier. The lookup ends there with no name.
    desktop->launch({0, "com.example.tool", "com.example.tool", "/Applications/Tool.app", std::nullopt, true});
    EXPECT_FALSE(ItemNaming::appName(services(), "com.example.tool"));
}

TEST_F(ItemNamingTest, InstalledApplicationsAreNamedByTheirBundle) {
    // Nothing is launched and no display name is set, so the name has to come from the bundle's
    // file name without its extension.
    desktop->addBundleOnDisk("/Applications/Atlas Maps.app", "com.example.atlas");
    EXPECT_EQ(ItemNaming::appName(services(), "com.example.atlas"), "Atlas Maps");
}

} // namespace
} // namespace trelis::test
