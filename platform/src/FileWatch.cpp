#include "platform/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace trelis {

std::unique_ptr<FileWatch> FileWatch::open(const std::filesystem::path& file, RunLoop& loop,
                                           std::function<void(Events)> onEvents) {
    // A file that is not there is told before any watch is made: callers that keep trying until
    // it appears would otherwise make and drop a kernel watch instance every time.
    if (::access(file.c_str(), F_OK) != 0) return nullptr;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    if (inotify_add_watch(fd, file.c_str(), IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<FileWatch> watch(new FileWatch(fd, std::move(onEvents)));
    watch->source = loop.watchReadable(fd, [raw = watch.get()] { raw->readPending(); });
    return watch;
}

FileWatch::FileWatch(int fd, std::function<void(Events)> onEvents) : fd(fd), onEvents(std::move(onEvents)) {}

FileWatch::~FileWatch() {
    // The source goes first: it must not outlive the descriptor it polls.
    source = {};
    if (fd >= 0) ::close(fd);
}

void FileWatch::readPending() {
    Events seen;
    bool any = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            if (event.mask & (IN_MODIFY | IN_ATTRIB)) seen.changed = true;
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) seen.deletedOrRenamed = true;
            // The kernel's own "watch removed" after a delete adds nothing new.
            if (!(event.mask & IN_IGNORED)) any = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    // The callback may drop this watch: nothing of it is touched afterwards.
    if (any && onEvents) {
        auto deliver = onEvents;
        deliver(seen);
    }
}

} // namespace trelis
