#include "Trelis/startup/LinkHandOver.h"

#include "core/model/AutomationLink.h"
#include "platform/MessagePortLink.h"
#include "platform/MessagePortListener.h"
#include "platform/RefusalLog.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace trelis::LinkHandOver {

std::string portName(std::string_view bundleID) { return std::string(bundleID) + ".handover"; }

std::optional<std::string> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > maxLinkBytes) return std::nullopt;
    if (std::ranges::find(bytes, std::uint8_t{0}) != bytes.end()) return std::nullopt;
    std::string link(bytes.begin(), bytes.end());
    if (!AutomationLink::hasScheme(link)) return std::nullopt;
    return link;
}

HandOverResult handOver(const std::vector<std::string>& links, std::string_view bundleID,
                        const std::function<bool()>& copyRuns, std::chrono::milliseconds patience) {
    using Failure = MessagePortLink::SendFailure;
    const auto port = portName(bundleID);
    // Runs before any run loop: the waits block for real, each send bounded by its own time-out.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    HandOverResult result;
    for (const auto& link : links) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(link.data());
        for (;;) {
            const auto sent = MessagePortLink::send(std::span(data, link.size()), port);
            if (sent) break;
            const bool late = std::chrono::steady_clock::now() >= deadline;
            if (sent.error() == Failure::timedOut) {
                // Somebody serves the port and has no room yet: a copy runs, busy for a moment.
                if (late) {
                    result.rest = HandOverResult::Rest::notTaken;
                    return result;
                }
                continue;
            }
            if (sent.error() == Failure::noListener && copyRuns && copyRuns()) {
                // A copy runs whose port is not served yet (it is starting) or is served again soon.
                if (late) {
                    result.rest = HandOverResult::Rest::notTaken;
                    return result;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // Nobody to hand it to: this start carries out what is left.
            result.rest = HandOverResult::Rest::startHere;
            return result;
        }
        ++result.handed;
    }
    return result;
}

std::expected<std::unique_ptr<Receiver>, std::string> Receiver::start(std::string_view bundleID, Open open, Log log) {
    RunLoop::assertMainThread();
    // A peer that sends anything but links is said once, then counted: never a line per message.
    auto refusals = std::make_shared<RefusalLog>([log](const std::string& line) {
        if (log) log(line);
    });
    auto handler = [open = std::move(open), refusals](const MessagePortListener::Message& message) {
        if (auto link = decode(message.bytes)) {
            open(*link);
            return;
        }
        refusals->refuse(0, message.senderPID,
                         "link: a message from pid " + std::to_string(message.senderPID) + " is no link — dropped");
    };
    auto made = MessagePortListener::create(portName(bundleID), std::move(handler), [log](const std::string& line) {
        if (log) log("link: " + line);
    });
    if (!made) return std::unexpected(MessagePortListener::explain(made.error()));
    std::unique_ptr<Receiver> receiver(new Receiver());
    receiver->listener = std::move(*made);
    receiver->readable = RunLoop::main().watchReadable(receiver->listener->fd(), [listener = receiver->listener.get()] {
        listener->receivePending();
    });
    return receiver;
}

Receiver::~Receiver() = default;

void clearLeftOverPort(std::string_view bundleID) {
    // The listener takes the port only when no other copy holds its lock, and removes its files as
    // it is dropped.
    (void)MessagePortListener::create(portName(bundleID), [](const MessagePortListener::Message&) {});
}

} // namespace trelis::LinkHandOver
