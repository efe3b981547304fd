#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string_view>

class QMenu;
class QsciScintilla;

namespace askwell {

class PageHost;

// The Conversation Log page (TabSheet3): the log view (SynEditLog), made after the window's first
// paint, with its editing menu, and the day's log file it is saved to.
class LogPage : public QWidget {
    Q_OBJECT

public:
    LogPage(PageHost& host, QWidget* parent);
    ~LogPage() override;

    // Makes the log view with the day's log in it; `noticeTitle` heads the box about a day's file
    // that cannot be read. True when the log folder can be written to, so that the logs are saved.
    bool MakeView(const QString& noticeTitle);

    // Appends one line (UTF-8) to the log, in the log's own line break.
    void AppendLogLine(std::string_view line);
    // The same for a text whose line breaks, of any kind, become the log's own.
    void AppendLogText(std::string_view text);
    // After an exchange: brings the day's file up to the view when the logs are saved (`saving` and a
    // log folder set); the file stops following the view otherwise. A failed save is told in a box.
    void SaveAfterExchange(bool saving);

    QString Text() const;
    // The editing menu's commands.
    void Cut();
    void Copy();
    void Paste();
    void Delete();
    void SelectAll();

private:
    // Switches the log view's text without marking it as the user's edit. True when the log folder
    // is set and writable.
    bool LoadTodaysLog(const QString& noticeTitle);
    // Brings the day's log file up to the log view: only the lines added since the last save when
    // the file is known to hold the view as it was then, the whole log otherwise. Throws askwell::Error.
    void SaveDayLog(const std::filesystem::path& file, const QString& lineBreak);
    QString LineBreak() const;

    PageHost& m_host;
    QsciScintilla* m_view = nullptr;
    QMenu* m_menu = nullptr;
    // What is known of the day's file against the log view.
    struct LogFileState;
    std::unique_ptr<LogFileState> m_logFile;
};

} // namespace askwell
