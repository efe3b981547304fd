#pragma once

// Most tests of a server want a folder for what it is sent or answers.
#include "support/file_helpers.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace askwell::test {

// One request as the fake server received it.
struct RecordedRequest {
    std::string method;
    std::string target;                                       // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent, names as sent
    std::string body;                                         // raw body bytes (de-chunked)

    // Value of the first header with this name (case-insensitive), or empty.
    std::string Header(const std::string& name) const;
    // Names of the headers in the order sent.
    std::vector<std::string> HeaderNames() const;
};

// How the server answers one request.
struct FakeReply {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers{}; // extra headers (e.g. Location)
    std::chrono::milliseconds delayBeforeHeaders{0};
    bool stallAfterHeaders = false;          // send the headers, then nothing until the server stops
    long cutAfterBodyBytes = -1;             // >= 0: close the connection after that many body bytes
    bool cutBeforeHeaders = false;           // close the connection without answering
    size_t chunkSize = 0;                    // > 0: send the body in pieces of this size ...
    std::chrono::milliseconds chunkDelay{0}; // ... with this pause before each piece
    size_t fillerBytes = 0;  // > 0: this many bytes of filler follow the body, made as they are sent
    bool resetOnCut = false; // the cuts above end with a TCP reset instead of an orderly close
};

// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port, plain or TLS. Replies are taken
// from the script in order; when the script runs out the last reply is repeated (a plain 200 with
// an empty JSON object when there never was one). Every request is recorded.
class FakeServer {
public:
    enum class Mode { Plain, Tls };
    explicit FakeServer(Mode mode = Mode::Plain);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    void Push(FakeReply reply);
    void Reply(int status, std::string body, std::string contentType = "application/json");

    uint16_t Port() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::string Origin() const;
    // For Mode::Tls: PEM file of the self-signed certificate made at start (its own CA).
    std::filesystem::path CaFile() const;

    std::vector<RecordedRequest> Requests() const;
    RecordedRequest LastRequest() const; // throws when none arrived
    size_t RequestCount() const;
    // Waits until at least `count` requests have arrived; false when the time ran out first.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    // TCP connections accepted so far (a reused connection counts once).
    size_t ConnectionCount() const;
    // When the last byte of the latest complete reply was handed to the connection; the epoch
    // before any reply was complete.
    std::chrono::steady_clock::time_point LastReplySentAt() const;
    // When each piece (chunkSize) of the latest reply's body was handed to the connection.
    std::vector<std::chrono::steady_clock::time_point> PiecesSentAt() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A listener on 127.0.0.1 that accepts TCP connections and never says a word: the TLS handshake
// (or any HTTP answer) never comes, for connect and response time-out tests.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    uint16_t Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
uint16_t UnusedPort();

} // namespace askwell::test
