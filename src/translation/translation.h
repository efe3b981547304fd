#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

inline constexpr std::string_view kLanguageCodesFileName = "LanguageCodes.csv";

// Where the languages folder may be, in order: "Languages" beside the executable, then in the
// installed data folder (<prefix>/share/askwell/Languages).
std::vector<std::filesystem::path> DefaultLanguageFolders();

// The user-interface language: the language files found and the one loaded. Built once at start-up,
// only read afterwards.
class LanguageState {
public:
    // The default folders and the user's language from the locale.
    LanguageState();
    // candidateFolders: the first of them that exists is the languages folder. uiLanguageId: the
    // Windows LANGID that picks the file through LanguageCodes.csv; 0 picks none.
    LanguageState(std::vector<std::filesystem::path> candidateFolders, uint16_t uiLanguageId);

    // Lists the language files and loads fileName (a name without folder), or with an empty
    // fileName the file LanguageCodes.csv names for the user's language. Any earlier state is
    // dropped first. When nothing suitable is found, or the file cannot be read, no language is
    // loaded. Never throws for a missing or unreadable file.
    void LoadLanguage(std::string_view fileName = {});

    // Appends the names (without folder) of the regular files in `folder` whose names end in
    // "lang.txt", sorted by name. The ending is matched without regard to ASCII case, as on the
    // file systems the language packs come from.
    void ListLanguageFiles(const std::filesystem::path& folder);

    // The loaded language's text for an English text: the first line that starts with "{" + english
    // + "}" gives what follows the line's first "}"; an empty translation, no such line or no loaded
    // language give `english` itself.
    std::string TranslateText(std::string_view english) const;

    bool IsLoaded() const { return !m_currentFile.empty(); }
    // The languages folder in use; empty when none of the candidates exists.
    const std::filesystem::path& LanguagesFolder() const { return m_folder; }
    const std::vector<std::string>& LanguageFiles() const { return m_files; }
    // Full path of the loaded file; empty when no language is loaded.
    const std::filesystem::path& CurrentLanguageFile() const { return m_currentFile; }
    // The loaded file's name up to its first ".lang.txt"; empty when it has none.
    const std::string& CurrentLanguageName() const { return m_currentName; }
    const std::vector<std::string>& TranslationLines() const { return m_lines; }

private:
    std::string FileNameForUserLanguage() const;

    std::vector<std::filesystem::path> m_candidateFolders;
    uint16_t m_uiLanguageId;
    std::filesystem::path m_folder;
    std::vector<std::string> m_files;
    std::filesystem::path m_currentFile;
    std::string m_currentName;
    std::vector<std::string> m_lines;
};

// The language state TranslateText reads from now on, or none (nullptr). The caller keeps it
// alive until it is replaced; set it at start-up before other threads may translate.
void SetActiveLanguage(const LanguageState* state);

// The active language's text for an English text, or the text itself when no language is active.
std::string TranslateText(std::string_view english);

} // namespace askwell
