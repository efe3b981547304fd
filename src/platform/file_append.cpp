// Appending to a file so that a kill or a crash never leaves part of the new text: the text goes to
// a journal beside the file first, and an append cut short is finished from it later.
#include "file_util.h"

#include "file_internal.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace askwell {

namespace fs = std::filesystem;

using detail::Fd;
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
    for (const uint64_t value : {header.device, header.inode, header.offset, header.length, header.checksum}) {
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
    for (uint64_t* value : {&header.device, &header.inode, &header.offset, &header.length, &header.checksum}) {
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
    Fd fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0)
        return errno;
    int err = WriteAll(fd.Get(), HeaderLine(header));
    if (err == 0)
        err = WriteAll(fd.Get(), text);
    if (err == 0 && ::fdatasync(fd.Get()) != 0)
        err = errno;
    if (::close(fd.Release()) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(journal.c_str());
        return err;
    }
    detail::SyncFolder(detail::FolderOf(journal));
    return 0;
}

int TruncateTo(int fd, uint64_t length) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

namespace detail {

void FinishInterruptedAppend(const fs::path& file) {
    const fs::path journal = AppendJournalOf(file);
    if (::access(journal.c_str(), F_OK) != 0)
        return;
    std::string data;
    try {
        data = ReadFileBytes(journal);
    } catch (const std::exception&) {
        return; // left for a later try
    }
    JournalHeader header;
    std::string_view text;
    const auto drop = [&] { ::unlink(journal.c_str()); };
    if (!ParseJournal(data, header, text))
        return drop(); // written only partly: the append had not begun
    Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            drop();
        return;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return;
    const auto size = static_cast<uint64_t>(st.st_size);
    // A file replaced, shortened or grown past the append since is someone else's now.
    if (static_cast<uint64_t>(st.st_dev) != header.device || static_cast<uint64_t>(st.st_ino) != header.inode ||
        size < header.offset || size > header.offset + header.length)
        return drop();
    if (TruncateTo(fd.Get(), header.offset) != 0 || ::lseek(fd.Get(), static_cast<off_t>(header.offset), SEEK_SET) < 0 ||
        WriteAll(fd.Get(), text) != 0 || ::fdatasync(fd.Get()) != 0)
        return;
    drop();
}

} // namespace detail

FileStamp AppendToFile(const fs::path& path, std::string_view bytes) {
    // An earlier append to this file that was cut short comes first.
    detail::FinishInterruptedAppend(path);
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd.Get() < 0)
        ThrowSystemError("Cannot write file", path, errno);
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0)
        ThrowSystemError("Cannot write file", path, errno);
    if (!S_ISREG(before.st_mode))
        ThrowSystemError("Cannot write file", path, EINVAL);

    const fs::path journal = detail::AppendJournalOf(path);
    JournalHeader header;
    header.device = static_cast<uint64_t>(before.st_dev);
    header.inode = static_cast<uint64_t>(before.st_ino);
    header.offset = static_cast<uint64_t>(before.st_size);
    header.length = bytes.size();
    header.checksum = Checksum(bytes);
    if (const int err = WriteJournal(journal, header, bytes))
        ThrowSystemError("Cannot write file", path, err);

    // A half-written tail would leave the file holding text the caller never had: cut it off.
    auto fail = [&](int err) {
        if (TruncateTo(fd.Get(), header.offset) == 0)
            ::unlink(journal.c_str());
        ThrowSystemError("Cannot write file", path, err);
    };
    if (const int err = WriteAll(fd.Get(), bytes))
        fail(err);
    if (::fdatasync(fd.Get()) != 0)
        fail(errno);
    struct stat after {};
    if (::fstat(fd.Get(), &after) != 0)
        fail(errno);
    if (::close(fd.Release()) != 0)
        ThrowSystemError("Cannot write file", path, errno);
    // Should the removal be lost, finishing the append again changes nothing.
    ::unlink(journal.c_str());
    return detail::StampOfStat(after);
}

} // namespace askwell
