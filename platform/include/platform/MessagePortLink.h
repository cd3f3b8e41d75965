#pragma once

// Sends one helper wire message to a named local port: one-way, a fresh connection per message,
// no reply. Ports are Unix-domain sockets in a private folder (mode 0700) of the home the program
// runs with (`ambrelHome()`), beside its settings and log:
//   <home>/.run/<name>.sock
// A home too deep for a socket path there (a socket address holds 107 bytes) keeps its ports in
// a short folder of the user's instead, keyed by the home's path:
//   <base>/ambrel-<uid>-<hash of the home>/<name>.sock
// where <base> is $XDG_RUNTIME_DIR when that is a private folder of this user, else "~/.cache" in
// the user's real home (never a shared folder such as /tmp, where another local user could make
// the folder first). The application and its helpers share the folder because helpers inherit the
// environment. Each port's last holder removes the folder once it is empty (`releaseFolder`), so a
// run leaves nothing behind; a crashed run's leftovers are taken over by the next. On the wire
// each message is an 8-byte little-endian length followed by the bytes, so a sender that dies
// half-way never delivers a cut message.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::MessagePortLink {

// The folder of the ports inside the home.
inline constexpr std::string_view runFolderName = ".run";

// The same limit as the helper wire protocol's.
inline constexpr std::size_t maxMessageBytes = 4194304;
inline constexpr std::chrono::milliseconds sendTimeout{250};

// Why a message was not handed over.
enum class SendFailure {
    tooLarge,     // more than `maxMessageBytes`: refused before any connection
    badPort,      // the name is no plain file name, or the runtime folder cannot hold ports
    noListener,   // nobody serves the name (no socket or runtime folder yet, or a socket left behind by a
                  // listener that died)
    timedOut,     // the listener's backlog or buffer had no room before the time-out
    wrongPeer,    // the socket is served by a process of another user
    failed,       // the system refused the connection or the write for another reason
};

// Succeeds exactly when the whole message was handed to a listener of the same user within the
// time-out. Fails at once, without waiting, when the message is too large, the port's name is
// unusable or nobody serves the name; otherwise blocks the caller for at most the time-out.
std::expected<void, SendFailure> send(std::span<const std::uint8_t> bytes, std::string_view portName);

enum class FolderError {
    badName,         // empty, "." or "..", or holds "/" or NUL
    folderUnusable,  // cannot be made, or is not a private folder of this user (`folderProblem` says why)
    pathTooLong,     // the socket path does not fit a socket address
};

// The socket path of a port, making the runtime folder when `create` is set. Shared with the
// listener and the status-bar service, which sits beside the ports.
std::expected<std::filesystem::path, FolderError> socketPath(std::string_view portName, bool create);

// The receiving side of the framing: bytes go in as they arrive, in pieces of any size, and it says
// when one message is whole. A header that promises more than `maxMessageBytes` ends the frame as
// oversized before any of its body is kept; the body grows only by what arrives.
class FrameReader {
public:
    static constexpr std::size_t headerBytes = 8;
    enum class State { header, body, complete, oversized };

    // Takes what the frame still needs from `bytes` (never more); the count taken.
    std::size_t take(std::span<const std::uint8_t> bytes);
    State state() const { return current; }
    // Bytes the frame still needs; 0 once it is complete or oversized.
    std::size_t wanted() const;
    std::size_t headerRead() const { return headerDone; }
    std::uint64_t expected() const { return length; }
    std::size_t bodyRead() const { return body.size(); }
    // The whole message, once complete; the reader is then spent.
    std::vector<std::uint8_t> takeBody() { return std::move(body); }

private:
    std::uint8_t header[headerBytes] = {};
    std::size_t headerDone = 0;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> body;
    State current = State::header;
};

// Why the runtime folder cannot hold ports, for the log ("/home/x/.ambrel/.run has mode 0755,
// not 0700"); none when it can (or does not exist yet and can be made).
std::optional<std::string> folderProblem();

// Removes the folder of the ports when nothing is left in it; the one who lets go of the last port
// or socket there calls it.
void releaseFolder();

} // namespace trelis::MessagePortLink
