/*
 * Exercises LanguageState: finding the languages folder, listing its ".lang.txt" files, choosing a
 * file through the "LanguageCodes.csv" table or by name, and looking up "{English}translation"
 * lines. LanguagesFolder builds a throwaway folder with raw-byte files, and its Load constructs a
 * state with that folder as the only candidate and calls LoadLanguage. ShippedLanguages copies the
 * test-data language files into such a folder. The last test covers the free TranslateText, which
 * reads whichever state SetActiveLanguage last set.
 */
#include "translation/translation.h"

#include "platform/file_util.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace askwell {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kGerman = 1031;
constexpr uint16_t kFrench = 1036;

// A temporary "Languages" folder; files are written as raw bytes.
class LanguagesFolder {
public:
    // The folder is created when the object is constructed, so every test starts with an existing,
    // empty "Languages" folder.
    LanguagesFolder() { fs::create_directory(Path()); }
    fs::path Path() const { return m_dir / "Languages"; }
    void Write(const std::string& name, std::string_view bytes) const {
        // Opened in binary mode, so the bytes are written as given, with no newline translation.
        // This lets tests write CR LF, byte-order marks and non-UTF-8 bytes exactly.
        std::ofstream(Path() / Utf8ToPath(name), std::ios::binary).write(bytes.data(), std::ssize(bytes));
    }
    // An empty fileName makes LoadLanguage choose the file through the table for uiLanguageId. A
    // non-empty name is loaded directly.
    LanguageState Load(uint16_t uiLanguageId, std::string_view fileName = {}) const {
        LanguageState state({Path()}, uiLanguageId);
        state.LoadLanguage(fileName);
        return state;
    }

private:
    // Owns the temporary directory, so the folder and its files are removed when the fixture goes
    // away.
    test::TempDir m_dir;
};

// Encodes text as UTF-16 with a leading U+FEFF mark. Each code unit becomes two bytes: high then
// low for big-endian, low then high otherwise. For example, 'a' (0x0061) becomes "\0a" big-endian
// and "a\0" little-endian.
std::string Utf16WithMark(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : u"\uFEFF" + std::u16string(text)) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

class ShippedLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies every file of the test-data "languages" folder, the table included, into a fresh
        // temporary folder for each test.
        for (const auto& entry : fs::directory_iterator(fs::path(ASKWELL_TEST_DATA) / "languages"))
            fs::copy_file(entry.path(), m_folder.Path() / entry.path().filename());
    }
    LanguagesFolder m_folder;
};

TEST_F(ShippedLanguages, UserLanguagePicksTheFileThroughTheTable) {
    const struct {
        uint16_t langId;
        const char* name; // empty: no language
        const char* english;
        const char* shown;
    } cases[] = {
        {kGerman, "German", "Confirmation", "Best\u00e4tigung"},
        {3079, "German", "Restart Application?", "Anwendung neu starten?"},
        {kGerman, "German", "Not in the file", "Not in the file"},
        {kGerman, "German", "confirmation", "confirmation"}, // the braced text is compared with case
        {kFrench, "French", "Restart Application?", "Red\u00e9marrer l\u2019application ?"},
        {kFrench, "French", "Something went wrong. Your feedback could not be delivered.",
         "Un probl\u00e8me est survenu \u2026 votre avis n\u2019a pas pu \u00eatre envoy\u00e9."},
        {1055, "", "Confirmation", "Confirmation"}, // the table names a file that is not there
        {1033, "", "Confirmation", "Confirmation"}, // no line for the language
        {0, "", "Confirmation", "Confirmation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.langId) + " " + c.english);
        const LanguageState state = m_folder.Load(c.langId);
        // A non-empty expected name means a file was loaded. In the last three cases nothing
        // loads, and TranslateText returns its input unchanged.
        EXPECT_EQ(state.IsLoaded(), *c.name != '\0');
        EXPECT_EQ(state.CurrentLanguageName(), c.name);
        EXPECT_EQ(state.TranslateText(c.english), c.shown);
    }
}

TEST_F(ShippedLanguages, StateOfALoadedLanguage) {
    const LanguageState state = m_folder.Load(kGerman);
    EXPECT_EQ(state.LanguagesFolder(), m_folder.Path());
    // Only the ".lang.txt" files are listed, in name order, so the copied table is left out.
    EXPECT_EQ(state.LanguageFiles(), (std::vector<std::string>{"French.lang.txt", "German.lang.txt"}));
    EXPECT_EQ(state.CurrentLanguageFile(), m_folder.Path() / "German.lang.txt");
    ASSERT_FALSE(state.TranslationLines().empty());
    EXPECT_EQ(state.TranslationLines().front(), "{WARNING}WARNUNG"); // mark skipped, CR LF split
}

TEST_F(ShippedLanguages, NamedFileWinsOverTheTable) {
    // The named file is loaded even though the table would pick German for this language. A named
    // file that does not exist loads nothing, and the table is not used as a fallback.
    const LanguageState state = m_folder.Load(kGerman, "French.lang.txt");
    EXPECT_EQ(state.CurrentLanguageName(), "French");
    EXPECT_EQ(state.TranslateText("Yes"), "Oui");
    EXPECT_FALSE(m_folder.Load(kGerman, "Italian.lang.txt").IsLoaded());
}

TEST(LanguageFile, LineRules) {
    LanguagesFolder folder;
    folder.Write("LanguageCodes.csv", "1031,German.lang.txt\n");
    // The leading blank and the missing opening brace keep the first two lines from matching
    // "Find". The third line is therefore the first match, and the fourth is never reached.
    folder.Write("German.lang.txt", " {Find}leading blank is another form\n"
                                    "Find}Suchen ohne Klammer\n"
                                    "{Find}Suchen\n"
                                    "{Find}Finden\n"
                                    "{Yes}\n"
                                    "{Yes}Ja\n"
                                    "{a}b}c}\n"
                                    "{Send} Senden \n");
    const LanguageState state = folder.Load(kGerman);
    const struct {
        const char* english;
        const char* shown;
    } cases[] = {
        {"Find", "Suchen"}, // the first matching line wins
        {"Yes", "Yes"},     // ... even when its translation is empty
        {"a}b", "b}c}"},    // "}" in the English text: matched whole, translated after the first "}"
        {"a", "b}c}"},      {"a}b}c", "b}c}"}, {"Send", " Senden "}, // the translation is kept as written
        {"Fin", "Fin"},     {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(state.TranslateText(c.english), c.shown);
    }
}

TEST(LanguageFile, NotUtf8IsReadAsWindows1252) {
    LanguagesFolder folder;
    // The file's bytes are not valid UTF-8, so the whole file is decoded as Windows-1252. The
    // language name is the file name without ".lang.txt", kept in UTF-8.
    folder.Write("Fran\u00e7ais.lang.txt", "{Yes}\x80 \x93Oui\x94 \xE9t\xE9\r\n{No}Non");
    const LanguageState state = folder.Load(0, "Fran\u00e7ais.lang.txt");
    EXPECT_EQ(state.CurrentLanguageName(), "Fran\u00e7ais");
    EXPECT_EQ(state.TranslateText("Yes"), "\u20ac \u201cOui\u201d \u00e9t\u00e9");
    EXPECT_EQ(state.TranslateText("No"), "Non");
}

TEST(LanguageFolder, ListsFilesEndingInLangTxt) {
    LanguagesFolder folder;
    // "Xlang.txt" and "German.LANG.TXT" are expected in the listing, while "readme.txt" and
    // "lang.txt.bak" are not. A file named with ".lang.txt" twice is listed once.
    for (const char* name : {"Turkish.lang.txt", "Xlang.txt", "German.LANG.TXT", "readme.txt", "lang.txt.bak",
                             "Old.lang.txt.lang.txt"})
        folder.Write(name, "{Yes}Evet\n");
    // A directory whose name has the right ending is not listed, and it cannot be loaded either.
    fs::create_directory(folder.Path() / "Folder.lang.txt");

    const LanguageState state = folder.Load(0);
    EXPECT_EQ(state.LanguageFiles(), (std::vector<std::string>{"German.LANG.TXT", "Old.lang.txt.lang.txt",
                                                               "Turkish.lang.txt", "Xlang.txt"}));
    const struct {
        const char* file;
        const char* name;
    } names[] = {{"Xlang.txt", ""}, {"German.LANG.TXT", ""}, {"Old.lang.txt.lang.txt", "Old"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.file);
        const LanguageState loaded = folder.Load(0, n.file);
        EXPECT_TRUE(loaded.IsLoaded());
        EXPECT_EQ(loaded.CurrentLanguageName(), n.name);
        EXPECT_EQ(loaded.TranslateText("Yes"), "Evet");
    }
    EXPECT_FALSE(folder.Load(0, "Folder.lang.txt").IsLoaded());

    // A state built with no candidate folders, filled by hand. Each ListLanguageFiles call appends
    // to the list without clearing it, so two calls over the four files give eight entries.
    LanguageState appending({}, 0);
    appending.ListLanguageFiles(folder.Path());
    appending.ListLanguageFiles(folder.Path());
    EXPECT_EQ(appending.LanguageFiles().size(), 8u);
}

TEST(LanguageFolder, MissingFolderLoadsNothing) {
    test::TempDir dir;
    LanguageState state({dir / "Languages"}, kGerman);
    state.LoadLanguage();
    EXPECT_FALSE(state.IsLoaded());
    // When no candidate folder exists, the state records no folder and lists no files.
    EXPECT_TRUE(state.LanguagesFolder().empty());
    EXPECT_TRUE(state.LanguageFiles().empty());
    EXPECT_EQ(state.TranslateText("Yes"), "Yes");
}

TEST(LanguageFolder, FirstExistingCandidateIsUsed) {
    test::TempDir missing;
    LanguagesFolder first;
    LanguagesFolder second;
    first.Write("A.lang.txt", "{Yes}A\n");
    second.Write("B.lang.txt", "{Yes}B\n");
    for (const LanguagesFolder* f : {&first, &second})
        f->Write("LanguageCodes.csv", "1031,A.lang.txt\n1031,B.lang.txt\n");

    // The missing candidate is skipped, and the first candidate that exists becomes the folder in
    // use. Later candidates are not searched for the chosen file.
    LanguageState state({missing / "Languages", second.Path(), first.Path()}, kGerman);
    state.LoadLanguage();
    EXPECT_EQ(state.LanguagesFolder(), second.Path());
    // The table's first line for the language names A.lang.txt, so B.lang.txt on the next line is
    // never tried.
    EXPECT_FALSE(state.IsLoaded()); // A.lang.txt is not in the folder in use, and the first match decides

    LanguageState fromFirst({missing / "Languages", first.Path(), second.Path()}, kGerman);
    fromFirst.LoadLanguage();
    EXPECT_EQ(fromFirst.TranslateText("Yes"), "A");
}

TEST(LanguageTable, Lines) {
    const struct {
        const char* what;
        std::string table;
        const char* loaded; // language name, empty: none
    } cases[] = {
        {"blanks around fields", "  1031 \t,  German.lang.txt  \r\n", "German"},
        {"file name compared without case", "1031,GERMAN.LANG.TXT\n", "German"},
        {"line without a comma ignored", "1031 German.lang.txt\n1031;Turkish.lang.txt\n1031,German.lang.txt",
         "German"},
        {"first matching line wins", "1031,Turkish.lang.txt\n1031,German.lang.txt\n", "Turkish"},
        {"first matching line wins even for a missing file", "1031,Italian.lang.txt\n1031,German.lang.txt\n",
         ""},
        {"identifier compared whole",
         "10310,Turkish.lang.txt\n01031,Turkish.lang.txt\n1031,German.lang.txt\n", "German"},
        {"only the first comma splits", "1031,German.lang.txt,Turkish.lang.txt\n", ""},
        {"CR line breaks", "1036,Turkish.lang.txt\r1031,German.lang.txt\r", "German"},
        {"no line for the language", "1036,Turkish.lang.txt\n", ""},
        {"empty table", "", ""},
        {"empty file name", "1031,\n1031,German.lang.txt\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanguagesFolder folder;
        folder.Write("German.lang.txt", "{Yes}Ja\n");
        folder.Write("Turkish.lang.txt", "{Yes}Evet\n");
        // Each case gets a fresh folder holding the same two language files, so only the table
        // differs.
        folder.Write("LanguageCodes.csv", c.table);
        const LanguageState state = folder.Load(kGerman);
        EXPECT_EQ(state.IsLoaded(), *c.loaded != '\0');
        EXPECT_EQ(state.CurrentLanguageName(), c.loaded);
    }
}

TEST(LanguageTable, MissingTableLoadsNothing) {
    LanguagesFolder folder;
    folder.Write("German.lang.txt", "{Yes}Ja\n");
    const LanguageState state = folder.Load(kGerman);
    EXPECT_FALSE(state.IsLoaded());
    // Without a table nothing is loaded for a language identifier, but the folder is still found
    // and its files listed.
    EXPECT_EQ(state.LanguageFiles(), std::vector<std::string>{"German.lang.txt"});
}

TEST(LanguageTable, Encodings) {
    // The same table line in five encodings. Each must be decoded before the line is split, so the
    // non-ASCII file name still matches the file written in UTF-8.
    const std::u16string line = u"1036,Fran\u00e7ais.lang.txt\r\n";
    const struct {
        const char* what;
        std::string table;
    } cases[] = {
        {"UTF-8 with mark", std::string(kUtf8Bom) + "1036,Fran\u00e7ais.lang.txt\r\n"},
        {"UTF-8 without mark", "1036,Fran\u00e7ais.lang.txt\r\n"},
        {"UTF-16 LE", Utf16WithMark(line, false)},
        {"UTF-16 BE", Utf16WithMark(line, true)},
        {"Windows-1252", "1036,Fran\xE7\x61is.lang.txt\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanguagesFolder folder;
        folder.Write("Fran\u00e7ais.lang.txt", "{Yes}Oui\n");
        folder.Write("LanguageCodes.csv", c.table);
        EXPECT_EQ(folder.Load(kFrench).TranslateText("Yes"), "Oui");
    }
}

TEST(ActiveLanguage, TranslateTextReadsTheActiveState) {
    LanguagesFolder folder;
    folder.Write("German.lang.txt", "{Yes}Ja\n");
    const LanguageState german = folder.Load(0, "German.lang.txt");

    // With no active state, the free TranslateText returns its input.
    EXPECT_EQ(TranslateText("Yes"), "Yes");
    SetActiveLanguage(&german);
    EXPECT_EQ(TranslateText("Yes"), "Ja");
    EXPECT_EQ(TranslateText("No"), "No");
    // Cleared before german goes out of scope, so the active pointer never outlives the state it
    // points to.
    SetActiveLanguage(nullptr);
    EXPECT_EQ(TranslateText("Yes"), "Yes");
}

} // namespace
} // namespace askwell
