#pragma once

// The network module (libaskwell_net.so) holds everything that needs libcurl or OpenSSL, so that the
// application starts without loading them: their dependency trees cost more before main() than
// the whole window does. Every program loads it on first use from the module folders (modules.h);
// the application does so from a worker thread once its window is up.
//
// The module stays free of Qt, as the libraries that use it are, so it is loaded by SharedLibrary
// rather than Qt's plugin loader. Module and programs are built together by the same compiler, so
// the table below passes C++ types; the build tag keeps a module of another build out.

#include "platform/http_client.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace askwell::net {

// One part of a multipart body, its bytes already read.
struct Part {
    const std::string* name = nullptr;
    std::string_view data;
    const std::string* fileName = nullptr;    // file parts only
    const std::string* contentType = nullptr; // file parts only; empty for none
};

// One request as HttpClient describes it to the module.
struct Transfer {
    enum class Method { Get, Post, PostMultipart };
    Method method = Method::Get;
    const std::string* url = nullptr;
    const HttpHeaders* headers = nullptr;
    std::string_view body;   // Post
    std::vector<Part> parts; // PostMultipart
    bool secure = false;     // an https address, which may not be redirected to http
    // A secret header carries a key: redirects may only stay on the address's own origin.
    bool keyed = false;
    std::string caFile; // empty: the system's trust anchors
    long connectTimeoutMs = 0;
    long responseTimeoutMs = 0;
    const std::atomic<bool>* cancel = nullptr;
    // Called with each slice of the final answer's body as it arrives, and that answer's status.
    const std::function<void(long status, std::string_view bytes)>* onBody = nullptr;
};

struct Api {
    const char* tag; // ASKWELL_NET_TAG of the module's build (AskwellModule.cmake)
    // Fills *response as HttpClient's methods describe (secrets not yet redacted); never throws.
    void (*perform)(const Transfer* transfer, HttpResponse* response);
    void (*warmUp)();
    // HMAC-SHA-256 into out[0..31]; false on failure.
    bool (*hmacSha256)(const unsigned char* key, size_t keySize, const unsigned char* data, size_t dataSize,
                       unsigned char* out);
};

inline constexpr const char* kEntryPoint = "askwell_net_api";
using EntryPoint = const Api* (*)();

// The module's table, loaded from the first module folder that holds it and kept for the rest of
// the run; null with *error set when it is nowhere or cannot be loaded, and looked up again on the
// next call. Thread-safe.
const Api* Module(std::string* error);

// The table if an earlier call of Module found it, else null; never loads anything.
const Api* LoadedModule();

} // namespace askwell::net
