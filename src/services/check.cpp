/*
 * Runs the update check against a per-user INI store. It counts program starts per installed
 * version, sends at most the day's allowed number of requests, posts a form over HTTPS and reads a
 * tagged, line-based answer for the offered version and download address. RunCheck takes the steps
 * in a fixed order and flushes the store after each change, so counters persist even when the
 * request fails. A local failure flag, set by a failed step, only decides whether the answer is
 * used. The download address is stored through a reversible byte scramble whose key moves on with
 * each scrambled byte.
 */
#include "services/check.h"

#include "config/identity.h"
#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/system_info.h"
#include "platform/text_util.h"
#include "services/machine_id.h"
#include "services/post_form.h"
#include "translation/text_decode.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

namespace askwell {

namespace fs = std::filesystem;

namespace {

// Any fixed values serve; changing them makes every stored address unreadable.
constexpr uint16_t kScrambleSeed = 0x4B1D;
constexpr uint16_t kScrambleMultiplier = 0xC6A5;
constexpr uint16_t kScrambleAddend = 0x3E71;

// The key is 16-bit state whose high byte is XORed into each character; the next key depends on
// the scrambled byte, so unscrambling must start from the same seed and go in the same order.
uint16_t NextKey(uint16_t key, unsigned char scrambledByte) {
    // The arithmetic is done in 32 bits and cut back to 16, which keeps it modulo 65536.
    return static_cast<uint16_t>((uint32_t{key} + scrambledByte) * kScrambleMultiplier + kScrambleAddend);
}

// Only upper-case digits are accepted, which is why UnscrambleText upper-cases its input first; -1
// marks any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The check is silent: a value the store cannot take, or a store that cannot be written, only
// costs what it would have remembered.
void Put(IniFile& store, std::string_view key, std::string_view value) {
    // Only askwell::Error is swallowed; any other exception reaches CheckNow.
    try {
        store.WriteString(kUpdateSection, key, value);
    } catch (const Error&) {
    }
}

void Save(const IniFile& store) {
    try {
        store.Flush();
    } catch (const Error&) {
    }
}

// A store that cannot be read is kept beside itself, never over an older copy, before a fresh one
// replaces it.
void SetAside(const fs::path& file) {
    std::error_code ec;
    // With an error_code, exists gives false when existence cannot be determined, and then nothing
    // is moved.
    if (!fs::exists(file, ec))
        return;
    try {
        MoveToBackup(file);
    } catch (const Error&) {
    }
}

void RunCheck(const UpdateCheckEnvironment& env, UpdateCheckResults& results) {
    // 1. The failure mark only decides whether the answer is used.
    bool failed = false;

    // 2.
    std::string machineGuid;
    // A throwing reader marks the check failed and sends an empty guid; the request is still sent
    // and counted, but its answer is then not used.
    try {
        if (env.readMachineGuid)
            machineGuid = env.readMachineGuid();
    } catch (const std::exception&) {
        failed = true;
        machineGuid.clear();
    }

    // 3.
    results.store = std::make_shared<IniFile>(env.storeFile);
    IniFile& store = *results.store;
    std::error_code ec;
    if (env.storeFile.has_parent_path())
        fs::create_directories(env.storeFile.parent_path(), ec);
    if (ec)
        failed = true;
    try {
        store.Load();
    } catch (const Error&) {
        failed = true;
        SetAside(env.storeFile);
    }

    // 4. A negative count would buy extra requests; it reads as 0 like a negative start count.
    const std::string storedDate = store.ReadString(kUpdateSection, kKeyLastUpdateCheck, "");
    const int storedCount = std::max(0, store.ReadInteger(kUpdateSection, kKeyLastUpdateCheckCount, 0));
    const std::string installedVersion = store.ReadString(kUpdateSection, kKeyInstalledVersion, "");

    // 5. and 6.
    int howMany = std::max(0, store.ReadInteger(kUpdateSection, kKeyHowMany, 0));
    // A version change restarts the start count: HowMany 7 stored under "5.2" while "5.3" runs
    // gives 0, then 1. The INT_MAX guard stops the increment from overflowing.
    if (installedVersion != env.runningVersion)
        howMany = 0;
    if (howMany < INT_MAX)
        ++howMany;
    results.startCount = howMany;
    Put(store, kKeyHowMany, std::to_string(howMany));
    Put(store, kKeyInstalledVersion, env.runningVersion);
    Save(store);

    // 7. and 8.
    const std::string storedUrl = store.ReadString(kUpdateSection, kKeyCurrentURL, "");
    // UnscrambleText returns empty for damaged digits, so a damaged stored address yields an empty
    // downloadAddress.
    if (!storedUrl.empty())
        results.downloadAddress = UnscrambleText(storedUrl);
    results.showUpdate = store.ReadInteger(kUpdateSection, kKeyShowUpdate, 1);

    // 9. and 10.
    if (results.showUpdate == 0)
        return;
    // The dates are compared as text, so a change of the user's date format also starts a new day.
    // Example: a stored count of 5 on the same day sends nothing.
    const bool sameDay = storedDate == env.today;
    if (sameDay && storedCount >= kMaxRequestsPerDay)
        return;

    // 11. Counted before sending, so a failed request still counts.
    const int count = sameDay ? storedCount + 1 : 1;
    results.requestCount = count;
    Put(store, kKeyLastUpdateCheck, env.today);
    Put(store, kKeyLastUpdateCheckCount, std::to_string(count));
    Save(store);

    // 12. and 13. HTTPS only: no second attempt over plain HTTP, whose answer anyone on the path
    // could forge.
    const std::vector<std::string> fields = {
        "cmd=check",
        "appname=" + env.title,
        "version=" + env.runningVersion,
        "os=" + env.osDescription,
        "local=" + env.localeName,
        "guid=" + machineGuid,
        "howmany=" + std::to_string(howMany),
    };
    // A failed post leaves answer empty; SplitLines then gives fewer than four lines, and the
    // status check also fails.
    std::string answer;
    try {
        answer = PostForm(env.serviceOrigin + std::string(kUpdateCheckPath), fields, env.timeoutMs,
                          {.caFile = env.caFile, .cancel = env.cancel});
    } catch (const std::exception&) {
        failed = true;
    }

    // 14. and 15.
    if (StartsWith(answer, "ERROR"))
        failed = true;
    const std::vector<std::string> lines = SplitLines(answer);
    if (!failed) {
        // Requiring four lines before success also keeps lines[0] and lines[1] below within range.
        const std::string status = lines.size() >= 4 ? ReadTagValue(lines[3], "result") : std::string();
        if (status != "0" && status != "1")
            failed = true;
    }
    if (failed)
        return;

    // 16. Empty values are used and stored as they are.
    results.offeredVersion = ReadTagValue(lines[0], "version");
    Put(store, kKeyCurrentVersion, results.offeredVersion);
    results.downloadAddress = ReadTagValue(lines[1], "url");
    Put(store, kKeyCurrentURL, ScrambleText(results.downloadAddress));
    Save(store);
    results.answerUsed = true;
    results.popupWanted =
        PopupWanted(results.offeredVersion, env.runningVersion, results.showUpdate, results.requestCount);
}

} // namespace

// Only the tag is lowered, not the line, so a line written with "<VERSION>" gives empty for the
// tag "version".
std::string ReadTagValue(std::string_view line, std::string_view tag) {
    if (line.empty() || tag.empty())
        return {};
    const std::string lowerTag = AsciiLower(tag);
    const std::string opening = "<" + lowerTag + ">";
    const std::string closing = "</" + lowerTag + ">";
    // The length check stops the two marks from overlapping in a line too short to hold both.
    if (line.size() < opening.size() + closing.size() || !StartsWith(line, opening) ||
        !EndsWith(line, closing))
        return {};
    return std::string(line.substr(opening.size(), line.size() - opening.size() - closing.size()));
}

std::string ScrambleText(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    uint16_t key = kScrambleSeed;
    for (const char c : text) {
        // Each byte becomes two hex digits, so "ab" gives four characters; the key moves on by the
        // scrambled byte, which UnscrambleText can read straight from its input.
        const auto scrambled = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ (key >> 8));
        out += kDigits[scrambled >> 4];
        out += kDigits[scrambled & 0x0F];
        key = NextKey(key, scrambled);
    }
    return out;
}

std::string UnscrambleText(std::string_view digits) {
    const std::string upper = AsciiUpper(digits);
    // An odd count cannot be whole byte pairs.
    if (upper.size() % 2 != 0)
        return {};
    std::string out;
    out.reserve(upper.size() / 2);
    uint16_t key = kScrambleSeed;
    for (size_t i = 0; i < upper.size(); i += 2) {
        const int high = HexDigit(upper[i]);
        const int low = HexDigit(upper[i + 1]);
        if (high < 0 || low < 0)
            return {};
        const auto scrambled = static_cast<unsigned char>(high * 16 + low);
        out += static_cast<char>(scrambled ^ (key >> 8));
        key = NextKey(key, scrambled);
    }
    return IsValidUtf8(out) ? out : std::string();
}

bool VersionReadsAsNumber(std::string_view version) {
    // Examples: "5.4" becomes "54" and passes; "5..4" also passes; "99999999999" fails because
    // from_chars reports it out of int range.
    const std::string digits = ReplaceAll(version, ".", "");
    std::string_view rest = digits;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
        rest.remove_prefix(1);
    if (rest.empty())
        return false;
    for (const char c : rest)
        if (c < '0' || c > '9')
            return false;
    // from_chars takes a minus but no plus.
    const std::string_view number = digits.front() == '+' ? rest : std::string_view(digits);
    int value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
}

bool PopupWanted(std::string_view offeredVersion, std::string_view runningVersion, int showUpdate,
                 int requestCount) {
    // A requestCount of 0 means no request was sent, so it never offers the popup.
    return offeredVersion != runningVersion && VersionReadsAsNumber(offeredVersion) && showUpdate == 1 &&
           requestCount >= 1 && requestCount <= kMaxPopupRequestsPerDay;
}

std::string PopupLinkAddress(std::string_view downloadAddress) {
    const std::string lower = AsciiLower(downloadAddress);
    if (StartsWith(lower, "https://") || StartsWith(lower, "http://"))
        return std::string(downloadAddress);
    return MakerHomePage();
}

fs::path UpdateStoreFile(std::string_view companyName, std::string_view productName,
                         const fs::path& perUserBase) {
    return perUserBase / Utf8ToPath(companyName) / Utf8ToPath(productName) / "updates.ini";
}

UpdateCheckEnvironment MakeUpdateCheckEnvironment(const ProductIdentity& identity, std::string today) {
    UpdateCheckEnvironment env;
    env.runningVersion = identity.versionText;
    env.title = identity.windowTitle;
    env.today = std::move(today);
    env.osDescription = OsDescription();
    env.localeName = CurrentLocaleName();
    env.readMachineGuid = [] { return ReadMachineGuid(); };
    env.storeFile = UpdateStoreFile(identity.companyName, identity.productName, PerUserFolder());
    env.serviceOrigin = DefaultMakerOrigin();
    return env;
}

UpdateCheckResults CheckNow(const UpdateCheckEnvironment& environment) {
    UpdateCheckResults results;
    // Fields RunCheck had already set, such as startCount, store and downloadAddress, stay as they
    // were; only the answer's effects are cancelled.
    try {
        RunCheck(environment, results);
    } catch (const std::exception&) {
        // Out of memory and the like: nothing of the answer is used.
        results.popupWanted = false;
        results.answerUsed = false;
    }
    return results;
}

void StoreShowUpdate(IniFile& store, bool wanted) {
    // Unlike the check, this lets a write or flush failure throw to the caller.
    store.WriteInteger(kUpdateSection, kKeyShowUpdate, wanted ? 1 : 0);
    store.Flush();
}

} // namespace askwell
