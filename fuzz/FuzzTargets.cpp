// Every parser of outside input, one target each. See FuzzTarget.h for the form of a line.

#include "FuzzTarget.h"

#include "ItemHost/ItemsHost.h"
#include "Trelis/bookkeeping/OverflowToggle.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/settings/ChevronMenuCard.h"
#include "Trelis/settings/SymbolCatalog.h"
#include "Trelis/settings/ThanksPane.h"
#include "Trelis/sources/ClockTimerStatus.h"
#include "Trelis/sources/FocusStatus.h"
#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/sources/SharePlayStatus.h"
#include "Trelis/sources/TimeMachineBackup.h"
#include "Trelis/startup/CommandLine.h"
#include "Trelis/startup/LinkHandOver.h"
#include "Trelis/startup/MigrateFromPredecessor.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/AgentPositions.h"
#include "core/logs/ClockState.h"
#include "core/logs/ClockTimers.h"
#include "core/logs/FocusLogParser.h"
#include "core/logs/LiveActivities.h"
#include "core/logs/LineSplitter.h"
#include "core/logs/LogLineDecoder.h"
#include "core/logs/LogTimestamp.h"
#include "core/logs/OldStylePropertyList.h"
#include "core/logs/SharePlayState.h"
#include "core/model/AccentColor.h"
#include "core/model/AutomationLink.h"
#include "core/model/LayoutRestore.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/ShortcutsListing.h"
#include "core/model/TimerText.h"
#include "core/search/SearchHistory.h"
#include "core/wire/HelperWire.h"
#include "platform/ApplicationLauncher.h"
#include "platform/InstanceRegistry.h"
#include "platform/MainBundle.h"
#include "platform/MessagePortLink.h"
#include "platform/PNG.h"
#include "platform/PixelImage.h"
#include "platform/ProcessTable.h"
#include "platform/PreferenceDomains.h"
#include "platform/PropertyList.h"
#include "platform/text/StringTable.h"
#include "platform/StatusBarWire.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

using namespace trelis;

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view input) {
    return {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()};
}

// Log parsers see one message at a time, in order.
template <typename Visit> void eachLine(std::string_view input, Visit visit) {
    for (std::size_t at = 0, n = 0; at <= input.size(); ++n) {
        auto end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        visit(input.substr(at, end - at), n);
        at = end + 1;
    }
}

// The settings document as the user defaults hold it: one data value under its key.
class OneValueStorage final : public SettingsStorage {
public:
    explicit OneValueStorage(std::string_view bytes) : stored(bytes) {}
    std::optional<std::string> data(std::string_view key) const override {
        if (key != SettingsStore::defaultsKey) return std::nullopt;
        return stored;
    }
    bool contains(std::string_view key) const override { return key == SettingsStore::defaultsKey; }
    bool setData(std::string_view, std::string_view bytes) override {
        stored = bytes;
        return true;
    }

private:
    std::string stored;
};

// A bundle folder whose Info.plist each run rewrites.
const std::filesystem::path& scratchBundle() {
    static const std::filesystem::path bundle = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        std::filesystem::path made = std::filesystem::path(pattern) / "Fuzzed.app";
        std::filesystem::create_directories(made / "Contents");
        return made;
    }();
    return bundle;
}

// The program's arguments, one per NUL-separated piece.
std::vector<std::string> argumentsOf(std::string_view input) {
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at <= input.size();) {
        auto end = input.find('\0', at);
        if (end == std::string_view::npos) end = input.size();
        arguments.emplace_back(input.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

// A home of the fuzzer's own whose Preferences folder each run of a defaults target starts empty.
std::filesystem::path freshPreferences() {
    static const std::filesystem::path home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-fuzz-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("AMBREL_HOME", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    const auto preferences = home / "Library" / "Preferences";
    std::error_code ec;
    std::filesystem::remove_all(preferences, ec);
    std::filesystem::create_directories(preferences);
    return preferences;
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

AMBREL_FUZZ_TARGET(SettingsDocument, [](std::string_view input) {
    OneValueStorage storage(input);
    auto loaded = SettingsStore::load(storage);
    (void)SettingsStore::save(loaded.settings, storage, loaded.kept);
});
AMBREL_FUZZ_TARGET(LayoutText, [](std::string_view input) { (void)LayoutRestore::decode(input); });
AMBREL_FUZZ_TARGET(AutomationLink, [](std::string_view input) {
    (void)AutomationLink::parse(input);
    (void)AutomationLink::ignoredText(input);
});
AMBREL_FUZZ_TARGET(LinkHandOver, [](std::string_view input) { (void)LinkHandOver::decode(bytesOf(input)); });
AMBREL_FUZZ_TARGET(HelperCommand, [](std::string_view input) { (void)HelperWire::receive<HelperCommand>(bytesOf(input)); });
AMBREL_FUZZ_TARGET(HelperEvent, [](std::string_view input) { (void)HelperWire::receive<HelperEvent>(bytesOf(input)); });
AMBREL_FUZZ_TARGET(StatusBarWire, [](std::string_view input) {
    (void)StatusBarWire::decode(bytesOf(input));
    StatusBarWire::Reader reader;
    reader.append(bytesOf(input));
    while (auto received = reader.next())
        if (received->fatal) break;
});
AMBREL_FUZZ_TARGET(FocusLog, [](std::string_view input) {
    eachLine(input, [](std::string_view line, std::size_t) {
        (void)FocusLogParser::parse(line);
        (void)FocusLogParser::settles(line);
        (void)FocusLogParser::isClearSnapshot(line);
        (void)FocusLogParser::isActiveSnapshot(line);
        (void)FocusLogParser::field(line, "mode");
    });
});
AMBREL_FUZZ_TARGET(ClockTimersLog, [](std::string_view input) {
    ClockTimers timers;
    eachLine(input, [&](std::string_view line, std::size_t n) {
        timers.applyLine(line, JSONCoding::instantFromReferenceSeconds(static_cast<double>(n)));
        (void)ClockTimers::records(line);
    });
    (void)timers.barPhase();
});
AMBREL_FUZZ_TARGET(LiveActivitiesLog, [](std::string_view input) {
    LiveActivities activities;
    eachLine(input, [&](std::string_view line, std::size_t n) {
        activities.apply(line, JSONCoding::instantFromReferenceSeconds(static_cast<double>(n)), 77);
        (void)LiveActivities::descriptors(line);
    });
});
AMBREL_FUZZ_TARGET(LiveActivitiesSaved, [](std::string_view input) { (void)LiveActivities::Saved::fromText(input); });
AMBREL_FUZZ_TARGET(SharePlayLog, [](std::string_view input) {
    SharePlayState state;
    eachLine(input, [&](std::string_view line, std::size_t) { state.apply(line); });
});
AMBREL_FUZZ_TARGET(SearchHistory, [](std::string_view input) { (void)SearchHistory::decode(input).encode(); });
AMBREL_FUZZ_TARGET(PropertyListBinary, [](std::string_view input) {
    if (auto value = PropertyList::decode(input))
        if (auto written = PropertyList::encodeBinary(*value))
            if (!PropertyList::decode(*written)) std::abort();  // what was written must read back
});
// The Time Machine tool's status: an old-style property list after a line of text.
AMBREL_FUZZ_TARGET(OldStylePropertyList, [](std::string_view input) {
    (void)OldStylePropertyList::parse(input);
    (void)TimeMachineBackup::parseStatus(input);
    (void)TimeMachineBackup::networkName(input);
});
// A stream's output in arbitrary chunks: every line given out is well-formed and holds no line feed.
AMBREL_FUZZ_TARGET(LogStreamLines, [](std::string_view input) {
    LineSplitter splitter;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t size = std::min<std::size_t>(input.size() - at, 1 + static_cast<unsigned char>(input[at]) % 17);
        for (const auto& line : splitter.feed(input.substr(at, size)))
            if (line.find('\n') != std::string::npos) std::abort();
        at += size;
    }
    eachLine(input, [](std::string_view line, std::size_t) { (void)LogTimestamp::parse(line); });
});
AMBREL_FUZZ_TARGET(PropertyListXML, [](std::string_view input) {
    if (auto value = PropertyList::decode(input))
        if (auto written = PropertyList::encodeBinary(*value))
            if (!PropertyList::decode(*written)) std::abort();
});
AMBREL_FUZZ_TARGET(InfoPlist, [](std::string_view input) {
    {
        std::ofstream file(scratchBundle() / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc);
        file.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    (void)MainBundle::infoString(scratchBundle(), "CFBundleIdentifier");
});
AMBREL_FUZZ_TARGET(LogLine, [](std::string_view input) {
    static LogLineDecoder decoder;
    eachLine(input, [](std::string_view line, std::size_t) {
        // The fast reader must agree with a full parse of the same line.
        if (decoder.decode(line) != LogLineDecoder::decodeWhole(line)) std::abort();
    });
});
// The log tool's lines as each log-fed status source reads them, decoder and source rules together.
AMBREL_FUZZ_TARGET(LogToolLines, [](std::string_view input) {
    static LogLineDecoder decoder;
    eachLine(input, [](std::string_view line, std::size_t n) {
        (void)ClockTimerStatus::parseLine(decoder, line);
        (void)FocusStatus::message(decoder, line);
        (void)LiveActivityStatus::parseLine(decoder, line, JSONCoding::instantFromReferenceSeconds(static_cast<double>(n)));
        (void)SharePlayStatus::parseLine(decoder, line);
    });
});
// Every kernel (instruction set) this processor runs, each against the full parse.
AMBREL_FUZZ_TARGET(LogLineKernels, [](std::string_view input) {
    static std::vector<LogLineDecoder> decoders = [] {
        std::vector<LogLineDecoder> each;
        for (const auto& kernel : LogLineDecoder::kernels()) each.emplace_back(kernel);
        return each;
    }();
    eachLine(input, [](std::string_view line, std::size_t) {
        const auto expected = LogLineDecoder::decodeWhole(line);
        for (auto& decoder : decoders)
            if (decoder.decode(line) != expected) std::abort();
    });
});
AMBREL_FUZZ_TARGET(PNG, [](std::string_view input) {
    if (auto bitmap = PNG::decode(bytesOf(input)))
        if (auto written = PNG::encode(*bitmap))
            if (!PNG::decode(*written)) std::abort();  // what was written must read back
});
AMBREL_FUZZ_TARGET(PNGCoding, [](std::string_view input) {
    const auto stated = PNGCoding::dimensions(bytesOf(input));
    if (auto image = PNGCoding::decode(bytesOf(input))) {
        // The header read without decoding states what the decode made.
        if (stated != PNGCoding::Dimensions{image->width, image->height}) std::abort();
        if (auto written = PNGCoding::encode(*image))
            if (!PNGCoding::decode(*written)) std::abort();
    }
});
AMBREL_FUZZ_TARGET(KeptPictures, [](std::string_view input) {
    if (auto file = ItemPictures::decodeKeptFile(input))
        for (const auto& entry : file->entries) (void)ItemPictures::keptPicture(entry);
});
// The glyph resources' two files: two bytes give the order list's length (little-endian), then
// the order list, then the search terms.
AMBREL_FUZZ_TARGET(SymbolCatalogFiles, [](std::string_view input) {
    if (input.size() < 2) return;
    const std::size_t length = static_cast<unsigned char>(input[0]) | static_cast<std::size_t>(static_cast<unsigned char>(input[1])) << 8;
    const auto rest = input.substr(2);
    const auto folder = freshPreferences();
    writeBytes(folder / "symbol_order.plist", rest.substr(0, std::min(length, rest.size())));
    writeBytes(folder / "symbol_search.plist", length < rest.size() ? rest.substr(length) : std::string_view{});
    const auto entries = SymbolCatalog::load(folder);
    (void)SymbolCatalog::rank(entries, "ar", 240);
});
AMBREL_FUZZ_TARGET(OverflowLabels, [](std::string_view input) {
    auto table = PropertyList::decode(input);
    const auto labels = OverflowToggle::labelsFrom(table ? std::optional<DefaultsValue>(std::move(*table)) : std::nullopt);
    eachLine(input, [&](std::string_view line, std::size_t) { (void)OverflowToggle::state(labels, std::string(line)); });
});
AMBREL_FUZZ_TARGET(CommandLine, [](std::string_view input) {
    const auto arguments = argumentsOf(input);
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    (void)CommandLine::parse(views);
    std::vector<const char*> argv{"Ambrel"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    (void)ApplicationLauncher::predecessorArgument(static_cast<int>(argv.size() - 1), argv.data());
});
// The message ports' framing as a listener reads it: the bytes come in pieces (the first input byte
// sets their size), and a frame never takes more than it needs nor delivers more than it promised.
AMBREL_FUZZ_TARGET(MessagePortFrames, [](std::string_view input) {
    if (input.empty()) return;
    const std::size_t piece = static_cast<unsigned char>(input.front()) % 64 + 1;
    auto bytes = bytesOf(input.substr(1));
    MessagePortLink::FrameReader frame;
    using State = MessagePortLink::FrameReader::State;
    while (!bytes.empty()) {
        const auto taken = frame.take(bytes.first(std::min(piece, bytes.size())));
        if (taken > piece) std::abort();
        bytes = bytes.subspan(taken);
        if (frame.state() == State::complete) {
            if (frame.takeBody().size() != frame.expected()) std::abort();
            frame = MessagePortLink::FrameReader{};
        } else if (frame.state() == State::oversized) {
            if (frame.expected() <= MessagePortLink::maxMessageBytes || frame.bodyRead() != 0) std::abort();
            break;
        } else if (taken == 0) {
            std::abort();
        }
    }
});
// An entry file of the running copies' registry.
AMBREL_FUZZ_TARGET(InstanceEntry, [](std::string_view input) {
    if (auto entry = InstanceRegistry::parseEntry(input); entry && (entry->pid <= 0 || entry->follows < 0)) std::abort();
});
// A process's "/proc/<pid>/stat" line.
AMBREL_FUZZ_TARGET(ProcStat, [](std::string_view input) { (void)ProcessTable::parseStat(input); });
// The helper's "TRELIS_PARENT_PID": a parent to follow is never process 0 or 1.
AMBREL_FUZZ_TARGET(HelperParent, [](std::string_view input) {
    const std::optional<std::string> text(std::in_place, input);
    if (auto parent = ItemsHost::parentFrom(text); parent && *parent <= 1) std::abort();
    if (auto parent = ItemsHost::decideParent(text, 1); parent && *parent <= 1) std::abort();
    (void)ItemsHost::noParentLine(text);
    (void)ItemsHost::claimedParentLine(text, 77);
});
// The simulated status bar's first message from a peer: its hello, as the server reads it.
AMBREL_FUZZ_TARGET(StatusBarHello, [](std::string_view input) {
    StatusBarWire::Reader reader;
    reader.append(bytesOf(input));
    while (auto received = reader.next()) {
        if (received->fatal) break;
        if (received->message)
            if (const auto* hello = std::get_if<StatusBarWire::Hello>(&*received->message)) (void)hello->namesABundle();
    }
});
AMBREL_FUZZ_TARGET(UserDefaultsFile, [](std::string_view input) {
    // The first byte says what stands where the document goes: the file itself, a symbolic link
    // to it, or a folder; the rest is the file's content.
    const auto preferences = freshPreferences();
    const auto file = preferences / "app.vesk9.Fuzzed.plist";
    const int form = input.empty() ? 0 : static_cast<unsigned char>(input.front()) % 3;
    const std::string_view content = input.empty() ? input : input.substr(1);
    if (form == 2) {
        std::filesystem::create_directories(file);
    } else {
        writeBytes(form == 1 ? preferences / "elsewhere" : file, content);
        if (form == 1) std::filesystem::create_symlink(preferences / "elsewhere", file);
    }
    auto defaults = UserDefaults::domain("app.vesk9.Fuzzed");
    const auto report = defaults->damageReport();
    const bool saved = defaults->set("fuzzed", 1);
    // Whatever could not be read is still there, in place or set aside, byte for byte.
    if (report && report->find("kept as ") != std::string::npos) {
        const auto aside = report->substr(report->find("kept as ") + 8);
        std::ifstream in(aside, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (form == 0 && kept != content) std::abort();
    }
    if (form == 2 && (saved || !std::filesystem::is_directory(file))) std::abort();
    if (saved && UserDefaults("app.vesk9.Fuzzed", file).integer("fuzzed") != 1) std::abort();
});
AMBREL_FUZZ_TARGET(PredecessorMigration, [](std::string_view input) {
    writeBytes(freshPreferences() / (std::string(predecessorDomain) + ".plist"), input);
    migrateFromPredecessor();
    if (UserDefaults::standard()->boolValue(migratedFromQuarnKey) != true) std::abort();
});
AMBREL_FUZZ_TARGET(UpdateBuildNumber, [](std::string_view input) {
    const auto number = UpdateController::buildNumber(std::string(input));
    // A number read is the number written, give or take a plus sign and leading zeros.
    if (number != 0 && UpdateController::buildNumber(std::to_string(number)) != number) std::abort();
});
AMBREL_FUZZ_TARGET(ItemTitle, [](std::string_view input) {
    // Another application's bundle and item title, as the walk reads them, split at the first NUL.
    const auto split = input.find('\0');
    const auto bundle = input.substr(0, split);
    const auto title = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const auto id = ItemID::status(bundle, title);
    (void)id.parsed();
    (void)id.bundleID();
    (void)id.trelisItem();
    if (compare(id.rosterKey(), id.rosterKeyView()) != 0) std::abort();
    if (ItemID::fromJSON(Json(id.rawValue())) != id) std::abort();
});
AMBREL_FUZZ_TARGET(AgentPositionsRead, [](std::string_view input) {
    writeBytes(freshPreferences() / (std::string(AgentPositions::domain) + ".plist"), input);
    auto preferences = makeUserDefaultsPreferenceDomains();
    (void)AgentPositions::read(*preferences);
    const std::vector<ItemID> order{ItemID::status("com.example.one", "A"), ItemID::status("com.example.two", "B")};
    const auto written = AgentPositions::write(*preferences, order);
    if (written.at(order[0].rawValue()) <= written.at(order[1].rawValue())) std::abort();
});
AMBREL_FUZZ_TARGET(StringTable, [](std::string_view input) {
    auto table = StringTable::parse(input);
    // Whatever a table holds, a text it lacks reads as itself.
    const std::string absent = "\x01 not a key \x02";
    if (table && !table->contains(absent) && (*table)(absent) != absent) std::abort();
});
AMBREL_FUZZ_TARGET(TimerMinutes, [](std::string_view input) {
    // Whatever is typed, a duration that starts is a positive whole-second count the timer can hold.
    if (auto seconds = TimerText::customSeconds(input); seconds && !(*seconds > 0 && *seconds < 9007199254740992.0))
        std::abort();
});
AMBREL_FUZZ_TARGET(ShortcutsListing, [](std::string_view input) {
    for (const auto& line : ShortcutsLibrary::lines(input)) (void)ShortcutsLibrary::parseEntry(line);
});
AMBREL_FUZZ_TARGET(PillClockText, [](std::string_view input) {
    // A pill's text that reads as a clock is at most 99:99:99, and below 100 hours writes back as one.
    auto seconds = ClockState::secondsIn(input);
    if (!seconds) return;
    if (*seconds < 0 || *seconds > 99 * 3600 + 99 * 60 + 99) std::abort();
    if (*seconds < 100 * 3600 && ClockState::secondsIn(ClockState::format(*seconds, input)) != seconds) std::abort();
});

// Text dragged onto the chevron menu's card, from its own rows or from another application.
AMBREL_FUZZ_TARGET(ChevronMenuDrop, [](std::string_view input) {
    // A position comes only from a sign and digits.
    if (!draggedRowPosition(input)) return;
    auto digits = input;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
});

// The source host's reply about the repository, read for its star count.
AMBREL_FUZZ_TARGET(StarCount, [](std::string_view input) {
    if (auto count = starCount(input); count && *count < 0 && input.find('-') == std::string_view::npos) std::abort();
});

// The custom accent colour as read back from the defaults file.
AMBREL_FUZZ_TARGET(StoredAccentHex, [](std::string_view input) {
    // A colour has 24 bits, and only hexadecimal digits (after one "+") make one.
    auto value = storedAccentHex(input);
    if (!value) return;
    if (*value > 0xFFFFFF) std::abort();
    if (input.starts_with('+')) input.remove_prefix(1);
    if (input.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) std::abort();
});
