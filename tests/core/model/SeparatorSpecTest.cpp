/*
 * Checks how a separator is read from JSON, written back and named. Reading demands a valid id and
 * a known glyph, while opacity and width fall back to defaults when they are missing or null.
 * Writing uses a fixed order of keys, and what is written must read back as the same value.
 */
#include "core/model/SeparatorSpec.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

constexpr const char* uuid = "0E4C1F32-8B9A-4C1D-9E2F-3A4B5C6D7E8F";

TEST(SeparatorSpecTest, ReadingRequiresIdAndGlyph) {
    struct Case {
        std::string json;
        std::optional<SeparatorSpec> expected;
    };
    const std::string id = std::string("\"") + uuid + "\"";
    // Missing and null are the same for the two numbers and give 0.55 and 14. A number of the
    // wrong type is different: the quoted opacity rejects the whole separator. Styles are matched
    // by the glyph itself, so the name dot is not accepted.
    const Case cases[] = {
        {R"({"id": )" + id + R"(, "style": "•"})", SeparatorSpec{uuid, SeparatorStyle::dot, 0.55, 14.0}},
        {R"({"id": )" + id + R"(, "style": "|", "opacity": null, "width": 30})", SeparatorSpec{uuid, SeparatorStyle::pipe, 0.55, 30.0}},
        // No clamping of either number.
        {R"({"id": )" + id + R"(, "style": " ", "opacity": 4, "width": -2})", SeparatorSpec{uuid, SeparatorStyle::space, 4.0, -2.0}},
        // A lower-case id reads as the canonical upper-case text.
        {R"({"id": "0e4c1f32-8b9a-4c1d-9e2f-3a4b5c6d7e8f", "style": "—"})", SeparatorSpec{uuid, SeparatorStyle::dash, 0.55, 14.0}},
        {R"({"id": )" + id + R"(, "style": "dot"})", std::nullopt},
        {R"({"id": )" + id + R"(, "style": "•", "opacity": "0.5"})", std::nullopt},
        {R"({"id": "not-a-uuid", "style": "•"})", std::nullopt},
        {R"({"style": "•"})", std::nullopt},
        {R"("•")", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeparatorSpec::fromJSON(Json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(SeparatorSpecTest, WritesGlyphsAndReadsBack) {
    // Runs over the full list of styles, so a style whose glyph could not be read back would fail
    // here.
    for (const auto style : allSeparatorStyles) {
        const SeparatorSpec spec{uuid, style, 0.8, 22.0};
        EXPECT_EQ(SeparatorSpec::fromJSON(Json(spec.toJSON())), spec) << title(style);
    }
    // Compares the text and not the parsed value, because parsing would hide a change in the order
    // of keys.
    EXPECT_EQ((SeparatorSpec{uuid, SeparatorStyle::chevronLeft, 0.5, 14.0}).toJSON().dump(),
              std::string(R"({"id":")") + uuid + R"(","style":"‹","opacity":0.5,"width":14.0})");
}

TEST(SeparatorSpecTest, StylesAndNames) {
    EXPECT_EQ(toRaw(SeparatorStyle::dot), "•");
    EXPECT_EQ(toRaw(SeparatorStyle::chevronRight), "›");
    EXPECT_EQ(toRaw(SeparatorStyle::dash), "—");
    EXPECT_EQ(title(SeparatorStyle::chevronLeft), "Chevron ‹");
    EXPECT_EQ(title(SeparatorStyle::space), "Invisible spacer");
    EXPECT_EQ((SeparatorSpec{uuid, SeparatorStyle::pipe, 1, 14}).autosaveName(), std::string("Trelis.Separator.") + uuid);
    EXPECT_TRUE(SeparatorSpec::widthRange.contains(SeparatorSpec::defaultWidth));
    // The range describes reasonable widths but does not bind the reader, which accepts a width of
    // -2 as it stands.
    EXPECT_FALSE(SeparatorSpec::widthRange.contains(48.5));
}

} // namespace
} // namespace trelis
