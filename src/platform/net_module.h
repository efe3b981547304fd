#pragma once

// The network module (libaskwell_net.so) holds everything that needs libcurl or OpenSSL, so that the
// application starts without loading them: their dependency trees cost more before main() than
// the whole window does. The application loads the module on first use, from a worker thread once
// its window is up; every other program links it and finds its entry point in itself.
//
// Module and programs are built together by the same compiler, so the table below passes C++ types.

#include "platform/http_client.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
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
};

// Bumped whenever the table or the structs change, so that a module left over from another build
// is refused instead of called with the wrong layout.
inline constexpr int kApiVersion = 2;

struct Api {
    int version;
    // Fills *response as HttpClient's methods describe (secrets not yet redacted); never throws.
    void (*perform)(const Transfer* transfer, HttpResponse* response);
    void (*warmUp)();
    // HMAC-SHA-256 into out[0..31]; false on failure.
    bool (*hmacSha256)(const unsigned char* key, size_t keySize, const unsigned char* data, size_t dataSize,
                       unsigned char* out);
};

inline constexpr const char* kEntryPoint = "askwell_net_api";
using EntryPoint = const Api* (*)();

// Where the module is looked for when the program does not link it: beside the executable (the
// build tree), then where it is installed relative to the executable's folder.
std::vector<std::filesystem::path> DefaultModuleFolders();

// The module's table: the one linked into the program, else the module loaded from the first of
// folders that holds it. Null with *error set when it is nowhere or cannot be loaded. Thread-safe.
const Api* FindModule(const std::vector<std::filesystem::path>& folders, std::string* error);

// FindModule of the folders last given to SetModuleFolders (DefaultModuleFolders at first), kept for
// the rest of the run once found; a failure is looked up again on the next call. Thread-safe.
const Api* Module(std::string* error);
void SetModuleFolders(std::vector<std::filesystem::path> folders);

} // namespace askwell::net
