// Appending to a file so that a kill or a crash never leaves part of the new text: the text goes to
// a journal beside the file first, and an append cut short is finished from it later.
#include "file_util.h"

#include "file_internal.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace askwell {

namespace fs = std::filesystem;

using detail::File;
using detail::OpenFor;
using detail::ThrowSystemError;

namespace {

constexpr std::string_view kJournalMagic = "askwell-append 1";

// What the journal says of the append it covers.
struct JournalHeader {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t offset = 0; // the file's length before the append
    uint64_t length = 0;
    uint64_t checksum = 0;
};

// FNV-1a: a torn or zero-filled journal after a power cut must not pass for a whole one.
uint64_t Checksum(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::string HeaderLine(const JournalHeader& header) {
    std::string line(kJournalMagic);
    for (const uint64_t value :
         {header.device, header.inode, header.offset, header.length, header.checksum}) {
        line += ' ';
        line += std::to_string(value);
    }
    line += '\n';
    return line;
}

// The header and the text of a whole journal; nothing for anything else.
bool ParseJournal(std::string_view data, JournalHeader& header, std::string_view& text) {
    const size_t end = data.find('\n');
    if (end == std::string_view::npos || !data.starts_with(kJournalMagic))
        return false;
    std::string_view fields = data.substr(kJournalMagic.size(), end - kJournalMagic.size());
    for (uint64_t* value :
         {&header.device, &header.inode, &header.offset, &header.length, &header.checksum}) {
        if (!fields.starts_with(' '))
            return false;
        fields.remove_prefix(1);
        const auto [next, error] = std::from_chars(fields.data(), fields.data() + fields.size(), *value);
        if (error != std::errc())
            return false;
        fields.remove_prefix(static_cast<size_t>(next - fields.data()));
    }
    text = data.substr(end + 1);
    return fields.empty() && text.size() == header.length && Checksum(text) == header.checksum;
}

// Writes the journal and makes it durable before the file is touched; 0 or the errno.
int WriteJournal(const fs::path& journal, const JournalHeader& header, std::string_view text) {
    File file(journal, OpenFor::Journal);
    if (!file.IsOpen())
        return file.OpenError();
    int err = file.WriteAll(HeaderLine(header));
    if (err == 0)
        err = file.WriteAll(text);
    if (err == 0)
        err = file.DataSync();
    if (const int closeErr = file.Close(); closeErr != 0 && err == 0)
        err = closeErr;
    if (err != 0) {
        detail::RemoveName(journal);
        return err;
    }
    detail::SyncFolder(detail::FolderOf(journal));
    return 0;
}

} // namespace

namespace detail {

void FinishInterruptedAppend(const fs::path& file) {
    const fs::path journal = AppendJournalOf(file);
    std::error_code ec;
    if (!fs::exists(journal, ec))
        return;
    std::string data;
    try {
        data = ReadFileBytes(journal);
    } catch (const std::exception&) {
        return; // left for a later try
    }
    JournalHeader header;
    std::string_view text;
    const auto drop = [&] { RemoveName(journal); };
    if (!ParseJournal(data, header, text))
        return drop(); // written only partly: the append had not begun
    File target(file, OpenFor::Rewriting);
    if (!target.IsOpen()) {
        if (target.OpenError() == ENOENT)
            drop();
        return;
    }
    FileInfo info;
    if (target.Info(info) != 0)
        return;
    const uint64_t size = info.stamp.size;
    // A file replaced, shortened or grown past the append since is someone else's now.
    if (info.stamp.device != header.device || info.stamp.inode != header.inode || size < header.offset ||
        size > header.offset + header.length)
        return drop();
    if (target.TruncateTo(header.offset) != 0 || target.SeekTo(header.offset) != 0 ||
        target.WriteAll(text) != 0 || target.DataSync() != 0)
        return;
    drop();
}

} // namespace detail

FileStamp AppendToFile(const fs::path& path, std::string_view bytes) {
    // An earlier append to this file that was cut short comes first.
    detail::FinishInterruptedAppend(path);
    File file(path, OpenFor::Appending);
    if (!file.IsOpen())
        ThrowSystemError("Cannot write file", path, file.OpenError());
    detail::FileInfo before;
    if (const int err = file.Info(before))
        ThrowSystemError("Cannot write file", path, err);
    if (!before.regular)
        ThrowSystemError("Cannot write file", path, EINVAL);

    const fs::path journal = detail::AppendJournalOf(path);
    JournalHeader header;
    header.device = before.stamp.device;
    header.inode = before.stamp.inode;
    header.offset = before.stamp.size;
    header.length = bytes.size();
    header.checksum = Checksum(bytes);
    if (const int err = WriteJournal(journal, header, bytes))
        ThrowSystemError("Cannot write file", path, err);

    // A half-written tail would leave the file holding text the caller never had: cut it off.
    auto fail = [&](int err) {
        if (file.TruncateTo(header.offset) == 0)
            detail::RemoveName(journal);
        ThrowSystemError("Cannot write file", path, err);
    };
    if (const int err = file.WriteAll(bytes))
        fail(err);
    if (const int err = file.DataSync())
        fail(err);
    detail::FileInfo after;
    if (const int err = file.Info(after))
        fail(err);
    if (const int err = file.Close())
        ThrowSystemError("Cannot write file", path, err);
    // Should the removal be lost, finishing the append again changes nothing.
    detail::RemoveName(journal);
    return after.stamp;
}

} // namespace askwell
