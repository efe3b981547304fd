/*
 * Reads, names and converts files for the other file helpers. Whole-file reads report failures
 * through ThrowSystemError. The name helpers build and recognise the hidden temporary and journal
 * names that writes and appends leave beside a file, so the start-up clean-up can find them.
 * Temporary suffixes come from a per-thread generator that is reseeded in each new process.
 */
#include "file_util.h"

#include "error.h"
#include "file_internal.h"

#include <cerrno>
#include <cstring>
#include <random>

namespace askwell {

namespace fs = std::filesystem;

using detail::ThrowSystemError;

std::string ReadFileBytes(const fs::path& path) {
    detail::File file(path, detail::OpenFor::Reading);
    if (!file.IsOpen())
        ThrowSystemError("Cannot read file", path, file.OpenError());
    detail::FileInfo info;
    // Opening a folder for reading can succeed, so a folder is refused here with EISDIR; when Info
    // fails, the read simply goes ahead.
    if (file.Info(info) == 0 && info.folder)
        ThrowSystemError("Cannot read file", path, EISDIR);
    std::string out;
    // The size only sets the reservation, which is 0 when Info failed; ReadToEnd reads until end
    // of file, so a file that grew since the stamp is still read whole.
    out.reserve(static_cast<size_t>(info.stamp.size));
    if (const int err = file.ReadToEnd(out))
        ThrowSystemError("Cannot read file", path, err);
    return out;
}

std::string ReadTextFile(const fs::path& path) {
    std::string bytes = ReadFileBytes(path);
    if (std::string_view(bytes).starts_with(kUtf8Bom))
        bytes.erase(0, kUtf8Bom.size());
    return bytes;
}

bool FileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string PathToUtf8(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

fs::path Utf8ToPath(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

namespace detail {

void ThrowSystemError(const std::string& what, const fs::path& path, int err) {
    // Example message: Cannot read file "a/b.txt": followed by the system's text for the error
    // number, which the thrown error also keeps.
    throw FileError(what + " \"" + PathToUtf8(path) + "\": " + std::strerror(err), err);
}

fs::path FolderOf(const fs::path& path) {
    // A bare file name lives in the current folder, ".", never in an empty path.
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

namespace {

constexpr std::string_view kNameLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kSuffixLength = 8;
constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr std::string_view kJournalExtension = ".append";

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng;
    // A forked process would otherwise draw its parent's names, and collide with the temporary
    // file a killed sibling left behind.
    static thread_local long seededFor = 0;
    // No process has id 0, so the first call in every thread seeds the generator.
    if (seededFor != CurrentProcessId()) {
        rng.seed(std::random_device{}());
        seededFor = CurrentProcessId();
    }
    std::string s(kSuffixLength, '0');
    for (char& c : s)
        c = kNameLetters[rng() % kNameLetters.size()];
    return s;
}

} // namespace

std::string TemporaryNameFor(std::string_view fileName) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string name(1, '.');
    name += fileName;
    name += '.';
    name += RandomSuffix();
    name += kTemporaryExtension;
    return name;
}

bool IsTemporaryName(std::string_view name) {
    // "." + at least one character + "." + suffix + ".tmp"
    if (name.size() < 3 + kSuffixLength + kTemporaryExtension.size() || name[0] != '.' ||
        !name.ends_with(kTemporaryExtension))
        return false;
    name.remove_suffix(kTemporaryExtension.size());
    const std::string_view suffix = name.substr(name.size() - kSuffixLength);
    return name[name.size() - kSuffixLength - 1] == '.' &&
           suffix.find_first_not_of(kNameLetters) == std::string_view::npos;
}

fs::path AppendJournalOf(const fs::path& file) {
    // "dir/log.txt" gives "dir/.log.txt.append"; JournaledFileName undoes the name part.
    std::string name(1, '.');
    name += file.filename().string();
    name += kJournalExtension;
    return FolderOf(file) / name;
}

std::string JournaledFileName(std::string_view journalName) {
    // At least one character must sit between the dot and ".append": ".log.txt.append" gives
    // "log.txt", and anything else gives the empty string.
    if (journalName.size() <= 1 + kJournalExtension.size() || journalName[0] != '.' ||
        !journalName.ends_with(kJournalExtension))
        return {};
    journalName.remove_prefix(1);
    journalName.remove_suffix(kJournalExtension.size());
    return std::string(journalName);
}

} // namespace detail

} // namespace askwell
