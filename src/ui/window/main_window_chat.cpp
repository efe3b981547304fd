#include "ui/window/main_window.h"

#include "config/data_folder.h"
#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/service_hosts.h"
#include "translation/text_decode.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/file_notices.h"
#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"
#include "ui/pages/enter_key_filter.h"
#include "ui/pages/send_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextLayout>
#include <Qsci/qsciscintilla.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace askwell {
namespace {

constexpr const char* kAttachmentFilter =
    "Image/Audio Files|*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.wav;*.mp3|Image Files|*.png;*.jpg;*.jpeg;*.webp;*.bmp|"
    "Audio Files|*.wav;*.mp3|Any File (*.*)|*.*";

// A provider's model names ask for a key, unless the server is on this machine or the local
// network: local servers run open models of such names ("gpt-oss:20b") without one.
bool NeedsCredentials(const std::string& model, const std::string& apiUrl) {
    if (IsLocalOrPrivateHost(apiUrl))
        return false;
    for (std::string_view prefix : {"gpt", "o1", "o3", "o4"}) {
        if (StartsWith(model, prefix))
            return true;
    }
    return false;
}

// The lines the box shows: a long line wrapped by the box gives one line per wrapped piece.
QStringList DisplayedLines(QPlainTextEdit* box) {
    QStringList lines;
    QTextDocument* document = box->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (layout)
            layout->ensureBlockLayout(block);
        const QString text = block.text();
        const QTextLayout* textLayout = block.layout();
        if (!textLayout || textLayout->lineCount() <= 1) {
            lines << text;
            continue;
        }
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const QTextLine line = textLayout->lineAt(i);
            lines << text.mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

QString LineBreakOf(QsciScintilla::EolMode mode) {
    switch (mode) {
    case QsciScintilla::EolUnix:
        return "\n";
    case QsciScintilla::EolMac:
        return "\r";
    case QsciScintilla::EolWindows:
        break;
    }
    return "\r\n";
}

// The log keeps the line break of the day's file it was loaded from; a new log uses CR LF.
QsciScintilla::EolMode EolModeOf(std::string_view text) {
    const size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos)
        return QsciScintilla::EolWindows;
    if (text[at] == '\n')
        return QsciScintilla::EolUnix;
    return at + 1 < text.size() && text[at + 1] == '\n' ? QsciScintilla::EolWindows : QsciScintilla::EolMac;
}

// The editor's own UTF-8 bytes, without a copy; valid until its text changes.
std::string_view EditorBytes(QsciScintilla* editor) {
    const auto* bytes =
        reinterpret_cast<const char*>(editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    const auto length = static_cast<size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    return bytes ? std::string_view(bytes, length) : std::string_view();
}

// Appends to an editor as QsciScintilla::append does. The editor's own notice of an insertion counts
// every character before it for assistive technology, tens of milliseconds at the end of a log of
// megabytes; while no such technology listens, that notice is held back and the editor's signals are
// given the change directly.
void AppendToEditor(QsciScintilla* editor, std::string_view bytes) {
    const bool quiet = !QAccessible::isActive();
    const long position = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long linesBefore = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    const long eventMask = editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    if (quiet)
        editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    // Appends are not undone (the buffer is emptied below), so they are not recorded either: that
    // would copy every megabyte once more.
    editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                          bytes.data());
    editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor->setReadOnly(readOnly);
    if (!quiet)
        return;
    editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(eventMask));
    const long linesAdded = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) - linesBefore;
    const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position);
    emit editor->SCN_MODIFIED(static_cast<int>(position),
                              QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_PERFORMED_USER,
                              bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(linesAdded),
                              static_cast<int>(line), 0, 0, 0, 0);
}

} // namespace

// A day's log grows by a few lines per send while it may hold megabytes: a send appends its lines to
// the file as long as the file is known to hold exactly what the view held before them, and writes it
// whole otherwise (the first save of the run, a new day or folder, a view edited by the user, a file
// changed or removed by someone else, a failed save).
struct TAppForm::LogFileState {
    // The file last brought up to the view, with its stamp and line break right after; empty when
    // nothing is known.
    std::filesystem::path file;
    FileStamp stamp;
    std::string lineBreak;
    // The view's text ended with a CR then.
    bool viewEndsWithCr = false;
    // What the sends appended to the view since then, as appended.
    std::string unsaved;
    // Changed otherwise since then: the user's editing, a paste, a cut.
    bool viewEdited = false;
    bool appending = false;

    void Forget() {
        file.clear();
        unsaved.clear();
    }
};

void TAppForm::ConnectChat() {
    connect(Button3, &QPushButton::clicked, this, &TAppForm::Button3Click);
    connect(Button22, &QPushButton::clicked, this, &TAppForm::Button22Click);
    connect(Clear1, &QAction::triggered, this, &TAppForm::Clear1Click);
    // The menu has already flipped the check mark; the commands flip it themselves, as tests and
    // other callers expect of them.
    const auto connectToggle = [this](QAction* action, void (TAppForm::*command)()) {
        connect(action, &QAction::triggered, this, [this, action, command] {
            action->setChecked(!action->isChecked());
            (this->*command)();
        });
    };
    connectToggle(EnterkeyclicksSendbutton1, &TAppForm::EnterkeyclicksSendbutton1Click);
    connectToggle(MaintainConversationFlow1, &TAppForm::MaintainConversationFlow1Click);
    connectToggle(SaveLogs1, &TAppForm::SaveLogs1Click);

    m_enterFilter = new EnterKeyFilter(this, [this] { return EnterkeyclicksSendbutton1->isChecked(); });
    m_enterFilter->Watch(Memo1, Button3);

    m_logFile = std::make_shared<LogFileState>();
}

void TAppForm::ConnectLog() {
    SynEditLog->setEolMode(EolModeOf(EditorBytes(SynEditLog)));
    connect(SynEditLog, &QsciScintilla::textChanged, this, [state = m_logFile.get()] {
        if (!state->appending)
            state->viewEdited = true;
    });
}

void TAppForm::StatusBarSifirla() {
    for (QLabel* panel : StatusPanels)
        panel->clear();
}

void TAppForm::AppendLogLine(std::string_view line) {
    // The log may hold megabytes: only its length is asked for, never its text.
    const bool empty = SynEditLog->length() == 0;
    std::string added = empty ? std::string() : Utf8(LineBreakOf(SynEditLog->eolMode()));
    added += line;
    m_logFile->appending = true;
    if (empty)
        SynEditLog->setText(FromUtf8(added));
    else
        AppendToEditor(SynEditLog, added);
    m_logFile->appending = false;
    m_logFile->unsaved += added;
}

void TAppForm::SaveDayLog(const std::filesystem::path& file, const QString& lineBreak) {
    LogFileState& state = *m_logFile;
    const std::string breakBytes = Utf8(lineBreak);
    const std::string rawAdded = std::move(state.unsaved);
    // A CR ending the earlier text and an LF starting the new lines are one break in the whole text
    // but would be two when the new lines are converted on their own.
    const bool follows = !state.file.empty() && state.file == file && !state.viewEdited &&
                         state.lineBreak == breakBytes && StampOf(file) == state.stamp &&
                         !(state.viewEndsWithCr && rawAdded.starts_with('\n'));
    state.Forget(); // until this save has succeeded
    state.viewEdited = false;
    FileStamp stamp;
    if (follows) {
        stamp = AppendToFile(file, WithLineBreaks(rawAdded, breakBytes));
    } else {
        WriteFileAtomic(file, WithLineBreaks(EditorBytes(SynEditLog), breakBytes), /*ownerOnly=*/true);
        const std::optional<FileStamp> written = StampOf(file);
        if (!written)
            return;
        stamp = *written;
    }
    state.file = file;
    state.stamp = stamp;
    state.lineBreak = breakBytes;
    state.viewEndsWithCr = EditorBytes(SynEditLog).ends_with('\r');
}

void TAppForm::LoadTodaysLog() {
    const std::string logFolder = m_settings->LogDirectory();
    if (logFolder.empty() || !IsFolderWritable(Utf8ToPath(logFolder))) {
        return;
    }
    SaveLogs1->setChecked(true);
    const std::string day = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    const std::filesystem::path todaysLog = Utf8ToPath(logFolder) / (day + ".txt");
    // An append killed half-way is finished before the log is read.
    CleanUpInterruptedSaves(todaysLog.parent_path());
    if (!FileExists(todaysLog)) {
        return;
    }
    // The next answer writes the file whole from the view: one that cannot be read goes aside first.
    // Where the folder refuses that, it refuses the rewrite as well.
    UnreadFile unread;
    if (const std::optional<std::string> bytes = ReadOrSetAside(todaysLog, unread)) {
        // UTF-8 first; bytes that are not fall back to the byte-order mark or the legacy code page.
        SynEditLog->setText(QString::fromStdString(DecodeText(*bytes)));
    } else {
        ShowMessageDialog(DayLogNotice(todaysLog, unread), MessageType::Warning, DialogButton::Ok,
                          QString::fromStdString(m_identity.productName));
    }
}

void TAppForm::Button3Click() {
    // Reads the API Settings fields.
    EnsureHiddenParts();
    if (m_requestRunner && m_requestRunner->IsRunning())
        return;
    StatusBarSifirla();
    const std::string apiKey = TrimApiKeyField();
    const std::string model = Utf8(ComboBox1->currentText());
    const std::string apiUrl = Utf8(EditApiUrl->text());

    if (apiKey.empty() && NeedsCredentials(model, apiUrl)) {
        AskForCredentials(*this);
        return;
    }
    if (Memo1->toPlainText().isEmpty()) {
        ShowWarningBox(kEnterText, Memo1);
        return;
    }

    const QString attachment = EditVision->text();
    ChatRequestInput input;
    input.apiKey = apiKey;
    input.model = model;
    input.maxTokens = std::to_string(SpinEdit1->value());
    input.temperature = Utf8(Edit2->text());
    ChatRequestContext context;
    context.apiUrl = apiUrl;
    context.attachment = Utf8(attachment);
    context.setBehavior = CheckBox1->isChecked();
    context.maintainConversation = MaintainConversationFlow1->isChecked();
    context.showRawJson = ShowRawJSON1->isChecked();
    context.connectionTimeoutSeconds = SpinEditConnection->value();
    context.responseTimeoutSeconds = SpinEditResponse->value();
    context.hosts = m_environment.hosts;
    context.caFile = Utf8ToPath(m_environment.caFile);
    // What no provider would accept is refused before anything is logged or sent.
    if (const ChatInputProblem problem = CheckChatInput(input, context); !problem.Ok()) {
        if (problem.field == ChatInputField::Temperature)
            RevealApiSettings();
        ShowWarningBox(Tr(problem.message),
                       problem.field == ChatInputField::Temperature ? static_cast<QWidget*>(Edit2) : EditVision);
        return;
    }

    BusyPointer busy;
    StatusPanels[0]->setText(kPleaseWait);
    StatusPanels[0]->repaint();

    for (const QString& line : DisplayedLines(Memo1))
        AppendLogLine(Utf8("> " + line));
    if (!attachment.isEmpty())
        AppendLogLine(Utf8("> " + attachment));

    // The box's line breaks travel as CR LF, as the prompt box of a Windows desktop writes them.
    QString prompt = Memo1->toPlainText();
    prompt.replace("\n", "\r\n");
    QElapsedTimer elapsed;
    elapsed.start();
    input.prompt = JsonEscape(Utf8(prompt));

    ChatResult answer;
    double elapsedSeconds = 0;
    bool pageSetAside = false;
    try {
        // Built here: reading the attachment file may fail, and that box comes from the window's thread.
        ChatExchange exchange(input, context, m_chat);

        pageSetAside = SetAsidePage();
        auto run =
            m_requestRunner->Run([&](const std::atomic<bool>& cancel) { return exchange.Send(&cancel); });
        if (!run.started || run.closeRequested) {
            if (pageSetAside && !run.closeRequested)
                ShowPage(PageFileUrl());
            return;
        }
        // The request's time ends with it, not when the user closes a box about it.
        elapsedSeconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
        answer = std::move(exchange).Finish(std::move(*run.value), run.cancelled);
        if (answer.Failed()) {
            // The previous answer stays in view: the failure is told in its box and in the log.
            if (pageSetAside)
                ShowPage(PageFileUrl());
            StatusBarSifirla();
            ShowErrorBox(FromUtf8(answer.failure));
        }
        m_chat = std::move(answer.state);
    } catch (const std::exception& error) {
        // An attachment file that exists but cannot be read: nothing was sent.
        if (pageSetAside)
            ShowPage(PageFileUrl());
        StatusBarSifirla();
        ShowErrorBox(FromUtf8(error.what()));
        return;
    }
    const TOpenAIResponse& response = answer.response;

    // A failure keeps the previous answer in view, unless part of this one arrived before it.
    const bool showsAnswer = !answer.Failed() || !response.FResponse.empty();
    if (showsAnswer) {
        // Only an answer without text needs other words; a long one is not copied.
        const std::string explained = response.FResponse.empty() ? ShownAnswerText(answer) : std::string();
        ShowAnswerText(explained.empty() ? std::string_view(response.FResponse) : explained, answer.rawJson);
    }
    ConversationAddAnswer(m_chat, answer, MaintainConversationFlow1->isChecked());

    Memo1->selectAll();
    CheckBox1->setChecked(false);
    Memo1->setFocus();

    const QString lineBreak = LineBreakOf(SynEditLog->eolMode());
    if (showsAnswer)
        AppendLogLine(WithLineBreaks(EditorBytes(SynEditChat), Utf8(lineBreak)));
    if (answer.Failed())
        AppendLogLine(WithLineBreaks("ERROR: " + answer.failure, Utf8(lineBreak)));
    AppendLogLine({});

    const std::string logFolder = m_settings->LogDirectory();
    if (SaveLogs1->isChecked() && !logFolder.empty()) {
        const std::string day = Utf8(QDate::currentDate().toString("yyyy-MM-dd"));
        try {
            SaveDayLog(Utf8ToPath(logFolder) / (day + ".txt"), lineBreak);
        } catch (const std::exception& error) {
            // The request is made and shown; the log stays in the view, and the next send writes the
            // file whole.
            ShowErrorBox(FromUtf8(error.what()));
        }
    } else {
        // The file stops following the view: the next save writes it whole.
        m_logFile->Forget();
    }

    // An empty count empties its panel, "Please wait..." included.
    const auto tokenText = [](const char* label, const std::string& count) {
        return count.empty() ? QString() : label + FromUtf8(count);
    };
    // An error status stands where the prompt tokens would: the token panels are empty then.
    const std::string status = AnswerStatusText(answer);
    StatusPanels[0]->setText(status.empty() ? tokenText("Prompt Tokens: ", response.FPromptTokens)
                                            : FromUtf8(status));
    StatusPanels[1]->setText(tokenText("Completion Tokens: ", response.FCompletionTokens));
    StatusPanels[2]->setText(response.FTotalTokens.empty()
                                 ? QString()
                                 : "Total Tokens: " + FromUtf8(response.FTotalTokens) + " (" +
                                       ComboBox1->currentText() + ")");
    StatusPanels[3]->setText(ElapsedTimeText(elapsedSeconds));
}

void TAppForm::Clear1Click() {
    EnsureHiddenParts();
    const bool readOnly = SynEditChat->isReadOnly();
    SynEditChat->setReadOnly(false);
    SynEditChat->clear();
    SynEditChat->setReadOnly(readOnly);
    m_chat = ChatState{};
    ShowPage(QUrl("about:blank"));
}

void TAppForm::EnterkeyclicksSendbutton1Click() {
    const bool on = !EnterkeyclicksSendbutton1->isChecked();
    EnterkeyclicksSendbutton1->setChecked(on);
    m_settings->SetEnterKeyClicksSendButton(on);
}

void TAppForm::MaintainConversationFlow1Click() {
    const bool on = !MaintainConversationFlow1->isChecked();
    MaintainConversationFlow1->setChecked(on);
    // The conversation model is OpenAI's; another server may not know it, so its model stays.
    if (on)
        EnsureHiddenParts();
    if (on && ProviderOfHost(Utf8(EditApiUrl->text()), m_environment.hosts) == ApiProvider::OpenAi)
        ComboBox1->setEditText("gpt-4-turbo");
    m_settings->SetMaintainConversationFlow(on);
}

QString TAppForm::PickRememberedFolder() {
    FolderDialogOptions options;
    options.title = "Select folder:";
    options.acceptCaption = "Select";
    options.initialFolder = m_lastPickedFolder;
    const QString folder = CurrentDialogs().PickFolder(this, options);
    if (!folder.isEmpty())
        m_lastPickedFolder = folder;
    return folder;
}

void TAppForm::SaveLogs1Click() {
    if (SaveLogs1->isChecked()) {
        SaveLogs1->setChecked(false);
        m_settings->SetLogDirectory("");
        return;
    }
    const QString folder = PickRememberedFolder();
    if (folder.isEmpty())
        return;
    m_settings->SetLogDirectory(Utf8(folder));
    SaveLogs1->setChecked(true);
}

void TAppForm::Button22Click() {
    FileDialogOptions options;
    options.filter = kAttachmentFilter;
    options.defaultExtension = "png";
    const QString path = CurrentDialogs().OpenFile(this, options);
    if (!path.isEmpty())
        EditVision->setText(path);
}

} // namespace askwell
