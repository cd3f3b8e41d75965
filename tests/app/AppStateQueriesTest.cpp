#include "support/AppFixture.h"

namespace trelis::test {
namespace {

class AppStateQueriesTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }
    static ObservedItem item(const std::string& id, std::optional<Rect> frame) { return {ItemID(id), frame, {}, false, 1}; }
};

TEST_F(AppStateQueriesTest, OwnStatusItemPrefersTheCopyOnTheBar) {
    const std::string chevron = "status:app.vesk9.Trelis::Trelis.StatusItem";
    EngineSnapshot taken;
    taken.items = {item("status:com.example.a::A", Rect::make(10, 0, 20, 24)),
                   item(chevron, Rect::make(2000, 0, 20, 24)), item(chevron, Rect::make(1200, 0, 20, 24))};
    EXPECT_EQ(hub->ownStatusItemInSnapshot(taken)->frame->minX(), 1200);
    taken.items = {item(chevron, std::nullopt)};
    EXPECT_FALSE(hub->ownStatusItemInSnapshot(taken)->frame.has_value());
    taken.items = {item(chevron, Rect::make(1200, 50, 20, 24))};  // minY 50 is off the band
    EXPECT_EQ(hub->ownStatusItemInSnapshot(taken)->frame->minY(), 50);
    taken.items = {item("status:com.example.a::A", Rect::make(10, 0, 20, 24))};
    EXPECT_FALSE(hub->ownStatusItemInSnapshot(taken).has_value());
}

TEST_F(AppStateQueriesTest, ItemUnderPointGrowsFramesByEightPoints) {
    // Screen point y 970 is item y 12 on a 982-point display.
    std::vector<ObservedItem> items{item("status:com.example.a::A", Rect::make(100, 0, 20, 24)),
                                    item("status:com.example.b::B", Rect::make(130, 0, 20, 24))};
    EXPECT_EQ(hub->itemUnderPoint({93, 970}, items, std::nullopt), ItemID("status:com.example.a::A"));
    EXPECT_FALSE(hub->itemUnderPoint({91, 970}, items, std::nullopt).has_value());
    EXPECT_EQ(hub->itemUnderPoint({124, 970}, items, std::nullopt), ItemID("status:com.example.a::A"));
    EXPECT_EQ(hub->itemUnderPoint({126, 970}, items, std::nullopt), ItemID("status:com.example.b::B"));
    EXPECT_EQ(hub->itemUnderPoint({125, 970}, items, std::nullopt), ItemID("status:com.example.a::A"));  // tie: earlier
    EXPECT_EQ(hub->itemUnderPoint({126, 970}, items, std::string("com.example.a")), ItemID("status:com.example.a::A"));
    EXPECT_EQ(hub->itemUnderPoint({900, 100}, items, std::string("com.example.b")), ItemID("status:com.example.b::B"));
}

TEST_F(AppStateQueriesTest, HotkeyRefusals) {
    hub->settings.modify([](SettingsStore& s) {
        s.hotkey = HotkeySpec{4, 0x1000 | 0x800, "⌃⌥H"};
        s.searchHotkey = HotkeySpec{4, 0x1000 | 0x800, "⌃⌥H"};
        s.itemHotkeys["bundle:com.example.zoom"] = HotkeySpec{6, 0x100 | 0x800, "⌥⌘Z"};
    });
    using R = AppState::ItemHotkeyRefusal;
    EXPECT_EQ(hub->hotkeyRefusal(4, 0x1000 | 0x800, "bundle:x"), R{R::Trelis{"Show Hidden Items"}});
    EXPECT_FALSE(hub->hotkeyRefusal(4, 0x100, "bundle:x").has_value());
    EXPECT_EQ(hub->hotkeyRefusal(6, 0x100 | 0x800, "bundle:x"), R{R::Item{ItemID("bundle:com.example.zoom")}});
    EXPECT_FALSE(hub->hotkeyRefusal(6, 0x100 | 0x800, "bundle:com.example.zoom").has_value());
}

TEST_F(AppStateQueriesTest, UnseededSectionsReadTheStoredNames) {
    using S = std::set<Section>;
    EXPECT_EQ(hub->unseededSections(), (S{Section::visible, Section::hidden, Section::alwaysHidden}));
    UserDefaults::standard()->set("trelis.seededOrderFromBar",
                                  DefaultsValue::Array{DefaultsValue("hidden"), DefaultsValue("sideways")});
    EXPECT_EQ(hub->unseededSections(), (S{Section::visible, Section::alwaysHidden}));
}

TEST_F(AppStateQueriesTest, SystemHostsBecomeKnownOnlyAfterABaseline) {
    std::vector<ItemID> items{ItemID("status:com.apple.MenuBarAgent::com.apple.menuextra.clock"),
                              ItemID("status:com.example.a::A"), ItemID("module:x")};
    SectionModel empty;
    EXPECT_TRUE(AppState::markSystemHostsKnown(items, empty).empty());
    EXPECT_TRUE(empty.knownBundles.empty());
    SectionModel known;
    known.knownBundles = {"com.example.a"};
    EXPECT_EQ(AppState::markSystemHostsKnown(items, known), std::set<std::string>{"com.apple.MenuBarAgent"});
    EXPECT_TRUE(AppState::markSystemHostsKnown(items, known).empty());
}

TEST_F(AppStateQueriesTest, ForeignAndManageableItems) {
    std::vector<ItemID> items{ItemID("status:app.vesk9.Trelis::Trelis.StatusItem"),
                              ItemID("status:app.vesk9.Trelis.items.hidden::Trelis.Separator.X"),
                              ItemID("status:com.example.a::A"), ItemID("module:x"), ItemID("bundle:com.example.b")};
    EXPECT_EQ(AppState::foreignBundleItems(items),
              (std::vector<ItemID>{ItemID("status:com.example.a::A"), ItemID("bundle:com.example.b")}));
}

TEST_F(AppStateQueriesTest, ScreenLock) {
    struct Session : SessionState {
        std::optional<SessionDictionary> value;
        std::optional<SessionDictionary> currentSessionDictionary() const override { return value; }
    } session;
    EXPECT_FALSE(isScreenLocked(session));
    session.value = SessionDictionary{};
    EXPECT_FALSE(isScreenLocked(session));
    session.value = SessionDictionary{false, false};
    EXPECT_TRUE(isScreenLocked(session));
    session.value = SessionDictionary{true, true};
    EXPECT_TRUE(isScreenLocked(session));
    session.value = SessionDictionary{std::nullopt, true};
    EXPECT_FALSE(isScreenLocked(session));
}

TEST_F(AppStateQueriesTest, ObservedWritesAnnounceOnlyChanges) {
    auto before = hub->pendingAliasItems.announcements();
    hub->pendingAliasItems.set({"a", "b"});
    hub->pendingAliasItems.set({"a", "b"});
    EXPECT_EQ(hub->pendingAliasItems.announcements(), before + 1);
    hub->pendingAliasItems.set({"b", "a"});
    EXPECT_EQ(hub->pendingAliasItems.announcements(), before + 2);
    auto settingsBefore = hub->settings.announcements();
    hub->settings.modify([](SettingsStore&) {});  // an in-place edit always announces
    EXPECT_EQ(hub->settings.announcements(), settingsBefore + 1);
}

} // namespace
} // namespace trelis::test
