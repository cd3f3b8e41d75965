// Giving the front back after an apply pass, on virtual time: the noted application, the
// applications the pass dragged, and an application it did not drag.

#include "app/support/AppFixture.h"

#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"
#include "sim/SimAccessibility.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Who holds the front when the hand-back begins. It decides the ending: with the dragged app in
// front the editor is fetched back, while a stranger or nobody in front is left alone.
enum class Front { editor, dragged, stranger, nobody };

// One row of the table below, filled by position. The last two fields follow the defaulted flags,
// so a row has to spell out every flag to reach them.
struct FocusCase {
    const char* name;
    Front frontAtStart;
    bool editorNamed = true;
    bool editorDeclinesActivation = false;
    bool accessibilityAllowed = true;
    bool editorQuits = false;
    // Null means the call must log no "group:" line at all, not that the line goes unchecked.
    const char* line;  // the one "group:" line, or none
    bool editorFrontAfter;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class AppStateFocusTest : public AppFixture, public ::testing::WithParamInterface<FocusCase> {
protected:
    void SetUp() override { makeHub(); }

    // Starts an app on the simulated desktop and returns the desktop's record of it, looked up by
    // the pid that launch gave back rather than by the 0 passed in. Without a name the app is
    // known by its pid alone.
    RunningApplication launched(std::optional<std::string> name, const std::string& bundle) {
        auto pid = desktop->launch({0, bundle, name, "/Applications/" + bundle + ".app",
                                    "/Applications/" + bundle + ".app/Contents/MacOS/Main", true});
        return *desktop->runningApplication(pid);
    }

    // Keeps the log's order and its duplicates, so comparing the whole list also fails on a second
    // "group:" line.
    std::vector<std::string> groupLines() const {
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.starts_with("group: ")) found.push_back(line);
        return found;
    }

    // False as well when no application is in front.
    bool isFront(const RunningApplication& app) const {
        auto front = desktop->frontmostApplication();
        return front && front->processIdentifier == app.processIdentifier;
    }
};

TEST_P(AppStateFocusTest, EndsAsTheFrontDecides) {
    const auto& c = GetParam();
    auto editor = launched(c.editorNamed ? std::optional<std::string>("Editor") : std::nullopt, "com.example.editor");
    auto dragged = launched("Dragged", "com.example.dragged");
    auto stranger = launched("Stranger", "com.example.stranger");
    switch (c.frontAtStart) {
    case Front::editor: desktop->bringToFront(editor.processIdentifier); break;
    case Front::dragged: desktop->bringToFront(dragged.processIdentifier); break;
    case Front::stranger: desktop->bringToFront(stranger.processIdentifier); break;
    case Front::nobody: desktop->bringToFront(std::nullopt); break;
    }
    // Declining activation alone still ends with the editor in front; the editor stays behind once
    // accessibility is denied too. The two flags together therefore tell the two ways of raising
    // it apart.
    if (c.editorDeclinesActivation) desktop->declinesActivation.insert(editor.processIdentifier);
    desktop->accessibility().trusted = c.accessibilityAllowed;
    // The editor quits after its record was taken, so the hub is handed an application that no
    // longer runs.
    if (c.editorQuits) desktop->quit(editor.processIdentifier);

    // Our own pid is listed beside the dragged app's. The 10 s are virtual time, in which the task
    // has to finish.
    ASSERT_TRUE(time.runTask(hub->handFocusBack(editor, {dragged.processIdentifier, desktop->ownPID()}), 10s));

    std::vector<std::string> expected;
    if (c.line) expected.emplace_back(c.line);
    EXPECT_EQ(groupLines(), expected);
    EXPECT_EQ(isFront(editor), c.editorFrontAfter);
}

// Columns after the starting front: named, declines activation, accessibility allowed, quits,
// expected line, editor in front afterwards. NeitherTakes, for example, starts with the dragged
// app in front, refuses both ways of raising the editor, and still logs one line, ending in "not
// front".
const FocusCase focusCases[] = {
    {"AlreadyFront", Front::editor, true, false, true, false, nullptr, true},
    {"Terminated", Front::dragged, true, false, true, true, nullptr, false},
    {"ActivationTakes", Front::dragged, true, false, true, false, "group: focus handed back to Editor — front", true},
    {"FrontmostAttributeTakes", Front::dragged, true, true, true, false, "group: focus handed back to Editor — front",
     true},
    {"NeitherTakes", Front::dragged, true, true, false, false, "group: focus handed back to Editor — not front",
     false},
    {"LeftWithAnAppNotDragged", Front::stranger, true, false, true, false,
     "group: focus left with Stranger — not an app the pass dragged", false},
    {"LeftWithNothing", Front::nobody, true, false, true, false,
     "group: focus left with nothing — not an app the pass dragged", false},
};

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Endings, AppStateFocusTest, ::testing::ValuesIn(focusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs without a parameter, so it must not call GetParam(). At 249 ms nothing has happened, at 251
// ms the editor is in front but nothing is logged, and by 401 ms the result is logged and the task
// done.
TEST_F(AppStateFocusTest, WaitsBeforeEachStepAndNamesAnUnnamedAppByItsNumber) {
    auto editor = launched(std::nullopt, "com.example.editor");
    auto dragged = launched("Dragged", "com.example.dragged");
    desktop->bringToFront(dragged.processIdentifier);
    auto task = spawn(RunLoop::main(), [&]() -> Task<void> {
        auto handBack = hub->handFocusBack(editor, {dragged.processIdentifier});
        co_await std::move(handBack);
    });
    time.runFor(249ms);
    EXPECT_FALSE(isFront(editor));
    time.runFor(2ms);
    EXPECT_TRUE(isFront(editor));  // activated at 250 ms
    EXPECT_TRUE(groupLines().empty());
    time.runFor(150ms);
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(groupLines(), std::vector<std::string>{"group: focus handed back to pid " +
                                                     std::to_string(editor.processIdentifier) + " — front"});
}

// The cancel comes at 10 ms, inside the first wait of 250 ms. The clock must not move after it:
// the remaining waits end at once, yet the steps between them still run and log their result.
TEST_F(AppStateFocusTest, CancelledSleepsDoNotStopTheHandBack) {
    auto editor = launched("Editor", "com.example.editor");
    auto dragged = launched("Dragged", "com.example.dragged");
    desktop->bringToFront(dragged.processIdentifier);
    auto task = spawn(RunLoop::main(), [&]() -> Task<void> {
        auto handBack = hub->handFocusBack(editor, {dragged.processIdentifier});
        co_await std::move(handBack);
    });
    time.runFor(10ms);
    auto at = time.elapsed();
    task.cancel();  // the pass that awaits it is cancelled
    time.runUntilIdle();
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(time.elapsed(), at);
    EXPECT_EQ(groupLines(), std::vector<std::string>{"group: focus handed back to Editor — front"});
}

} // namespace
} // namespace trelis::test
