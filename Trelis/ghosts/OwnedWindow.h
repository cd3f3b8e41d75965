/*
 * Pairs a server pointer with a window number as move-only ownership: a move empties its source,
 * so a window is closed through one holder.
 */
#pragma once

// One of the program's own windows on the window server, closed when its owner lets it go.

#include "platform/WindowServer.h"

#include <utility>

namespace trelis {

class OwnedWindow {
public:
    OwnedWindow() = default;
    // With a null server nothing is created and the number stays 0, which tests as false.
    OwnedWindow(WindowServer* server, const WindowSpec& spec)
        : server(server), number(server ? server->create(spec) : 0) {}
    ~OwnedWindow() { reset(); }
    OwnedWindow(OwnedWindow&& other) noexcept
        : server(std::exchange(other.server, nullptr)), number(std::exchange(other.number, 0)) {}
    OwnedWindow& operator=(OwnedWindow&& other) noexcept {
        if (this != &other) {
            // Closes the window held so far before taking over the other; the self check keeps a
            // self-move from closing it.
            reset();
            server = std::exchange(other.server, nullptr);
            number = std::exchange(other.number, 0);
        }
        return *this;
    }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    explicit operator bool() const { return server && number; }
    WindowNumber id() const { return number; }
    WindowServer* windowServer() const { return server; }

    // Clearing both fields lets a repeated call, or the destructor afterwards, do nothing.
    void reset() {
        if (server && number) server->close(number);
        server = nullptr;
        number = 0;
    }

private:
    WindowServer* server = nullptr;
    WindowNumber number = 0;
};

} // namespace trelis
