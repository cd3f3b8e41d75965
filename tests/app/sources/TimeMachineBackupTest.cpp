// The Time Machine status: the tool's old-style status, the destinations in the preferences, and
// the poll on the simulated desktop with the stand-in tool as a real child.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/TimeMachineBackup.h"
#include "sim/SimPreferences.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Status = TimeMachineBackup::Status;

// Tests the Time Machine source in three layers: the parser for the tool's old-style text, the
// choice of a destination from the preferences, and the poll that combines both with a real child
// process. The poll tests set the tool's next answer with a status file and the destinations with
// setDestinations, then let virtual time run until a log line or a change appears. A refresh
// finishes some time after it begins, so tests wait for isRefreshing to turn false before they
// change its inputs or count calls. This helper wraps a body in the heading and braces the parser
// looks for.
std::string statusText(const std::string& body) { return "Backup session status:\n{\n" + body + "}\n"; }

// No value means the text could not be read, while an empty Status means it was read and nothing
// is running. The source needs both, so the cases keep them apart.
TEST(TimeMachineStatusText, ReadsTheFieldsTheExtraShows) {
    struct Case {
        const char* what;
        std::optional<std::string> text;
        std::optional<Status> expected;
    };
    // The first four fields of Status are running, percent, stopping and phase. Percent arrives as
    // quoted text: "-1" stands for unknown and gives no value, "1.5" is cut to 1.0, and " 0.5" is
    // refused for its leading blank. A field that cannot be used is left out without spoiling the
    // others.
    const std::vector<Case> cases{
        {"no text", std::nullopt, std::nullopt},
        {"no brace", "Backup session status: none", std::nullopt},
        {"not a dictionary", "x { a = ; }", std::nullopt},
        {"idle", statusText("    ClientID = \"com.apple.backupd\";\n    Running = 0;\n"), Status{}},
        {"no Running key", statusText("    Stopping = 0;\n"), Status{}},
        {"running with phase and percent",
         statusText("    BackupPhase = Copying;\n    Percent = \"0.25\";\n    Running = 1;\n"),
         Status{true, 0.25, false, "Copying", false}},
        {"unknown percent", statusText("    Percent = \"-1\";\n    Running = 1;\n"), Status{true, std::nullopt, false, std::nullopt, false}},
        {"percent past the end", statusText("    Percent = \"1.5\";\n"), Status{false, 1.0, false, std::nullopt, false}},
        {"a blank before the digits", statusText("    Percent = \" 0.5\";\n    Stopping = 1;\n"),
         Status{false, std::nullopt, true, std::nullopt, false}},
        {"a phase that is no text", statusText("    BackupPhase = (a);\n"), Status{}},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeMachineBackup::parseStatus(c.text), c.expected) << c.what;
}

TEST(TimeMachineNetworkName, TakesTheHostWithoutTheServiceSuffixes) {
    // The escape %20 is decoded, the user and the path are left out, and "._smb._tcp" and the
    // final dot are cut from "Backup Disk._smb._tcp.local.".
    EXPECT_EQ(TimeMachineBackup::networkName("smb://me@Backup%20Disk._smb._tcp.local./Backups"), "Backup Disk.local");
    // The port goes as well.
    EXPECT_EQ(TimeMachineBackup::networkName("afp://Shelf._afpovertcp._tcp.local:548/TM"), "Shelf.local");
    EXPECT_EQ(TimeMachineBackup::networkName("smb:///share"), std::nullopt);
    // %zz is no valid escape; such a host gives no name rather than its raw text.
    EXPECT_EQ(TimeMachineBackup::networkName("smb://bad%zzhost/x"), std::nullopt);
    EXPECT_EQ(TimeMachineBackup::networkName("no url"), std::nullopt);
}

class TimeMachineBackupTest : public SourcesFixture {
protected:
    // Every tmutil run holds virtual time for its own answer, so no hold of the test's is needed and
    // virtual time moves on at once between polls.
    bool pollUntil(const std::function<bool()>& predicate, Duration limit = std::chrono::minutes(10)) {
        return time.runUntil(predicate, limit);
    }
    bool pollUntilLogged(const std::string& line, Duration limit) {
        return pollUntil([&] { return logged(line); }, limit);
    }
    static DefaultsValue dates(std::vector<double> secondsAgo) {
        // Preference dates count seconds from 2001, so ages are taken off that clock and not the
        // one from 1970.
        DefaultsValue::Array out;
        for (double ago : secondsAgo) out.push_back(DefaultsValue::Date{WallClock::secondsSince2001() - ago});
        return out;
    }
    void setDestinations(DefaultsValue::Array entries, std::optional<std::string> last = std::nullopt) {
        preferences.setValue("com.apple.TimeMachine", "Destinations", DefaultsValue(std::move(entries)));
        // Written on every call, also with no value, so that an id from an earlier call does not
        // stay behind.
        preferences.setValue("com.apple.TimeMachine", "LastDestinationID",
                             last ? std::optional<DefaultsValue>(*last) : std::nullopt);
    }
    std::shared_ptr<TimeMachineBackup> startSource() {
        auto source = std::make_shared<TimeMachineBackup>(sink(), &preferences);
        // Set before start, so the first refresh is counted if it changes something.
        source->onChange = [this] { ++changes; };
        source->start();
        return source;
    }
    int statusCalls() const {
        int count = 0;
        // Only an exact "status" counts; startbackup and stopbackup are calls of the same tool but
        // no polls.
        for (const auto& call : calls("tmutil")) count += call == "status" ? 1 : 0;
        return count;
    }
    SimPreferences preferences;
    int changes = 0;
};

TEST_F(TimeMachineBackupTest, TheDestinationInUseIsTheLastOneOrTheNewest) {
    // Without any destinations in the preferences there is no result at all.
    EXPECT_FALSE(TimeMachineBackup::readDestinations(&preferences));
    // The last id, Z, matches no entry, so the newest snapshot decides. Old is 900 s back, while
    // New and Tie both have one from 30 s ago; the entry listed first wins the tie.
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"LastKnownVolumeName", "Old"}, {"SnapshotDates", dates({900})}},
                     DefaultsValue::Dictionary{{"DestinationID", "B"}, {"LastKnownVolumeName", "New"}, {"SnapshotDates", dates({60, 30})}},
                     DefaultsValue::Dictionary{{"DestinationID", "C"}, {"LastKnownVolumeName", "Tie"}, {"SnapshotDates", dates({30})}}},
                    "Z");
    auto chosen = TimeMachineBackup::readDestinations(&preferences);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "New");
    // No last id and no snapshots this time: the entry without an id is chosen, although it comes
    // second. Its network address gives the name, ahead of the volume name it also has.
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"LastKnownVolumeName", "Old"}},
                     DefaultsValue::Dictionary{{"LastKnownVolumeName", "No id"},
                                               {"NetworkURL", "smb://Backup%20Disk._smb._tcp.local./B"}}});
    chosen = TimeMachineBackup::readDestinations(&preferences);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Backup Disk.local");
    // An entry without snapshots can be in use and still have no latest backup.
    EXPECT_FALSE(chosen->latestBackup);
}

TEST_F(TimeMachineBackupTest, ARecentFailedAttemptAfterTheLatestBackupFails) {
    // Builds one destination from a result code and the ages, in seconds, of its snapshots and
    // attempts.
    auto entry = [](std::int64_t result, std::vector<double> snapshots, std::vector<double> attempts) {
        return DefaultsValue::Dictionary{{"DestinationID", "A"}, {"RESULT", result}, {"SnapshotDates", dates(snapshots)},
                                         {"AttemptDates", dates(attempts)}};
    };
    // A non-zero result counts as a failure here: the attempt, 60 s ago, is newer than the last
    // snapshot, 3600 s ago.
    setDestinations({entry(1, {3600}, {60})}, "A");
    EXPECT_TRUE(TimeMachineBackup::readDestinations(&preferences)->failed);
    setDestinations({entry(0, {3600}, {60})}, "A");
    EXPECT_FALSE(TimeMachineBackup::readDestinations(&preferences)->failed);
    // The snapshot from 30 s ago came after the attempt, so the bad result is out of date.
    setDestinations({entry(1, {30}, {60})}, "A");
    EXPECT_FALSE(TimeMachineBackup::readDestinations(&preferences)->failed);
    // The attempt is newer than the snapshot but a full day old (86400 s), which is no longer
    // recent.
    setDestinations({entry(1, {200000}, {86400})}, "A");
    EXPECT_FALSE(TimeMachineBackup::readDestinations(&preferences)->failed);
}

TEST_F(TimeMachineBackupTest, ABackupIsWatchedClosely) {
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"SnapshotDates", dates({3600})}}}, "A");
    auto source = startSource();
    ASSERT_TRUE(pollUntil([&] { return !source->isRefreshing(); }));
    EXPECT_TRUE(logged("timemachine: watching backups, every 30 s while idle"));
    EXPECT_EQ(source->pollInterval(), Duration(30s));
    // The first refresh found nothing running, which is how the source starts, so no change is
    // reported.
    EXPECT_EQ(changes, 0);

    write("tmutil", "status", statusText("    BackupPhase = Copying;\n    Percent = \"0.1\";\n    Running = 1;\n"));
    // The idle poll comes every 30 s, so the running backup must be seen within 31 s.
    ASSERT_TRUE(pollUntilLogged("timemachine: backup running (Copying)", 31s));
    EXPECT_EQ(source->pollInterval(), Duration(2s));
    EXPECT_EQ(changes, 1);

    // A new percentage tells the owner but keeps the poll as it is.
    write("tmutil", "status", statusText("    BackupPhase = Copying;\n    Percent = \"0.6\";\n    Running = 1;\n"));
    // Three seconds are enough only because the poll now runs every 2 s.
    ASSERT_TRUE(pollUntil([&] { return changes == 2; }, 3s));
    EXPECT_EQ(source->status().percent, 0.6);

    remove("tmutil", "status");
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"SnapshotDates", dates({3600, 0})}}}, "A");
    ASSERT_TRUE(pollUntil([&] { return countLogged("timemachine: backup ended after about ") == 1; }, 3s));
    EXPECT_EQ(source->pollInterval(), Duration(30s));
    // This backup was seen running, so its snapshot must not be reported again as one that was
    // missed.
    EXPECT_EQ(countLogged("timemachine: a backup finished between two checks"), 0);

    // A snapshot deleted later never takes the latest backup back.
    const auto latest = source->latestBackup();
    // The newest snapshot on record is now two hours old, older than the one the source already
    // knows.
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"SnapshotDates", dates({7200})}}}, "A");
    source->refresh();
    ASSERT_TRUE(pollUntil([&] { return !source->isRefreshing(); }));
    EXPECT_EQ(source->latestBackup(), latest);
    source->stop();
}

TEST_F(TimeMachineBackupTest, ABackupBetweenTwoIdlePollsIsNoticedByItsSnapshot) {
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"SnapshotDates", dates({3600})}}}, "A");
    auto source = startSource();
    ASSERT_TRUE(pollUntil([&] { return !source->isRefreshing(); }));
    // The tool reports no running backup before or after; the snapshot from 5 s ago is the only
    // trace of one.
    setDestinations({DefaultsValue::Dictionary{{"DestinationID", "A"}, {"SnapshotDates", dates({3600, 5})}}}, "A");
    ASSERT_TRUE(pollUntilLogged("timemachine: a backup finished between two checks, never seen running", 31s));
    // The running state never changed, so the owner is not told; the finding goes to the log
    // alone.
    EXPECT_EQ(changes, 0);
    source->stop();
}

// The poll is a default-mode timer: a tracked menu holds it back, and it catches up afterwards.
TEST_F(TimeMachineBackupTest, TheIdlePollWaitsWhileAMenuIsTracked) {
    auto source = startSource();
    ASSERT_TRUE(pollUntil([&] { return !source->isRefreshing(); }));
    // The one call so far is the refresh made at the start.
    ASSERT_EQ(statusCalls(), 1);
    {
        // The mode lasts as long as this object lives; the block's end closes the menu.
        auto menu = RunLoop::main().enterMode(RunLoop::Mode::eventTracking);
        // Two polls, at 30 s and 60 s, would fall due in this time.
        time.runFor(65s);
        EXPECT_EQ(statusCalls(), 1);
    }
    // The overdue poll comes within a second of the menu closing, not a whole interval later.
    ASSERT_TRUE(pollUntil([&] { return statusCalls() == 2 && !source->isRefreshing(); }, 1s));
    source->stop();
}

// The tool had no time-out: one status run that never ended left `refreshing` set, so no poll
// ever ran again and the status froze.
TEST_F(TimeMachineBackupTest, AStatusRunThatHangsIsTerminatedAndPollingGoesOn) {
    write("tmutil", "status.hang", "");
    auto source = startSource();
    // The run is cut off after 30 s; the limit leaves one more second.
    ASSERT_TRUE(pollUntilLogged("time machine: status still running after 30 s — terminated", 31s));
    // The time-out must clear this flag, or later polls would be skipped as if the run were still
    // going.
    EXPECT_FALSE(source->isRefreshing());
    remove("tmutil", "status.hang");
    write("tmutil", "status", statusText("    Running = 1;\n"));
    // A running backup whose status has no BackupPhase is logged as preparing.
    ASSERT_TRUE(pollUntilLogged("timemachine: backup running (preparing)", 31s));
    source->stop();
}

TEST_F(TimeMachineBackupTest, BackUpNowRunsTheToolAndRefreshesASecondLaterEvenWhenItCannotStart) {
    auto source = startSource();
    ASSERT_TRUE(pollUntil([&] { return !source->isRefreshing(); }));
    source->backUpNow();
    // Two seconds is far below the 30 s idle interval, so this second status call is the refresh
    // that follows the command and not a regular poll.
    ASSERT_TRUE(pollUntil([&] { return statusCalls() == 2; }, 2s));
    EXPECT_TRUE(logged("time machine: back up now"));
    // The calls come in the order status, startbackup, status, so index 1 is the command itself.
    EXPECT_EQ(calls("tmutil")[1], "startbackup");

    // From here neither stopbackup nor the status run after it can start.
    tools.setLaunchable("/usr/bin/tmutil", false);
    source->skipBackup();
    // The failed status run is the proof that the refresh was still made after the command itself
    // had failed.
    ASSERT_TRUE(pollUntil([&] { return countLogged("time machine: status failed — ") == 1; }, 2s));
    EXPECT_TRUE(logged("time machine: skip this backup"));
    EXPECT_TRUE(logged("time machine: stopbackup failed — No such file or directory"));
    source->stop();
}

} // namespace
} // namespace trelis::test
