/*
 * Works out what an item's menu offers: the sections it can move to, the title of its shortcut
 * entry, the application to open and the request to quit. The answers come from the item's
 * identity together with the hub's settings and the applications known to the desktop. Placement
 * and shortcuts are stored by bundle, so the items of one application share them. A hub must exist
 * before any of this is asked, which is why the setup makes one.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemMenuActions.h"

namespace trelis::test {
namespace {

class ItemMenuActionsTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }
    // Fills in only the identity and the owner's name, which are all that these tests vary.
    static ObservedItem observed(const std::string& id, std::optional<std::string> owner) {
        ObservedItem item;
        item.id = ItemID(id);
        item.appName = std::move(owner);
        return item;
    }
    std::optional<ItemMenuActions::ItemApp> app(const std::string& id, std::optional<std::string> owner) {
        return ItemMenuActions::ItemApp::make(desktop->services(), observed(id, std::move(owner)));
    }
};

TEST_F(ItemMenuActionsTest, MoveChoicesLeaveOutTheCurrentSectionAndFixedItems) {
    hub->immovableBundles.insert("com.example.stuck");
    // Placed by bundle, while the table below asks about a single status item of it; the item must
    // be found in the hidden section all the same.
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.place(ItemID::bundle("com.example.hid"), Section::hidden); });
    using S = Section;
    struct Case {
        std::string id;
        std::vector<Section> choices;
    };
    // An item that was never placed counts as visible, so it is offered the two other sections. An
    // empty list means that the item can't be moved at all, either because its bundle was marked
    // above or because it is one of the system's fixed items.
    for (const auto& [id, choices] : {
             Case{"status:com.example.free::A", {S::hidden, S::alwaysHidden}},
             Case{"status:com.example.hid::A", {S::visible, S::alwaysHidden}},
             Case{"module:Clock", {S::hidden, S::alwaysHidden}},
             Case{"status:com.example.stuck::A", {}},
             Case{"status:com.apple.systemuiserver::TimeMachine", {}},
             Case{"status:com.apple.controlcenter::com.apple.menuextra.clock", {}},
             Case{"status:com.apple.controlcenter::com.apple.menuextra.controlcenter", {}},
         })
        EXPECT_EQ(ItemMenuActions::moveChoices(ItemID(id), *hub), choices) << id;
    EXPECT_EQ(ItemMenuActions::moveTitle(S::alwaysHidden), "Move to Always Hidden");
}

TEST_F(ItemMenuActionsTest, ShortcutTitleDependsOnTheRosterKey) {
    // An empty shortcut is enough: the title depends on whether there is an entry for the bundle,
    // so both One and Two read "Change".
    hub->settings.modify([](SettingsStore& s) { s.itemHotkeys["bundle:com.example.keyed"] = HotkeySpec{}; });
    EXPECT_EQ(ItemMenuActions::shortcutTitle(ItemID("status:com.example.keyed::One"), *hub), "Change Shortcut…");
    EXPECT_EQ(ItemMenuActions::shortcutTitle(ItemID("status:com.example.keyed::Two"), *hub), "Change Shortcut…");
    EXPECT_EQ(ItemMenuActions::shortcutTitle(ItemID("status:com.example.other::One"), *hub), "Add a Shortcut…");
}

TEST_F(ItemMenuActionsTest, OwningApplicationAndWhatToOpen) {
    // System modules and the program's own separators have no application that could be opened, so
    // no value is made for them.
    EXPECT_FALSE(app("status:com.apple.controlcenter::x", std::nullopt));
    EXPECT_FALSE(app("status:app.vesk9.Trelis.items.hidden::Trelis.Separator.A", std::nullopt));
    EXPECT_FALSE(app("module:Clock", std::nullopt));
    // The first pair is the application that owns the item and the second pair the one to open;
    // for an ordinary application they are equal.
    EXPECT_EQ(app("status:com.example.quill::A", std::string("Quill")),
              (ItemMenuActions::ItemApp{"com.example.quill", "Quill", "com.example.quill", "Quill"}));

    // A nameless login-item helper opens the application that ships it.
    const std::string helper = "/Applications/Foo.app/Contents/Library/LoginItems/FooHelper.app";
    desktop->addBundleOnDisk("/Applications/Foo.app", "com.example.foo");
    desktop->addBundleOnDisk(helper, "com.example.foo.agent");
    // The running name is just the bundle identifier, which counts as no name, so "FooHelper" is
    // taken from the file name. The path lies inside Foo.app, and that enclosing bundle becomes
    // the application to open.
    desktop->launch({0, "com.example.foo.agent", "com.example.foo.agent", helper, std::nullopt, true});
    EXPECT_EQ(app("status:com.example.foo.agent::A", std::nullopt),
              (ItemMenuActions::ItemApp{"com.example.foo.agent", "FooHelper", "com.example.foo", "Foo"}));
}

TEST_F(ItemMenuActionsTest, QuitLogsAndAsksEveryCopyPolitely) {
    auto first = desktop->launch({0, "com.example.quill", "Quill", std::nullopt, std::nullopt, true});
    auto second = desktop->launch({0, "com.example.quill", "Quill", std::nullopt, std::nullopt, true});
    // This copy receives the request but keeps running, which lets the test tell a polite request
    // from a forced end.
    desktop->ignoresTerminate.insert(second);
    ItemMenuActions::quit(*hub, "com.example.quill", "panel");
    EXPECT_TRUE(logged("panel: quit com.example.quill"));
    EXPECT_EQ(desktop->terminateRequests(), (std::vector<std::int32_t>{first, second}));
    // Both copies were asked, and the one that ignored it is still there: nothing stronger follows
    // the request.
    EXPECT_TRUE(desktop->runningApplication(second));
    EXPECT_FALSE(desktop->runningApplication(first));

    // No copy is running, yet the line is logged all the same; the last argument says where the
    // request came from and becomes the prefix of the line.
    ItemMenuActions::quit(*hub, "com.example.none", "editor");
    EXPECT_TRUE(logged("editor: quit com.example.none"));
}

} // namespace
} // namespace trelis::test
