#include "TrelisEngine/TrelisLog.h"

#include "platform/AmbrelHome.h"
#include "platform/Clock.h"

#include <unicode/utf8.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelis::TrelisLog {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t rollSize = 5'242'880;
constexpr int writesPerSizeCheck = 2000;
constexpr std::size_t keptQueueBytes = 1 << 20;

// "HH:mm:ss.SSS" in local time. The hour-minute-second part is cached per thread for the current
// second, so the common case costs one clock read and a copy.
void appendTimeStamp(std::string& out) {
    struct Cache {
        std::time_t second = -1;
        char text[9] = {};
    };
    thread_local Cache cache;
    static const bool zoneReady = (tzset(), true);
    (void)zoneReady;

    // The runtime's wall clock, so stamps follow virtual time in tests like every other clock.
    const auto sinceEpoch = WallClock::now().time_since_epoch();
    const auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto second = static_cast<std::time_t>(wholeSeconds.count());
    if (second != cache.second) {
        std::tm local{};
        localtime_r(&second, &local);
        std::strftime(cache.text, sizeof cache.text, "%H:%M:%S", &local);
        cache.second = second;
    }
    const long millis = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - wholeSeconds).count());
    out.append(cache.text, 8);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + millis / 100));
    out.push_back(static_cast<char>('0' + millis / 10 % 10));
    out.push_back(static_cast<char>('0' + millis % 10));
}

// Every control scalar (Cc: U+0000–U+001F, U+007F–U+009F) becomes one space; bytes that are not
// UTF-8 become U+FFFD, so the file stays UTF-8.
void appendSanitised(std::string& out, std::string_view message) {
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    size_t n = message.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b >= 0x20 && b < 0x7F) {
            // Printable ASCII, the common case, goes over as a run.
            size_t end = i + 1;
            while (end < n && p[end] >= 0x20 && p[end] < 0x7F) ++end;
            out.append(message.data() + i, end - i);
            i = end;
            continue;
        }
        if (b < 0x80) {
            out.push_back(' ');
            ++i;
            continue;
        }
        auto next = static_cast<std::int64_t>(i);
        UChar32 c = 0;
        U8_NEXT(p, next, static_cast<std::int64_t>(n), c);
        if (c < 0) {
            out.append("\xEF\xBF\xBD");
        } else if (c <= 0x9F) {
            out.push_back(' ');  // a C1 control
        } else {
            out.append(message.data() + i, static_cast<size_t>(next) - i);
        }
        i = static_cast<size_t>(next);
    }
}

// Formats into a per-thread buffer that keeps its capacity, so a line costs no allocation.
std::string_view formatLine(std::string_view message) {
    thread_local std::string line;
    line.clear();
    line.reserve(message.size() + 14);
    appendTimeStamp(line);
    line.push_back(' ');
    appendSanitised(line, message);
    line.push_back('\n');
    return line;
}

bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Moves a log folder left under an earlier product name to "Ambrel", once. Returns the report
// line for the new log, if anything was attempted.
std::optional<std::string> moveEarlierLogFolder(const fs::path& logsBase) {
    const fs::path current = logsBase / "Ambrel";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(current, ec))) return std::nullopt;

    for (const char* earlier : {"Orvak", "Trelis"}) {
        const fs::path old = logsBase / earlier;
        if (!isRealDirectory(old)) continue;
        std::error_code moveError;
        fs::rename(old, current, moveError);
        if (moveError)
            return "log: could not move " + old.string() + " to " + current.string() + " — " + moveError.message();
        std::error_code linkError;
        fs::create_directory_symlink("Ambrel", old, linkError);
        if (linkError)
            return "log: moved " + old.string() + " to " + current.string() + ", no symlink left at the old path — " +
                   linkError.message();
        return "log: moved " + old.string() + " to " + current.string() +
               ", symlink left at the old path (older logs keep their old names)";
    }
    return std::nullopt;
}

void writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the line is lost; nothing to tell
        done += static_cast<size_t>(n);
    }
}

class Writer {
public:
    Writer() : thread([this] { run(); }) {}

    ~Writer() {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
        if (fd >= 0) ::close(fd);
    }

    void enqueue(std::string_view line) {
        bool wasIdle;
        {
            std::lock_guard guard(lock);
            pending.add(line, nullptr);
            wasIdle = idle;
            idle = false;
        }
        if (wasIdle) wake.notify_one();
    }

    void writeAndWait(std::string_view line) {
        Done done;
        {
            std::lock_guard guard(lock);
            pending.add(line, &done);
            idle = false;
        }
        wake.notify_one();
        std::unique_lock wait(done.lock);
        done.signal.wait(wait, [&] { return done.finished; });
    }

    const fs::path& logFile() {
        std::call_once(locationReady, [this] {
            const fs::path logsBase = ambrelHome() / "Library" / "Logs";
            report = moveEarlierLogFolder(logsBase);
            folder = logsBase / "Ambrel";
            createPrivateFolders(folder);
            file = folder / "ambrel.log";
            rolled = folder / "ambrel.log.old";
        });
        return file;
    }

private:
    struct Done {
        std::mutex lock;
        std::condition_variable signal;
        bool finished = false;
    };
    // Queued lines as one text with the end of each line marked: callers append without
    // allocating, and the log thread writes a batch in as few writes as its marks allow.
    struct Queue {
        struct Mark {
            std::size_t end;
            Done* done;  // set for a blocking write
        };
        std::string text;
        std::vector<Mark> marks;

        void add(std::string_view line, Done* done) {
            text.append(line);
            marks.push_back({text.size(), done});
        }
        bool empty() const { return marks.empty(); }
        void clear() {
            text.clear();
            marks.clear();
        }
    };

    void run() {
        pthread_setname_np(pthread_self(), "trelis.log");
        // Utility priority: logging never competes with interactive work.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        Queue batch;
        for (;;) {
            {
                std::unique_lock guard(lock);
                idle = pending.empty();
                wake.wait(guard, [&] { return !pending.empty() || stopping; });
                if (pending.empty() && stopping) return;
                std::swap(batch, pending);
            }
            perform(batch);
            batch.clear();
            // A flood's buffers are not kept for the rest of the run.
            if (batch.text.capacity() > keptQueueBytes) batch = Queue{};
        }
    }

    void perform(const Queue& batch) {
        openOnce();
        std::size_t written = 0;
        auto writeUpTo = [&](std::size_t end) {
            if (fd >= 0 && end > written) writeAll(fd, std::string_view(batch.text).substr(written, end - written));
            written = end;
        };
        for (const auto& mark : batch.marks) {
            if (mark.done) {
                writeUpTo(mark.end);
                std::lock_guard guard(mark.done->lock);
                mark.done->finished = true;
                mark.done->signal.notify_one();
                continue; // blocking writes do not count towards the size check
            }
            if (++writeCount == writesPerSizeCheck) {
                writeCount = 0;
                writeUpTo(mark.end);
                checkSize();
            }
        }
        writeUpTo(batch.text.size());
    }

    void openOnce() {
        if (opened) return;
        opened = true;
        logFile();
        roll();
        fd = open();
        if (report && fd >= 0) {
            std::string line;
            appendTimeStamp(line);
            line += ' ' + *report + '\n';
            writeAll(fd, line);
        }
    }

    // Never through a symbolic link: the log is written where it is, not where a link points.
    int open() const { return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644); }

    void roll() const {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        if (ec || size <= rollSize) return;
        fs::remove(rolled, ec);
        fs::rename(file, rolled, ec);
    }

    void checkSize() {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        if (ec || size <= rollSize) return;
        if (fd >= 0) ::close(fd);
        roll();
        fd = open();
    }

    std::mutex lock;
    std::condition_variable wake;
    Queue pending;
    bool idle = true;
    bool stopping = false;

    // Touched only on the log thread, apart from the paths, which are set once under call_once.
    std::once_flag locationReady;
    fs::path folder, file, rolled;
    std::optional<std::string> report;
    bool opened = false;
    int fd = -1;
    int writeCount = 0;

    std::thread thread;
};

std::mutex writerLock;
std::unique_ptr<Writer>& writerSlot() {
    // Destroyed at exit, which writes whatever is still queued before the process ends.
    static std::unique_ptr<Writer> slot;
    return slot;
}

Writer& writer() {
    std::lock_guard guard(writerLock);
    auto& slot = writerSlot();
    if (!slot) slot = std::make_unique<Writer>();
    return *slot;
}

} // namespace

void log(std::string_view message) { writer().enqueue(formatLine(message)); }

void logBlocking(std::string_view message) { writer().writeAndWait(formatLine(message)); }

std::filesystem::path fileURL() { return writer().logFile(); }

namespace testing {
void reset() {
    std::unique_ptr<Writer> old;
    {
        std::lock_guard guard(writerLock);
        old = std::move(writerSlot());
    }
}
} // namespace testing

} // namespace trelis::TrelisLog
