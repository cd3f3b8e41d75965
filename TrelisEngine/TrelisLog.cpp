#include "TrelisEngine/TrelisLog.h"

#include "platform/AmbrelHome.h"
#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/LogLine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelis::TrelisLog {
namespace {

namespace fs = std::filesystem;

constexpr int writesPerSizeCheck = 2000;
constexpr std::size_t keptQueueBytes = 1 << 20;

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

// The bytes written; fewer than given when the file took no more (a full disk), with `errno` set.
std::size_t writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return done;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

struct Done {
    std::mutex lock;
    std::condition_variable signal;
    bool finished = false;
};

// Queued lines as one text with the end of each line marked, so the log thread writes a batch
// in as few writes as its marks allow.
struct Batch {
    struct Mark {
        std::size_t end;
        Done* done;  // set for a blocking write
    };
    std::string text;
    std::vector<Mark> marks;

    bool empty() const { return marks.empty(); }
    void clear() {
        text.clear();
        marks.clear();
    }
};

// The bounded queue between every caller and the log thread: a ring of fixed-size slots. A line
// takes as many consecutive slots as it needs; a caller claims them with one compare-and-swap and
// never waits, and when the ring is full the line is counted as dropped instead. Lines leave in
// the order their slots were claimed.
class LineRing {
public:
    static constexpr std::size_t slotCount = 8192;  // a power of two
    static constexpr std::size_t slotBytes = 232;

    // The slots' memory comes from the kernel as zero pages, each committed once the ring first
    // reaches it: a program that logs little keeps little of the ring resident. A slot's
    // sequence is kept less its own index, so zero memory is the ring at its start.
    LineRing() {
        void* memory = mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            memory = std::calloc(slotCount, sizeof(Slot));
            if (!memory) throw std::bad_alloc();
            mapped = false;
        }
        slots = static_cast<Slot*>(memory);
    }
    ~LineRing() {
        if (mapped) munmap(slots, ringBytes);
        else std::free(slots);
    }
    LineRing(const LineRing&) = delete;
    LineRing& operator=(const LineRing&) = delete;

    // False when the ring has no room for the line now.
    bool tryPush(std::string_view line, Done* done) {
        const std::size_t span = std::max<std::size_t>(1, (line.size() + slotBytes - 1) / slotBytes);
        if (span > slotCount) return false;
        std::uint64_t at = head.load(std::memory_order_relaxed);
        for (;;) {
            // Slots are freed in order, so the claim's last slot being free frees all of it.
            const std::uint64_t last = at + span - 1;
            const std::uint64_t sequence = sequenceAt(last, std::memory_order_acquire);
            const auto lag = static_cast<std::int64_t>(sequence - last);
            if (lag == 0) {
                if (head.compare_exchange_weak(at, at + span, std::memory_order_relaxed)) break;
            } else if (lag < 0) {
                return false;
            } else {
                at = head.load(std::memory_order_relaxed);
            }
        }
        for (std::size_t index = 0; index < span; ++index) {
            const auto piece = line.substr(std::min(line.size(), index * slotBytes), slotBytes);
            std::memcpy(slot(at + index).bytes, piece.data(), piece.size());
        }
        Slot& first = slot(at);
        first.length = static_cast<std::uint32_t>(line.size());
        first.span = static_cast<std::uint32_t>(span);
        first.done = done;
        // The first slot is published last: once it reads as full, so does the whole line.
        setSequence(at, at + 1, std::memory_order_release);
        return true;
    }

    // Moves the next line into the batch; false when none is ready. Log thread only.
    bool pop(Batch& batch) {
        Slot& first = slot(tail);
        if (sequenceAt(tail, std::memory_order_acquire) != tail + 1) return false;
        const std::size_t span = first.span;
        std::size_t left = first.length;
        for (std::size_t index = 0; index < span; ++index) {
            const std::size_t piece = std::min(left, slotBytes);
            batch.text.append(slot(tail + index).bytes, piece);
            left -= piece;
        }
        batch.marks.push_back({batch.text.size(), first.done});
        for (std::size_t index = 0; index < span; ++index)
            setSequence(tail + index, tail + index + slotCount, std::memory_order_release);
        tail += span;
        return true;
    }

    bool ready() const { return sequenceAt(tail, std::memory_order_acquire) == tail + 1; }

private:
    struct Slot {
        std::uint64_t sequence;  // less the slot's index; read and written atomically
        std::uint32_t length;    // first slot of a line: the line's bytes
        std::uint32_t span;      // first slot of a line: its slots
        Done* done;              // first slot of a line
        char bytes[slotBytes];
    };

    static constexpr std::size_t ringBytes = slotCount * sizeof(Slot);

    Slot& slot(std::uint64_t position) const { return slots[position & (slotCount - 1)]; }
    std::uint64_t sequenceAt(std::uint64_t position, std::memory_order order) const {
        return std::atomic_ref<std::uint64_t>(slot(position).sequence).load(order) + (position & (slotCount - 1));
    }
    void setSequence(std::uint64_t position, std::uint64_t sequence, std::memory_order order) {
        std::atomic_ref<std::uint64_t>(slot(position).sequence).store(sequence - (position & (slotCount - 1)), order);
    }

    Slot* slots = nullptr;
    bool mapped = true;
    alignas(64) std::atomic<std::uint64_t> head{0};
    alignas(64) std::uint64_t tail = 0;  // log thread only
};

class Writer {
public:
    explicit Writer(fs::path home) : home(std::move(home)), thread([this] { run(); }) {}

    ~Writer() {
        stopping.store(true);
        ring();
        thread.join();
        if (fd >= 0) ::close(fd);
    }

    // Never waits: a line that finds the queue full is counted, and the count is logged later.
    void enqueue(std::string_view line) {
        if (!lines.tryPush(line, nullptr)) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        wakeIfAsleep();
    }

    void writeAndWait(std::string_view line) {
        Done done;
        while (!lines.tryPush(line, &done)) {
            if (line.size() > LineRing::slotCount * LineRing::slotBytes) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            ring();
            std::this_thread::yield();
        }
        ring();
        std::unique_lock wait(done.lock);
        done.signal.wait(wait, [&] { return done.finished; });
    }

    const fs::path& logFile() {
        std::call_once(locationReady, [this] {
            const fs::path logsBase = home / "Library" / "Logs";
            report = moveEarlierLogFolder(logsBase);
            folder = logsBase / "Ambrel";
            createPrivateFolders(folder);
            file = folder / "ambrel.log";
        });
        return file;
    }

private:
    // Callers ring only while the log thread sleeps (or may be about to): one wake per idle spell.
    void wakeIfAsleep() {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (asleep.load(std::memory_order_relaxed) && asleep.exchange(false, std::memory_order_relaxed)) ring();
    }

    void ring() {
        bell.fetch_add(1);
        bell.notify_one();
    }

    void run() {
        pthread_setname_np(pthread_self(), "trelis.log");
        // Utility priority: logging never competes with interactive work.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        Batch batch;
        for (;;) {
            while (batch.text.size() < batchBytes && lines.pop(batch)) {
            }
            if (!batch.empty()) {
                perform(batch);
                batch.clear();
                reportDrops();
                continue;
            }
            reportDrops();
            if (stopping.load()) return;
            const auto rung = bell.load();
            asleep.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (!lines.ready() && !stopping.load()) bell.wait(rung);
            asleep.store(false, std::memory_order_relaxed);
            // A flood's buffers are not kept for the rest of the run.
            if (batch.text.capacity() > keptQueueBytes) batch = Batch{};
        }
    }

    // The count of lines the full queue turned away since the last report, as a line of its own.
    void reportDrops() {
        const auto count = dropped.exchange(0, std::memory_order_relaxed);
        if (count == 0) return;
        std::string line;
        LogLine::appendTimeStamp(line);
        line += " log: " + std::to_string(count) + " line(s) dropped — the log queue was full\n";
        openOnce();
        append(line);
    }

    // Appends whole lines. Lines the file does not take (a full disk, a quota) are counted, and
    // the count is said once, as the first line that fits again.
    void append(std::string_view lines) {
        if (fd < 0 || lines.empty()) return;
        if (lostLines > 0) {
            // A line cut short by the full disk is ended first, so the count stands on its own line.
            std::string line = cutShort ? "\n" : "";
            LogLine::appendTimeStamp(line);
            line += " log: " + std::to_string(lostLines) + " line(s) lost — the log could not be written (" + lostReason + ")\n";
            if (writeAll(fd, line) < line.size()) {
                lostLines += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
                return;
            }
            lostLines = 0;
            cutShort = false;
        }
        const std::size_t written = writeAll(fd, lines);
        if (written == lines.size()) return;
        lostReason = std::strerror(errno);
        if (written > 0 && lines[written - 1] != '\n') cutShort = true;
        const auto rest = lines.substr(written);
        lostLines += static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
    }

    void perform(const Batch& batch) {
        openOnce();
        std::size_t written = 0;
        auto writeUpTo = [&](std::size_t end) {
            if (end > written) append(std::string_view(batch.text).substr(written, end - written));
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
            LogLine::appendTimeStamp(line);
            line += ' ' + *report + '\n';
            append(line);
        }
    }

    // Never through a symbolic link: the log is written where it is, not where a link points; a
    // link found there is set aside and said on standard error, and the log goes on in a new file.
    int open() const { return LogFile::openForAppending(file, 0644); }

    void roll() const { LogFile::rollIfLarge(file); }

    void checkSize() {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        if (ec || size <= LogFile::rollSize) return;
        if (fd >= 0) ::close(fd);
        roll();
        fd = open();
    }

    static constexpr std::size_t batchBytes = 1 << 16;

    LineRing lines;
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint32_t> bell{0};
    std::atomic<bool> asleep{false};
    std::atomic<bool> stopping{false};

    // Touched only on the log thread, apart from the paths, which are set once under call_once.
    const fs::path home;
    std::once_flag locationReady;
    fs::path folder, file;
    std::optional<std::string> report;
    bool opened = false;
    int fd = -1;
    int writeCount = 0;
    std::uint64_t lostLines = 0;
    std::string lostReason;
    bool cutShort = false;

    std::thread thread;
};

// The writer is made once; callers then reach it through one atomic load. Only `open` replaces
// it, while nothing else logs.
std::mutex writerLock;
std::atomic<Writer*> currentWriter{nullptr};
std::unique_ptr<Writer>& writerSlot() {
    // Destroyed at exit, which writes whatever is still queued before the process ends.
    static std::unique_ptr<Writer> slot;
    return slot;
}

Writer& writer() {
    if (Writer* made = currentWriter.load(std::memory_order_acquire)) return *made;
    std::lock_guard guard(writerLock);
    auto& slot = writerSlot();
    if (!slot) {
        slot = std::make_unique<Writer>(ambrelHome());
        currentWriter.store(slot.get(), std::memory_order_release);
    }
    return *slot;
}

} // namespace

void log(std::string_view message) { writer().enqueue(LogLine::format(message)); }

void logBlocking(std::string_view message) { writer().writeAndWait(LogLine::format(message)); }

std::filesystem::path fileURL() { return writer().logFile(); }

void open(const std::filesystem::path& home) {
    std::unique_ptr<Writer> old;
    {
        std::lock_guard guard(writerLock);
        old = std::move(writerSlot());
        writerSlot() = std::make_unique<Writer>(home);
        currentWriter.store(writerSlot().get(), std::memory_order_release);
    }
    // The old writer's destructor writes what it still holds to its own file, outside the lock.
}

} // namespace trelis::TrelisLog
