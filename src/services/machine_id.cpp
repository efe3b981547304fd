/*
 * Turns the system's machine id into an identifier tied to this application. ReadMachineGuid walks
 * the candidate files in order and passes the first usable id to AppSpecificMachineId. That
 * function parses both ids with ParseId128, computes HMAC-SHA-256 through the network module's API
 * and formats the first 16 bytes of the result with FormatUuid.
 */
#include "services/machine_id.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/net_module.h"
#include "platform/text_util.h"

#include <array>
#include <optional>
#include <system_error>

namespace askwell {

namespace fs = std::filesystem;

namespace {

using Id128 = std::array<unsigned char, 16>;

// 32 hex digits, or the same with the four hyphens of the UUID form.
std::optional<Id128> ParseId128(std::string_view text) {
    // Only 32 or 36 characters are accepted, so the loop below never indexes past the text: 32
    // digits, plus 4 hyphens in UUID form, make 36.
    const bool uuidForm = text.size() == 36;
    if (text.size() != 32 && !uuidForm)
        return std::nullopt;
    Id128 id{};
    size_t pos = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        // pos walks the text while i walks the bytes; in UUID form the hyphens must stand at
        // positions 8, 13, 18 and 23.
        if (uuidForm && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) {
            if (text[pos] != '-')
                return std::nullopt;
            ++pos;
        }
        const int high = HexDigitValue(text[pos]);
        const int low = HexDigitValue(text[pos + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example, the digits "a7" give 10*16+7 = 167.
        id[i] = static_cast<unsigned char>(high * 16 + low);
        pos += 2;
    }
    return id;
}

std::string FormatUuid(const Id128& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < id.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kDigits[id[i] >> 4];
        out += kDigits[id[i] & 0x0F];
    }
    return out;
}

} // namespace

std::string AppSpecificMachineId(std::string_view machineId, std::string_view appId) {
    const std::optional<Id128> machine = ParseId128(machineId);
    const std::optional<Id128> app = ParseId128(appId);
    if (!machine || !app)
        throw Error("Not a 128-bit id: \"" + std::string(machine ? appId : machineId) + "\"");
    // OpenSSL lives in the network module, which the program loads only when it is needed.
    std::string failure;
    const net::Api* api = net::Module(&failure);
    if (!api)
        throw Error(failure);
    unsigned char mac[32];
    // The machine id is the key and the application id the message; of the 32-byte MAC only the
    // first 16 bytes are kept.
    if (!api->hmacSha256(machine->data(), machine->size(), app->data(), app->size(), mac))
        throw Error("HMAC-SHA-256 failed");
    Id128 id{};
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = mac[i];
    // These set the version nibble to 4 and the top variant bits to 10, so the result reads as a
    // version 4 UUID.
    id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);
    return FormatUuid(id);
}

std::vector<fs::path> DefaultMachineIdFiles() {
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::string ReadMachineGuid(const std::vector<fs::path>& machineIdFiles) {
    for (const fs::path& file : machineIdFiles) {
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            // Only absence is skipped; any other failure to examine the path, such as denied
            // permission, throws.
            if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
                throw Error("Cannot examine " + PathToUtf8(file) + ": " + ec.message());
            continue;
        }
        const std::string text = Trim(ReadFileBytes(file));
        if (text.empty() || text == "uninitialized")
            continue;
        const std::optional<Id128> id = ParseId128(text);
        if (!id)
            throw Error(PathToUtf8(file) + " does not hold a machine id");
        if (*id == Id128{})
            continue; // the null id marks a machine without one
        return AppSpecificMachineId(text);
    }
    return {};
}

std::string ReadMachineGuid() {
    return ReadMachineGuid(DefaultMachineIdFiles());
}

} // namespace askwell
