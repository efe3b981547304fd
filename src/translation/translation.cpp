/*
 * Loads a language file and translates English texts by looking them up. LoadLanguage resets the
 * state, takes the first existing candidate folder and lists its language files. It then reads the
 * named file or, when no name is given, the file that the codes table maps the user's UI language
 * id to. TranslateText looks for a line "{english}translation". SetActiveLanguage publishes a
 * state through an atomic pointer for the free TranslateText, so that state must outlive its
 * activation.
 */
#include "translation/translation.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/locale_id.h"
#include "platform/text_util.h"
#include "translation/text_decode.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace askwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLanguageFileEnding = "lang.txt";
constexpr std::string_view kLanguageNameEnd = ".lang.txt";

std::atomic<const LanguageState*> g_activeLanguage{nullptr};

std::string LanguageName(std::string_view fileName) {
    // For "de.lang.txt" the name is "de"; a name without ".lang.txt" gives an empty name.
    const size_t end = fileName.find(kLanguageNameEnd);
    return end == std::string_view::npos ? std::string() : std::string(fileName.substr(0, end));
}

// Unreadable text counts as empty: a broken table or language file only means no translation.
std::vector<std::string> ReadLines(const fs::path& path) {
    try {
        return SplitLines(DecodeText(ReadFileBytes(path)));
    } catch (const Error&) {
        return {};
    }
}

} // namespace

std::vector<fs::path> DefaultLanguageFolders() {
    return {ExecutableFolder() / "Languages", fs::path(ASKWELL_DATA_DIR) / "Languages"};
}

LanguageState::LanguageState() : LanguageState(DefaultLanguageFolders(), UserUiLanguageId()) {}

LanguageState::LanguageState(std::vector<fs::path> candidateFolders, uint16_t uiLanguageId)
    : m_candidateFolders(std::move(candidateFolders)), m_uiLanguageId(uiLanguageId) {}

void LanguageState::LoadLanguage(std::string_view fileName) {
    // Clearing first means every early return below leaves nothing of the previous language
    // behind.
    m_folder.clear();
    m_files.clear();
    m_currentFile.clear();
    m_currentName.clear();
    m_lines.clear();

    for (const auto& candidate : m_candidateFolders) {
        std::error_code ec;
        // An error counts as no folder; only the first existing folder is used, even if a later
        // one holds the file.
        if (fs::is_directory(candidate, ec)) {
            m_folder = candidate;
            break;
        }
    }
    if (m_folder.empty())
        return;
    ListLanguageFiles(m_folder);

    std::string chosen(fileName);
    if (Trim(chosen).empty())
        chosen = FileNameForUserLanguage();
    if (chosen.empty())
        return;
    // An explicit name is joined to the folder as given, without checking m_files; a name from
    // FileNameForUserLanguage is always one of them.
    const fs::path file = m_folder / Utf8ToPath(chosen);
    if (!FileExists(file))
        return;
    try {
        m_lines = SplitLines(DecodeText(ReadFileBytes(file)));
    } catch (const Error&) {
        return;
    }
    // Set only after a successful read, so an unreadable file leaves no current file.
    m_currentFile = file;
    m_currentName = LanguageName(chosen);
}

std::string LanguageState::FileNameForUserLanguage() const {
    const fs::path table = m_folder / kLanguageCodesFileName;
    if (m_uiLanguageId == 0 || !FileExists(table))
        return {};
    // With id 1031 and the table line "1031, German.lang.txt", wanted becomes german.lang.txt, and
    // the listed file of that name in any letter case is returned.
    const std::string wantedId = std::to_string(m_uiLanguageId);
    std::string wanted;
    for (const auto& line : ReadLines(table)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || Trim(std::string_view(line).substr(0, comma)) != wantedId)
            continue;
        wanted = AsciiLower(Trim(std::string_view(line).substr(comma + 1)));
        break;
    }
    if (wanted.empty())
        return {};
    for (const auto& name : m_files)
        if (AsciiLower(name) == wanted)
            return name;
    return {};
}

void LanguageState::ListLanguageFiles(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // A listing error ends the loop quietly, keeping whatever was found before it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // Regular files only (links followed): a device or pipe must never be opened as a language.
        if (!it->is_regular_file(typeEc))
            continue;
        std::string name = PathToUtf8(it->path().filename());
        if (EndsWith(AsciiLower(name), kLanguageFileEnding))
            found.push_back(std::move(name));
    }
    // The folder listing has no useful order here; sorting keeps the choice repeatable.
    std::sort(found.begin(), found.end());
    m_files.insert(m_files.end(), found.begin(), found.end());
}

std::string LanguageState::TranslateText(std::string_view english) const {
    if (!IsLoaded())
        return std::string(english);
    for (const auto& line : m_lines) {
        const std::string_view view(line);
        // A line matches only when it starts with "{", the exact English text and "}"; the size
        // check keeps index english.size()+1 inside the line.
        if (view.size() < english.size() + 2 || view.front() != '{' ||
            view.substr(1, english.size()) != english || view[english.size() + 1] != '}')
            continue;
        // An empty translation falls back to the English: "{Yes}Ja" gives "Ja", while "{Yes}"
        // gives "Yes".
        const std::string_view translation = view.substr(view.find('}') + 1);
        return std::string(translation.empty() ? english : translation);
    }
    return std::string(english);
}

void SetActiveLanguage(const LanguageState* state) {
    g_activeLanguage.store(state, std::memory_order_release);
}

std::string TranslateText(std::string_view english) {
    const LanguageState* state = g_activeLanguage.load(std::memory_order_acquire);
    // With no active state, or one that is not loaded, the English comes back unchanged.
    return state ? state->TranslateText(english) : std::string(english);
}

} // namespace askwell
