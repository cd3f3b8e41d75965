#pragma once

// Serves one named local port and hands every accepted message to a handler. The name is held
// exclusively for the user: while one listener serves it, making another fails (the helper
// programs rely on this as their single-instance test); releasing the listener frees it at once.
//
// The listener owns no thread. Its owner watches `fd()` for readability on the main run loop and
// calls `receivePending()`, which never blocks and calls the handler once per complete message, in
// arrival order. Only connections from processes of the same user are read; the handler learns the
// sender's process number so the application can accept only the helpers it launched, and a helper
// only its parent. Nothing here decodes or checks the bytes.
//
// Every message it does not deliver (too large, cut short, unfinished in time, from another user)
// is reported to the owner's log with the sender's process number: each peer's first refusal of a
// kind at once, then at most one line per peer and kind every `refusalLogInterval`, within an
// overall allowance (`RefusalLog`). While `maxOpenConnections` unfinished messages are open, new connections
// wait in the socket's backlog (and their senders' bytes with them) until one finishes, so a
// sender told its message went through never has it dropped for want of room. Unfinished messages
// are dropped after `connectionTimeout` by a timer of the main run loop, on the runtime's clock.

#include "platform/Clock.h"
#include "platform/MessagePortLink.h"
#include "platform/RefusalLog.h"
#include "platform/RunLoop.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class MessagePortListener {
public:
    struct Message {
        std::vector<std::uint8_t> bytes;
        std::int32_t senderPID = 0;
        bool operator==(const Message&) const = default;
    };
    using Handler = std::function<void(const Message&)>;
    // One line per refusal, without the owner's own prefix.
    using Log = std::function<void(const std::string&)>;

    enum class Failure {
        nameTaken,       // another listener of this user serves the name
        badName,
        folderUnusable,
        pathTooLong,
        socketFailed,
    };

    // Connections still unfinished when this many are open make new ones wait; each may hold up
    // to 4 MiB, so this bounds what a flood of senders can make us keep.
    static constexpr std::size_t maxOpenConnections = 16;
    // A connection that has not delivered its whole message by then is dropped.
    static constexpr std::chrono::seconds connectionTimeout{2};
    static constexpr std::chrono::seconds refusalLogInterval = RefusalLog::interval;

    static std::expected<std::unique_ptr<MessagePortListener>, Failure> create(std::string_view name, Handler handler,
                                                                               Log log = {});
    // Why `create` failed, for the log ("/home/x/.ambrel/.run has mode 0755, not 0700"), with the
    // system's error when one was behind it; asked on the thread that called `create`.
    static std::string explain(Failure failure);
    // The process that holds the name's lock (it serves the name, or is about to), from the
    // kernel's list of locks; none when nobody holds it or the list cannot be read.
    static std::optional<std::int32_t> holder(std::string_view name);

    // Made only through `create`.
    struct Key {
    private:
        Key() = default;
        friend class MessagePortListener;
    };
    MessagePortListener(Key, std::string name, std::filesystem::path socketPath, Handler handler, Log log);
    ~MessagePortListener();
    MessagePortListener(const MessagePortListener&) = delete;
    MessagePortListener& operator=(const MessagePortListener&) = delete;

    // Readable whenever a connection or message waits (level-triggered).
    int fd() const;
    const std::string& name() const { return portName; }

    // Accepts and reads what is ready now; delivers each complete message to the handler. The
    // handler may release the listener; delivery then stops.
    void receivePending();

private:
    struct Connection;
    enum class Outcome { waiting, delivered, cutShort, oversized, failed };
    enum class Refusal { otherUser, oversized, cutShort, unfinished, busy };

    void acceptAll();
    Outcome readFrom(Connection& connection, std::vector<Message>& ready);
    void close(std::size_t index);
    // Stops or resumes watching the listening socket; while stopped, new connections wait.
    void holdBackNewConnections(bool hold);
    void armIdleTimer();
    void refuse(Refusal kind, std::int32_t pid, const std::string& line);

    std::string portName;
    std::filesystem::path socketPath;
    Handler handler;
    Log log;
    int lockFD = -1;
    int listenFD = -1;
    int pollFD = -1;
    bool holdingBack = false;
    std::vector<std::unique_ptr<Connection>> connections;
    RunLoop::Timer idleTimer;
    RefusalLog refusals;
    std::shared_ptr<bool> alive;
};

} // namespace trelis
