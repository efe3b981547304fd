/*
 * Sends HTTP requests through the network module and keeps keys out of what they report. Each
 * public call fills a Request with pointers to the caller's arguments and hands it to Perform.
 * Perform loads the module, honours the cancel flag, turns the Request into a net::Transfer
 * (reading any files to upload first) and runs it. Any std::exception becomes the response's
 * error, and every error text passes through RedactSecrets with the request's headers before it is
 * returned.
 */
#include "http_client.h"

#include "platform/file_util.h"
#include "platform/net_module.h"
#include "platform/text_util.h"

#include <exception>
#include <string_view>
#include <vector>

namespace askwell {

namespace {

bool IsSecretHeader(std::string_view name) {
    // Names are compared in lower case, and any name containing "api-key", such as X-Api-Key, also
    // counts.
    const std::string lower = AsciiLower(name);
    return lower == "authorization" || lower == "proxy-authorization" ||
           lower.find("api-key") != std::string::npos;
}

// Whether a secret header holds a key. Authorization values start with a scheme word, and "Bearer "
// of an empty key field holds none.
bool CarriesKey(const HttpHeaders& headers) {
    for (const HttpHeader& header : headers) {
        if (!IsSecretHeader(header.name))
            continue;
        std::string key = Trim(header.value);
        const std::string lower = AsciiLower(header.name);
        // Example: "Bearer abc" keeps "abc" after the first blank, while "Bearer " trims to
        // "Bearer", has no blank and is cleared. A lone word other than those two is kept as a
        // key.
        if (lower == "authorization" || lower == "proxy-authorization") {
            const size_t blank = key.find_first_of(" \t");
            if (blank != std::string::npos)
                key = Trim(std::string_view(key).substr(blank));
            else if (AsciiLower(key) == "bearer" || AsciiLower(key) == "basic")
                key.clear();
        }
        if (!key.empty())
            return true;
    }
    return false;
}

// RFC 3986's unreserved characters stay as they are; every other byte becomes %XX.
void AppendFormEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a space becomes %20 and "a+b" becomes a%2Bb; letters, digits and -._~ are
        // copied as they are.
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
}

} // namespace

std::string RedactSecrets(std::string text, const HttpHeaders& headers) {
    for (const HttpHeader& header : headers) {
        if (!IsSecretHeader(header.name))
            continue;
        const std::string value = Trim(header.value);
        // Both the whole value and the part after its first space (the key of "Bearer abc") are
        // replaced, the whole value first; empty pieces are skipped.
        std::vector<std::string> secrets = {value};
        if (const size_t space = value.find(' '); space != std::string::npos)
            secrets.push_back(Trim(std::string_view(value).substr(space + 1)));
        for (const std::string& secret : secrets)
            if (!secret.empty())
                text = ReplaceAll(text, secret, "[redacted]");
    }
    return text;
}

// Holds pointers and a view into the caller's arguments, so it is only valid during the Perform
// call it is built for; kind chooses which of body and parts is used.
struct HttpClient::Request {
    enum class Kind { Get, Post, PostMultipart };
    Kind kind = Kind::Get;
    const std::string* url = nullptr;
    const HttpHeaders* headers = nullptr;
    std::string_view body;                             // Post
    const std::vector<MultipartPart>* parts = nullptr; // PostMultipart
};

MultipartPart MultipartPart::Text(std::string name, std::string value) {
    MultipartPart part;
    part.name = std::move(name);
    part.value = std::move(value);
    return part;
}

MultipartPart MultipartPart::File(std::string name, std::filesystem::path path, std::string fileName,
                                  std::string contentType) {
    MultipartPart part;
    part.name = std::move(name);
    part.filePath = std::move(path);
    part.fileName = std::move(fileName);
    part.contentType = std::move(contentType);
    part.isFile = true;
    return part;
}

void HttpClient::WarmUp() {
    // Loads the network module too: its libraries are left out of the program's start.
    if (const net::Api* api = net::Module(nullptr))
        api->warmUp();
}

HttpClient::HttpClient(long connectTimeoutMs, long responseTimeoutMs)
    : m_connectTimeoutMs(connectTimeoutMs), m_responseTimeoutMs(responseTimeoutMs) {}

HttpClient::~HttpClient() = default;

// The flag is only read, not owned, and must outlive every request made while it is set; a null
// pointer turns cancellation off.
void HttpClient::SetCancelFlag(const std::atomic<bool>* cancel) {
    m_cancel = cancel;
}

void HttpClient::SetCaFile(std::filesystem::path caFile) {
    m_caFile = std::move(caFile);
}

void HttpClient::SetBodyObserver(BodyObserver observer) {
    m_bodyObserver = std::move(observer);
}

HttpResponse HttpClient::PostText(const std::string& url, const HttpHeaders& headers,
                                  const std::string& body) {
    Request request;
    request.kind = Request::Kind::Post;
    request.url = &url;
    request.headers = &headers;
    request.body = body;
    return Perform(request);
}

HttpResponse HttpClient::PostForm(const std::string& url, const HttpHeaders& headers,
                                  const std::vector<FormField>& fields) {
    std::string encoded;
    // A failure to encode is returned as the response's error rather than thrown, as Perform does.
    try {
        encoded = EncodeForm(fields);
    } catch (const std::exception& e) {
        HttpResponse response;
        response.error = e.what();
        return response;
    }
    return PostText(url, headers, encoded);
}

HttpResponse HttpClient::PostMultipart(const std::string& url, const HttpHeaders& headers,
                                       const std::vector<MultipartPart>& parts) {
    Request request;
    request.kind = Request::Kind::PostMultipart;
    request.url = &url;
    request.headers = &headers;
    request.parts = &parts;
    return Perform(request);
}

HttpResponse HttpClient::Get(const std::string& url, const HttpHeaders& headers) {
    Request request;
    request.url = &url;
    request.headers = &headers;
    return Perform(request);
}

HttpResponse HttpClient::GetToFile(const std::string& url, const HttpHeaders& headers,
                                   const std::filesystem::path& file, bool ownerOnly) {
    HttpResponse response = Get(url, headers);
    // When the response counts as failed, nothing is written.
    if (response.Failed())
        return response;
    try {
        WriteFileAtomic(file, response.body, ownerOnly);
    } catch (const std::exception& e) {
        response.error = e.what();
    }
    // The body is dropped whether or not the write succeeded, so a write failure shows only in
    // error.
    response.body.clear();
    return response;
}

std::string HttpClient::EncodeForm(const std::vector<FormField>& fields) {
    std::string out;
    for (const FormField& field : fields) {
        // Fields are joined as name=value pairs separated by '&', in the order given; no fields
        // give an empty string.
        if (!out.empty())
            out += '&';
        AppendFormEscaped(out, field.name);
        out += '=';
        AppendFormEscaped(out, field.value);
    }
    return out;
}

HttpResponse HttpClient::Perform(const Request& request) {
    HttpResponse response;
    try {
        std::string failure;
        const net::Api* api = net::Module(&failure);
        if (!api) {
            response.error = failure;
        } else if (m_cancel && m_cancel->load()) {
            response.error = "Request cancelled";
        } else {
            net::Transfer transfer;
            transfer.url = request.url;
            transfer.headers = request.headers;
            transfer.secure = StartsWith(AsciiLower(Trim(*request.url)), "https:");
            transfer.keyed = CarriesKey(*request.headers);
            transfer.caFile = PathToUtf8(m_caFile);
            transfer.connectTimeoutMs = m_connectTimeoutMs;
            transfer.responseTimeoutMs = m_responseTimeoutMs;
            transfer.cancel = m_cancel;
            if (m_bodyObserver)
                transfer.onBody = &m_bodyObserver;
            // Read here rather than by libcurl, so a missing file fails with its name and reason
            // before anything is sent.
            std::vector<std::string> fileBytes;
            switch (request.kind) {
            case Request::Kind::Get:
                transfer.method = net::Transfer::Method::Get;
                break;
            case Request::Kind::Post:
                transfer.method = net::Transfer::Method::Post;
                transfer.body = request.body;
                break;
            case Request::Kind::PostMultipart:
                transfer.method = net::Transfer::Method::PostMultipart;
                // Reserving every slot up front keeps emplace_back from reallocating, which would
                // move the strings and leave earlier views dangling.
                fileBytes.reserve(request.parts->size()); // the parts keep views of these strings
                for (const MultipartPart& part : *request.parts) {
                    net::Part out;
                    out.name = &part.name;
                    if (part.isFile) {
                        // ReadFileBytes throws for an unreadable file, and the catch below turns
                        // that into the error, naming the file; nothing is sent.
                        out.data = fileBytes.emplace_back(ReadFileBytes(part.filePath));
                        out.fileName = &part.fileName;
                        out.contentType = &part.contentType;
                    } else {
                        out.data = part.value;
                    }
                    transfer.parts.push_back(out);
                }
                break;
            }
            api->perform(&transfer, &response);
        }
    } catch (const std::exception& e) {
        response.error = e.what();
    }
    // Failure texts end up in error boxes and screenshots; whatever libcurl put in them, no key.
    response.error = RedactSecrets(std::move(response.error), *request.headers);
    return response;
}

} // namespace askwell
