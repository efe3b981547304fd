#pragma once

#include "ui/dialogs/dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace askwell::test {

enum class DialogKind { Message, OpenFile, SaveFile, Folder, Find };

// What one dialog would have shown. Fields that do not apply to its kind stay empty.
struct DialogCall {
    DialogKind kind = DialogKind::Message;
    QString text;  // message text; the find dialog's initial text
    QString title; // window title (messages, folders, files)
    MessageType type = MessageType::None;
    DialogButtons buttons;
    QStringList captions;
    FileDialogOptions file;
    FolderDialogOptions folder;
    DialogButton answer = DialogButton::None; // the button the double pressed
    QString answerPath;                       // the path the double chose
};

// Test double of the dialog seam. It makes itself the current instance for its lifetime, records
// every call and answers from queues:
//   - a message box takes the next queued button; a box whose only button is OK needs none and is
//     answered OK;
//   - open, save and folder dialogs take the next queued path (an empty path means "cancelled").
// A dialog that needs an answer when none is queued, or whose queued button is not in the box, fails
// the running test and is answered as if cancelled (DialogButton::None / empty path). Answers still
// queued when the double is destroyed fail the test too: the dialog they were meant for never came.
class RecordingDialogs : public Dialogs {
public:
    RecordingDialogs();
    ~RecordingDialogs() override;
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    void QueueButton(DialogButton button);
    void QueuePath(const QString& path);
    // Runs while each message box is "open", as a user reading it takes time.
    void WhileMessageOpen(std::function<void()> reading) { m_reading = std::move(reading); }

    const std::vector<DialogCall>& Calls() const { return m_calls; }
    // The calls of one kind, in order.
    std::vector<DialogCall> CallsOf(DialogKind kind) const;
    void ClearCalls() { m_calls.clear(); }

    // The find dialog: what the window asked to show, and "Find Next" as the user would press it.
    // Pressing while the dialog is closed fails the test.
    void PressFindNext(const QString& text, bool matchCase = false);
    QString FindText() const { return m_findText; }

    DialogButton ShowMessage(QWidget* parent, const QString& text, MessageType type, DialogButtons buttons,
                             const QString& title, const QStringList& captions) override;
    QString OpenFile(QWidget* parent, const FileDialogOptions& options) override;
    QString SaveFile(QWidget* parent, const FileDialogOptions& options) override;
    QString PickFolder(QWidget* parent, const FolderDialogOptions& options) override;
    void ShowFind(QWidget* parent, const QString& text, FindHandler onFindNext) override;
    void CloseFind() override;
    bool IsFindOpen() const override { return m_findOpen; }
    void Beep() override { ++m_beeps; }
    // How many times the default sound would have played.
    int Beeps() const { return m_beeps; }

private:
    QString NextPath(const DialogCall& call);

    std::vector<DialogCall> m_calls;
    std::deque<DialogButton> m_buttons;
    std::deque<QString> m_paths;
    bool m_findOpen = false;
    int m_beeps = 0;
    QString m_findText;
    FindHandler m_findHandler;
    std::function<void()> m_reading;
};

const char* DialogKindName(DialogKind kind);

} // namespace askwell::test
