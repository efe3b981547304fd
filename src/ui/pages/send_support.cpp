/*
 * Helpers for the media pages' SEND: a scoped wait pointer, the choice of OpenAI key with boxes
 * that explain a missing key, the status bar steps around a request, the warning and save dialogs,
 * and the request context built from the host. The picture pages' SEND calls StartMediaSend, then
 * ShowPleaseWait, then ShowRequestFailure when the request fails, and ends with ShowSendFinished.
 * Each helper reads or changes the host's shared status bar and settings panel rather than holding
 * any state of its own.
 */
#include "ui/pages/send_support.h"

#include "platform/file_util.h"
#include "platform/text_util.h"
#include "translation/translation.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/page_host.h"
#include "ui/runtime/request_runner.h"
#include "ui/app_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <exception>

namespace askwell {

// Override cursors stack: each constructor pushes one and each destructor pops one, so nested
// BusyPointers restore in order.
BusyPointer::BusyPointer() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyPointer::~BusyPointer() {
    QApplication::restoreOverrideCursor();
}

void AskForCredentials(PageHost& host) {
    // The panel is opened before the modal box so that the key field is in view behind it.
    host.RevealApiSettings(ApiSettingsFocus::Key);
    ShowMessageDialog(kEnterCredentials, MessageType::Information, DialogButton::Ok, Tr("CREDENTIALS"),
                      {"OK"});
}

OpenAiKeyChoice ChooseOpenAiKeyOf(PageHost& host) {
    const OpenAiKeyChoice choice =
        ChooseOpenAiKey(host.CurrentApiSettings().url, host.Configurations(), host.Environment().hosts);
    if (choice.source == OpenAiKeyChoice::Source::None) {
        // The list, not the key field: the key belongs in an OpenAI configuration, not the selected one.
        host.RevealApiSettings(ApiSettingsFocus::List);
        ShowMessageDialog(
            Tr("This request goes to the OpenAI API, and no OpenAI configuration has a key. Enter your "
               "OpenAI key in an OpenAI configuration under API Settings; keys of other providers are "
               "never sent to OpenAI."),
            MessageType::Information, DialogButton::Ok, Tr("CREDENTIALS"), {"OK"});
    }
    return choice;
}

std::string TakeOpenAiKey(PageHost& host) {
    const OpenAiKeyChoice choice = ChooseOpenAiKeyOf(host);
    // Any source other than the selected configuration returns the chosen key unchanged; only the
    // selected configuration's key is read from the field, trimmed.
    if (choice.source != OpenAiKeyChoice::Source::Selected)
        return choice.apiKey;
    const std::string apiKey = host.TrimApiKeyField();
    // If the trimmed key is empty, the user is asked for it, and the empty return stops the SEND.
    if (apiKey.empty())
        AskForCredentials(host);
    return apiKey;
}

std::string StartMediaSend(PageHost& host) {
    // While a request runs, or when AwaitApiKeys fails, this returns empty with no box and leaves
    // the status bar untouched.
    if (host.SharedRunner().IsRunning() || !host.AwaitApiKeys())
        return {};
    host.ResetStatusBar();
    return TakeOpenAiKey(host);
}

void ShowPleaseWait(PageHost& host) {
    host.SetStatusText(0, kPleaseWait);
    host.RepaintStatusBar();
}

void ShowRequestFailure(PageHost& host, const MediaOutcome& outcome, bool cancelled) {
    host.ResetStatusBar();
    ShowErrorBox(FromUtf8(ErrorBoxText(outcome, cancelled)));
}

void ShowSendFinished(PageHost& host, const QElapsedTimer& started) {
    host.SetStatusText(0, {});
    // Milliseconds become seconds: 2500 ms is passed to ElapsedTimeText as 2.5, which goes into
    // panel 3.
    host.SetStatusText(3, ElapsedTimeText(static_cast<double>(started.elapsed()) / 1000.0));
}

void ShowWarningBox(const QString& text, QWidget* box) {
    // The focus moves before the modal box, so after OK the user is already in the field to
    // correct.
    if (box)
        box->setFocus();
    ShowMessageDialog(text, MessageType::Warning, DialogButton::Ok, Tr("WARNING"), {"OK"});
}

void SaveToChosenFile(QWidget* parent, const char* filter, const char* extension,
                      const std::function<std::string()>& bytes) {
    FileDialogOptions options;
    options.filter = filter;
    options.defaultExtension = extension;
    // Never written owner-only here, and the returned path is dropped.
    SaveToChosenFile(parent, options, /*ownerOnly=*/false, bytes);
}

QString SaveToChosenFile(QWidget* parent, const FileDialogOptions& options, bool ownerOnly,
                         const std::function<std::string()>& bytes) {
    // An empty path means the dialog was cancelled; `bytes` is then never called, so no encoding
    // is done.
    const QString path = CurrentDialogs().SaveFile(parent, options);
    if (path.isEmpty())
        return {};
    try {
        // `bytes()` runs before the write. An exception from either one reaches the same catch, so
        // a failure during encoding writes nothing.
        WriteFileAtomic(Utf8ToPath(Utf8(path)), bytes(), ownerOnly);
    } catch (const std::exception& error) {
        ShowErrorBox(FromUtf8(error.what()));
        return {};
    }
    return path;
}

MediaRequestContext MediaContextOf(const PageHost& host, const std::string& apiKey) {
    // Time-outs come from the selected configuration even when `apiKey` belongs to another OpenAI
    // configuration.
    const ApiSettings settings = host.CurrentApiSettings();
    MediaRequestContext context;
    context.apiKey = apiKey;
    context.connectionTimeoutSeconds = settings.connectionTimeoutSeconds;
    context.responseTimeoutSeconds = settings.responseTimeoutSeconds;
    context.dataFolder = host.DataFolder();
    context.openAiOrigin = host.Environment().hosts.openAiOrigin;
    context.caFile = Utf8ToPath(host.Environment().caFile);
    return context;
}

std::string TextWithCrLf(const QPlainTextEdit* box) {
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return Utf8(text);
}

} // namespace askwell
