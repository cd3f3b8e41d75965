/*
 * Fetches HTTPS URLs on one background thread that drives the transfers through a single libcurl
 * multi handle. get prepares a transfer and queues it; the worker starts it, gathers the body and
 * posts the outcome to the main loop. A shared cancelled flag ties the caller's handle to its
 * transfer, so destroying the handle drops the transfer and silences its completion. The object is
 * the installed HTTPSClient backend from construction to destruction.
 */
#include "platform/CurlHTTPS.h"

#include "platform/RunLoop.h"
#include "platform/SystemService.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace trelis {

namespace {

using Cancelled = std::shared_ptr<std::atomic<bool>>;

bool isHTTPS(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Hands the answer to the main loop; it runs there unless the request was cancelled by then.
void answer(HTTPSClient::Completion completion, const Cancelled& cancelled, std::optional<std::string> body) {
    RunLoop::main().post([completion = std::move(completion), cancelled, body = std::move(body)] {
        // The flag is read on the main loop, so a handle destroyed there earlier reliably
        // suppresses the call.
        if (!cancelled->load()) completion(body);
    });
}

struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    HTTPSClient::Completion completion;
    Cancelled cancelled;

    ~Transfer() {
        // libcurl does not copy the header list, so the list must outlive the easy handle that
        // uses it.
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

// A body past the limit stops the transfer (it then fails).
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > CurlHTTPS::maxBodyBytes) return 0;
    transfer.body.append(data, bytes);
    return bytes;
}

class Pending final : public HTTPSClient::Handle {
public:
    Pending(Cancelled cancelled, std::weak_ptr<CurlHTTPS::Worker> worker);
    ~Pending() override;

private:
    Cancelled cancelled;
    // Weak, so a handle may outlive the client without keeping its worker alive.
    std::weak_ptr<CurlHTTPS::Worker> worker;
};

} // namespace

// The transfer thread: one multi handle drives every request at once.
struct CurlHTTPS::Worker {
    std::string userAgent;
    CURLM* multi = curl_multi_init();
    // Guards incoming, stopping and the start of the thread. Transfers already running belong to
    // the worker thread alone and need no lock.
    std::mutex lock;
    std::vector<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;
    std::thread thread;

    ~Worker() {
        if (multi) curl_multi_cleanup(multi);
    }

    void wake() {
        if (multi) curl_multi_wakeup(multi);
    }

    void add(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard guard(lock);
            incoming.push_back(std::move(transfer));
            // The thread starts with the first request, so an unused client has none.
            if (!thread.joinable()) thread = std::thread([this] { run(); });
        }
        // A wakeup sent before the worker reaches its poll makes that poll return at once, so a
        // new request is not left waiting.
        wake();
    }

    void stop() {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake();
        // The thread works on this object through a plain pointer, so it must have ended before
        // the object is destroyed.
        if (thread.joinable()) thread.join();
    }

    void run() {
        std::vector<std::unique_ptr<Transfer>> running;
        const auto drop = [&](CURL* easy) {
            // Detached from the multi handle first, because erasing the transfer frees its easy
            // handle.
            curl_multi_remove_handle(multi, easy);
            std::erase_if(running, [easy](const auto& transfer) { return transfer->easy == easy; });
        };
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (stopping) break;
                for (auto& transfer : incoming) {
                    if (curl_multi_add_handle(multi, transfer->easy) == CURLM_OK)
                        running.push_back(std::move(transfer));
                    else
                        answer(std::move(transfer->completion), transfer->cancelled, std::nullopt);
                }
                incoming.clear();
            }
            // Gathered before dropping, since drop erases from running and would invalidate the
            // loop over it.
            std::vector<CURL*> cancelled;
            for (const auto& transfer : running)
                if (transfer->cancelled->load()) cancelled.push_back(transfer->easy);
            for (auto* easy : cancelled) drop(easy);

            int active = 0;
            curl_multi_perform(multi, &active);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                // Removing the handle invalidates the message, so what is needed from it is copied
                // out before drop.
                auto* easy = message->easy_handle;
                const CURLcode result = message->data.result;
                auto found = std::find_if(running.begin(), running.end(),
                                          [easy](const auto& transfer) { return transfer->easy == easy; });
                if (found != running.end()) {
                    auto& transfer = **found;
                    std::optional<std::string> body;
                    // Success here means the transfer completed; an HTTP error status such as 404
                    // still delivers its body.
                    if (result == CURLE_OK) body = std::move(transfer.body);
                    answer(std::move(transfer.completion), transfer.cancelled, std::move(body));
                }
                drop(easy);
            }
            // Sleeps until a socket is ready, a wakeup comes or a second passes.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Transfers cut short by stop are detached before they are freed, and their completions
        // are not called.
        for (const auto& transfer : running) curl_multi_remove_handle(multi, transfer->easy);
    }
};

namespace {

Pending::Pending(Cancelled cancelled, std::weak_ptr<CurlHTTPS::Worker> worker)
    : cancelled(std::move(cancelled)), worker(std::move(worker)) {}

Pending::~Pending() {
    cancelled->store(true);
    if (auto running = worker.lock()) running->wake();
}

} // namespace

CurlHTTPS::CurlHTTPS(std::string userAgent) {
    static std::once_flag initialised;
    // Must come before the worker is made, because making it already creates a multi handle.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    worker = std::make_shared<Worker>();
    worker->userAgent = std::move(userAgent);
    previous = SystemService<HTTPSClient::Backend>::install(this);
}

CurlHTTPS::~CurlHTTPS() {
    // Uninstalled before the worker stops, so that new requests no longer reach it through the
    // service.
    SystemService<HTTPSClient::Backend>::install(previous);
    worker->stop();
}

std::unique_ptr<HTTPSClient::Handle> CurlHTTPS::get(HTTPSClient::Request request, HTTPSClient::Completion completion) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto handle = std::make_unique<Pending>(cancelled, worker);
    auto transfer = std::make_unique<Transfer>();
    transfer->easy = curl_easy_init();
    transfer->completion = std::move(completion);
    transfer->cancelled = cancelled;
    // A request that cannot start is also answered through the main loop, like one that fails
    // later.
    if (!isHTTPS(request.url) || !worker->multi || !transfer->easy) {
        answer(std::move(transfer->completion), cancelled, std::nullopt);
        return handle;
    }
    for (const auto& [name, value] : request.headers)
        transfer->headers = curl_slist_append(transfer->headers, (name + ": " + value).c_str());
    // libcurl takes 0 as no time limit, so zero or negative timeouts become 1 ms.
    const long timeout = std::max<long>(1, static_cast<long>(std::chrono::milliseconds(request.timeout).count()));
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, worker->userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed, but not down to plain HTTP.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a threaded program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Refuses a body whose announced size is too large; collect counts the bytes when no size is
    // announced.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    // The address stays valid when the unique_ptr moves into the queue, since the Transfer itself
    // does not move.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    worker->add(std::move(transfer));
    return handle;
}

} // namespace trelis
