/*
 * Checks how Focus log lines are read: singly into a mode, as snapshots that settle the state or
 * leave it open, and as a whole list at boot. Tables pair each input with its expected result,
 * built on one shared update line and a snapshot builder. The boot cases take their expected mode
 * from parse itself, so both readers must agree on the same update.
 */
#include "core/logs/FocusLogParser.h"

#include <gtest/gtest.h>

#include <random>

namespace trelis {
namespace {

const std::string work = "Did receive state update: <DNDState active: 1; mode: <DNDMode name: Work; modeIdentifier: "
                         "com.apple.focus.work; symbolImageName: briefcase.fill>; previousState: <DNDState active: 0>";

std::string snapshot(const std::string& list) {
    return "Calculate DND state for snapshot <DNDSSnapshot activeAssertionUUIDs=(" + list + "); other=1>";
}

TEST(FocusLogParserTest, ParseReadsTheNewStateOnly) {
    struct Case {
        const char* what;
        std::string line;
        std::optional<FocusMode> expected;
    };
    // A missing symbol gives moon.fill, and a blank name gives the identifier, but without a
    // usable identifier there is no mode at all. Text after previousState must not count, or the
    // mode just left would be reported as the current one.
    const std::vector<Case> cases{
        {"a full mode", work, FocusMode{"com.apple.focus.work", "Work", "briefcase.fill"}},
        {"no configuration, even with a previous mode",
         "Did receive state update: <activeModeConfiguration: (null)>; previousState: mode: <DNDMode modeIdentifier: x>",
         std::nullopt},
        {"mode named only after previousState",
         "Did receive state update: <x>; previousState: <mode: <DNDMode modeIdentifier: com.x>", std::nullopt},
        {"identifier (null)", "update mode: <DNDMode name: A; modeIdentifier: (null)>", std::nullopt},
        {"identifier from the whole line", "update activeModeIdentifier: com.sleep; mode: <DNDMode name: Sleep>",
         FocusMode{"com.sleep", "Sleep", "moon.fill"}},
        {"blank name falls back on the identifier", "mode: <DNDMode name:    ; modeIdentifier: com.a>",
         FocusMode{"com.a", "com.a", "moon.fill"}},
        {"values stop at ; and >", "mode: <DNDMode name: Deep>Work; modeIdentifier: \tcom.d\t; symbolImageName: s>",
         FocusMode{"com.d", "Deep", "s"}},
        {"no mode marker", "Did receive state update: modeIdentifier: com.a", std::nullopt},
        {"empty line", "", std::nullopt},
    };
    for (const auto& each : cases) EXPECT_EQ(FocusLogParser::parse(each.line), each.expected) << each.what;
}

TEST(FocusLogParserTest, SnapshotsSettleOnlyWhenTheirListIsBlank) {
    struct Case {
        std::string line;
        bool settles;
    };
    // Only a snapshot can leave the state open. One whose list is absent or unclosed counts as
    // active, just like one holding an entry, while a line that is no snapshot settles.
    const std::vector<Case> cases{
        {snapshot(""), true},
        {snapshot("  \n\t"), true},
        {snapshot("\xe2\x80\x83"), true}, // EM SPACE is white space too
        {snapshot("8E1F-22"), false},
        {snapshot("\xff"), false},
        {"Calculate DND state for snapshot without a list", false},
        {"Calculate DND state for snapshot activeAssertionUUIDs=( never closed", false},
        {work, true},
        {"anything else", true},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(FocusLogParser::settles(each.line), each.settles) << each.line;
        EXPECT_EQ(FocusLogParser::isActiveSnapshot(each.line), !each.settles) << each.line;
    }
    // An empty list is not enough: without the snapshot wording in front, the line says nothing
    // about the state being clear.
    EXPECT_FALSE(FocusLogParser::isClearSnapshot("not a snapshot activeAssertionUUIDs=()"));
}

TEST(FocusLogParserTest, BootReadFindsTheNewestWord) {
    const auto workMode = FocusLogParser::parse(work);
    const std::string off = "Did receive state update: <activeModeConfiguration: (null)>";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        FocusBootRead expected;
    };
    // Lines run from oldest to newest, and the last one decides. In the last case the active
    // snapshot says a mode is on without naming it, so the search goes back past the off update
    // and takes Work.
    const std::vector<Case> cases{
        {"no lines", {}, FocusBootRead::nothing()},
        {"one active snapshot naming nothing", {snapshot("A")}, FocusBootRead::unnamed()},
        {"an update, then an active snapshot", {work, snapshot("A")}, FocusBootRead::settled(workMode)},
        {"an active snapshot, then a clear one", {snapshot("A"), snapshot("")}, FocusBootRead::settled(std::nullopt)},
        {"an off update last", {work, off}, FocusBootRead::settled(std::nullopt)},
        {"the search back passes settling lines", {work, off, snapshot("A")}, FocusBootRead::settled(workMode)},
    };
    for (const auto& each : cases) EXPECT_EQ(FocusLogParser::bootRead(each.lines), each.expected) << each.what;
}

// Nothing is asserted about the results; the test passes when the calls return normally. The fixed
// seed makes a failing input come up again on the next run.
TEST(FocusLogParserTest, AnyBytesAreHarmless) {
    std::mt19937 random(5);
    const std::string alphabet = "mode: <DNDMode name: modeIdentifier;>previousState: (null) \t\xc3\xa9\xff\x80";
    std::vector<std::string> lines;
    for (int round = 0; round < 2000; ++round) {
        std::string line;
        // Random bytes would hardly ever spell the snapshot prefix, so odd rounds start with it to
        // reach the code that reads the list.
        if (round % 2) line.append(FocusLogParser::snapshotPrefix).append(" activeAssertionUUIDs=(");
        const auto length = random() % 120;
        for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        (void)FocusLogParser::parse(line);
        lines.push_back(line);
    }
    (void)FocusLogParser::bootRead(lines);
}

} // namespace
} // namespace trelis
