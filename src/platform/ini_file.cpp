/*
 * Holds an INI file in memory as an ordered list of sections, each an ordered list of key/value
 * entries. Parse fills that list from Load or SetText, and Text turns it back into bytes for
 * Flush. Parse builds a fresh vector and assigns it only at the end, so content is replaced as a
 * whole. Find, the Read methods and WriteString all go through FindSection and EqualsNoCase, so
 * section and key matching ignore ASCII case everywhere. WriteString checks names and values
 * before changing anything, so what it stores reads back the same after Text and Parse.
 */
#include "ini_file.h"

#include "error.h"
#include "file_util.h"
#include "text_util.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace askwell {

namespace fs = std::filesystem;

namespace {

// Folds only A to Z, byte by byte; every other byte, including the bytes of UTF-8 letters, must
// match exactly, so "Ä" and "ä" differ.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Const or not, as the sections are.
template <typename Sections>
auto FindSection(Sections& sections, std::string_view name) -> decltype(&sections.front()) {
    // A linear search that returns the first match, which is why a repeated section name always
    // resolves to its first occurrence.
    for (auto& section : sections)
        if (EqualsNoCase(section.name, name))
            return &section;
    return nullptr;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Rejects any name Parse would not give back unchanged: Parse trims blanks, ends a line at CR or
// LF, and cuts section names at "]" and keys at "="; forbidden is that cut character.
void CheckName(std::string_view name, std::string_view what, std::string_view forbidden) {
    if (name.empty() || Trim(name).size() != name.size() || HasLineBreak(name) ||
        name.find_first_of(forbidden) != std::string_view::npos)
        throw Error("Invalid INI " + std::string(what) + " name \"" + std::string(name) + "\"");
}

} // namespace

IniFile::IniFile(fs::path path, bool ownerOnly) : m_path(std::move(path)), m_ownerOnly(ownerOnly) {}

void IniFile::Load() {
    std::error_code ec;
    // Only an absence reported without error empties the content; if the existence check itself
    // fails, ReadFileBytes below is left to report the problem.
    if (!fs::exists(m_path, ec) && !ec) {
        m_sections.clear();
        return;
    }
    // Reading and checking happen before Parse touches m_sections, so a throw here leaves the
    // content as it was.
    const std::string bytes = ReadFileBytes(m_path);
    if (!IsValidUtf8(bytes))
        throw Error("The file \"" + PathToUtf8(m_path) + "\" is not valid UTF-8");
    Parse(bytes);
}

void IniFile::Flush() const {
    WriteFileAtomic(m_path, Text(), m_ownerOnly);
}

std::string IniFile::Text() const {
    // An empty content gives just the byte-order mark.
    std::string out(kUtf8Bom);
    for (const Section& section : m_sections) {
        out += '[';
        out += section.name;
        out += "]\r\n";
        for (const Entry& entry : section.entries) {
            out += entry.key;
            out += '=';
            out += entry.value;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

void IniFile::SetText(std::string_view text) {
    if (!IsValidUtf8(text))
        throw Error("INI text is not valid UTF-8");
    Parse(text);
}

void IniFile::Parse(std::string_view text) {
    if (text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());

    std::vector<Section> sections;
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at the first CR or LF, and a CR LF pair is consumed as one end. For example
        // "a\r\nb" gives "a" and "b", while "a\r\rb" gives "a", "" and "b"; the empty line is then
        // skipped.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size())
            pos += text.substr(pos, 2) == "\r\n" ? 2 : 1;

        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            std::string_view inner = std::string_view(trimmed).substr(1);
            // The name ends at the first "]", and anything after it is dropped; without a "]" the
            // rest of the line is the name, so "[Main" opens "Main".
            inner = inner.substr(0, inner.find(']'));
            const std::string name = Trim(inner);
            // current is reassigned right after emplace_back, the only step that can move the
            // sections.
            current = FindSection(sections, name);
            if (!current)
                current = &sections.emplace_back(Section{name, {}});
            continue;
        }
        // The "=" is looked up in the untrimmed line, and only the key is trimmed, so "k = v "
        // stores the value " v ".
        const size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos)
            continue;
        std::string key = Trim(line.substr(0, equals));
        // A line such as "=x" has an empty key and is dropped; duplicate keys are all appended,
        // and Find returns the first.
        if (!key.empty())
            current->entries.push_back(Entry{std::move(key), std::string(line.substr(equals + 1))});
    }
    m_sections = std::move(sections);
}

const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(m_sections, section);
    if (!found)
        return nullptr;
    for (const Entry& entry : found->entries)
        if (EqualsNoCase(entry.key, key))
            return &entry;
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Entry* entry = Find(section, key);
    return std::string(entry ? std::string_view(entry->value) : defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const Entry* entry = Find(section, key);
    if (!entry)
        return defaultValue;
    const std::string number = Trim(entry->value);
    std::string_view digits = number;
    // from_chars takes "-" but not "+"; a "+" must be followed by a digit, so "+-1" stays invalid.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9')
        digits.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text such as "12abc", a hexadecimal "0x10" (from_chars stops after the 0), a value
    // outside int range and a blank value all give the default.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return defaultValue;
    return value;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key) != nullptr;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    CheckName(section, "section", "]");
    CheckName(key, "key", "=");
    // A key starting with ";" would read back as a comment, and one starting with "[" as a
    // section.
    if (key[0] == ';' || key[0] == '[')
        throw Error("Invalid INI key name \"" + std::string(key) + "\"");
    if (HasLineBreak(value) || !IsValidUtf8(value))
        throw Error("Invalid INI value for key \"" + std::string(key) + "\"");

    // A new section goes at the end; existing sections and keys keep their order.
    Section* target = FindSection(m_sections, section);
    if (!target)
        target = &m_sections.emplace_back(Section{std::string(section), {}});
    for (Entry& entry : target->entries)
        if (EqualsNoCase(entry.key, key)) {
            // Only the value changes, so writing "Width" over an existing "width" keeps "width".
            entry.value = value;
            return;
        }
    target->entries.push_back(Entry{std::string(key), std::string(value)});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    // to_string gives plain decimal with a leading "-" for negatives, which ReadInteger reads
    // back.
    WriteString(section, key, std::to_string(value));
}

} // namespace askwell
