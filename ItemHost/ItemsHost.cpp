/*
 * Hosts status items on behalf of a parent process. Launch opens the port, starts watching the
 * parent and sends a ready that repeats until a command arrives. Incoming messages pass a sender
 * check and decoding, then run as posted jobs in sync, which compares the wanted list with the
 * hosted items by title and creates, redraws or removes them. Clicks and drags off the bar travel
 * back as events. Posted jobs hold a weak reference to lifetime, so one that runs after the host
 * is destroyed does nothing.
 */
#include "ItemHost/ItemsHost.h"

#include "core/wire/HelperWire.h"
#include "core/model/TrelisBundle.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <limits>

namespace trelis {

namespace {

constexpr EventMask clickMask = eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp);

// Whether the platform can make a picture of these bytes: a PNG signature followed by a
// well-formed header chunk with a non-empty size.
bool isPicture(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the 8-byte signature plus a whole header chunk (length 4, type 4, data 13,
    // checksum 4), so every index read below, up to 23, is in range.
    if (bytes.size() < 33 || !std::equal(std::begin(signature), std::end(signature), bytes.begin())) return false;
    auto word = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    // The chunk length sits at byte 8 and its type at 12; width and height follow as big-endian
    // words at 16 and 20. The checksum is not verified.
    const bool header = word(8) == 13 && bytes[12] == 'I' && bytes[13] == 'H' && bytes[14] == 'D' && bytes[15] == 'R';
    return header && word(16) > 0 && word(20) > 0;
}

std::string reasonText(HelperWire::Dropped::Reason reason) {
    switch (reason) {
    case HelperWire::Dropped::Reason::tooLarge: return "too large";
    case HelperWire::Dropped::Reason::undecodable: return "does not decode";
    case HelperWire::Dropped::Reason::failsChecks: return "fails the message checks";
    }
    return "dropped";
}

} // namespace

ItemsHost::ItemsHost(Environment environment) : environment(std::move(environment)) {}

// The callbacks behind these handles capture this, so the handles are released before the members
// they use.
ItemsHost::~ItemsHost() {
    removalObservations.clear();
    readyRetry.invalidate();
    listenerSource.invalidate();
    parentWatch.invalidate();
}

void ItemsHost::say(const std::string& line) const {
    if (environment.log) environment.log("TrelisItems: " + line);
}

std::optional<std::int32_t> ItemsHost::parentFrom(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits(*text);
    bool negative = false;
    // The sign is stripped by hand because from_chars accepts no leading plus; the digit check
    // below then turns away a second sign, as in "+-5".
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed in 64 bits so that a number too large for a pid is rejected, not wrapped: 4294967298
    // fails the range check below instead of becoming 2. Anything beyond 64 bits comes back as an
    // error from from_chars.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    if (value <= 1) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The result is systemParent or nothing. With systemParent 700, the texts "700" and "500" both
// give 700; with systemParent 1, no text gives a parent.
std::optional<std::int32_t> ItemsHost::decideParent(const std::optional<std::string>& text, std::int32_t systemParent) {
    if (auto named = parentFrom(text); named && *named == systemParent) return named;
    if (systemParent > 1) return systemParent;
    return std::nullopt;
}

std::optional<std::string> ItemsHost::claimedParentLine(const std::optional<std::string>& text, std::int32_t systemParent) {
    const auto named = parentFrom(text);
    if (!named || *named == systemParent) return std::nullopt;
    return "TrelisItems: TRELIS_PARENT_PID names pid " + std::to_string(*named) + ", which did not start this helper (pid " +
           std::to_string(systemParent) + " did) — following the process that started it";
}

std::string ItemsHost::noParentLine(const std::optional<std::string>& text) {
    return "TrelisItems: no parent to follow (TRELIS_PARENT_PID " + (text ? "\"" + *text + "\"" : std::string("missing")) +
           ", no parent process) — exiting";
}

void ItemsHost::applicationDidFinishLaunching() {
    RunLoop::assertMainThread();
    // The port comes first: if it cannot be opened, the helper ends before it has announced
    // itself.
    auto made = MessagePortListener::create(
        environment.ownID, [this](const MessagePortListener::Message& message) { receive(message); },
        [this](const std::string& line) { say(line); });
    if (!made) {
        if (made.error() == MessagePortListener::Failure::nameTaken) say("port " + environment.ownID + " taken — exiting");
        else say("port " + environment.ownID + " unusable — " + MessagePortListener::explain(made.error()) + " — exiting");
        end();
        return;
    }
    listener = std::move(*made);
    listenerSource = RunLoop::main().watchReadable(listener->fd(), [this] {
        if (listener) listener->receivePending();
    }, RunLoop::Mode::common);

    // Until this is set, receive refuses every message.
    parentPID = decideParent(environment.parentPIDText, environment.systemParentPID);
    if (!parentPID) {
        // This line already carries the "TrelisItems: " prefix that say would add, so it goes
        // straight to the log.
        if (environment.log) environment.log(noParentLine(environment.parentPIDText));
        end();
        return;
    }
    const std::int32_t parentNumber = *parentPID;
    // Watch first, then probe: a parent that ends in between is seen by the watch.
    parentProcess = ProcessExitWatch(parentNumber);
    // Signal 0 delivers nothing; kill only checks that the process can be signalled.
    const bool alive = parentProcess.isValid() && !parentProcess.hasEnded() && ::kill(parentNumber, 0) == 0;
    if (!alive) {
        say("parent " + std::to_string(parentNumber) + " already gone — exiting");
        end();
        return;
    }
    parentWatch = RunLoop::main().watchReadable(parentProcess.fd(), [this, parentNumber] { parentGone(parentNumber); },
                                                RunLoop::Mode::common);

    // Sent only once the port listens and the parent is known, so a command sent in answer can be
    // accepted.
    const bool sent = sendReady();
    say(std::string("ready sent=") + (sent ? "true" : "false"));
    say(environment.ownID + " ready, parent " + std::to_string(parentNumber));
    retryReady();
}

// An event that does not encode counts as an attempt that was not sent.
bool ItemsHost::sendReady() {
    ++readyAttempts;
    readySent = false;
    if (auto bytes = HelperWire::encode(HelperEvent{HelperEvent::Ready{environment.ownID}}))
        readySent = environment.send(*bytes, TrelisBundle::linkPortName);
    return readySent;
}

// Until the parent's first command shows it heard us, the ready goes again, ever more seldom; only
// a change in whether it went through is logged.
void ItemsHost::retryReady() {
    readyRetry = RunLoop::main().addTimer(readyPause, [this, alive = std::weak_ptr<int>(lifetime)] {
        // In a job of its own: the next attempt's timer replaces the one firing now.
        RunLoop::main().post([this, alive] {
            if (alive.expired() || readyAnswered || ended) return;
            const bool before = readySent;
            if (sendReady() != before)
                say(std::string("ready sent=") + (readySent ? "true" : "false") + " (attempt " +
                    std::to_string(readyAttempts) + ")");
            retryReady();
        });
    }, {.tolerance = {}, .mode = RunLoop::Mode::common});
    // Doubled after the timer took the current value, so the pauses run 0.5, 1, 2, 4 and then 8
    // seconds each.
    readyPause = std::min<Duration>(readyPause * 2, longestReadyRetry);
}

void ItemsHost::receive(const MessagePortListener::Message& message) {
    if (ended) return;
    // Checked before decoding, so bytes from another process are never parsed.
    if (!parentPID || message.senderPID != *parentPID) {
        refusals.refuse(0, message.senderPID,
                        "refused a " + std::to_string(message.bytes.size()) + "-byte message from pid " +
                            std::to_string(message.senderPID) + " — only the parent commands this helper");
        return;
    }
    auto command = HelperWire::receive<HelperCommand>(message.bytes);
    if (!command) {
        refusals.refuse(1, message.senderPID,
                        "dropped a " + std::to_string(message.bytes.size()) + "-byte message — " +
                            reasonText(command.error().reason));
        return;
    }
    // Applied after the port's callback, one at a time, in arrival order.
    RunLoop::main().post([this, alive = std::weak_ptr<int>(lifetime), command = std::move(*command)] {
        // Tested again when the job runs: a quit earlier in the queue sets ended, and commands
        // behind it are dropped.
        if (!alive.expired() && !ended) sync(command);
    });
}

void ItemsHost::sync(const HelperCommand& command) {
    RunLoop::assertMainThread();
    // The parent heard the ready.
    readyAnswered = true;
    // Stopping the timer does not recall a retry job already posted; that job sees readyAnswered
    // and returns.
    readyRetry.invalidate();
    if (std::holds_alternative<HelperCommand::Quit>(command.value)) {
        end();
        return;
    }
    // The list is the whole wanted state, not a change to it. With A and B hosted and B and C
    // listed, A is removed, B is redrawn if its record differs, and C is created; an empty list
    // removes everything.
    const auto& list = std::get<HelperCommand::Sync>(command.value).items;
    say("sync " + std::to_string(list.size()) + " item(s), hosting " + std::to_string(items.size()));
    std::set<std::string> wanted;
    for (const auto& item : list) wanted.insert(item.title);
    // Collected first because unhost erases from items, which must not happen while the loop walks
    // it.
    std::vector<std::string> unwanted;
    for (const auto& [title, item] : items)
        if (!wanted.contains(title)) unwanted.push_back(title);
    for (const auto& title : unwanted) unhost(title);
    for (const auto& spec : list) {
        auto hosted = items.find(spec.title);
        if (hosted != items.end()) {
            auto stored = specs.find(spec.title);
            if (stored == specs.end() || !(stored->second == spec)) applyLook(*hosted->second, spec);
        } else {
            create(spec);
        }
        // Stored inside the loop, so when a title is listed twice the second record is compared
        // with the first and wins.
        specs[spec.title] = spec;
    }
}

void ItemsHost::create(const HostedItem& spec) {
    auto item = environment.statusBar->statusItem(spec.length.value_or(StatusItem::variableLength));
    item->setAutosaveName(spec.title);
    if (auto* button = item->button()) button->setAccessibilityTitle(spec.title);
    item->setBehavior(spec.removable ? StatusItem::removalAllowed : StatusItem::none);
    item->setVisible(true);
    applyLook(*item, spec);
    if (auto* button = item->button()) {
        // Only an identity for clicked to compare; it is never dereferenced.
        const StatusItem* sender = item.get();
        button->setAction([this, sender](const StatusItemClick& click) { clicked(sender, click); }, clickMask);
    }
    // The callbacks need a copy, since spec belongs to the caller and may be gone when they run.
    const std::string title = spec.title;
    removalObservations[title] = item->observeVisible([this, title, alive = std::weak_ptr<int>(lifetime)](bool) {
        // The check runs in its own turn, after whatever change is under way has finished.
        RunLoop::main().post([this, title, alive] {
            if (!alive.expired()) visibilityChanged(title);
        });
    });
    items[title] = std::move(item);
    say("hosting " + title);
    sendEvent(HelperEvent{HelperEvent::Hosted{environment.ownID, title}});
}

void ItemsHost::applyLook(StatusItem& item, const HostedItem& spec) {
    auto* button = item.button();
    if (!button) return;
    // Bytes that are not a usable picture fall back to the text. Each branch clears what the other
    // sets, so an item that changes kind never shows both.
    if (spec.imagePNG && isPicture(*spec.imagePNG)) {
        button->setImage(StatusImage{{}, spec.imagePNG, spec.imageIsTemplate});
        button->setTitle("");
    } else {
        button->setImage(std::nullopt);
        button->setTitle(spec.text);
    }
    button->setAlpha(spec.alpha);
    button->setAppearsDisabled(false);
    if (spec.length) item.setLength(*spec.length);
}

void ItemsHost::unhost(const std::string& title) {
    auto found = items.find(title);
    if (found == items.end()) return;
    // Taken out of the map but kept alive here, because removeStatusItem still needs the object.
    auto item = std::move(found->second);
    items.erase(found);
    // While the title is marked, visibilityChanged does not take the removal for a drag by the
    // user.
    unhosting.insert(title);
    removalObservations.erase(title);
    specs.erase(title);
    environment.statusBar->removeStatusItem(*item);
    unhosting.erase(title);
}

void ItemsHost::clicked(const StatusItem* sender, const StatusItemClick& click) {
    for (const auto& [title, item] : items) {
        if (item.get() != sender) continue;
        sendEvent(HelperEvent{HelperEvent::Clicked{environment.ownID, title, click.type == EventType::rightMouseUp,
                                                   click.location.x, click.location.y}});
        return;
    }
}

void ItemsHost::visibilityChanged(const std::string& title) {
    auto found = items.find(title);
    // Visibility is read now, not taken from the notification, so an item hidden and shown again
    // before this job ran stays hosted.
    if (found == items.end() || found->second->isVisible() || unhosting.contains(title)) return;
    say(title + " dragged off the bar");
    // Also forgets the stored record, so a later sync that names this title creates the item
    // afresh.
    unhost(title);
    sendEvent(HelperEvent{HelperEvent::DraggedOff{environment.ownID, title}});
}

void ItemsHost::parentGone(std::int32_t pid) {
    parentWatch.invalidate();
    if (ended) return;
    say("parent " + std::to_string(pid) + " gone — exiting");
    end();
}

void ItemsHost::sendEvent(const HelperEvent& event) {
    // An event that fails to encode or send is not repeated; only the ready has a retry.
    if (auto bytes = HelperWire::encode(event)) environment.send(*bytes, TrelisBundle::linkPortName);
}

void ItemsHost::end() {
    if (ended) return;
    // Set before the terminate request, which lets the current job finish: a second call returns
    // at once, and jobs still queued see the flag.
    ended = true;
    readyRetry.invalidate();
    if (environment.terminate) environment.terminate();
}

std::vector<std::string> ItemsHost::hostedTitles() const {
    std::vector<std::string> titles;
    // Titles come out sorted, in the map's key order.
    for (const auto& [title, item] : items) titles.push_back(title);
    return titles;
}

// Null for a title not hosted; a returned pointer keeps its item alive even after unhost.
std::shared_ptr<StatusItem> ItemsHost::item(const std::string& title) const {
    auto found = items.find(title);
    return found == items.end() ? nullptr : found->second;
}

} // namespace trelis
