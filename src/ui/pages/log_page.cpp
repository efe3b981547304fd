// The Conversation Log page: the log view and the day's log file behind it.
#include "ui/pages/log_page.h"

#include "config/data_folder.h"
#include "config/settings.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "translation/text_decode.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/file_notices.h"
#include "ui/page_host.h"
#include "ui/qt_text.h"
#include "ui/views/text_editor.h"
#include "ui/app_environment.h"

#include <QAction>
#include <QDate>
#include <QMenu>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace askwell {

namespace {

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

// The day's log file in the log folder.
std::filesystem::path DayLogFile(const std::string& logFolder) {
    const std::string day = Utf8(QDate::currentDate().toString("yyyy-MM-dd"));
    return Utf8ToPath(logFolder) / (day + ".txt");
}

} // namespace

// A day's log grows by a few lines per send while it may hold megabytes: a send appends its lines to
// the file as long as the file is known to hold exactly what the view held before them, and writes it
// whole otherwise (the first save of the run, a new day or folder, a view edited by the user, a file
// changed or removed by someone else, a failed save).
struct LogPage::LogFileState {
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

LogPage::LogPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_logFile(std::make_unique<LogFileState>()) {
    setObjectName("TabSheet3");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    m_menu = new QMenu(this);
    m_menu->setObjectName("PopupMenu1");
    const auto addItem = [this](const char* name, const char* caption, void (LogPage::*command)()) {
        QAction* action = m_menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, command);
    };
    addItem("Cut1", "Cut", &LogPage::Cut);
    addItem("Copy1", "Copy", &LogPage::Copy);
    addItem("Paste1", "Paste", &LogPage::Paste);
    addItem("Delete1", "Delete", &LogPage::Delete);
    m_menu->addSeparator()->setObjectName("N2");
    addItem("SelectAll1", "Select All", &LogPage::SelectAll);
}

LogPage::~LogPage() = default;

bool LogPage::MakeView(const QString& noticeTitle) {
    m_view = new QsciScintilla(this);
    m_view->setObjectName("SynEditLog");
    layout()->addWidget(m_view);
    SetUpEditor(m_view);
    SetUpEditorView(m_view, m_host.Environment().openUrl);
    // Line numbers in a gutter at least three digits wide, measured in the view's own font: measured
    // before the font is given in points, the gutter came out too narrow for one digit.
    m_view->setMarginType(0, QsciScintilla::NumberMargin);
    m_view->setMarginLineNumbers(0, true);
    m_view->setMarginsFont(m_view->font());
    m_view->setMarginWidth(0, QString("0000"));
    connect(m_view, &QsciScintilla::linesChanged, m_view, [this] {
        const int digits = std::max(3, static_cast<int>(QString::number(m_view->lines()).size()));
        m_view->setMarginWidth(0, QString(digits + 1, '0'));
    });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_menu->popup(m_view->mapToGlobal(at)); });
    const bool saving = LoadTodaysLog(noticeTitle);
    m_view->setEolMode(EolModeOf(EditorBytes(m_view)));
    connect(m_view, &QsciScintilla::textChanged, this, [state = m_logFile.get()] {
        if (!state->appending)
            state->viewEdited = true;
    });
    return saving;
}

bool LogPage::LoadTodaysLog(const QString& noticeTitle) {
    const std::string logFolder = m_host.AppSettings().LogDirectory();
    if (logFolder.empty() || !IsFolderWritable(Utf8ToPath(logFolder))) {
        return false;
    }
    const std::filesystem::path todaysLog = DayLogFile(logFolder);
    // An append killed half-way is finished before the log is read.
    CleanUpInterruptedSaves(todaysLog.parent_path());
    if (!FileExists(todaysLog)) {
        return true;
    }
    // The next answer writes the file whole from the view: one that cannot be read goes aside first.
    // Where the folder refuses that, it refuses the rewrite as well.
    UnreadFile unread;
    if (const std::optional<std::string> bytes = ReadOrSetAside(todaysLog, unread)) {
        // UTF-8 first; bytes that are not fall back to the byte-order mark or the legacy code page.
        m_view->setText(FromUtf8(DecodeText(*bytes)));
    } else {
        ShowMessageDialog(DayLogNotice(todaysLog, unread), MessageType::Warning, DialogButton::Ok,
                          noticeTitle);
    }
    return true;
}

QString LogPage::LineBreak() const {
    return LineBreakOf(m_view->eolMode());
}

void LogPage::AppendLogLine(std::string_view line) {
    // The log may hold megabytes: only its length is asked for, never its text, and a long line is not
    // copied on its way in.
    const bool empty = m_view->length() == 0;
    const std::string lineBreak = empty ? std::string() : Utf8(LineBreak());
    m_logFile->appending = true;
    if (empty) {
        m_view->setText(FromUtf8(line));
    } else {
        AppendToEditor(m_view, lineBreak);
        AppendToEditor(m_view, line);
    }
    m_logFile->appending = false;
    // Without a log folder there is no file to follow: the first save writes the view whole.
    if (m_host.AppSettings().LogDirectory().empty()) {
        m_logFile->Forget();
        return;
    }
    m_logFile->unsaved += lineBreak;
    m_logFile->unsaved += line;
}

void LogPage::AppendLogText(std::string_view text) {
    AppendLogLine(WithLineBreaks(text, Utf8(LineBreak())));
}

void LogPage::SaveAfterExchange(bool saving) {
    const std::string logFolder = m_host.AppSettings().LogDirectory();
    if (!saving || logFolder.empty()) {
        // The file stops following the view: the next save writes it whole.
        m_logFile->Forget();
        return;
    }
    try {
        SaveDayLog(DayLogFile(logFolder), LineBreak());
    } catch (const std::exception& error) {
        // The request is made and shown; the log stays in the view, and the next send writes the
        // file whole.
        ShowErrorBox(FromUtf8(error.what()));
    }
}

void LogPage::SaveDayLog(const std::filesystem::path& file, const QString& lineBreak) {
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
        WriteFileAtomic(file, WithLineBreaks(EditorBytes(m_view), breakBytes), /*ownerOnly=*/true);
        const std::optional<FileStamp> written = StampOf(file);
        if (!written)
            return;
        stamp = *written;
    }
    state.file = file;
    state.stamp = stamp;
    state.lineBreak = breakBytes;
    state.viewEndsWithCr = EditorBytes(m_view).ends_with('\r');
}

QString LogPage::Text() const {
    return m_view->text();
}

void LogPage::Cut() {
    m_view->cut();
}

void LogPage::Copy() {
    m_view->copy();
}

void LogPage::Paste() {
    m_view->paste();
}

void LogPage::Delete() {
    m_view->removeSelectedText();
}

void LogPage::SelectAll() {
    m_view->selectAll();
}

} // namespace askwell
