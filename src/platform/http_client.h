#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace askwell {

struct HttpHeader {
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// One field of a URL-encoded form.
struct FormField {
    std::string name;
    std::string value;
};

// One part of a multipart/form-data body: a text field, or a file sent under its own file name.
struct MultipartPart {
    std::string name;
    std::string value;              // text fields
    std::filesystem::path filePath; // file parts: the file whose bytes are sent
    std::string fileName;           // file parts: the name announced in the part's header
    std::string contentType;        // file parts: the part's Content-Type
    bool isFile = false;

    static MultipartPart Text(std::string name, std::string value);
    static MultipartPart File(std::string name, std::filesystem::path path, std::string fileName,
                              std::string contentType);
};

struct HttpResponse {
    long status = 0;         // HTTP status of the last answer; 0 when none arrived
    std::string body;        // body bytes (empty for downloads into a file)
    std::string contentType; // the response's Content-Type, as sent
    // Transport failure text; empty when a whole answer (any status) arrived. A failure after the
    // headers keeps the status and the bytes that did arrive.
    std::string error;

    bool Failed() const { return !error.empty(); }
};

// The text with every value of a secret header (Authorization, Proxy-Authorization, any name with
// "api-key") replaced by "[redacted]", and the credential after the scheme of such a value too.
std::string RedactSecrets(std::string text, const HttpHeaders& headers);

// A client per request, usable on any thread. All clients share one libcurl share handle (DNS cache,
// TLS sessions, connections), so later requests to the same host skip the handshake. The connection
// pool serves one transfer at a time: a request that overlaps another opens its own connection.
//
// Time-outs are in milliseconds: the connect time-out covers name lookup, TCP and TLS; the response
// time-out fires when no byte has moved for that long once connected, and never caps a transfer
// that keeps receiving. A time-out of 0 or less means none (a connect still ends after libcurl's own
// five minutes). Certificates are always verified; a redirect from https to http is refused, and a
// request whose secret header holds a key follows redirects only within the origin (scheme, host,
// port) of its URL: any other is refused before anything reaches that server. A body larger than
// 64 MB is refused with a failure. Failure texts never hold the value of a secret
// header (Authorization, x-api-key, ...).
// Methods never throw: transport failures come back in HttpResponse::error.
class HttpClient {
public:
    HttpClient(long connectTimeoutMs, long responseTimeoutMs);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Another thread may set the flag; the transfer is then aborted at once.
    void SetCancelFlag(const std::atomic<bool>* cancel);
    // Trust anchors from this PEM file instead of the system's (tests).
    void SetCaFile(std::filesystem::path caFile);
    // Sees the body of the final answer slice by slice as it arrives, with that answer's status, on
    // the thread that sends; the whole body still comes back in HttpResponse. An exception it throws
    // aborts the transfer as a failure.
    using BodyObserver = std::function<void(long status, std::string_view bytes)>;
    void SetBodyObserver(BodyObserver observer);

    // Headers are sent in the order given, after the ones libcurl always sends.
    HttpResponse PostText(const std::string& url, const HttpHeaders& headers, const std::string& body);
    HttpResponse PostForm(const std::string& url, const HttpHeaders& headers,
                          const std::vector<FormField>& fields);
    HttpResponse PostMultipart(const std::string& url, const HttpHeaders& headers,
                               const std::vector<MultipartPart>& parts);
    HttpResponse Get(const std::string& url, const HttpHeaders& headers);
    // Downloads the body of any status into `file`, written atomically (WriteFileAtomic, ownerOnly as
    // there): the old file stays on a transport failure.
    HttpResponse GetToFile(const std::string& url, const HttpHeaders& headers,
                           const std::filesystem::path& file, bool ownerOnly = false);

    // Sets up what the first request of the process would otherwise pay for before its first byte:
    // libcurl's global state and the TLS library's algorithm tables (a few ms each). Call it once,
    // off the window's thread, while the user has not asked for anything yet; repeating it is harmless.
    static void WarmUp();

    // Text of the URL-encoded form as it is sent (name=value pairs joined by "&").
    static std::string EncodeForm(const std::vector<FormField>& fields);

private:
    struct Request;
    HttpResponse Perform(const Request& request);

    long m_connectTimeoutMs;
    long m_responseTimeoutMs;
    const std::atomic<bool>* m_cancel = nullptr;
    std::filesystem::path m_caFile;
    BodyObserver m_bodyObserver;
};

} // namespace askwell
