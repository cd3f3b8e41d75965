/*
 * Feeds a table of key presses to SimInputMethod::interpret and compares the edits it answers.
 * Each case passes the event together with the text already marked, so a dead key and the letter
 * after it are separate rows, not one sequence. The answer is a list of edits in order, or nullopt
 * for a key that is left as a command.
 */
#include "sim/SimInputMethod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

InputEvent key(std::int64_t keyCode, std::string characters, std::uint64_t flags = 0) {
    InputEvent event;
    event.type = EventType::keyDown;
    event.keyCode = keyCode;
    event.characters = std::move(characters);
    event.flags = flags;
    return event;
}

TEST(SimInputMethodTest, DeadKeysMarkTheirAccentAndTheNextKeyCommits) {
    using Kind = TextInputEdit::Kind;
    using Edits = std::vector<TextInputEdit>;
    // marked is the accent pending before the key, empty when nothing is being composed. It can
    // change the answer for the same key: 123 gives nullopt with nothing marked, but commits the
    // accent while one is.
    struct Case {
        const char* name;
        InputEvent event;
        std::string marked;
        std::optional<Edits> edits;
    };
    const Case cases[] = {
        {"a plain letter is typed", key(0, "a"), "", Edits{{Kind::insert, "a"}}},
        {"Option-E marks the acute accent", key(14, "", EventFlags::option), "", Edits{{Kind::mark, "\u00B4"}}},
        {"the letter after it commits the accented letter", key(14, "e"), "\u00B4", Edits{{Kind::insert, "\u00E9"}}},
        {"Shift keeps the letter's case", key(14, "E", EventFlags::shift), "\u00B4", Edits{{Kind::insert, "\u00C9"}}},
        {"Option-N then n gives a tilde", key(45, "n"), "\u02DC", Edits{{Kind::insert, "\u00F1"}}},
        {"a letter without an accented form follows the accent", key(7, "x"), "\u00A8", Edits{{Kind::insert, "\u00A8x"}}},
        {"Return commits the accent alone", key(36, "\r"), "\u00B4", Edits{{Kind::insert, "\u00B4"}}},
        {"Escape drops it", key(53, "\x1b"), "\u00B4", Edits{{Kind::mark, ""}}},
        {"a second dead key commits the first", key(32, "", EventFlags::option), "\u00B4",
         Edits{{Kind::insert, "\u00B4"}, {Kind::mark, "\u00A8"}}},
        {"Tab with nothing marked is a command", key(48, "\t"), "", std::nullopt},
        {"an arrow is a command", key(123, ""), "", std::nullopt},
        {"Command-A is a command", key(0, "a", EventFlags::command), "", std::nullopt},
        {"while composing every key belongs to the input method", key(123, ""), "\u00B4", Edits{{Kind::insert, "\u00B4"}}},
    };
    // One instance serves the whole table, so a mark remembered from one row would show up as a
    // wrong answer in a later one.
    SimInputMethod method;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(method.interpret(c.event, c.marked), c.edits);
    }
}

} // namespace
} // namespace trelis
