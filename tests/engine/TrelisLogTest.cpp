/*
 * Checks the log writer against a temporary home folder: what a line looks like on disk, how the
 * file and its folders are created, rolled and moved, and which lines may be lost. Lines pass
 * through a queue to a log thread, so a test reads the file only after a blocking write has gone
 * through behind them. The folders are prepared after SetUp has opened the log, because the disk
 * work under test happens at the first write. Two tests need special conditions: one runs a child
 * process under a file-size limit, the other starves the log thread of processor time.
 */
#include "TrelisEngine/TrelisLog.h"

#include "support/ChildModes.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sched.h>
#include <sstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves the declaration of environ to the program; posix_spawn below hands it to the child.
extern char** environ;

namespace trelis {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// A final newline adds no empty entry, so the size of the result is the number of log lines; empty
// text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The stamp takes 13 characters, as in "12:34:56.789 ", which is why the tests read a message with
// substr(13).
const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d )");

class TrelisLogTest : public ::testing::Test {
protected:
    void SetUp() override { TrelisLog::open(home.path()); }
    void TearDown() override { TrelisLog::open(home.path()); }

    fs::path logs() const { return home.path() / "Library" / "Logs"; }
    fs::path logFile() const { return logs() / "Ambrel" / "ambrel.log"; }

    // Writes everything queued so far: the blocking write goes behind it on the same queue.
    std::string flushedLog() {
        TrelisLog::logBlocking("test: flush");
        auto text = readFile(logFile());
        auto end = text.rfind(" test: flush\n");
        // Cuts at the newline before the marker, so the marker's own line is left out. When the
        // marker is the first line, no newline is found, npos + 1 wraps to 0 and the result is
        // empty.
        return text.substr(0, text.rfind('\n', end) + 1);
    }

    test::TempHome home;
};

TEST_F(TrelisLogTest, SanitisesControlCharactersScalarByScalar) {
    struct Case {
        std::string message;
        std::string written;
    };
    // Each control character becomes one space, so CR LF gives two, while the two bytes of U+0085
    // give one. The no-break space is kept, and each invalid byte becomes U+FFFD. The literal is
    // split after \x7f because the c that follows would be read as another hex digit.
    const Case cases[] = {
        {"a\nb\tc", "a b c"},
        {"", ""},
        {"crlf\r\nend", "crlf  end"},
        {"del\x7f" "c1\xc2\x85" "nbsp\xc2\xa0", "del c1 nbsp\xc2\xa0"},
        {"dash — arrow →", "dash — arrow →"},
        {"bad\xff\xfe utf8", "bad\xef\xbf\xbd\xef\xbf\xbd utf8"},
    };
    for (const auto& c : cases) TrelisLog::log(c.message);
    auto written = lines(flushedLog());
    // The empty message counts too: it still gets a line of its own, with only the stamp.
    ASSERT_EQ(written.size(), std::size(cases));
    for (size_t i = 0; i < written.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(written[i], match, stamp)) << written[i];
        EXPECT_EQ(written[i].substr(13), cases[i].written) << "case " << i;
    }
}

TEST_F(TrelisLogTest, NewFileIsCreatedWithReadableMode) {
    TrelisLog::logBlocking("app: launched");
    struct stat info {};
    ASSERT_EQ(stat(logFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(TrelisLog::fileURL(), logFile());
}

TEST_F(TrelisLogTest, FoldersArePrivateAtUmaskZero) {
    // With no umask to trim them, the modes on disk are exactly those the writer asked for. The
    // umask belongs to the whole process, so it is put back only after the blocking write has
    // returned.
    const mode_t previous = ::umask(0);
    TrelisLog::logBlocking("app: launched");
    ::umask(previous);
    struct stat info {};
    for (const auto& folder : {home.path() / "Library", logs(), logs() / "Ambrel"}) {
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    ASSERT_EQ(stat(logFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(TrelisLogTest, DoesNotWriteThroughASymbolicLink) {
    fs::create_directories(logFile().parent_path());
    const auto target = home.path() / "elsewhere.txt";
    { std::ofstream(target) << "untouched\n"; }
    // The link has to be there before the first write, since that is when the file is opened.
    fs::create_symlink(target, logFile());
    TrelisLog::logBlocking("app: launched");
    EXPECT_EQ(readFile(target), "untouched\n");
}

TEST_F(TrelisLogTest, RollsOnlyPastFiveMebibytesAtFirstUse) {
    const auto old = logs() / "Ambrel" / "ambrel.log.old";
    // 5'242'880 is exactly 5 * 1'048'576, so a file at the limit stays and only a larger one is
    // rolled.
    for (auto [size, rolls] : {std::pair<std::uintmax_t, bool>{5'242'880, false}, {6 * 1'048'576, true}}) {
        // Opening again makes the next write a first use; without it the second size would not be
        // checked.
        TrelisLog::open(home.path());
        fs::remove_all(logs());
        fs::create_directories(logFile().parent_path());
        { std::ofstream(old) << "older"; }
        { std::ofstream(logFile()) << ""; }
        fs::resize_file(logFile(), size);

        TrelisLog::logBlocking("app: launched");

        if (rolls) {
            // The old file now has the full size, so the roll replaced the "older" content that
            // was there.
            EXPECT_EQ(fs::file_size(old), size);
            EXPECT_LT(fs::file_size(logFile()), 100u);
        } else {
            EXPECT_EQ(readFile(old), "older");
            EXPECT_GT(fs::file_size(logFile()), size);
        }
    }
}

TEST_F(TrelisLogTest, SizeCheckRunsEveryTwoThousandWrites) {
    fs::create_directories(logFile().parent_path());
    // Write number 1 of the 2000. The blocking write after it makes sure that the file exists
    // before it is resized.
    TrelisLog::log("first");
    TrelisLog::logBlocking("blocking writes do not count");
    // Grow the file behind the writer's back; only the 2000th asynchronous write notices.
    fs::resize_file(logFile(), 6 * 1'048'576);
    // Runs from 2 to 1999, which brings the count to 1999, one short of the check.
    for (int i = 2; i < 2000; ++i) TrelisLog::log("filler");
    TrelisLog::logBlocking("still one file");
    EXPECT_FALSE(fs::exists(logs() / "Ambrel" / "ambrel.log.old"));

    TrelisLog::log("the 2000th");
    TrelisLog::log("after the roll");
    TrelisLog::logBlocking("done");
    EXPECT_TRUE(fs::exists(logs() / "Ambrel" / "ambrel.log.old"));
    auto fresh = lines(readFile(logFile()));
    // The check comes after the write: "the 2000th" still went to the old file, and only the two
    // later lines are in the new one.
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].substr(13), "after the roll");
}

TEST_F(TrelisLogTest, MovesTheFirstEarlierFolderAndLeavesARelativeLink) {
    fs::create_directories(logs() / "Orvak");
    fs::create_directories(logs() / "Trelis");
    { std::ofstream(logs() / "Orvak" / "orvak.log") << "old\n"; }

    TrelisLog::log("app: launched");
    auto written = lines(flushedLog());

    EXPECT_TRUE(fs::is_symlink(logs() / "Orvak"));
    // A bare name resolves inside the Logs folder, so the link still works if the whole home
    // folder moves.
    EXPECT_EQ(fs::read_symlink(logs() / "Orvak"), "Ambrel");
    EXPECT_TRUE(fs::exists(logs() / "Ambrel" / "orvak.log"));
    // symlink_status does not follow links, so this shows that the second earlier folder is still
    // a real folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(logs() / "Trelis")));
    // The note about the move comes before the line that triggered it.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].substr(13), "log: moved " + (logs() / "Orvak").string() + " to " +
                                         (logs() / "Ambrel").string() +
                                         ", symlink left at the old path (older logs keep their old names)");
    EXPECT_EQ(written[1].substr(13), "app: launched");
}

TEST_F(TrelisLogTest, SkipsALinkLeftByAnEarlierMove) {
    fs::create_directories(logs() / "Elsewhere");
    // Orvak comes first among the earlier names, but as a link it is passed over and Trelis is
    // moved in its place.
    fs::create_directory_symlink("Elsewhere", logs() / "Orvak");
    fs::create_directories(logs() / "Trelis");

    TrelisLog::logBlocking("app: launched");

    EXPECT_TRUE(fs::is_symlink(logs() / "Orvak"));
    EXPECT_EQ(fs::read_symlink(logs() / "Orvak"), "Elsewhere");
    EXPECT_TRUE(fs::is_symlink(logs() / "Trelis"));
    EXPECT_NE(readFile(logFile()).find("log: moved " + (logs() / "Trelis").string()), std::string::npos);
}

TEST_F(TrelisLogTest, MovesNothingWhenTheCurrentFolderExists) {
    fs::create_directories(logs() / "Ambrel");
    fs::create_directories(logs() / "Orvak");

    TrelisLog::logBlocking("app: launched");

    // Once the current folder exists, an earlier one stays a real folder, and no note about a move
    // is written.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(logs() / "Orvak")));
    auto written = lines(readFile(logFile()));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].substr(13), "app: launched");
}

TEST_F(TrelisLogTest, AFolderInPlaceOfTheFileIsSetAsideAndTheLogGoesOn) {
    // Creates a folder under the log file's own name, so the first write cannot open a file there.
    fs::create_directories(logFile());
    { std::ofstream(logFile() / "inside.txt") << "kept\n"; }
    TrelisLog::log("first");
    TrelisLog::logBlocking("second");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(logFile())));
    const auto text = readFile(logFile());
    EXPECT_NE(text.find(" first\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" second\n"), std::string::npos) << text;
    const fs::path aside = logFile().string() + ".dir";
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(aside)));
    EXPECT_EQ(readFile(aside / "inside.txt"), "kept\n");
}

// A child that writes its log while the file takes no more (a file-size limit stands in for a
// full disk), then once it takes lines again.
int writeThroughAFullDisk(const fs::path& home) {
    // The default action of SIGXFSZ ends the process; when it is ignored, a write past the limit
    // fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    TrelisLog::open(home);
    TrelisLog::logBlocking("before");
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit before = limit;
    // Each line below takes 28 bytes (13 for the stamp, 14 for the text and the newline), so 100
    // bytes have room for three. Only the soft limit is lowered, which lets the process raise it
    // again.
    limit.rlim_cur = fs::file_size(home / "Library" / "Logs" / "Ambrel" / "ambrel.log") + 100;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    for (int n = 0; n < 50; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "while full %03d", n);
        TrelisLog::log(line);
    }
    // Waits until the queued lines have met the limit; otherwise some could be written after it is
    // lifted. It is itself the 51st line that is either kept or lost.
    TrelisLog::logBlocking("still full");
    if (::setrlimit(RLIMIT_FSIZE, &before) != 0) return 3;
    TrelisLog::logBlocking("space again");
    return 0;
}

// Pairs a test for the command line with the code to run, so that the test binary can serve as its
// own child; argv[2] is the home folder.
const test::ChildMode fullDiskWriter{
    [](int argc, char** argv) { return argc == 3 && std::string(argv[1]) == "--full-disk-writer"; },
    [](int, char** argv) { return writeThroughAFullDisk(argv[2]); }};

// Lines the full disk did not take are counted, and the count is said once, as soon as the log
// takes lines again: every line is either in the file or in the count.
TEST_F(TrelisLogTest, LinesLostToAFullDiskAreCountedAndSaidOnceSpaceReturns) {
    // The child is this same binary, so the limit and the ignored signal stay out of the test
    // process. The strings are named because argv needs writable characters that outlive the call.
    std::string self = "/proc/self/exe", mode = "--full-disk-writer", where = home.path().string();
    char* argv[] = {self.data(), mode.data(), where.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto all = lines(readFile(logFile()));
    // Matches the whole line, so a line cut short by the limit does not count as kept.
    const std::regex whole(R"(^\d\d:\d\d:\d\d\.\d\d\d (while full \d\d\d|still full)$)");
    const std::regex report(R"(^\d\d:\d\d:\d\d\.\d\d\d log: (\d+) line\(s\) lost — the log could not be written \(.+\)$)");
    std::size_t kept = 0, reports = 0, lost = 0, reportAt = 0, againAt = 0;
    for (std::size_t index = 0; index < all.size(); ++index) {
        std::smatch found;
        if (std::regex_match(all[index], whole)) ++kept;
        if (std::regex_match(all[index], found, report)) {
            ++reports;
            lost = std::stoul(found[1].str());
            reportAt = index;
        }
        if (all[index].ends_with(" space again")) againAt = index;
    }
    EXPECT_EQ(reports, 1u) << readFile(logFile());
    EXPECT_GT(lost, 0u);
    // 51 is the 50 numbered lines and "still full": if three were kept, the report has to say 48.
    EXPECT_EQ(kept + lost, 51u) << readFile(logFile());
    EXPECT_EQ(reportAt + 1, againAt) << "said as the first line that fits again";
}

TEST_F(TrelisLogTest, LinesFromManyThreadsNeverInterleave) {
    // All 4,000 lines have to arrive, so the total must stay within what the queue takes. At 113
    // bytes or fewer a line they come to under half a mebibyte, far from the size that rolls the
    // file.
    constexpr int threads = 8, perThread = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            std::string body(40 + t * 7, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) TrelisLog::log("thread " + std::to_string(t) + ": " + body);
        });
    for (auto& w : writers) w.join();

    auto written = lines(flushedLog());
    ASSERT_EQ(written.size(), size_t{threads * perThread});
    std::vector<int> counts(threads);
    for (const auto& line : written) {
        // "thread " ends at character 19, so the thread number is at 20; a single digit is read,
        // which limits the test to ten threads.
        int t = line[20] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        // Length and letter differ from thread to thread, so a piece of another thread's line
        // would show.
        EXPECT_EQ(line.substr(13), "thread " + std::to_string(t) + ": " +
                                       std::string(40 + t * 7, static_cast<char>('a' + t)));
        ++counts[t];
    }
    for (int count : counts) EXPECT_EQ(count, perThread);
}

// Keeps the log thread off the processor while a flood runs: it shares one processor with this
// thread and runs only when nothing else wants it, as on a machine busy with other work.
class LogThreadHeldBack {
public:
    LogThreadHeldBack() {
        ::sched_getaffinity(0, sizeof before, &before);
        std::error_code error;
        // With the error code, a listing that fails gives an empty loop and not an exception.
        for (const auto& task : fs::directory_iterator("/proc/self/task", error))
            if (readFile(task.path() / "comm") == "trelis.log\n") logThread = std::stoi(task.path().filename().string());
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first processor this thread may already use, since the process may be barred
        // from others.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &one);
                break;
            }
        ::sched_setaffinity(0, sizeof one, &one);
        // Pid 0 means the calling thread in these calls, so going on would hold back the test
        // itself. held stays false and the test stops on it.
        if (logThread <= 0) return;
        ::sched_setaffinity(logThread, sizeof one, &one);
        // Under SCHED_IDLE the log thread gets next to no time while the flood keeps their shared
        // processor busy.
        sched_param idle{};
        held = ::sched_setscheduler(logThread, SCHED_IDLE, &idle) == 0;
    }
    // Gives the log thread its normal policy and the caller's processors back, then frees the
    // calling thread.
    ~LogThreadHeldBack() {
        if (logThread > 0) {
            sched_param normal{};
            ::sched_setscheduler(logThread, SCHED_OTHER, &normal);
            ::sched_setaffinity(logThread, sizeof before, &before);
        }
        ::sched_setaffinity(0, sizeof before, &before);
    }
    bool held = false;

private:
    cpu_set_t before{};
    pid_t logThread = 0;
};

TEST_F(TrelisLogTest, AFloodNeverWaitsAndCountsEveryDroppedLine) {
    // The log thread is held back while the flood runs: the queue fills, callers go on without
    // waiting, and the lines turned away are counted.
    TrelisLog::logBlocking("test: the log thread runs");
    // At 26 bytes or fewer a line the flood comes to about a megabyte, so the file does not roll
    // and every kept line can be read from it.
    constexpr int flood = 40'000;
    {
        LogThreadHeldBack heldBack;
        ASSERT_TRUE(heldBack.held);
        for (int i = 0; i < flood; ++i) TrelisLog::log("flood: " + std::to_string(i));
    }
    // heldBack is gone by now, so the log thread can empty the queue while this waits.
    const std::string text = flushedLog();

    const std::regex report(R"(^log: (\d+) line\(s\) dropped — the log queue was full$)");
    long written = 0, dropped = 0;
    int next = 0;
    for (const auto& line : lines(text)) {
        const std::string body = line.substr(13);
        std::smatch match;
        if (std::regex_match(body, match, report)) {
            // Adds up the reports, as the queue may fill more than once.
            dropped += std::stol(match[1]);
        } else if (body.starts_with("flood: ")) {
            // The lines kept come in the order they were logged.
            const int index = std::stoi(body.substr(7));
            // Dropped lines may leave gaps, but no index may repeat or go back: after 7, both 8
            // and 12 pass and 7 fails.
            ASSERT_GE(index, next) << body;
            next = index + 1;
            ++written;
        }
    }
    EXPECT_GT(dropped, 0);
    // The text ends before the flush marker, so the last report of dropped lines has to be written
    // ahead of it for the sum to reach 40,000.
    EXPECT_EQ(written + dropped, long{flood});
}

} // namespace
} // namespace trelis
