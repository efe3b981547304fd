#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// An INI file kept in memory and written back whole by Flush.
//
// Written form: UTF-8 with a byte-order mark; per section the line "[Name]", then one "key=value"
// line per key in the order the keys were first created, then an empty line; every line ends CR LF.
//
// Reading accepts CR LF, LF or CR line ends and an optional byte-order mark, and skips blank lines,
// ";" comment lines and lines before the first section. A line starting with "[" opens a section
// (name up to "]"); any other line holds a key up to its first "=" and the value is the rest of the
// line, unchanged. Blanks around section and key names are dropped. A repeated section continues the
// first; of repeated keys the first is read and written, the others are kept as they are.
//
// Section and key names match without regard to ASCII letter case, as in the classic INI files of
// this format; writing to an existing key keeps its first spelling and its place.
class IniFile {
public:
    // Bound to `path`, empty until Load. With ownerOnly, Flush creates the file as 0600.
    explicit IniFile(std::filesystem::path path = {}, bool ownerOnly = false);

    // Replaces the content by the file's; a file that does not exist gives an empty content. Throws
    // askwell::Error when the file cannot be read or is not valid UTF-8, leaving the content as it was.
    void Load();
    // Writes the content to the file atomically. Throws askwell::Error; the old file then stays.
    void Flush() const;

    // The exact bytes Flush writes.
    std::string Text() const;
    // Replaces the content by the parsed text (reading rules above; a byte-order mark is skipped).
    // Throws askwell::Error when the text is not valid UTF-8, leaving the content as it was.
    void SetText(std::string_view text);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A value that is not a whole 32-bit decimal number gives the default. Blanks around the number
    // and one leading "+" or "-" are allowed; nothing else (no hexadecimal, no fraction).
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Throw askwell::Error for a name that would not read back as itself (empty, blanks at either
    // end, a line break, "]" in a section name, "=" in a key, a key starting with ";" or "[") and for
    // a value with a line break or invalid UTF-8, which would spoil the whole file on the next load.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);

    const std::filesystem::path& Path() const { return m_path; }

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    void Parse(std::string_view text);
    const Entry* Find(std::string_view section, std::string_view key) const;

    std::filesystem::path m_path;
    bool m_ownerOnly;
    std::vector<Section> m_sections;
};

} // namespace askwell
