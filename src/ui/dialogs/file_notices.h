#pragma once

#include "config/model_store.h"
#include "config/settings.h"
#include "platform/file_recovery.h"

#include <QString>

#include <filesystem>
#include <string_view>

namespace askwell {

// What the user is told when a file of theirs could not be read and something else takes its place:
// which file, why, and where the file as it was is kept. Empty when there is nothing to tell.
QString SettingsResetNotice(const std::filesystem::path& file, const SettingsReset& reset);
QString ModelsLoadNotice(const std::filesystem::path& file, const ModelLoadReport& report);

// Today's log could not be read, and was moved aside or not.
QString DayLogNotice(const std::filesystem::path& file, const UnreadFile& unread);

} // namespace askwell
