#pragma once

// A watch of one file, delivered on a run loop: its content written or grown, its attributes
// changed, and the file deleted or renamed away. After a delete or a rename the watch follows the
// old file, so its owner watches the path anew. The file is only watched, never opened for reading
// or writing. Linux: inotify, its descriptor joined to the run loop.

#include "platform/RunLoop.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace trelis {

class FileWatch {
public:
    // What one delivery saw; several events read together are merged.
    struct Events {
        bool changed = false;           // written, grown or its attributes changed
        bool deletedOrRenamed = false;  // the watched file left its path
        bool operator==(const Events&) const = default;
    };

    // None when the file cannot be watched (it does not exist, or the system refuses a watch).
    static std::unique_ptr<FileWatch> open(const std::filesystem::path& file, RunLoop& loop,
                                           std::function<void(Events)> onEvents);
    // Cancels the watch and closes its descriptor.
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

private:
    FileWatch(int fd, std::function<void(Events)> onEvents);
    void readPending();

    int fd = -1;
    std::function<void(Events)> onEvents;
    RunLoop::Source source;
};

} // namespace trelis
