#include "platform/http_transfer.h"

#include "platform/http_status_line.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace askwell::net {

namespace {

using Clock = std::chrono::steady_clock;

// Short enough that a cancel or a stall is noticed at once, long enough to cost nothing.
constexpr int kPollMs = 25;
constexpr long kMaxRedirects = 10;
// No answer this program reads comes near it (pictures, speech and transcripts are a few MB); a
// larger body is a broken or hostile server, and holding it would only exhaust the memory.
constexpr size_t kMaxBodyBytes = size_t{64} << 20;

// A libcurl share handle with one mutex per kind of shared data.
class Share {
public:
    explicit Share(bool shareConnections) {
        m_handle = curl_share_init();
        if (!m_handle)
            return;
        curl_share_setopt(m_handle, CURLSHOPT_LOCKFUNC, &Share::Lock);
        curl_share_setopt(m_handle, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
        curl_share_setopt(m_handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        if (shareConnections)
            curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* Handle() const { return m_handle; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Share*>(self)->m_locks[Index(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Share*>(self)->m_locks[Index(data)].unlock();
    }
    static size_t Index(curl_lock_data data) {
        const auto i = static_cast<size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    CURLSH* m_handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

// libcurl does not support one connection pool in use by two threads at the same time. The pool
// therefore serves one transfer at a time; a transfer that overlaps it (the update check during a
// chat request) still shares names and TLS sessions, but opens its own connection.
struct SharedState {
    SharedState() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        withPool = std::make_unique<Share>(true);
        withoutPool = std::make_unique<Share>(false);
    }
    std::unique_ptr<Share> withPool;
    std::unique_ptr<Share> withoutPool;
    std::mutex poolInUse;
};

// Created on first use and kept for the life of the process: a worker thread may still be
// finishing a request while static objects are destroyed at exit.
SharedState& Shared() {
    static SharedState* state = new SharedState;
    return *state;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Where a request goes, as browsers draw the line around what a server may see: scheme, host and
// port (the scheme's own when the URL names none).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;

    std::string Text() const {
        const bool defaultPort = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
        return scheme + "://" + host + (defaultPort ? "" : ":" + port);
    }
};

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    const CurlText owned(text);
    return std::string(owned.get());
}

// The origin of `url`, read by libcurl's own parser with the flags it uses for the address of a
// request; with a base, `url` is a redirect's Location resolved against it, as libcurl follows one.
// Nothing when it cannot be read.
std::optional<Origin> OriginOf(const char* url, const char* base = nullptr) {
    const UrlPtr parsed(curl_url());
    if (!parsed || !url)
        return std::nullopt;
    if (base) {
        if (curl_url_set(parsed.get(), CURLUPART_URL, base, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
                CURLUE_OK ||
            curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
            return std::nullopt;
    } else if (curl_url_set(parsed.get(), CURLUPART_URL, url,
                            CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> scheme = UrlPart(parsed.get(), CURLUPART_SCHEME, 0);
    std::optional<std::string> host = UrlPart(parsed.get(), CURLUPART_HOST, 0);
    std::optional<std::string> port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Origin{LowerAscii(std::move(*scheme)), LowerAscii(std::move(*host)), std::move(*port)};
}

std::string RedirectRefusal(const std::optional<Origin>& from, const std::string& to) {
    return "Redirect refused: " + (from ? from->Text() : std::string("the configured address")) +
           " sent the request on to " + to + "; the API key is only sent to the address you configured";
}

// What the callbacks of one transfer note down. They all run on the thread that drives the transfer.
struct TransferState {
    std::string body;
    const std::function<void(long, std::string_view)>* onBody = nullptr;
    Clock::time_point lastActivity = Clock::now();
    bool connected = false;       // a connection carries the request; the stall clock runs
    bool redirectPending = false; // a redirect's headers arrived; a new connection may follow
    long headerStatus = 0;
    bool headerHasLocation = false;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool tooLarge = false;

    // Keyed requests: redirects must stay on the origin of the address the user configured.
    CURL* easy = nullptr;
    bool keyed = false;
    bool secure = false;
    std::optional<Origin> origin; // of the configured address; unknown: no redirect is let through
    std::string redirectRefusal;  // set when a redirect was refused; the transfer then stops

    void Touch() { lastActivity = Clock::now(); }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    if (bytes > kMaxBodyBytes - transfer->body.size()) {
        transfer->tooLarge = true;
        return 0;
    }
    try {
        // A body of stated length is kept in one allocation, not copied at each doubling: answers may
        // be tens of megabytes.
        curl_off_t length = -1;
        if (transfer->body.empty() && transfer->easy != nullptr &&
            curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0 && static_cast<uint64_t>(length) <= kMaxBodyBytes)
            transfer->body.reserve(static_cast<size_t>(length));
        transfer->body.append(data, bytes);
        if (transfer->onBody)
            (*transfer->onBody)(transfer->headerStatus, std::string_view(data, bytes));
    } catch (...) {
        return 0; // aborts the transfer with a write error; nothing may unwind through libcurl
    }
    transfer->Touch();
    return bytes;
}

// text_util has the same; the net module links nothing else of ours, so it keeps its own.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::string_view TrimSpaces(std::string_view text) {
    constexpr std::string_view kSpaces = " \t\r\n";
    const size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

std::string EffectiveUrl(CURL* easy) {
    const char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return {};
    return url;
}

// Whether a keyed request may follow the Location header `line` of a redirect: libcurl drops only
// Authorization when the host changes, and not even that when the port does, so any other key
// header would reach whatever server the answer names. The target is resolved against the
// address being answered, as libcurl resolves it; an unreadable one is refused.
bool AllowsRedirect(TransferState* transfer, std::string_view line) {
    if (!transfer->keyed)
        return true;
    const std::string location(TrimSpaces(line.substr(std::string_view("location:").size())));
    if (location.empty())
        return true; // libcurl ignores it
    const std::string current = EffectiveUrl(transfer->easy);
    const std::optional<Origin> target = OriginOf(location.c_str(), current.c_str());
    if (target && transfer->origin && *target == *transfer->origin)
        return true;
    // From https to plain http libcurl refuses by itself, with the message of its own.
    if (target && transfer->secure && target->scheme == "http")
        return true;
    transfer->redirectRefusal = RedirectRefusal(transfer->origin, target ? target->Text() : location);
    return false;
}

// Follows the header lines of every answer, redirects included, to know when one is being followed.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    transfer->Touch();
    if (const long status = StatusLineCode(line); status >= 0) {
        transfer->headerStatus = status;
        transfer->headerHasLocation = false;
        transfer->redirectPending = false;
    } else if (StartsWithNoCase(line, "location:")) {
        transfer->headerHasLocation = true;
        if (transfer->headerStatus >= 300 && transfer->headerStatus < 400 && !AllowsRedirect(transfer, line))
            return 0; // a write error: the transfer stops before libcurl connects anywhere else
    } else if (line == "\r\n" || line == "\n") {
        transfer->redirectPending =
            transfer->headerStatus >= 300 && transfer->headerStatus < 400 && transfer->headerHasLocation;
    }
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
    auto* transfer = static_cast<TransferState*>(user);
    if (downNow != transfer->lastDown || upNow != transfer->lastUp) {
        transfer->lastDown = downNow;
        transfer->lastUp = upNow;
        transfer->Touch();
    }
    return 0;
}

// Called once a connection (new or reused) is ready and the request is about to go out.
int OnPrerequest(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<TransferState*>(user);
    // The Location check above already stopped every redirect to another origin; should libcurl
    // ever read a Location otherwise than it does, the key still does not leave with the request.
    if (transfer->keyed) {
        const std::string url = EffectiveUrl(transfer->easy);
        const std::optional<Origin> target = OriginOf(url.c_str());
        if (!target || !transfer->origin || *target != *transfer->origin) {
            transfer->redirectRefusal = RedirectRefusal(transfer->origin, target ? target->Text() : url);
            return CURL_PREREQFUNC_ABORT;
        }
    }
    transfer->connected = true;
    transfer->redirectPending = false;
    transfer->Touch();
    return CURL_PREREQFUNC_OK;
}

std::string FailureText(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    const std::string extra(TrimSpaces(detail));
    if (!extra.empty() && extra != text)
        text += ": " + extra;
    return text;
}

} // namespace

void WarmUpTransfers() {
    Shared();
    // The first TLS context of a process fetches and caches the algorithm implementations; libcurl
    // makes a new context per connection, so the later ones find them cached.
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
}

void PerformTransfer(const Transfer* request, HttpResponse* out) {
    HttpResponse& response = *out;
    try {
        SharedState& shared = Shared();
        if (request->cancel && request->cancel->load()) {
            response.error = "Request cancelled";
            return;
        }

        // Declared before the handles that use them, so they outlive them.
        std::unique_lock poolLock(shared.poolInUse, std::try_to_lock);
        MimePtr mime;
        SlistPtr headerList;
        TransferState transfer;
        char errorBuffer[CURL_ERROR_SIZE] = {};

        EasyPtr easy(curl_easy_init());
        MultiPtr multi(curl_multi_init());
        if (!easy || !multi) {
            response.error = "Cannot start the HTTP client";
            return;
        }
        CURL* h = easy.get();
        const bool secure = request->secure;
        transfer.easy = h;
        transfer.keyed = request->keyed;
        transfer.secure = secure;
        transfer.origin = OriginOf(request->url->c_str());
        transfer.onBody = request->onBody;
        curl_easy_setopt(h, CURLOPT_SHARE,
                         (poolLock.owns_lock() ? shared.withPool : shared.withoutPool)->Handle());

        curl_easy_setopt(h, CURLOPT_URL, request->url->c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request->caFile.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, request->caFile.c_str());
        if (request->connectTimeoutMs > 0)
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request->connectTimeoutMs);
        // Answers of thinking models can take minutes; keep idle NAT entries alive meanwhile.
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnPrerequest);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);

        auto addHeader = [&](const std::string& line) {
            curl_slist* head = curl_slist_append(headerList.get(), line.c_str());
            if (!head)
                throw std::bad_alloc();
            if (!headerList)
                headerList.reset(head);
        };
        for (const HttpHeader& header : *request->headers) {
            // "Name;" is libcurl's way of sending a header with an empty value; "Name:" would drop it.
            addHeader(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
        }
        // A server that never answers "100 Continue" would otherwise hold a large upload for a second.
        addHeader("Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

        switch (request->method) {
        case Transfer::Method::Get:
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            break;
        case Transfer::Method::Post:
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request->body.data());
            break;
        case Transfer::Method::PostMultipart: {
            mime.reset(curl_mime_init(h));
            if (!mime)
                throw std::bad_alloc();
            for (const Part& part : request->parts) {
                curl_mimepart* p = curl_mime_addpart(mime.get());
                if (!p)
                    throw std::bad_alloc();
                curl_mime_name(p, part.name->c_str());
                curl_mime_data(p, part.data.data(), part.data.size());
                if (part.fileName) {
                    curl_mime_filename(p, part.fileName->c_str());
                    if (part.contentType && !part.contentType->empty())
                        curl_mime_type(p, part.contentType->c_str());
                }
            }
            curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
            break;
        }
        }

        curl_multi_add_handle(multi.get(), h);
        std::string ownFailure;
        CURLcode result = CURLE_OK;
        bool finished = false;
        while (!finished) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(multi.get(), &running);
            if (mc != CURLM_OK) {
                ownFailure = curl_multi_strerror(mc);
                break;
            }
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                        result = msg->data.result;
                        finished = true;
                    }
                }
                if (!finished) {
                    ownFailure = "The transfer ended without a result";
                    break;
                }
                continue;
            }
            if (request->cancel && request->cancel->load()) {
                ownFailure = "Request cancelled";
                break;
            }
            if (request->responseTimeoutMs > 0 && transfer.connected) {
                // While a redirect is being followed a new connection may have to be made first.
                long allowed = request->responseTimeoutMs;
                if (transfer.redirectPending && request->connectTimeoutMs > 0)
                    allowed += request->connectTimeoutMs;
                const auto idle = Clock::now() - transfer.lastActivity;
                if (idle >= std::chrono::milliseconds(allowed)) {
                    ownFailure = "Response time-out: no data received for " +
                                 std::to_string(request->responseTimeoutMs) + " ms";
                    break;
                }
            }
            const CURLMcode pc = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
            if (pc != CURLM_OK) {
                ownFailure = curl_multi_strerror(pc);
                break;
            }
        }

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        const char* contentType = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            response.contentType = contentType;
        response.body = std::move(transfer.body);

        if (transfer.tooLarge) {
            response.error = "The answer is larger than " + std::to_string(kMaxBodyBytes >> 20) +
                             " MB; the transfer was stopped";
        } else if (!ownFailure.empty()) {
            response.error = ownFailure;
        } else if (!transfer.redirectRefusal.empty()) {
            response.error = transfer.redirectRefusal;
        } else if (result == CURLE_UNSUPPORTED_PROTOCOL && secure && transfer.redirectPending) {
            response.error =
                "Redirect refused: the https address sent the request on to a plain http address";
        } else if (result != CURLE_OK) {
            response.error = FailureText(result, errorBuffer);
        }
        curl_multi_remove_handle(multi.get(), h);
    } catch (const std::exception& e) {
        response.error = e.what();
    }
}

} // namespace askwell::net
