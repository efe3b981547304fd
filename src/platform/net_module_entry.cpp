// The network module's one exported symbol, and the OpenSSL part of the machine identifier.

#include "platform/http_transfer.h"
#include "platform/net_module.h"
#include "askwell_net_module.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

namespace askwell::net {

namespace {

bool HmacSha256(const unsigned char* key, size_t keySize, const unsigned char* data, size_t dataSize,
                unsigned char* out) {
    // HMAC takes the key length as an int, so a larger key is refused rather than truncated.
    if (keySize > static_cast<size_t>(INT_MAX))
        return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    // Any result other than 32 bytes counts as failure, so out, which must hold 32 bytes, is only
    // written with a full SHA-256 MAC.
    if (!HMAC(EVP_sha256(), key, static_cast<int>(keySize), data, dataSize, mac, &macSize) || macSize != 32)
        return false;
    for (unsigned int i = 0; i < macSize; ++i)
        out[i] = mac[i];
    return true;
}

// The table that askwell_net_api returns; Module compares its tag with its own build's.
constexpr Api kApi = {ASKWELL_NET_TAG, &PerformTransfer, &WarmUpTransfers, &HmacSha256};

} // namespace

} // namespace askwell::net

extern "C" __attribute__((visibility("default"))) const askwell::net::Api* askwell_net_api() {
    return &askwell::net::kApi;
}
