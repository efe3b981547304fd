#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace askwell::test {

// Runs `body` in a child process without the rights of root (as the user "nobody" when the tests run
// as root, where file modes would not stop a read), inside `folder`, which that user may then write.
// True when `body` returned true; what it reports goes to standard error.
bool RunWithoutRootRights(const std::filesystem::path& folder, const std::function<bool()>& body);

// Appends `bytes` to `file` in a child process that is killed once `reached` of them are in the
// file, as a kill or a crash would cut the append short (the file-size limit's signal ends it in the
// middle of the write). The file must be larger than the append's journal. True when it went so.
bool CutAppendShort(const std::filesystem::path& file, std::string_view bytes, size_t reached);

// Runs `body` in a child process whose files may grow to `limit` bytes at most, so that a write past
// it fails (EFBIG) as on a full disk. The child's exit code is what `body` returns; -1 when the child
// could not run or did not exit (killed, or an exception escaped).
int RunWithFileSizeLimit(size_t limit, const std::function<int()>& body);

} // namespace askwell::test
