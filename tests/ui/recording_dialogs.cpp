/*
 * Implements the dialog double: each entry point builds a DialogCall with the fields of its kind,
 * takes its answer from the front of the button or path queue, appends the call to the record and
 * returns the answer. The constructor passes itself to SetCurrentDialogs and the destructor passes
 * null, so answers must be queued while the double is alive and before the code under test opens
 * the dialog. The find dialog has no queued answers; it keeps an open flag, its text and a handler
 * for PressFindNext to call.
 */
#include "recording_dialogs.h"

#include <gtest/gtest.h>

namespace askwell::test {

// Readable names for failure messages; every enumerator returns inside the switch, so the final
// return only serves a value outside them.
const char* DialogKindName(DialogKind kind) {
    switch (kind) {
    case DialogKind::Message:
        return "message box";
    case DialogKind::OpenFile:
        return "open dialog";
    case DialogKind::SaveFile:
        return "save dialog";
    case DialogKind::Folder:
        return "folder picker";
    case DialogKind::Find:
        return "find dialog";
    }
    return "dialog";
}

RecordingDialogs::RecordingDialogs() {
    SetCurrentDialogs(this);
}

RecordingDialogs::~RecordingDialogs() {
    SetCurrentDialogs(nullptr);
    // Any answer still queued means an expected dialog never opened; one leftover button and no
    // path reports "1 button(s), 0 path(s)".
    if (!m_buttons.empty() || !m_paths.empty())
        ADD_FAILURE() << "dialog answers left unused: " << m_buttons.size() << " button(s), "
                      << m_paths.size() << " path(s)";
}

void RecordingDialogs::QueueButton(DialogButton button) {
    m_buttons.push_back(button);
}

void RecordingDialogs::QueuePath(const QString& path) {
    m_paths.push_back(path);
}

std::vector<DialogCall> RecordingDialogs::CallsOf(DialogKind kind) const {
    std::vector<DialogCall> calls;
    for (const DialogCall& call : m_calls)
        if (call.kind == kind)
            calls.push_back(call);
    return calls;
}

DialogButton RecordingDialogs::ShowMessage(QWidget*, const QString& text, MessageType type,
                                           DialogButtons buttons, const QString& title,
                                           const QStringList& captions) {
    DialogCall call;
    call.kind = DialogKind::Message;
    call.text = text;
    call.title = title;
    call.type = type;
    call.buttons = buttons;
    call.captions = captions;
    // The hook runs before the answer is taken, so it sees the state while the box counts as open.
    if (m_reading)
        m_reading();
    if (!m_buttons.empty()) {
        call.answer = m_buttons.front();
        m_buttons.pop_front();
        // A queued button must be among the box's buttons, and None is rejected even if the flag
        // test passes; a rejected answer is recorded and returned as None.
        if (!buttons.testFlag(call.answer) || call.answer == DialogButton::None) {
            ADD_FAILURE() << "queued button " << static_cast<unsigned>(call.answer) << " is not in the box \""
                          << text.toStdString() << "\"";
            call.answer = DialogButton::None;
        }
    } else if (buttons == DialogButtons(DialogButton::Ok) || buttons == DialogButtons{}) {
        call.answer = DialogButton::Ok;
    } else {
        ADD_FAILURE() << "unexpected message box with no queued answer: \"" << text.toStdString()
                      << "\" titled \"" << title.toStdString() << "\"";
    }
    m_calls.push_back(call);
    return call.answer;
}

// Shared by the open, save and folder dialogs: pops paths first in, first out, or fails the test
// with the call's kind and title and returns an empty string.
QString RecordingDialogs::NextPath(const DialogCall& call) {
    if (m_paths.empty()) {
        ADD_FAILURE() << "unexpected " << DialogKindName(call.kind) << " with no queued path, titled \""
                      << call.title.toStdString() << "\"";
        return {};
    }
    QString path = m_paths.front();
    m_paths.pop_front();
    return path;
}

QString RecordingDialogs::OpenFile(QWidget*, const FileDialogOptions& options) {
    DialogCall call;
    call.kind = DialogKind::OpenFile;
    call.title = options.title;
    call.file = options;
    call.answerPath = NextPath(call);
    m_calls.push_back(call);
    return call.answerPath;
}

QString RecordingDialogs::SaveFile(QWidget*, const FileDialogOptions& options) {
    DialogCall call;
    call.kind = DialogKind::SaveFile;
    call.title = options.title;
    call.file = options;
    call.answerPath = NextPath(call);
    m_calls.push_back(call);
    return call.answerPath;
}

QString RecordingDialogs::PickFolder(QWidget*, const FolderDialogOptions& options) {
    DialogCall call;
    call.kind = DialogKind::Folder;
    call.title = options.title;
    call.folder = options;
    call.answerPath = NextPath(call);
    m_calls.push_back(call);
    return call.answerPath;
}

void RecordingDialogs::ShowFind(QWidget*, const QString& text, FindHandler onFindNext) {
    DialogCall call;
    call.kind = DialogKind::Find;
    call.text = text;
    m_calls.push_back(call);
    // The find dialog stays open after this returns; the stored handler is what PressFindNext
    // later calls.
    m_findOpen = true;
    m_findText = text;
    m_findHandler = std::move(onFindNext);
}

void RecordingDialogs::CloseFind() {
    m_findOpen = false;
    m_findHandler = nullptr;
}

void RecordingDialogs::PressFindNext(const QString& text, bool matchCase) {
    if (!m_findOpen || !m_findHandler) {
        ADD_FAILURE() << "Find Next pressed while the find dialog is closed";
        return;
    }
    // The handler may close the dialog; call a copy.
    FindHandler handler = m_findHandler;
    handler(FindRequest{text, matchCase});
}

} // namespace askwell::test
