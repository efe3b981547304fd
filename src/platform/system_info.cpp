#include "platform/system_info.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/net_module.h"
#include "platform/text_util.h"

#include <sys/utsname.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace askwell {

namespace fs = std::filesystem;

namespace {

using Id128 = std::array<unsigned char, 16>;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 32 hex digits, or the same with the four hyphens of the UUID form.
std::optional<Id128> ParseId128(std::string_view text) {
    const bool uuidForm = text.size() == 36;
    if (text.size() != 32 && !uuidForm)
        return std::nullopt;
    Id128 id{};
    size_t pos = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        if (uuidForm && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) {
            if (text[pos] != '-')
                return std::nullopt;
            ++pos;
        }
        const int high = HexValue(text[pos]);
        const int low = HexValue(text[pos + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id[i] = static_cast<unsigned char>(high * 16 + low);
        pos += 2;
    }
    return id;
}

std::string FormatUuid(const Id128& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kDigits[id[i] >> 4];
        out += kDigits[id[i] & 0x0F];
    }
    return out;
}

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllOf(std::string_view text, bool (*test)(char)) {
    for (const char c : text)
        if (!test(c))
            return false;
    return true;
}

// The value of KEY in os-release text, with the shell quoting the format allows undone.
std::optional<std::string> OsReleaseValue(std::string_view text, std::string_view key) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || std::string_view(line).substr(0, eq) != key)
            continue;
        const std::string_view raw = std::string_view(line).substr(eq + 1);
        std::string value;
        if (!raw.empty() && raw[0] == '\'') {
            const size_t close = raw.find('\'', 1);
            value = raw.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        } else if (!raw.empty() && raw[0] == '"') {
            for (size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() &&
                    std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos)
                    ++i;
                value += raw[i];
            }
        } else {
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

// Keeps the description on one line: whatever the files hold goes into a form field as is.
std::string OneLine(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    return IsValidUtf8(out) ? Trim(out) : std::string();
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
    if (!api->hmacSha256(machine->data(), machine->size(), app->data(), app->size(), mac))
        throw Error("HMAC-SHA-256 failed");
    Id128 id{};
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = mac[i];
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

std::string LocaleNameFromPosix(std::string_view posixName) {
    std::string_view modifier;
    if (const size_t at = posixName.find('@'); at != std::string_view::npos) {
        modifier = posixName.substr(at + 1);
        posixName = posixName.substr(0, at);
    }
    if (const size_t dot = posixName.find('.'); dot != std::string_view::npos)
        posixName = posixName.substr(0, dot);
    if (posixName.empty() || posixName == "C" || posixName == "POSIX")
        return "en-US";

    std::string_view language = posixName;
    std::string_view region;
    const size_t underscore = posixName.find('_');
    if (underscore != std::string_view::npos) {
        language = posixName.substr(0, underscore);
        region = posixName.substr(underscore + 1);
    }
    const bool languageOk = (language.size() == 2 || language.size() == 3) && AllOf(language, IsAsciiAlpha);
    const bool regionOk = underscore == std::string_view::npos ||
                          (region.size() == 2 && AllOf(region, IsAsciiAlpha)) ||
                          (region.size() == 3 && AllOf(region, IsAsciiDigit));
    if (!languageOk || !regionOk)
        return "xx";

    std::string name = AsciiLower(language);
    if (modifier == "latin")
        name += "-Latn";
    else if (modifier == "cyrillic")
        name += "-Cyrl";
    if (!region.empty())
        name += "-" + AsciiUpper(region);
    if (modifier == "valencia")
        name += "-valencia";
    return name;
}

std::string CurrentLocaleName() {
    static const std::string name = [] {
        for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"})
            if (const char* value = std::getenv(variable); value && *value)
                return LocaleNameFromPosix(value);
        return LocaleNameFromPosix("");
    }();
    return name;
}

std::string FormatOsDescription(std::string_view osReleaseText, std::string_view kernelName,
                                std::string_view kernelRelease, std::string_view machine) {
    std::string name = OneLine(OsReleaseValue(osReleaseText, "PRETTY_NAME").value_or(""));
    if (name.empty())
        name = "Linux";
    std::string kernel = OneLine(kernelName);
    const std::string release = OneLine(kernelRelease);
    if (!release.empty())
        kernel += (kernel.empty() ? "" : " ") + release;
    std::string details = kernel;
    if (const std::string arch = OneLine(machine); !arch.empty())
        details += (details.empty() ? "" : ", ") + arch;
    return details.empty() ? name : name + " (" + details + ")";
}

std::string OsDescription() {
    std::string osRelease;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        try {
            osRelease = ReadFileBytes(file);
            break;
        } catch (const Error&) {
            // Distributions may ship only one of the two.
        }
    }
    utsname uts{};
    if (::uname(&uts) != 0)
        return FormatOsDescription(osRelease, "", "", "");
    return FormatOsDescription(osRelease, uts.sysname, uts.release, uts.machine);
}

} // namespace askwell
