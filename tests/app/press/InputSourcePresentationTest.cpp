/*
 * Follows the selected input source and offers its name and icon as values that can be observed.
 * The tests select a source on the simulated desktop, let the pending work finish and then read
 * the shared presentation. The name falls back to a fixed text, and the icon goes through several
 * candidates down to a keyboard symbol.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/InputSourcePresentation.h"
#include "platform/InputSources.h"
#include "sim/SimImagery.h"

namespace trelis::test {
namespace {

class InputSourcePresentationTest : public AppFixture {
protected:
    InputSourcePresentation& shared() { return InputSourcePresentation::shared(desktop->services()); }
    // Runs the pending work to its end, so a presentation that already exists has taken in the
    // change before the test reads it.
    void select(std::optional<InputSource> source) {
        desktop->imagery().selectInputSource(std::move(source));
        time.runUntilIdle();
    }
};

TEST_F(InputSourcePresentationTest, NoSourceGivesTheFallbackNameAndKeyboardSymbol) {
    select(std::nullopt);
    EXPECT_EQ(shared().name.get(), "Input Source");
    ASSERT_TRUE(shared().icon.get());
    EXPECT_EQ(shared().icon.get()->name, "keyboard");
    EXPECT_EQ(shared().icon.get()->accessibilityDescription, "Input Source");
}

TEST_F(InputSourcePresentationTest, IconFallsThroughFileReferenceApplicationAndSymbol) {
    desktop->imagery().addFile("/Library/Input Methods/Kana.app", false);
    desktop->addBundleOnDisk("/Library/Input Methods/Kana.app", "com.example.kana");
    const Image reference{Image::Kind::iconReference, "kana-ref", {16, 16}, false, ""};
    struct Case {
        InputSource source;
        Image::Kind kind;
        std::string name;
    };
    // The file named by the first two sources doesn't exist, so the choice moves on: first to the
    // reference, then, without one, to the application found by its bundle identifier. The third
    // source has an unknown identifier and is left with the symbol.
    for (const auto& [source, kind, name] : {
             Case{{"Kana", "com.example.kana", "/missing.tiff", reference}, Image::Kind::iconReference, "kana-ref"},
             Case{{"Kana", "com.example.kana", "/missing.tiff", std::nullopt}, Image::Kind::fileIcon,
                  "/Library/Input Methods/Kana.app"},
             Case{{"Kana", "com.example.other", std::nullopt, std::nullopt}, Image::Kind::symbol, "keyboard"},
         }) {
        select(source);
        ASSERT_TRUE(shared().icon.get());
        EXPECT_EQ(shared().icon.get()->kind, kind);
        EXPECT_EQ(shared().icon.get()->name, name);
    }
    // The last source of the loop is still selected: its icon is the symbol, yet the description
    // is the source's own name.
    EXPECT_EQ(shared().icon.get()->accessibilityDescription, "Kana");
}

TEST_F(InputSourcePresentationTest, OnlyTheOneInputMethodGetsATemplateIcon) {
    desktop->imagery().addFile("/icons/w.png", true);
    select(InputSource{"WeType", "com.tencent.inputmethod.wetype", "/icons/w.png", std::nullopt});
    EXPECT_TRUE(shared().icon.get()->isTemplate);
    // The same file as before, so only the bundle identifier can account for the different result.
    select(InputSource{"Other", "com.example.ime", "/icons/w.png", std::nullopt});
    EXPECT_FALSE(shared().icon.get()->isTemplate);
}

TEST_F(InputSourcePresentationTest, ChangesReachObserversOnlyWhenTheyDiffer) {
    auto& presentation = shared();
    int told = 0;
    presentation.name.observe([&] { ++told; });
    select(InputSource{"Dvorak", "com.apple.keylayout.Dvorak", std::nullopt, std::nullopt});
    EXPECT_EQ(presentation.name.get(), "Dvorak");
    EXPECT_EQ(told, 1);
    // An equal source is selected again; the count must stay at 1, so the value is compared before
    // observers are told.
    select(InputSource{"Dvorak", "com.apple.keylayout.Dvorak", std::nullopt, std::nullopt});
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace trelis::test
