/*
 * Composes the translated notices shown when a settings file, a model configuration file or
 * today's log could not be read. Each notice names the file, gives the reason and says where the
 * old file was kept, or why it could not be moved. Sentences are joined with single spaces. An
 * empty backup path selects the wording for a file left where it was, and for model files it means
 * no notice at all.
 */
#include "ui/dialogs/file_notices.h"

#include "platform/file_util.h"
#include "ui/qt_text.h"

namespace askwell {

namespace {

QString PathText(const std::filesystem::path& path) {
    return FromUtf8(PathToUtf8(path));
}

// The reasons the program gives itself are translated; the system's come as the system words them.
QString ReasonText(std::string_view reason) {
    // Only these two known reasons are translated; any other text is shown unchanged.
    if (reason == kNotValidJson)
        return Tr("not valid JSON");
    if (reason == kNotValidUtf8)
        return Tr("not valid UTF-8");
    return FromUtf8(reason);
}

QString KeptAs(const std::filesystem::path& backup) {
    return Tr("The file as it was is kept as \"%1\".").arg(PathText(backup));
}

} // namespace

QString SettingsResetNotice(const std::filesystem::path& file, const SettingsReset& reset) {
    QString text =
        Tr("The options in \"%1\" could not be read (%2).").arg(PathText(file), ReasonText(reset.reason));
    text += ' ' + Tr("Every option has its default value.") + ' ';
    // An empty backup means the file was not moved, so the move's failure text is quoted instead.
    if (reset.backup.empty())
        text += Tr("It could not be kept aside either (%1), so it stays as it is.")
                    .arg(FromUtf8(reset.moveFailure));
    else
        text += KeptAs(reset.backup);
    return text;
}

QString ModelsLoadNotice(const std::filesystem::path& file, const ModelLoadReport& report) {
    // Without a backup there is nothing to tell, whatever the outcome.
    if (report.backup.empty())
        return {};
    switch (report.outcome) {
    case ModelLoadOutcome::PartlyLoaded:
        return Tr("Not every model configuration in \"%1\" could be read in full.").arg(PathText(file)) +
               ' ' + Tr("What could be read was loaded; missing or invalid values got their defaults.") +
               ' ' + KeptAs(report.backup);
    case ModelLoadOutcome::ReplacedWithDefaults:
        return Tr("The model configurations in \"%1\" could not be read (%2).")
                   .arg(PathText(file), ReasonText(report.reason)) +
               ' ' + Tr("The presets take their place.") + ' ' + KeptAs(report.backup);
    // A clean load or freshly created defaults need no notice.
    case ModelLoadOutcome::Loaded:
    case ModelLoadOutcome::CreatedDefaults:
        break;
    }
    return {};
}

QString DayLogNotice(const std::filesystem::path& file, const UnreadFile& unread) {
    QString text =
        Tr("Today's log \"%1\" could not be read (%2).").arg(PathText(file), ReasonText(unread.reason)) + ' ';
    // The same choice as in the settings notice: quote the move failure, or name the new name.
    if (unread.backup.empty())
        text += Tr("It could not be renamed either (%1).").arg(FromUtf8(unread.moveFailure));
    else
        text +=
            Tr("It was renamed to \"%1\"; the next answer starts a new log.").arg(PathText(unread.backup));
    return text;
}

} // namespace askwell
