#include "ui/window/send_support.h"

#include "platform/file_util.h"
#include "platform/text_util.h"
#include "translation/translation.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextDocument>

namespace askwell {

BusyPointer::BusyPointer() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyPointer::~BusyPointer() {
    QApplication::restoreOverrideCursor();
}

std::string TrimApiKeyField(TAppForm& form) {
    const std::string apiKey = Trim(Utf8(form.EditApiKey->text()));
    if (FromUtf8(apiKey) != form.EditApiKey->text())
        form.EditApiKey->setText(FromUtf8(apiKey));
    return apiKey;
}

void AskForCredentials(TAppForm& form) {
    form.RevealApiSettings();
    ShowMessageDialog(kEnterCredentials, MessageType::Information, DialogButton::Ok,
                      FromUtf8(TranslateText("CREDENTIALS")), {"OK"});
}

OpenAiKeyChoice ChooseOpenAiKeyOf(TAppForm& form) {
    const OpenAiKeyChoice choice =
        ChooseOpenAiKey(Utf8(form.EditApiUrl->text()), form.Models().Items(), form.Environment().hosts);
    if (choice.source == OpenAiKeyChoice::Source::None) {
        // The list, not the key field: the key belongs in an OpenAI configuration, not the selected one.
        form.RevealApiSettings();
        form.ListView1->setFocus();
        ShowMessageDialog(
            FromUtf8(TranslateText("This request goes to the OpenAI API, and no OpenAI "
                                   "configuration has a key. Enter your OpenAI key in an OpenAI "
                                   "configuration under API Settings; keys of other providers are "
                                   "never sent to OpenAI.")),
            MessageType::Information, DialogButton::Ok, FromUtf8(TranslateText("CREDENTIALS")), {"OK"});
    }
    return choice;
}

std::string TakeOpenAiKey(TAppForm& form) {
    const OpenAiKeyChoice choice = ChooseOpenAiKeyOf(form);
    if (choice.source != OpenAiKeyChoice::Source::Selected)
        return choice.apiKey;
    const std::string apiKey = TrimApiKeyField(form);
    if (apiKey.empty())
        AskForCredentials(form);
    return apiKey;
}

void ShowWarningBox(const QString& text, QWidget* box) {
    if (box)
        box->setFocus();
    ShowMessageDialog(text, MessageType::Warning, DialogButton::Ok, FromUtf8(TranslateText("WARNING")),
                      {"OK"});
}

MediaRequestContext MediaContextOf(const TAppForm& form, const std::string& apiKey) {
    MediaRequestContext context;
    context.apiKey = apiKey;
    context.connectionTimeoutSeconds = form.SpinEditConnection->value();
    context.responseTimeoutSeconds = form.SpinEditResponse->value();
    context.dataFolder = form.DataFolder();
    context.openAiOrigin = form.Environment().hosts.openAiOrigin;
    context.caFile = Utf8ToPath(form.Environment().caFile);
    return context;
}

std::string TextWithCrLf(const QPlainTextEdit* box) {
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return Utf8(text);
}

} // namespace askwell
