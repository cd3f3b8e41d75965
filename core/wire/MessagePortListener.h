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

#include "core/wire/MessagePortLink.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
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

    enum class Failure {
        nameTaken,       // another listener of this user serves the name
        badName,
        folderUnusable,
        pathTooLong,
        socketFailed,
    };

    // Connections still unfinished when this many are open are refused; each may hold up to
    // 4 MiB, so this bounds what a flood of senders can make us keep.
    static constexpr std::size_t maxOpenConnections = 16;
    // A connection that has not delivered its whole message by then is dropped.
    static constexpr std::chrono::seconds connectionTimeout{2};

    static std::expected<std::unique_ptr<MessagePortListener>, Failure> create(std::string_view name, Handler handler);

    // Made only through `create`.
    struct Key {
    private:
        Key() = default;
        friend class MessagePortListener;
    };
    MessagePortListener(Key, std::string name, std::filesystem::path socketPath, Handler handler);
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

    void acceptAll();
    // Reads what is there; true when the connection is finished (delivered or dropped).
    bool readFrom(Connection& connection, std::vector<Message>& ready);
    void close(std::size_t index);

    std::string portName;
    std::filesystem::path socketPath;
    Handler handler;
    int lockFD = -1;
    int listenFD = -1;
    int pollFD = -1;
    std::vector<std::unique_ptr<Connection>> connections;
    std::shared_ptr<bool> alive;
};

} // namespace trelis
