// The language files shipped in resources/Languages and the texts the sources translate.
#include "config/key_vault.h"
#include "platform/file_util.h"
#include "platform/locale_id.h"
#include "platform/text_util.h"
#include "support/file_helpers.h"
#include "translation/text_decode.h"
#include "translation/translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;

// The repository root, taken as the folder two levels above the ASKWELL_TEST_DATA path.
fs::path RepoRoot() {
    return fs::path(ASKWELL_TEST_DATA).parent_path().parent_path();
}

fs::path ShippedFolder() {
    return RepoRoot() / "resources" / "Languages";
}

// Lists the shipped files through the program's own LanguageState, so the tests see the files the
// program would offer; the 0 is the language id, as in the locale test below.
std::vector<std::string> ShippedFiles() {
    LanguageState state({ShippedFolder()}, 0);
    state.ListLanguageFiles(ShippedFolder());
    return state.LanguageFiles();
}

// Counts non-overlapping occurrences: the search resumes past each match, so "%%%" holds "%%"
// once.
size_t CountOf(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A string literal at `at` (just past an opening bracket and any blanks), without its quotes and
// with the simple escapes undone, joined with the literals that follow it (a long text broken over
// lines); nothing when the argument is not a plain literal.
std::optional<std::string> LiteralAt(std::string_view source, size_t at) {
    // Anything but an opening quote, such as a variable name or a declaration's parameter, is not
    // a literal.
    if (at >= source.size() || source[at] != '"')
        return std::nullopt;
    std::string text;
    for (size_t i = at + 1; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '"') {
            // At a closing quote, blanks and line breaks are skipped; another quote there
            // continues the text, and i then stands on it so the loop's ++i moves past it.
            // Example: "Broken "\n "over lines" gives "Broken over lines".
            const size_t next = source.find_first_not_of(" \t\r\n", i + 1);
            if (next == std::string_view::npos || source[next] != '"')
                return text;
            i = next;
            continue;
        }
        // A raw line break inside the quotes means the text is no finished one-line literal.
        if (c == '\n')
            return std::nullopt;
        if (c == '\\' && i + 1 < source.size()) {
            const char next = source[++i];
            // Only \n, \t and \r are translated; any other escaped character, such as a quote or a
            // backslash, is kept as itself.
            text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
            continue;
        }
        text += c;
    }
    // Reaching the end of the source inside a literal gives nothing.
    return std::nullopt;
}

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every literal handed to TranslateText, to the windows' one-line wrapper Tr around it, or marked
// TrLater (translated where it is shown), in the C++ sources under `root`: (file, text) pairs.
std::vector<std::pair<std::string, std::string>> TranslatedLiterals(const fs::path& root) {
    static constexpr std::string_view kCallees[] = {"TranslateText", "Tr", "TrLater"};
    std::vector<std::pair<std::string, std::string>> found;
    // Only .cpp and .h regular files are read; the recorded paths are relative to root, and their
    // order follows the directory iteration.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        const std::string source = ReadFileBytes(entry.path());
        for (const std::string_view callee : kCallees) {
            // The search restarts one past each hit, so "Tr" is also found inside "TrLater" and
            // "TranslateText"; those hits fail the check below because the name is not directly
            // followed by a bracket.
            for (size_t at = source.find(callee); at != std::string::npos; at = source.find(callee, at + 1)) {
                const size_t end = at + callee.size();
                // An identifier character just before the name, as in MyTr, or anything but "("
                // right after it rejects the hit.
                if ((at > 0 && IsIdentifierChar(source[at - 1])) || end >= source.size() ||
                    source[end] != '(')
                    continue;
                // Blanks after the bracket are allowed, as in Tr( "Say ...").
                const size_t argument = source.find_first_not_of(" \t\r\n", end + 1);
                if (argument == std::string::npos)
                    continue;
                if (const auto literal = LiteralAt(source, argument))
                    found.emplace_back(fs::relative(entry.path(), root).string(), *literal);
            }
        }
    }
    return found;
}

// Every English text the program translates: what the sources hand to the translation. Each shipped
// language file carries a line for each of them, and no other.
const std::set<std::string>& ProgramTexts() {
    // Scanned once per test run and kept; texts repeated across calls collapse in the set.
    static const std::set<std::string> texts = [] {
        std::set<std::string> found;
        for (auto& [file, text] : TranslatedLiterals(RepoRoot() / "src"))
            found.insert(std::move(text));
        return found;
    }();
    return texts;
}

TEST(ShippedLanguageFiles, TheFiveLanguagesAreShipped) {
    const std::vector<std::string> files = ShippedFiles();
    for (const char* name : {"German.lang.txt", "French.lang.txt", "Spanish.lang.txt", "Turkish.lang.txt",
                             "BrazilianPortuguese.lang.txt"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
}

TEST(ShippedLanguageFiles, EveryFileTranslatesEveryTextOnWellFormedLines) {
    const std::vector<std::string> files = ShippedFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFileBytes(ShippedFolder() / name);
        // The byte-order mark is required at the start, and the whole file must be valid UTF-8
        // before it is decoded.
        ASSERT_TRUE(StartsWith(bytes, kUtf8Bom)) << "UTF-8 with a byte-order mark";
        ASSERT_TRUE(IsValidUtf8(bytes));

        std::map<std::string, std::string, std::less<>> lines;
        for (const std::string& line : SplitLines(DecodeText(bytes))) {
            SCOPED_TRACE(line);
            // The first "}" ends the English, so an English text holding "}" cannot be written in
            // these files; the rest of the line is the translation.
            const size_t close = line.find('}');
            ASSERT_TRUE(StartsWith(line, "{") && close != std::string::npos)
                << "not a {English}translation line";
            const std::string english = line.substr(1, close - 1);
            const std::string translation = line.substr(close + 1);
            EXPECT_TRUE(ProgramTexts().contains(english)) << "no text of the program";
            EXPECT_TRUE(lines.emplace(english, translation).second) << "repeated";
            EXPECT_FALSE(translation.empty());
            EXPECT_EQ(Trim(translation), translation) << "blanks at an end";
            // Each translation must hold as many "%" characters as its English text, a rough check
            // that placeholders survived.
            EXPECT_EQ(CountOf(translation, "%"), CountOf(english, "%")) << "placeholders differ";
        }
        // The reverse direction: every text the sources translate must have a line.
        for (const std::string& english : ProgramTexts())
            EXPECT_TRUE(lines.contains(english)) << "missing: " << english;

        // The reader agrees with the file: each text comes out translated as written.
        LanguageState state({ShippedFolder()}, 0);
        // Loading the file by name checks that the program's reader yields each line as the test
        // parsed it.
        state.LoadLanguage(name);
        ASSERT_TRUE(state.IsLoaded());
        for (const auto& [english, translation] : lines)
            EXPECT_EQ(state.TranslateText(english), translation);
    }
}

// The keyring's sentences are written in config/ and translated by the window.
TEST(ShippedLanguageFiles, KeyringFaultsAreTranslatedTexts) {
    // Each listed fault's sentence must be one of the texts the source scan found, so the
    // language-file check above covers it too.
    for (const KeyVaultFault fault : {KeyVaultFault::Missing, KeyVaultFault::NoService, KeyVaultFault::Locked,
                                      KeyVaultFault::Refused, KeyVaultFault::Failed})
        EXPECT_TRUE(ProgramTexts().contains(std::string(KeyVaultSentence(fault)))) << KeyVaultSentence(fault);
}

TEST(ShippedLanguageFiles, CodeTableNamesOnlyShippedFilesAndEachIdOnce) {
    const std::string bytes = ReadFileBytes(ShippedFolder() / kLanguageCodesFileName);
    ASSERT_TRUE(IsValidUtf8(bytes));
    const std::vector<std::string> files = ShippedFiles();
    std::set<std::string> named;
    std::set<unsigned long> ids;
    // Each line is a LANGID, a comma and a file name, with blanks around either part trimmed.
    for (const std::string& line : SplitLines(DecodeText(bytes))) {
        SCOPED_TRACE(line);
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos);
        const std::string id = Trim(line.substr(0, comma));
        const std::string file = Trim(line.substr(comma + 1));
        // At most 5 decimal digits keeps stoul below 100000; the next check narrows the value to
        // 1..0xFFFF.
        ASSERT_TRUE(!id.empty() && id.size() <= 5 && std::all_of(id.begin(), id.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) << "LANGID in decimal";
        const unsigned long value = std::stoul(id);
        EXPECT_TRUE(value > 0 && value <= 0xFFFF);
        EXPECT_TRUE(ids.insert(value).second) << "LANGID listed twice; only the first line would count";
        // Exact case, although the program would forgive it: the packages go to case-sensitive file systems.
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end())
            << "names a file that is not shipped";
        named.insert(file);
    }
    // Every shipped file must be chosen by at least one id.
    for (const std::string& file : files)
        EXPECT_TRUE(named.contains(file)) << file << " is never chosen";
}

TEST(ShippedLanguageFiles, UserLocalesPickTheirLanguage) {
    const struct {
        const char* locale;
        const char* file; // empty: stays English
        const char* confirmation;
    } cases[] = {
        {"de_DE.UTF-8", "German.lang.txt", "Bestätigung"},
        {"de_AT.UTF-8", "German.lang.txt", "Bestätigung"},
        {"de_CH.UTF-8", "German.lang.txt", "Bestätigung"},
        {"fr_FR.UTF-8", "French.lang.txt", "Confirmation"},
        {"fr_CA.UTF-8", "French.lang.txt", "Confirmation"},
        {"fr_BE.UTF-8", "French.lang.txt", "Confirmation"},
        {"es_ES.UTF-8", "Spanish.lang.txt", "Confirmación"},
        {"es_MX.UTF-8", "Spanish.lang.txt", "Confirmación"},
        {"es_AR.UTF-8", "Spanish.lang.txt", "Confirmación"},
        {"es_US.UTF-8", "Spanish.lang.txt", "Confirmación"},
        {"tr_TR.UTF-8", "Turkish.lang.txt", "Onay"},
        {"pt_BR.UTF-8", "BrazilianPortuguese.lang.txt", "Confirmação"},
        {"pt_PT.UTF-8", "BrazilianPortuguese.lang.txt", "Confirmação"},
        {"en_US.UTF-8", "", "Confirmation"},
        {"it_IT.UTF-8", "", "Confirmation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Every locale here must map to a nonzero id, or the row would test nothing about the file
        // choice.
        const uint16_t langId = LangIdFromLocaleName(c.locale);
        ASSERT_NE(langId, 0);
        LanguageState state({ShippedFolder()}, langId);
        // LoadLanguage without a name picks the file from the id given to the constructor; the
        // rows expect pt_PT to fall back to the Brazilian Portuguese file and en_US and it_IT to
        // load none, so their current file has an empty name and the text stays English.
        state.LoadLanguage();
        EXPECT_EQ(PathToUtf8(state.CurrentLanguageFile().filename()), c.file);
        EXPECT_EQ(state.TranslateText("Confirmation"), c.confirmation);
    }
}

// The scan itself must see calls that are known to be there: direct, through a wrapper, and marked
// for later.
TEST(ShippedLanguageFiles, TheSourceScanSeesEveryKindOfCall) {
    for (const char* text :
         {"Restart Application?", "Do you want to open the URL?", "[Answer stopped]", "The keyring failed."})
        EXPECT_TRUE(ProgramTexts().contains(text)) << text;
}

TEST(ShippedLanguageFiles, SourceScanReadsLiteralsOnlyAsArguments) {
    const test::TempDir temp;
    const fs::path root = temp.Path();
    fs::create_directories(root / "ui");
    // One case per line: a plain call, a blank after the bracket with escaped quotes, a literal
    // broken over lines, TrLater, a wrapper of another name, a non-literal argument and a
    // declaration; b.txt is skipped for its extension.
    WriteFileAtomic(root / "ui" / "a.cpp", "x = TranslateText(\"Yes\");\n"
                                           "y = Tr( \"Say \\\"hi\\\"\");\n"
                                           "v = Tr(\"Broken \"\n      \"over lines\");\n"
                                           "u = TrLater(\"Marked\");\n"
                                           "z = MyTr(\"Not a call of ours\");\n"
                                           "w = TranslateText(name);\n"
                                           "QString Tr(const char* text);\n");
    WriteFileAtomic(root / "ui" / "b.txt", "TranslateText(\"ignored\")");
    const auto literals = TranslatedLiterals(root);
    // The expected order follows kCallees, TranslateText then Tr then TrLater, since the scan goes
    // through the whole file once per name.
    const std::vector<std::pair<std::string, std::string>> expected{{"ui/a.cpp", "Yes"},
                                                                    {"ui/a.cpp", "Say \"hi\""},
                                                                    {"ui/a.cpp", "Broken over lines"},
                                                                    {"ui/a.cpp", "Marked"}};
    EXPECT_EQ(literals, expected);
}

} // namespace
} // namespace askwell
