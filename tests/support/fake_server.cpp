// The fake server is written on POSIX sockets and OpenSSL rather than cpp-httplib: that library keeps
// request headers in a sorted map (their order, which the tests check, is lost) and cannot cut a
// connection in the middle of a body or stall after the headers.
#include "support/fake_server.h"

#include "platform/file_util.h"
#include "platform/text_util.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace askwell::test {

namespace {

// Upper bound on a request head, 1 MiB. FillUntil gives up once the buffer passes it without
// finding the delimiter, so a head that never ends cannot grow the buffer without limit.
constexpr size_t kMaxHeaderBytes = 1 << 20;

// Reads errno when called, so callers must keep it intact until then, as ListenOnLoopback does
// around close.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Writing to a connection the client has closed must fail with EPIPE, not end the test program;
// blocking the signal in the server's own threads leaves the rest of the process alone.
void BlockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Stop flag shared by a server's threads: a pipe that becomes readable wakes every poll at once,
// a condition variable every pause.
class Stopper {
public:
    // The pipe is non-blocking, so Stop's one-byte write never blocks. The read end is never
    // drained, so once Stop runs the pipe stays readable and every later WaitFor returns false at
    // once.
    Stopper() {
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            ThrowErrno("pipe");
    }
    ~Stopper() {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;

    // The flag is set under the mutex before notifying, so a waiter cannot test the predicate and
    // then miss the wakeup. The pipe byte then wakes every thread blocked in poll.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_cv.notify_all();
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_pipe[1], &byte, 1);
    }
    bool Stopped() const {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }
    // Pauses; false when the server stopped meanwhile.
    bool Sleep(std::chrono::milliseconds duration) {
        // wait_for returns the predicate's value, which is true when stopped. Negated, it gives
        // true for a full pause and false for an early stop.
        std::unique_lock lock(m_mutex);
        return !m_cv.wait_for(lock, duration, [this] { return m_stopped; });
    }
    // Used by replies that stall after their headers, to hold a connection silent until the server
    // is destroyed.
    void WaitForStop() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_stopped; });
    }
    // Waits until fd is ready for `events`; false when the server stopped first.
    bool WaitFor(int fd, short events) const {
        // Polls the descriptor together with the pipe's read end. An infinite timeout is enough
        // because Stop always makes the pipe readable.
        pollfd fds[2] = {{fd, events, 0}, {m_pipe[0], POLLIN, 0}};
        while (true) {
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            // A poll error or any event on the pipe counts as stopped, even when fd is ready at
            // the same moment. Otherwise fd reported something, and the caller's next read or
            // write tells readiness from hang-up or error.
            if (n < 0 || fds[1].revents != 0)
                return false;
            return true;
        }
    }

private:
    int m_pipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopped = false;
};

// Binds port 0 so the kernel picks a free loopback port, then reads the chosen port back with
// getsockname into `port`.
int ListenOnLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        ThrowErrno("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // close may change errno, so the failing call's errno is saved and restored before
        // ThrowErrno formats it.
        const int err = errno;
        ::close(fd);
        errno = err;
        ThrowErrno("listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Accepts connections until the stopper fires and hands each to `onConnection`.
template <typename OnConnection> void AcceptLoop(int listenFd, Stopper& stopper, OnConnection onConnection) {
    // Connection threads are started from this thread and inherit its signal mask, so they begin
    // with SIGPIPE blocked as well.
    BlockSigpipe();
    // Runs until WaitFor returns false, which happens once the server stops. A failed accept4 is
    // skipped, and the loop waits again.
    while (stopper.WaitFor(listenFd, POLLIN)) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // Headers and body go out in separate writes; without this the body waits for the
            // client's delayed acknowledgement, 40 ms on every kept connection.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            onConnection(fd);
        }
    }
}

// Maps a status to its standard phrase. Any status not in the table gets the word "Status", so the
// status line stays well-formed.
std::string ReasonPhrase(int status) {
    static const std::pair<int, const char*> kPhrases[] = {{200, "OK"},
                                                           {201, "Created"},
                                                           {204, "No Content"},
                                                           {301, "Moved Permanently"},
                                                           {302, "Found"},
                                                           {307, "Temporary Redirect"},
                                                           {308, "Permanent Redirect"},
                                                           {400, "Bad Request"},
                                                           {401, "Unauthorized"},
                                                           {404, "Not Found"},
                                                           {429, "Too Many Requests"},
                                                           {500, "Internal Server Error"},
                                                           {503, "Service Unavailable"}};
    for (const auto& [code, phrase] : kPhrases)
        if (code == status)
            return phrase;
    return "Status";
}

// Header names, and values such as "chunked" or "100-continue", are compared without regard to
// ASCII case.
bool NameIs(std::string_view a, std::string_view b) {
    return AsciiLower(a) == AsciiLower(b);
}

// Takes the earliest error in this thread's OpenSSL error queue. ERR_error_string_n truncates
// longer text to the 256-byte buffer.
std::string OpenSslError(const std::string& what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return what + ": " + text;
}

// One accepted connection, plain or TLS, on a non-blocking socket. Every wait also ends when the
// server stops.
class Connection {
public:
    // Without a TLS context m_ssl stays null, and every method works directly on the raw socket.
    Connection(int fd, SSL_CTX* tls, Stopper& stopper) : m_fd(fd), m_stopper(stopper) {
        if (tls) {
            m_ssl = SSL_new(tls);
            if (m_ssl)
                SSL_set_fd(m_ssl, m_fd);
        }
    }
    // SSL_shutdown sends a close notice only for orderly endings. Abrupt ones skip it, which is
    // how cut and failed connections appear to the client. The socket is closed in every case.
    ~Connection() {
        if (m_ssl) {
            if (!m_abrupt)
                SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // On a non-blocking socket SSL_accept returns whenever it needs more I/O. WaitForSsl waits in
    // the direction OpenSSL asks for, and the loop retries until success, a real error, or a stop.
    // A failed handshake is marked abrupt so no close notice is attempted.
    bool Handshake() {
        if (!m_ssl)
            return true;
        while (true) {
            // Clears the thread's error queue so that SSL_get_error judges only the call that
            // follows.
            ERR_clear_error();
            const int rc = SSL_accept(m_ssl);
            if (rc == 1)
                return true;
            if (!WaitForSsl(rc)) {
                m_abrupt = true;
                return false;
            }
        }
    }

    // Some bytes into `buffer`; false at the end of the stream, on an error or a stop.
    bool Read(std::string& buffer) {
        // 16 KiB per read, the largest TLS record payload, so one SSL_read can hand back a whole
        // record.
        char chunk[16384];
        while (true) {
            ssize_t n;
            if (m_ssl) {
                ERR_clear_error();
                const int rc = SSL_read(m_ssl, chunk, sizeof chunk);
                if (rc > 0) {
                    buffer.append(chunk, static_cast<size_t>(rc));
                    return true;
                }
                // The client's close notice also ends up here: WaitForSsl returns false for it,
                // and the connection is marked abrupt, so the destructor sends no notice of its
                // own.
                if (!WaitForSsl(rc)) {
                    m_abrupt = true;
                    return false;
                }
                continue;
            }
            n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<size_t>(n));
                return true;
            }
            // recv returns 0 when the client has closed its side: end of stream.
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // Only EAGAIN and EWOULDBLOCK lead to a wait; once the socket is readable, the loop
            // retries recv.
            if (!m_stopper.WaitFor(m_fd, POLLIN))
                return false;
        }
    }

    // Succeeds only when all of data is written, advancing past partial writes. SSL_write takes an
    // int length, so each call is capped at 1 MiB.
    bool Write(std::string_view data) {
        while (!data.empty()) {
            if (m_ssl) {
                ERR_clear_error();
                const int rc =
                    SSL_write(m_ssl, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
                if (rc > 0) {
                    data.remove_prefix(static_cast<size_t>(rc));
                    continue;
                }
                if (!WaitForSsl(rc)) {
                    m_abrupt = true;
                    return false;
                }
                continue;
            }
            // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE on this path, independently of
            // the blocked signal.
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n > 0) {
                data.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_stopper.WaitFor(m_fd, POLLOUT))
                    return false;
                continue;
            }
            // A zero return, or any errno other than EINTR and EAGAIN, ends the write as failed.
            return false;
        }
        return true;
    }

    // The connection ends without a TLS close notice, as a crashed server or a broken line would.
    void MarkAbrupt() { m_abrupt = true; }
    // ... and with a reset (RST) rather than an orderly end of the stream.
    void MarkReset() {
        // SO_LINGER with a zero timeout makes close discard unsent data and send RST, so the
        // client sees a reset instead of an orderly end of stream.
        m_abrupt = true;
        const linger immediate{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
    }

private:
    // Turns a non-positive OpenSSL return into a wait. WANT_READ and WANT_WRITE wait on the socket
    // in that direction, and every other result, including a clean TLS close, gives false.
    bool WaitForSsl(int rc) {
        switch (SSL_get_error(m_ssl, rc)) {
        case SSL_ERROR_WANT_READ:
            return m_stopper.WaitFor(m_fd, POLLIN);
        case SSL_ERROR_WANT_WRITE:
            return m_stopper.WaitFor(m_fd, POLLOUT);
        default:
            return false;
        }
    }

    int m_fd;
    SSL* m_ssl = nullptr;
    Stopper& m_stopper;
    // Set on any failure or deliberate cut; the destructor reads it to decide whether SSL_shutdown
    // runs.
    bool m_abrupt = false;
};

// A self-signed certificate for 127.0.0.1 and localhost that is its own CA.
struct Credentials {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string pem;

    // Makes a version 3 certificate on a fresh P-256 key. It is valid from an hour before now for
    // seven days, and its subject is also its issuer. It is signed with its own key, and its PEM
    // text is kept so clients can trust it.
    Credentials() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert)
            throw std::runtime_error(OpenSslError("Cannot make a test key"));
        X509_set_version(cert, X509_VERSION_3);
        std::random_device random;
        // A random serial from 1 to 2^31, so certificates from different runs are unlikely to
        // share issuer and serial.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(random() & 0x7fffffff) + 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Askwell test server"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate is both issuer and subject here, which lets the key identifier
        // extensions resolve the self-reference.
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // The subject key identifier must exist before the authority key identifier refers to it.
        const std::pair<int, const char*> extensions[] = {
            {NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,digitalSignature,keyCertSign"},
            {NID_ext_key_usage, "serverAuth"},
            {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
            {NID_subject_key_identifier, "hash"},
            {NID_authority_key_identifier, "keyid:always"},
        };
        // Any failing extension throws. ext is freed on both paths, because X509_add_ext stores
        // its own copy.
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            if (!ext || !X509_add_ext(cert, ext, -1)) {
                X509_EXTENSION_free(ext);
                throw std::runtime_error(OpenSslError("Cannot add a certificate extension"));
            }
            X509_EXTENSION_free(ext);
        }
        if (!X509_sign(cert, key, EVP_sha256()))
            throw std::runtime_error(OpenSslError("Cannot sign the test certificate"));
        // BIO_get_mem_data returns a pointer into the BIO, so the text is copied into pem before
        // BIO_free.
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(size));
        BIO_free(bio);
    }
    ~Credentials() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
};

} // namespace

// Returns the first header with that name, ignoring case, in the order received. Both a missing
// header and an empty one give an empty string.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (NameIs(key, name))
            return value;
    return {};
}

// Names as received, in order and with duplicates, so tests can check header order.
std::vector<std::string> RecordedRequest::HeaderNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(header.first);
    return names;
}

// State of one fake server. mutex guards the script, the last reply, recorded requests, the
// connection count and the send times, which connection threads write and test threads read.
// threadsMutex guards only the list of connection threads.
struct FakeServer::Impl {
    Mode mode;
    Stopper stopper;
    int listenFd = -1;
    uint16_t port = 0;
    std::unique_ptr<TempDir> certDir;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls{nullptr, &SSL_CTX_free};

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    // Replies queued by Push. Each request takes the front one, and when the queue is empty the
    // last reply taken is sent again.
    std::deque<FakeReply> script;
    // Starts with body "{}", so a server with nothing queued still answers.
    FakeReply lastReply;
    std::vector<RecordedRequest> requests;
    // Counted on accept, before any request is read, so tests can tell a reused connection from a
    // new one.
    size_t connections = 0;
    std::chrono::steady_clock::time_point lastReplySent{};
    std::vector<std::chrono::steady_clock::time_point> piecesSent; // of the latest reply's body

    std::thread acceptThread;
    std::mutex threadsMutex;
    std::vector<std::thread> connectionThreads;

    // TLS is set up before listening, so no client can connect before the context exists. The
    // accept thread starts only after listenFd and port are set.
    explicit Impl(Mode m) : mode(m) {
        lastReply.body = "{}";
        if (mode == Mode::Tls)
            SetUpTls();
        listenFd = ListenOnLoopback(port);
        acceptThread = std::thread([this] {
            AcceptLoop(listenFd, stopper, [this](int fd) {
                {
                    std::lock_guard lock(mutex);
                    ++connections;
                }
                std::lock_guard lock(threadsMutex);
                // One thread per connection, kept until destruction. threadsMutex orders the
                // accept thread's appends.
                connectionThreads.emplace_back([this, fd] { Serve(fd); });
            });
        });
    }

    // Stop comes first so that every wait in every thread returns. The accept thread is joined
    // before the connection threads, so no thread is added while they are joined. The listening
    // socket closes last.
    ~Impl() {
        stopper.Stop();
        if (acceptThread.joinable())
            acceptThread.join();
        for (std::thread& t : connectionThreads)
            t.join();
        ::close(listenFd);
    }

    void SetUpTls() {
        // The credentials are freed when this function returns. SSL_CTX_use_certificate and
        // SSL_CTX_use_PrivateKey take their own references. The PEM goes into a temporary
        // directory that lives as long as the server.
        Credentials credentials;
        tls.reset(SSL_CTX_new(TLS_server_method()));
        if (!tls || SSL_CTX_use_certificate(tls.get(), credentials.cert) != 1 ||
            SSL_CTX_use_PrivateKey(tls.get(), credentials.key) != 1)
            throw std::runtime_error(OpenSslError("Cannot set up the TLS test server"));
        certDir = std::make_unique<TempDir>();
        WriteFileAtomic(certDir->Path() / "ca.pem", credentials.pem);
    }

    FakeReply NextReply() {
        std::lock_guard lock(mutex);
        if (!script.empty()) {
            lastReply = std::move(script.front());
            script.pop_front();
        }
        return lastReply;
    }

    void Record(RecordedRequest request) {
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(request));
        }
        arrived.notify_all();
    }

    // Serves one connection: handshake, then requests in a loop. pending carries bytes read past
    // one request into the next. Each request is recorded before it is answered, so a reply that
    // cuts the connection still leaves the request counted.
    void Serve(int fd) {
        BlockSigpipe();
        Connection connection(fd, tls.get(), stopper);
        if (!connection.Handshake())
            return;
        std::string pending;
        while (true) {
            RecordedRequest request;
            bool keepAlive = true;
            if (!ReadRequest(connection, pending, request, keepAlive))
                return;
            Record(std::move(request));
            if (!Answer(connection, NextReply()) || !keepAlive)
                return;
        }
    }

    // Reads until `buffer` holds at least `size` bytes.
    static bool Fill(Connection& connection, std::string& buffer, size_t size) {
        while (buffer.size() < size)
            if (!connection.Read(buffer))
                return false;
        return true;
    }

    // Reads until `buffer` holds `delimiter`; its position, or npos at the end of the stream.
    static size_t FillUntil(Connection& connection, std::string& buffer, std::string_view delimiter) {
        // Each read restarts the search at the start of the buffer; kMaxHeaderBytes bounds how
        // long this can go on.
        size_t at;
        while ((at = buffer.find(delimiter)) == std::string::npos) {
            if (buffer.size() > kMaxHeaderBytes || !connection.Read(buffer))
                return std::string::npos;
        }
        return at;
    }

    // Parses the head into method, target and headers, then reads a body by chunked encoding or by
    // Content-Length. With neither header the body stays empty.
    bool ReadRequest(Connection& connection, std::string& pending, RecordedRequest& request,
                     bool& keepAlive) {
        const size_t headEnd = FillUntil(connection, pending, "\r\n\r\n");
        if (headEnd == std::string::npos)
            return false;
        const std::string head = pending.substr(0, headEnd);
        // Drops the head and its 4-byte blank line, leaving any body bytes at the front of
        // pending.
        pending.erase(0, headEnd + 4);

        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t space1 = requestLine.find(' ');
        // rfind finds the space before the version. With only one space the two positions meet,
        // and the request is refused.
        const size_t space2 = requestLine.rfind(' ');
        if (space1 == std::string::npos || space2 <= space1)
            return false;
        request.method = requestLine.substr(0, space1);
        request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
        const bool http10 = requestLine.substr(space2 + 1) == "HTTP/1.0";
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            // Lines without a colon are skipped. Names are kept as sent and values are trimmed.
            if (colon == std::string::npos)
                continue;
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }

        const std::string connectionHeader = AsciiLower(request.Header("Connection"));
        // HTTP/1.0 keeps the connection only with "keep-alive"; HTTP/1.1 keeps it unless the
        // header says "close". A client sending "Connection: close" therefore gets one request per
        // connection.
        keepAlive = http10 ? connectionHeader == "keep-alive" : connectionHeader != "close";
        // A client sending "Expect: 100-continue" may hold back its body until it sees this
        // interim answer.
        if (NameIs(request.Header("Expect"), "100-continue") &&
            !connection.Write("HTTP/1.1 100 Continue\r\n\r\n"))
            return false;

        if (NameIs(request.Header("Transfer-Encoding"), "chunked")) {
            while (true) {
                const size_t sizeEnd = FillUntil(connection, pending, "\r\n");
                if (sizeEnd == std::string::npos)
                    return false;
                // The size is hex, so "1a" means 26 bytes. strtoul stops at the first non-hex
                // character, so any chunk extension after the size is ignored.
                const size_t size = std::strtoul(pending.substr(0, sizeEnd).c_str(), nullptr, 16);
                pending.erase(0, sizeEnd + 2);
                if (size == 0) {
                    // Trailer lines up to an empty one.
                    size_t end;
                    // FillUntil returns 0 when pending starts with CRLF, the empty line that ends
                    // the trailers. Each trailer line before it is dropped.
                    while ((end = FillUntil(connection, pending, "\r\n")) != 0) {
                        if (end == std::string::npos)
                            return false;
                        pending.erase(0, end + 2);
                    }
                    pending.erase(0, 2);
                    return true;
                }
                // Every chunk's data is followed by CRLF, hence size + 2.
                if (!Fill(connection, pending, size + 2))
                    return false;
                request.body.append(pending, 0, size);
                pending.erase(0, size + 2);
            }
        }
        const std::string length = request.Header("Content-Length");
        if (!length.empty()) {
            const size_t size = std::strtoull(length.c_str(), nullptr, 10);
            if (!Fill(connection, pending, size))
                return false;
            request.body = pending.substr(0, size);
            pending.erase(0, size);
        }
        return true;
    }

    // False when the connection is to end.
    bool Answer(Connection& connection, const FakeReply& reply) {
        // Steps in order: optional delay, optional cut before any byte, head, optional stall, body
        // in pieces, optional cut, filler. A stop during any pause ends the connection.
        if (reply.delayBeforeHeaders.count() > 0 && !stopper.Sleep(reply.delayBeforeHeaders))
            return false;
        if (reply.cutBeforeHeaders) {
            reply.resetOnCut ? connection.MarkReset() : connection.MarkAbrupt();
            return false;
        }
        std::string head =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
        if (!reply.contentType.empty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
            hasLength = hasLength || NameIs(name, "Content-Length");
        }
        // Content-Length includes the filler bytes. A Content-Length given among reply.headers is
        // sent unchanged instead.
        if (!hasLength)
            head += "Content-Length: " + std::to_string(reply.body.size() + reply.fillerBytes) + "\r\n";
        head += "\r\n";
        if (!connection.Write(head))
            return false;
        if (reply.stallAfterHeaders) {
            stopper.WaitForStop();
            return false;
        }

        // A negative cutAfterBodyBytes means no cut, and so does a value at or past the body size.
        // With body "OK" and a cut at 1, only "O" is sent before the connection ends abruptly.
        const bool cut =
            reply.cutAfterBodyBytes >= 0 && static_cast<size_t>(reply.cutAfterBodyBytes) < reply.body.size();
        std::string_view body(reply.body);
        if (cut)
            body = body.substr(0, static_cast<size_t>(reply.cutAfterBodyBytes));
        // A chunkSize of 0 sends the body in one write. The max with 1 keeps the step above zero
        // for an empty body, where the loop then does nothing.
        const size_t piece = reply.chunkSize > 0 ? reply.chunkSize : std::max<size_t>(body.size(), 1);
        {
            std::lock_guard lock(mutex);
            // Cleared for each reply, then stamped after every piece, so tests can check how
            // pieces were paced.
            piecesSent.clear();
        }
        for (size_t at = 0; at < body.size(); at += piece) {
            if (reply.chunkDelay.count() > 0 && !stopper.Sleep(reply.chunkDelay))
                return false;
            if (!connection.Write(body.substr(at, piece)))
                return false;
            std::lock_guard lock(mutex);
            piecesSent.push_back(std::chrono::steady_clock::now());
        }
        if (cut) {
            reply.resetOnCut ? connection.MarkReset() : connection.MarkAbrupt();
            return false;
        }
        // One buffer of at most 64 KiB of 'x' is written repeatedly, so a large fillerBytes does
        // not allocate the whole size.
        const std::string filler(std::min<size_t>(reply.fillerBytes, 1 << 16), 'x');
        for (size_t left = reply.fillerBytes; left > 0;) {
            const size_t piece = std::min(left, filler.size());
            if (!connection.Write(std::string_view(filler).substr(0, piece)))
                return false;
            left -= piece;
        }
        std::lock_guard lock(mutex);
        // Stamped only when a reply was sent in full; cut, stalled and stopped replies leave it
        // unchanged.
        lastReplySent = std::chrono::steady_clock::now();
        return true;
    }
};

FakeServer::FakeServer(Mode mode) : m_impl(std::make_unique<Impl>(mode)) {}

FakeServer::~FakeServer() = default;

// Appended under the mutex; it answers the first request read after all earlier queued replies are
// used.
void FakeServer::Push(FakeReply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->script.push_back(std::move(reply));
}

// Queues a reply with this status, body and content type, leaving every other FakeReply field at
// its default.
void FakeServer::Reply(int status, std::string body, std::string contentType) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    Push(std::move(reply));
}

uint16_t FakeServer::Port() const {
    return m_impl->port;
}

std::string FakeServer::Origin() const {
    return std::string(m_impl->mode == Mode::Tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(Port());
}

std::filesystem::path FakeServer::CaFile() const {
    // A plain server has no certificate, so it returns an empty path.
    return m_impl->certDir ? m_impl->certDir->Path() / "ca.pem" : std::filesystem::path();
}

std::vector<RecordedRequest> FakeServer::Requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

RecordedRequest FakeServer::LastRequest() const {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->requests.empty())
        throw std::runtime_error("The fake server received no request");
    return m_impl->requests.back();
}

size_t FakeServer::RequestCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests.size();
}

// Waits on `arrived`, which Record notifies. Returns false when fewer than count requests have
// arrived by the timeout.
bool FakeServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->arrived.wait_for(lock, timeout, [&] { return m_impl->requests.size() >= count; });
}

size_t FakeServer::ConnectionCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->connections;
}

std::chrono::steady_clock::time_point FakeServer::LastReplySentAt() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lastReplySent;
}

std::vector<std::chrono::steady_clock::time_point> FakeServer::PiecesSentAt() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->piecesSent;
}

// Accepts connections and holds them open without reading or writing, so a TLS client waits for a
// handshake that never comes.
struct SilentListener::Impl {
    Stopper stopper;
    int listenFd = -1;
    uint16_t port = 0;
    // Written only by the accept thread and read by the destructor after that thread is joined.
    std::vector<int> accepted; // held open, never read or written
    std::thread acceptThread;

    Impl() {
        listenFd = ListenOnLoopback(port);
        acceptThread = std::thread(
            [this] { AcceptLoop(listenFd, stopper, [this](int fd) { accepted.push_back(fd); }); });
    }
    ~Impl() {
        stopper.Stop();
        acceptThread.join();
        for (int fd : accepted)
            ::close(fd);
        ::close(listenFd);
    }
};

SilentListener::SilentListener() : m_impl(std::make_unique<Impl>()) {}

SilentListener::~SilentListener() = default;

uint16_t SilentListener::Port() const {
    return m_impl->port;
}

// Binds an ephemeral loopback port and closes it at once, giving a port with no listener.
uint16_t UnusedPort() {
    uint16_t port = 0;
    ::close(ListenOnLoopback(port));
    return port;
}

} // namespace askwell::test
