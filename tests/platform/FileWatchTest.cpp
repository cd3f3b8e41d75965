// The file watch on a real file: what reaches its owner for each way the file changes, and that a
// file that is not there cannot be watched.

#include "platform/FileWatch.h"
#include "platform/VirtualTime.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

namespace fs = std::filesystem;

// Rewrites the file in place, without replacing it. The stream closes on return, so the text is on
// the file before the caller goes on.
void write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
}

// Opens a watch on a fresh file for each case, makes one change and compares the flags reported.
// Deleting and replacing raise both flags, while a rename away raises only deletedOrRenamed.
TEST(FileWatchTest, EachWayTheFileChangesReachesTheOwner) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        FileWatch::Events expected;
    };
    const std::vector<Case> cases{
        {"written", [](const fs::path& f) { write(f, "<plist>2</plist>"); }, {.changed = true}},
        {"attributes", [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) - 1h); }, {.changed = true}},
        {"renamed away", [](const fs::path& f) { fs::rename(f, f.string() + ".old"); }, {.deletedOrRenamed = true}},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, {.changed = true, .deletedOrRenamed = true}},
        // The store is replaced whole: a new file renamed over the old, which leaves the path.
        {"replaced",
         [](const fs::path& f) {
             write(f.string() + ".new", "<plist>3</plist>");
             // The rename takes the path from the watched file, so the watch sees its own file go
             // and not the new one arrive.
             fs::rename(f.string() + ".new", f);
         },
         {.changed = true, .deletedOrRenamed = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, since some changes leave no file behind for the next.
        test::TempHome home;
        VirtualTime time;
        const fs::path file = home.path() / "Index.plist";
        // Written before the watch opens: the file has to exist, and this write is not the change
        // under test.
        write(file, "<plist>1</plist>");
        std::vector<FileWatch::Events> seen;
        auto watch = FileWatch::open(file, RunLoop::main(), [&](FileWatch::Events e) { seen.push_back(e); });
        ASSERT_TRUE(watch);
        c.change(file);
        time.runFor(100ms);
        ASSERT_FALSE(seen.empty());
        FileWatch::Events merged;
        // One change may arrive as several reports, so their flags are joined and only the union
        // is compared.
        for (const auto& e : seen) {
            merged.changed |= e.changed;
            merged.deletedOrRenamed |= e.deletedOrRenamed;
        }
        EXPECT_EQ(merged, c.expected);
    }
}

TEST(FileWatchTest, AMissingFileCannotBeWatchedAndADroppedWatchHearsNothing) {
    test::TempHome home;
    VirtualTime time;
    EXPECT_FALSE(FileWatch::open(home.path() / "nothing.plist", RunLoop::main(), [](FileWatch::Events) {}));

    const fs::path file = home.path() / "Index.plist";
    write(file, "x");
    int calls = 0;
    auto watch = FileWatch::open(file, RunLoop::main(), [&](FileWatch::Events) { ++calls; });
    ASSERT_TRUE(watch);
    // Dropping the handle ends the watch. The write that follows would otherwise raise changed, as
    // in the first test.
    watch.reset();
    write(file, "y");
    time.runFor(100ms);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace trelis
