#pragma once

#include "platform/ini_file.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace askwell {

struct ProductIdentity;

inline constexpr std::string_view kUpdateCheckPath = "/php/check2.php";
inline constexpr long kUpdateCheckTimeoutMs = 10000;
// The day's requests stop at this count; the popup is offered only up to kMaxPopupRequestsPerDay.
inline constexpr int kMaxRequestsPerDay = 5;
inline constexpr int kMaxPopupRequestsPerDay = 3;

// The update state store's section and keys.
inline constexpr std::string_view kUpdateSection = "Settings";
inline constexpr std::string_view kKeyShowUpdate = "ShowUpdate";
inline constexpr std::string_view kKeyLastUpdateCheck = "LastUpdateCheck";
inline constexpr std::string_view kKeyLastUpdateCheckCount = "LastUpdateCheckCount";
inline constexpr std::string_view kKeyInstalledVersion = "InstalledVersion";
inline constexpr std::string_view kKeyHowMany = "HowMany";
inline constexpr std::string_view kKeyCurrentVersion = "CurrentVersion";
inline constexpr std::string_view kKeyCurrentURL = "CurrentURL";

// The text a line holds between "<tag>" and "</tag>" (tag lower-cased for both marks), when the line
// begins and ends with exactly those marks; else, or for an empty line or tag, empty.
std::string ReadTagValue(std::string_view line, std::string_view tag);

// The store keeps the download address scrambled, so it is not copied or edited as a plain
// address. Not encryption: it only has to be reversible.
// ScrambleText gives two upper-case hex digits per UTF-8 byte. UnscrambleText accepts either case
// and gives empty for anything that is not pairs of hex digits or does not unscramble to UTF-8.
std::string ScrambleText(std::string_view text);
std::string UnscrambleText(std::string_view digits);

// True when the version with every "." removed is a whole decimal number within 32 bits, an
// optional sign allowed ("5.4" reads as 54; "", "5.4 beta" and "v5" do not).
bool VersionReadsAsNumber(std::string_view version);

// Whether the popup is offered: another version than the running one is on offer (any other,
// older ones too), it reads as a number, notifications are wanted (showUpdate 1), and the request
// was at most the third of the day.
bool PopupWanted(std::string_view offeredVersion, std::string_view runningVersion, int showUpdate,
                 int requestCount);

// The address the popup's link opens: the download address when it is an http or https address,
// else the maker's home page. Nothing else from an answer is handed to the desktop's URL opener.
std::string PopupLinkAddress(std::string_view downloadAddress);

// The update state store of a user: perUserBase/company/product/updates.ini.
std::filesystem::path UpdateStoreFile(std::string_view companyName, std::string_view productName,
                                      const std::filesystem::path& perUserBase);

// Everything the check takes from the outside, so each step can be driven by tests.
struct UpdateCheckEnvironment {
    std::string runningVersion; // "5.3"
    std::string title;          // "ORVANTE - Askwell"
    std::string today;          // today's date in the user's short date format
    std::string osDescription;
    std::string localeName; // CurrentLocaleName()
    // The machine identifier; empty when the machine has none. Throwing counts as the failure of
    // that step.
    std::function<std::string()> readMachineGuid;
    std::filesystem::path storeFile;
    std::string serviceOrigin;    // "https://host" of the update service
    std::filesystem::path caFile; // tests: trust anchors of the fake service
    long timeoutMs = kUpdateCheckTimeoutMs;
    const std::atomic<bool>* cancel = nullptr;
};

// The environment of the running program: its identity, ReadMachineGuid, CurrentLocaleName,
// OsDescription, the per-user store and the maker's origin. `today` comes from the caller, which
// knows the user's date format.
UpdateCheckEnvironment MakeUpdateCheckEnvironment(const ProductIdentity& identity, std::string today);

// What the check hands to the window.
struct UpdateCheckResults {
    bool popupWanted = false;
    std::string offeredVersion;
    // The answer's "url"; until an answer is read, the stored address unscrambled.
    std::string downloadAddress;
    int showUpdate = 1; // as read at the start of the check
    // The open store; the window writes "ShowUpdate" through it (StoreShowUpdate).
    std::shared_ptr<IniFile> store;

    // What the check did; the window needs none of it.
    int startCount = 0;      // "HowMany" of this start
    int requestCount = 0;    // the request's number of the day; 0 when none was sent
    bool answerUsed = false; // a valid answer was read and stored
};

// The whole check: reads and updates the store, sends at most one request within the day's limit,
// reads the answer and decides the popup. Silent and never throws: failures only keep the answer
// from being used. The store is written at once after each step that changes it, so the request
// counter advances even when the request then fails; a store that cannot be written does not stop
// the check.
UpdateCheckResults CheckNow(const UpdateCheckEnvironment& environment);

// The menu item's choice, written and flushed at once. Throws askwell::Error when it cannot be
// written.
void StoreShowUpdate(IniFile& store, bool wanted);

} // namespace askwell
