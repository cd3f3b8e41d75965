/*
 * Checks how a preferences domain is loaded from, and saved to, a property list below a temporary
 * home folder. Many tests put a document, a damaged file, a link or a pipe at the domain's path
 * first, then open the domain, since loading is when damage is found and old temporary files are
 * cleared. They then change a key and compare three things: what the object returns, what is on
 * disk, and what the object reports about damage or failed writes. Tests that change the user, a
 * signal or a resource limit do so in a child process, which passes its verdict back as an exit
 * code.
 */
#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"

#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// GoogleTest builds a new fixture for each test, so each starts with its own home folder and no
// document left over from another.
class UserDefaultsTest : public ::testing::Test {
protected:
    fs::path preferences() const { return home.path() / "Library" / "Preferences"; }
    fs::path testFile() const { return preferences() / "app.vesk9.Test.plist"; }
    // Plays the other program: it rewrites the file directly, without going through UserDefaults.
    // It returns void because ASSERT_TRUE needs that, and a failed assertion leaves only this
    // helper, not the test that called it.
    void writeDocument(const fs::path& file, const DefaultsValue::Dictionary& values) const {
        fs::create_directories(file.parent_path());
        auto bytes = PropertyList::encodeBinary(DefaultsValue(values));
        ASSERT_TRUE(bytes.has_value());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *bytes;
    }
    // Reads the file without UserDefaults, so a value held only in memory cannot pass for a saved
    // one. A file that does not decode, or whose root is not a dictionary, gives an empty result,
    // which then fails the comparison with the expected keys.
    DefaultsValue::Dictionary onDisk(const fs::path& file) const {
        auto read = PropertyList::decode(readFile(file));
        if (!read) return {};
        auto* dict = read->get<DefaultsValue::Dictionary>();
        return dict ? *dict : DefaultsValue::Dictionary{};
    }
    test::TempHome home;
};

TEST_F(UserDefaultsTest, EveryKindRoundTripsThroughTheFile) {
    DefaultsValue::Dictionary nested{{"section", "hidden"}, {"index", 3}};
    // The values sit where a careless encoding would show: 2^40 does not fit in 32 bits, the blob
    // holds both a zero byte and 255, and 0.75 and the quarter second are exact in binary, so
    // plain equality is a fair test.
    const std::vector<std::pair<std::string, DefaultsValue>> stored = {
        {"flag", true},
        {"count", std::int64_t{-42}},
        {"big", std::int64_t{1} << 40},
        {"ratio", 0.75},
        {"name", "Ambrel — ⌘"},
        {"blob", DefaultsValue::Data{0, 1, 2, 255}},
        {"when", DefaultsValue::Date{787'000'000.25}},
        {"list", DefaultsValue::Array{"a", 1, false}},
        {"slot", nested},
    };
    {
        // The object is released at the end of this block, so the values checked below have to
        // come from the file.
        auto defaults = UserDefaults::domain("app.vesk9.Test");
        for (const auto& [key, value] : stored) EXPECT_TRUE(defaults->set(key, value));
    }
    // A new object reads the document back from disk.
    auto reread = UserDefaults::domain("app.vesk9.Test");
    for (const auto& [key, value] : stored) EXPECT_EQ(reread->object(key), value) << key;
    EXPECT_TRUE(fs::exists(preferences() / "app.vesk9.Test.plist"));
}

TEST_F(UserDefaultsTest, TypedReadsTellAbsentFromWrongKind) {
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    defaults->set("trelis.keepSectionsGrouped", "yes");
    defaults->set("trelis.bundlelessHosts", DefaultsValue::Array{"a", "b"});
    defaults->set("mixed", DefaultsValue::Array{"a", 2});

    // No conversion takes place: the text "yes" does not read as true. boolValue gives the same
    // empty answer for a wrong kind as for a missing key, and only read tells the two apart.
    EXPECT_EQ(defaults->boolValue("trelis.keepSectionsGrouped"), std::nullopt);
    EXPECT_EQ(defaults->read<bool>("trelis.keepSectionsGrouped").lookup, DefaultsLookup::wrongType);
    EXPECT_EQ(defaults->read<bool>("missing").lookup, DefaultsLookup::absent);
    EXPECT_EQ(defaults->stringArray("trelis.bundlelessHosts"), (std::vector<std::string>{"a", "b"}));
    // One element of another kind makes the whole array unreadable as strings; the good elements
    // are not returned alone.
    EXPECT_EQ(defaults->stringArray("mixed"), std::nullopt);

    defaults->remove("trelis.bundlelessHosts");
    // Asking through a second object shows that the removal reached the file and not only the
    // first object's memory.
    EXPECT_EQ(UserDefaults::domain("app.vesk9.Test")->object("trelis.bundlelessHosts"), std::nullopt);
}

TEST_F(UserDefaultsTest, DamagedFileReadsEmptyAndIsKeptAside) {
    fs::create_directories(preferences());
    const auto file = preferences() / "app.vesk9.Test.plist";
    { std::ofstream(file) << "not a property list"; }

    auto defaults = UserDefaults::domain("app.vesk9.Test");
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    ASSERT_TRUE(defaults->damageReport());

    // The damaged bytes survive under another name, and a later write does not touch them.
    defaults->set("fresh", true);
    int asideCount = 0;
    for (const auto& entry : fs::directory_iterator(preferences())) {
        if (entry.path().filename().string().starts_with("app.vesk9.Test.plist.damaged-")) {
            ++asideCount;
            EXPECT_EQ(readFile(entry.path()), "not a property list");
            // The report has to name the very file the bytes were moved to, so that a user can
            // find them again.
            EXPECT_NE(defaults->damageReport()->find(entry.path().string()), std::string::npos);
        }
    }
    // Exactly one copy: the load set the file aside, and the save after it found nothing more to
    // keep.
    EXPECT_EQ(asideCount, 1);
}

TEST_F(UserDefaultsTest, WritesAreAtomicAndLeaveNoTemporaryFiles) {
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    for (int i = 0; i < 20; ++i) defaults->set("n", i);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(preferences())) {
        ++files;
        // A leftover temporary file or a copy set aside would sit in this same folder and fail the
        // name check.
        EXPECT_EQ(entry.path().filename(), "app.vesk9.Test.plist");
    }
    EXPECT_EQ(files, 1);
}

TEST_F(UserDefaultsTest, ObserversSeeEveryChangedKey) {
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    std::vector<std::string> seen;
    int token = defaults->addObserver([&](const std::string& key) { seen.push_back(key); });
    defaults->set("a", 1);
    defaults->remove("a");
    // Removing a key that was never there changes nothing, so no observer is told. The two entries
    // expected below come from the set and the remove of "a".
    defaults->remove("never set");
    defaults->removeObserver(token);
    defaults->set("b", 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a"}));
}

TEST_F(UserDefaultsTest, SaveFailureIsReported) {
    fs::create_directories(preferences() / "app.vesk9.Test.plist"); // a folder where the file goes
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    EXPECT_FALSE(defaults->set("a", 1));
    // A failed save does not roll back the change: set returns false, yet the object goes on
    // answering with the new value.
    EXPECT_EQ(defaults->integer("a"), 1);
}

// Another application's keys in a shared domain survive our read and our write unchanged.
TEST_F(UserDefaultsTest, ForeignValuesSurviveAReadAndAWrite) {
    using namespace std::string_literals;
    // The s suffix matters for texts with a NUL, since a plain literal would be cut at the first
    // zero byte. The three bytes ED B0 80 spell the lone surrogate U+DC00, which strict UTF-8
    // forbids. Dates count seconds from the start of 2001, so 2^33 and -2^32 lie outside the range
    // of 32 bits, and the fractions would be lost by rounding to whole seconds.
    const DefaultsValue::Dictionary foreign{
        {"text with NUL", "before\0after"s},
        {"unpaired surrogate", "\xED\xB0\x80 tail"s},
        {"wide", "日本語 \xF0\x9F\x8E\x89"s},
        {"key with NUL\0inside"s, 1},
        {"date after 2038", DefaultsValue::Date{std::ldexp(1.0, 33) + 0.5}},
        {"date before 1933", DefaultsValue::Date{-std::ldexp(1.0, 32)}},
        {"date before 2001 with a fraction", DefaultsValue::Date{-1.75}},
        {"huge real", 1e300},
        {"int min", std::numeric_limits<std::int64_t>::min()},
    };
    fs::create_directories(preferences());
    {
        auto bytes = PropertyList::encodeBinary(DefaultsValue(foreign));
        ASSERT_TRUE(bytes.has_value());
        std::ofstream(preferences() / "com.example.shared.plist", std::ios::binary) << *bytes;
    }
    {
        auto defaults = UserDefaults::domain("com.example.shared");
        // Odd as these values are, the document counts as sound; a damage report here would mean
        // it had been set aside.
        EXPECT_EQ(defaults->damageReport(), std::nullopt);
        // Several saves: nothing may drift by a second per save.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(defaults->set("ours", i));
    }
    auto reread = UserDefaults::domain("com.example.shared")->dictionaryRepresentation();
    for (const auto& [key, value] : foreign) EXPECT_EQ(reread[key], value) << key;
    // The one extra entry is "ours", written three times under the same key. A missing foreign key
    // has to be caught by the loop above, because the [] there inserts it and so hides it from
    // this count.
    EXPECT_EQ(reread.size(), foreign.size() + 1);
}

TEST_F(UserDefaultsTest, TextThatIsNotUTF8IsRefusedNotCut) {
    using namespace std::string_literals;
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    ASSERT_TRUE(defaults->set("kept", "whole"));
    // In UTF-8 the byte E9 opens a three-byte character, but a space follows it. The key on the
    // next line holds FF, which UTF-8 never uses.
    EXPECT_FALSE(defaults->set("name", "caf\xE9 au lait"s));
    EXPECT_FALSE(defaults->set("bad \xFF key"s, 1));
    // Refused text is not kept in memory either, unlike a sound value whose save failed.
    EXPECT_EQ(defaults->object("name"), std::nullopt);
    // The document stays writable and whole.
    EXPECT_TRUE(defaults->set("later", 2));
    auto reread = UserDefaults::domain("app.vesk9.Test");
    EXPECT_EQ(reread->string("kept"), "whole");
    EXPECT_EQ(reread->integer("later"), 2);
}

// Another program rewrites the document in place, as some editors do: it empties the file, then
// writes it in two parts with a pause between. A write of ours that comes in the middle keeps the
// other program's keys and sets nothing aside; one that finds the file damaged for good says so.
TEST_F(UserDefaultsTest, AWriteThatFindsTheFileHalfRewrittenByAnotherProgramKeepsItsKeys) {
    writeDocument(testFile(), {{"theirs", "before"}});
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    auto bytes = PropertyList::encodeBinary(DefaultsValue(DefaultsValue::Dictionary{{"theirs", "after"}, {"also", 7}}));
    ASSERT_TRUE(bytes);
    std::atomic<bool> halfWritten = false;
    std::thread other([&] {
        // Opening with trunc empties the file in place, and the stream stays open on that same
        // file through the pause. If our save put a new file under the name too early, the second
        // half would go to the old, nameless one and be lost.
        std::ofstream out(testFile(), std::ios::binary | std::ios::trunc);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size() / 2));
        out.flush();
        // Set only after the flush, so the main thread starts its save when the first half is
        // really in the file.
        halfWritten = true;
        // Long enough for the save to meet the half-written file. A save that looked just once
        // would take it for damaged.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // The length is the remainder, not another half, so no byte is lost when the size is odd:
        // 61 bytes would go out as 30 and 31.
        out.write(bytes->data() + bytes->size() / 2, static_cast<std::streamsize>(bytes->size() - bytes->size() / 2));
    });
    while (!halfWritten) std::this_thread::yield();
    EXPECT_TRUE(defaults->set("mine", 1));
    other.join();
    const auto document = onDisk(testFile());
    // Keys are looked up one by one, so a lost key shows as an empty value in the failure message.
    const auto valueOf = [&](const std::string& key) {
        const auto found = document.find(key);
        return found == document.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(valueOf("theirs"), DefaultsValue("after"));
    EXPECT_EQ(valueOf("also"), DefaultsValue(7));
    EXPECT_EQ(valueOf("mine"), DefaultsValue(1));
    // Empty means that the save waited for the other writer instead of moving its unfinished file
    // away.
    EXPECT_EQ(defaults->takeSetAsideOnSave(), std::nullopt);
    for (const auto& entry : fs::directory_iterator(preferences()))
        EXPECT_FALSE(entry.path().filename().string().contains("damaged")) << entry.path();

    // Damaged for good: set aside, as before, and said.
    { std::ofstream(testFile(), std::ios::binary | std::ios::trunc) << "bplist00 and then nothing sensible"; }
    EXPECT_TRUE(defaults->set("mine", 2));
    // Taking the message also clears it, so it has to be stored before the checks; the last check
    // relies on a second call giving nothing.
    const auto said = defaults->takeSetAsideOnSave();
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("could not be read when saving"), std::string::npos) << *said;
    EXPECT_NE(said->find(".damaged-"), std::string::npos) << *said;
    EXPECT_EQ(defaults->takeSetAsideOnSave(), std::nullopt) << "said once";
}

TEST_F(UserDefaultsTest, DamageReportSaysWhichFileWhyAndWhereItWent) {
    fs::create_directories(preferences());
    const auto file = preferences() / "app.vesk9.Test.plist";
    { std::ofstream(file, std::ios::binary) << "bplist00 and then nothing sensible at all, not a trailer"; }
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    auto report = defaults->damageReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find(file.string()), std::string::npos) << *report;
    // The opening bytes are right, so the text is read as a binary list and fails at its end
    // instead. At 56 bytes it has room for the 8-byte header and the 32-byte trailer, so the last
    // 32 characters are taken for a trailer and make no sense as one.
    EXPECT_NE(report->find("bad trailer"), std::string::npos) << *report;
    EXPECT_NE(report->find(".damaged-"), std::string::npos) << *report;
}

TEST_F(UserDefaultsTest, ASymbolicLinkIsNotFollowedAndIsReported) {
    fs::create_directories(preferences());
    const auto target = home.path() / "elsewhere.plist";
    {
        auto bytes = PropertyList::encodeBinary(DefaultsValue(DefaultsValue::Dictionary{{"a", 1}}));
        std::ofstream(target, std::ios::binary) << *bytes;
    }
    const auto file = preferences() / "app.vesk9.Test.plist";
    fs::create_symlink(target, file);
    // Kept to prove that the save below does not write through the link into a file elsewhere.
    const auto before = readFile(target);

    auto defaults = UserDefaults::domain("app.vesk9.Test");
    auto report = defaults->damageReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("symbolic link to " + target.string()), std::string::npos) << *report;
    EXPECT_EQ(defaults->object("a"), std::nullopt);
    defaults->set("b", 2);
    EXPECT_EQ(readFile(target), before);
    // After the save the name no longer belongs to a link, so later loads and saves deal with an
    // ordinary file in this folder.
    EXPECT_FALSE(fs::is_symlink(file));
}

TEST_F(UserDefaultsTest, FoldersArePrivateAndFilesNotWritableByOthersAtUmaskZero) {
    // With no mask the modes asked for are the modes given, so a folder created as 0777 could not
    // be hidden by the usual umask. The mask belongs to the whole process and is put back straight
    // after the save.
    const mode_t previous = ::umask(0);
    UserDefaults::domain("app.vesk9.Test")->set("a", 1);
    ::umask(previous);
    auto mode = [](const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Keeps the permission bits and drops those for the file type, which st_mode holds as
        // well.
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(home.path() / "Library"), 0700u);
    EXPECT_EQ(mode(preferences()), 0700u);
    EXPECT_EQ(mode(preferences() / "app.vesk9.Test.plist"), 0644u);
}

TEST_F(UserDefaultsTest, TemporaryFilesLeftByAKilledWriterGoAtTheNextLoad) {
    fs::create_directories(preferences());
    const auto old = preferences() / ".app.vesk9.Test.plist.Ab12Cd";
    const auto fresh = preferences() / ".app.vesk9.Test.plist.Ef34Gh";
    { std::ofstream(old) << "half"; }
    { std::ofstream(fresh) << "being written"; }
    // These two names carry no process number, so age is what separates them: an hour old is taken
    // as abandoned, just written is not.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Opening the domain is enough; no value is read or set for the clean-up to happen.
    UserDefaults::domain("app.vesk9.Test");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));  // another writer may be about to rename it
}

// A write by another process between our load and our save is not undone by the save: only the
// keys changed here go over the document as it is on disk now.
TEST_F(UserDefaultsTest, AWriteKeepsWhatAnotherProcessWroteMeanwhile) {
    writeDocument(testFile(), {{"shared", 1}, {"ours", 1}});
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    // Comes after the load on purpose: the object still remembers shared as 1 while the disk now
    // says 2.
    writeDocument(testFile(), {{"shared", 2}, {"ours", 1}, {"theirs", "new"}});
    ASSERT_TRUE(defaults->set("ours", 3));
    // The save writes its one changed key over the document as it now stands: shared stays 2, ours
    // becomes 3 and theirs survives. Writing out the loaded copy would have put shared back to 1
    // and dropped theirs.
    const DefaultsValue::Dictionary expected{{"shared", 2}, {"ours", 3}, {"theirs", "new"}};
    EXPECT_EQ(onDisk(testFile()), expected);
    // The object takes over the merged document too, so the other program's changes become visible
    // after a save.
    EXPECT_EQ(defaults->dictionaryRepresentation(), expected);
    // A removal here removes the one key.
    ASSERT_TRUE(defaults->remove("ours"));
    EXPECT_EQ(onDisk(testFile()), (DefaultsValue::Dictionary{{"shared", 2}, {"theirs", "new"}}));
}

// A file that cannot be read is not an empty one: it stays as it is and no save replaces it.
// Permissions do not hold back the superuser, so the check runs as an unprivileged user then.
TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAndNothingIsSavedOverIt) {
    writeDocument(testFile(), {{"mine", 1}});
    // Read before the permissions go, since an ordinary user could not read the file afterwards.
    const auto before = readFile(testFile());
    ::chmod(testFile().c_str(), 0);
    constexpr uid_t nobody = 65534;
    if (::getuid() == 0) {
        // The unprivileged user must own the files to get as far as the permission check. The
        // iterator does not visit the home folder itself, hence the separate chown below, and
        // lchown changes a link rather than its target.
        for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
        }
        ASSERT_EQ(::chown(home.path().c_str(), nobody, nobody), 0);
    }
    // Meant for a child process, because giving up root cannot be undone. The group goes first,
    // since after setuid there is no right left to change it. Exit code 2 means the user could not
    // be changed, 1 that a check failed and 0 that both held; _exit skips destructors, so the
    // child does not tear down objects whose files the parent still needs.
    const auto asNobody = [&] {
            if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
            auto defaults = UserDefaults::domain("app.vesk9.Test");
            const auto report = defaults->damageReport().value_or("");
            const bool logged = report.find("could not be read (Permission denied") != std::string::npos &&
                                report.find("left in place and nothing is saved over it") != std::string::npos;
            // Both are needed: set must return false, and the object must be able to say why.
            const bool refused = !defaults->set("other", 2) && defaults->writeFailure();
            ::_exit(logged && refused ? 0 : 1);
    };
    EXPECT_EXIT(asNobody(), ::testing::ExitedWithCode(0), "");
    ::chmod(testFile().c_str(), 0600);
    // The child worked on the same files, so the parent can judge here what it left behind.
    EXPECT_EQ(readFile(testFile()), before);
    for (const auto& entry : fs::directory_iterator(preferences()))
        EXPECT_EQ(entry.path().filename(), testFile().filename()) << "nothing set aside or left behind";
}

TEST_F(UserDefaultsTest, APipeWhereTheFileGoesIsLeftInPlace) {
    fs::create_directories(preferences());
    // Opening a pipe for reading normally blocks until a writer appears, so a load that opened it
    // like a plain file would hang this test.
    ASSERT_EQ(::mkfifo(testFile().c_str(), 0600), 0);
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    ASSERT_TRUE(defaults->damageReport());
    EXPECT_NE(defaults->damageReport()->find("left in place"), std::string::npos);
    EXPECT_FALSE(defaults->set("a", 1));
    // symlink_status looks at the name itself, so the check holds only if the pipe is still there
    // and was not replaced by the save.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(testFile())));
}

// XML documents other programs wrote keep every value through our read and our binary write,
// and one text that is not UTF-8 does not hold back later saves.
TEST_F(UserDefaultsTest, AnXMLDocumentKeepsItsValuesThroughAReadAndAWrite) {
    using namespace std::string_literals;
    fs::create_directories(preferences());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the domain is opened. XML 1.0 does not allow a reference to character zero, and a lone E9 is
    // not UTF-8, yet both have to be read here.
    std::ofstream(testFile(), std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>far future</key><date>2100-01-01T00:00:00Z</date>"
        "<key>far past</key><date>1900-01-01T00:00:00Z</date>"
        "<key>text with NUL</key><string>before&#0;after</string>"
        "<key>key&#x0;with NUL</key><integer>7</integer>"
        "<key>latin</key><string>caf\xE9</string>"
        "</dict></plist>";
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    EXPECT_EQ(defaults->damageReport(), std::nullopt);
    ASSERT_TRUE(defaults->set("ours", 1));
    // Dates are seconds from the start of 2001. The year 2100 is 99 years with 24 leap days later,
    // 36,159 days or 3,124,137,600 seconds; 1900 is 36,890 days earlier. The byte E9 is taken as
    // Latin-1 and becomes the two UTF-8 bytes C3 A9.
    const DefaultsValue::Dictionary expected{
        {"far future", DefaultsValue::Date{3'124'137'600.0}},
        {"far past", DefaultsValue::Date{-3'187'296'000.0}},
        {"text with NUL", "before\0after"s},
        {"key\0with NUL"s, 7},
        {"latin", "caf\xC3\xA9"s},
        {"ours", 1},
    };
    EXPECT_EQ(onDisk(testFile()), expected);
    EXPECT_TRUE(defaults->set("later", 2));
}

// Another program's integers of 2^63 and over stay what they were after our save: unsigned, in
// the sixteen-byte form that other readers of binary lists take as unsigned too.
TEST_F(UserDefaultsTest, XMLIntegersOf2To63AndOverStayUnsignedThroughASave) {
    fs::create_directories(preferences());
    std::ofstream(testFile(), std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>largest</key><integer>18446744073709551615</integer>"
        "<key>lowest unsigned</key><integer>9223372036854775808</integer>"
        "<key>largest signed</key><integer>9223372036854775807</integer>"
        "<key>negative</key><integer>-1</integer>"
        "</dict></plist>";
    auto defaults = UserDefaults::domain("app.vesk9.Test");
    ASSERT_TRUE(defaults->set("ours", 1));
    // The limits are picked on both sides of 2^63. Held as signed 64-bit numbers, the largest
    // would turn into -1 and the lowest unsigned one into the smallest negative number; the real
    // -1 is there to show that the two are kept apart.
    const DefaultsValue::Dictionary expected{
        {"largest", DefaultsValue::Unsigned{18446744073709551615u}},
        {"lowest unsigned", DefaultsValue::Unsigned{9223372036854775808u}},
        {"largest signed", std::int64_t{9223372036854775807}},
        {"negative", -1},
        {"ours", 1},
    };
    EXPECT_EQ(onDisk(testFile()), expected);

    const auto bytes = readFile(testFile());
    // libplist reads the same bytes as a second opinion, since our own encoder and decoder could
    // share a mistake and still agree.
    plist_t other = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &other);
    ASSERT_NE(other, nullptr);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(other, &xml, &length);
    // The text is copied with its length before the library's buffer is freed; the checks below
    // use only the copy.
    const std::string text(xml, length);
    plist_to_xml_free(xml);
    plist_free(other);
    EXPECT_NE(text.find("<integer>18446744073709551615</integer>"), std::string::npos) << text;
    EXPECT_NE(text.find("<integer>9223372036854775808</integer>"), std::string::npos) << text;
    EXPECT_NE(text.find("<integer>-1</integer>"), std::string::npos) << text;
}

// A few hundred bytes of shared references (each array holding the next one twice, the last a
// text) stand for twenty megabytes; such a file is set aside, not expanded into every save.
TEST_F(UserDefaultsTest, SharedReferencesThatExpandFarPastTheFileAreSetAside) {
    // Each level doubles the count: 19 levels make 2^19 = 524,288 copies of a 38-byte text, just
    // under 20 million bytes, from a file of 187.
    constexpr int levels = 19;
    std::string document = "bplist00";
    // Objects are numbered in the order their offsets are recorded here, so each push_back has to
    // come right before the bytes of its object.
    std::vector<std::size_t> offsets;
    offsets.push_back(document.size());
    document += "\xD1\x01\x02";  // {"k": level 0}
    offsets.push_back(document.size());
    document += "\x51k";
    for (int level = 0; level < levels; ++level) {
        offsets.push_back(document.size());
        // Level 0 is object 2, after the dictionary and its key, so it points to object 3. The
        // last level, 18, points to object 21, which is the text.
        const char next = static_cast<char>(level + 3);
        document += std::string("\xA2") + next + next;
    }
    offsets.push_back(document.size());
    document += "\x5F\x10\x26" + std::string(38, 'x');
    const std::size_t table = document.size();
    // Two bytes for each offset, high byte first, so offset 8 becomes 00 08. The trailer below has
    // to state the same width.
    for (auto offset : offsets) document += std::string{static_cast<char>(offset >> 8), static_cast<char>(offset & 0xFF)};
    // The trailer must come to 32 bytes: six zeros, the widths of an offset and of a reference,
    // then three 8-byte numbers for the object count, the root object and the start of the offset
    // table.
    document.append(6, '\0');
    document += "\x02\x01";
    for (std::uint64_t field : {std::uint64_t{offsets.size()}, std::uint64_t{0}, std::uint64_t{table}})
        for (int k = 7; k >= 0; --k) document += static_cast<char>((field >> (8 * k)) & 0xFF);
    ASSERT_LT(document.size(), 400u);
    fs::create_directories(preferences());
    { std::ofstream(testFile(), std::ios::binary) << document; }

    auto defaults = UserDefaults::domain("app.vesk9.Test");
    ASSERT_TRUE(defaults->damageReport());
    EXPECT_NE(defaults->damageReport()->find("shared objects expand past"), std::string::npos) << *defaults->damageReport();
    EXPECT_EQ(defaults->object("k"), std::nullopt);
    ASSERT_TRUE(defaults->set("a", 1));
    // So small a file can hold only the new key; neither the shared objects nor their expansion
    // were carried into the save.
    EXPECT_LT(fs::file_size(testFile()), 100u);
}

// A binary document of `count` references to one text of `length` bytes, under the key "k".
std::string sharedTextDocument(std::size_t count, std::size_t length) {
    // Builds four objects in order: the dictionary, its key, the array and the text. Both
    // arguments go into fixed-width fields, so count must fit in one byte and length in four.
    std::string document = "bplist00";
    std::vector<std::size_t> offsets;
    offsets.push_back(document.size());
    document += "\xD1\x01\x02";  // {"k": object 2}
    offsets.push_back(document.size());
    document += "\x51k";
    offsets.push_back(document.size());
    document += "\xAF\x10" + std::string(1, static_cast<char>(count));  // an array of `count`
    document.append(count, '\x03');                                     // references to object 3
    offsets.push_back(document.size());
    document += "\x5F\x12";
    // The length goes out high byte first, so 1,100,000 becomes 00 10 C8 E0.
    for (int k = 3; k >= 0; --k) document += static_cast<char>((length >> (8 * k)) & 0xFF);
    document.append(length, 'x');
    const std::size_t table = document.size();
    for (auto offset : offsets)
        for (int k = 3; k >= 0; --k) document += static_cast<char>((offset >> (8 * k)) & 0xFF);
    document.append(6, '\0');
    document += "\x04\x01";
    for (std::uint64_t field : {std::uint64_t{offsets.size()}, std::uint64_t{0}, std::uint64_t{table}})
        for (int k = 7; k >= 0; --k) document += static_cast<char>((field >> (8 * k)) & 0xFF);
    return document;
}

// A megabyte text shared twenty times stays inside 64 times the file's size, but would cost
// tens of megabytes in memory and on disk at every save: the expanded size is bounded in bytes
// too, so the file is set aside. The same text once reads as it is.
TEST_F(UserDefaultsTest, AMegabyteSharedIntoTensOfMegabytesIsSetAside) {
    const auto shared = sharedTextDocument(20, 1'100'000);
    // Makes sure that the ratio is not what rejects the file: the left side is 44,000,000 and the
    // right side, 64 times a little over 1,100,000, is above 70,000,000. If this failed, the test
    // would no longer reach the limit in bytes.
    ASSERT_LT(20u * 2 * 1'100'000, 64 * shared.size()) << "within the ratio";
    // The control case: the same text with a single reference decodes, so its length alone is not
    // the reason for the refusal.
    EXPECT_EQ(PropertyList::decode(sharedTextDocument(1, 1'100'000)).has_value(), true);
    fs::create_directories(preferences());
    { std::ofstream(testFile(), std::ios::binary) << shared; }

    auto defaults = UserDefaults::domain("app.vesk9.Test");
    ASSERT_TRUE(defaults->damageReport());
    EXPECT_NE(defaults->damageReport()->find("shared objects expand past"), std::string::npos) << *defaults->damageReport();
    ASSERT_TRUE(defaults->set("a", 1));
    EXPECT_LT(fs::file_size(testFile()), 100u);
}

// Temporary files carry their writer's process number: those of a process that is gone are
// cleared at the next load however fresh, those of a live one stay.
TEST_F(UserDefaultsTest, TemporaryFilesOfAWriterThatIsGoneAreCleared) {
    // Yields a process number that is known to be finished. The child leaves through _exit without
    // running the test's destructors, and waiting for it matters because a child not yet waited
    // for still holds its number.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    fs::create_directories(preferences());
    const auto dead = preferences() / (".app.vesk9.Test.plist." + std::to_string(gone) + "-Ab12Cd");
    // The parent process is certainly alive and is not this one, so the file cannot pass for our
    // own leftover. Both files are brand new, which leaves the process number as the only
    // difference between them.
    const auto live = preferences() / (".app.vesk9.Test.plist." + std::to_string(::getppid()) + "-Ef34Gh");
    { std::ofstream(dead) << "half"; }
    { std::ofstream(live) << "being written"; }
    UserDefaults::domain("app.vesk9.Test")->set("a", 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
}

// A write the file system refuses says why, keeps the document on disk, and goes through once
// it can. The file-size limit stands in for a full disk: the write fails the same way.
TEST_F(UserDefaultsTest, AFailedWriteSaysWhyAndIsRetried) {
    writeDocument(testFile(), {{"kept", 1}});
    const auto before = readFile(testFile());
    const auto withSmallFiles = [&] {
            // Going over the file-size limit raises this signal, which ends the process by
            // default. With it ignored, the write returns an error that can be reported.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit original{};
            ::getrlimit(RLIMIT_FSIZE, &original);
            // Only the soft limit is lowered. The hard limit stays as it was, so the process may
            // raise the soft one again without privileges.
            rlimit small = original;
            small.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &small);
            auto defaults = UserDefaults::domain("app.vesk9.Test");
            // The value alone is 100,000 bytes against a limit of 4,096, so the save cannot fit.
            const bool failed = !defaults->set("big", DefaultsValue::Data(100'000, 7));
            const auto why = defaults->writeFailure().value_or("");
            const bool said = why.find("File too large, errno 27") != std::string::npos;
            // The old document must still be whole after the failure, which it would not be if the
            // new one were written over it in place.
            const bool untouched = readFile(testFile()) == before;
            ::setrlimit(RLIMIT_FSIZE, &original);
            // No value is set again: the retry saves what the object kept in memory from the
            // failed call, and success also clears the stored reason.
            const bool retried = defaults->retryWrite() && !defaults->writeFailure();
            // A separate object built on the same file finds the value, so it was really written
            // and not just remembered.
            const bool written = UserDefaults(defaults->name(), defaults->fileURL()).data("big").has_value();
            ::_exit(failed && said && untouched && retried && written ? 0 : 1);
    };
    // Runs in a child because the ignored signal and the lowered limit apply to a whole process
    // and would disturb the other tests.
    EXPECT_EXIT(withSmallFiles(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace trelis
