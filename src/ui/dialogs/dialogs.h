#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace askwell {

// The icon of a message box. None is the plain box: no icon.
enum class MessageType { Warning, Error, Information, Confirmation, None };

// Standard buttons of a message box. A box lays them out in this enum's order, which is also the
// order in which a list of captions is given to them.
enum class DialogButton : unsigned {
    None = 0,
    Yes = 1u << 0,
    No = 1u << 1,
    Ok = 1u << 2,
    Cancel = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    Close = 1u << 7,
};
Q_DECLARE_FLAGS(DialogButtons, DialogButton)

// The buttons of a set in box order.
QList<DialogButton> ButtonsInBoxOrder(DialogButtons buttons);

// One open or save dialog. The filter is written as description|patterns pairs joined by "|",
// e.g. "Text File (*.txt)|*.txt|Any File (*.*)|*.*"; patterns within a pair are joined by ";".
struct FileDialogOptions {
    QString title; // empty: the toolkit's own caption
    QString filter;
    QString defaultExtension; // without the dot; added when the chosen name has no extension
    QString initialFolder;    // empty: the toolkit's choice
    QString fileName;         // the name proposed in the dialog
};

// A folder picker; it accepts existing folders only.
struct FolderDialogOptions {
    QString title;         // "Select folder:"
    QString acceptCaption; // caption of the confirm button, e.g. "Select"; empty: the toolkit's
    QString initialFolder;
};

// One press of "Find Next" in the find dialog.
struct FindRequest {
    QString text;
    bool matchCase = false;
};
using FindHandler = std::function<void(const FindRequest&)>;

// Every box and file, folder or find dialog the window shows goes through this interface, so tests
// can record what would have been shown and give the answers. Parents may be null.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Modal message box; returns the pressed button, or DialogButton::None when the box was closed
    // without one (Esc or the close box on a box that has no Cancel/No).
    virtual DialogButton ShowMessage(QWidget* parent, const QString& text, MessageType type,
                                     DialogButtons buttons, const QString& title,
                                     const QStringList& captions) = 0;
    // Modal; the chosen path, or empty when cancelled.
    virtual QString OpenFile(QWidget* parent, const FileDialogOptions& options) = 0;
    // Modal and asks before overwriting an existing file; the chosen path, or empty when cancelled.
    virtual QString SaveFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual QString PickFolder(QWidget* parent, const FolderDialogOptions& options) = 0;

    // The find dialog is not modal: it stays open and calls onFindNext at each "Find Next" until it
    // is closed. Showing it again while open brings it forward with the new text and handler.
    virtual void ShowFind(QWidget* parent, const QString& text, FindHandler onFindNext) = 0;
    virtual void CloseFind() = 0;
    virtual bool IsFindOpen() const = 0;

    // The desktop's default notification sound.
    virtual void Beep() = 0;
};

// The toolkit's dialogs.
class QtDialogs : public Dialogs {
public:
    QtDialogs();
    ~QtDialogs() override;

    DialogButton ShowMessage(QWidget* parent, const QString& text, MessageType type, DialogButtons buttons,
                             const QString& title, const QStringList& captions) override;
    QString OpenFile(QWidget* parent, const FileDialogOptions& options) override;
    QString SaveFile(QWidget* parent, const FileDialogOptions& options) override;
    QString PickFolder(QWidget* parent, const FolderDialogOptions& options) override;
    void ShowFind(QWidget* parent, const QString& text, FindHandler onFindNext) override;
    void CloseFind() override;
    bool IsFindOpen() const override;
    void Beep() override;

    // The open find dialog (object name "FindDialog1"), or null; for tests driving the real thing.
    QWidget* FindDialogWidget() const;

private:
    struct Impl;
    Impl* m_impl;
};

// The instance the application uses; a QtDialogs unless a test has set its own.
Dialogs& CurrentDialogs();
// Sets the instance CurrentDialogs returns (not owned); null restores the toolkit's dialogs.
void SetCurrentDialogs(Dialogs* dialogs);

// Parent for boxes shown by the free functions below: the active window, if any.
QWidget* DialogParent();

// The shared message box: text, icon type, standard buttons, window title, and captions given to the
// buttons in box order as long as the list lasts.
DialogButton ShowMessageDialog(const QString& text, MessageType type, DialogButtons buttons,
                               const QString& title, const QStringList& captions = {});
// The translated "Confirmation" box with "Yes" and "No": true for Yes.
bool AskYesNo(const QString& question);
// The "ERROR" box of request and save failures: error icon, title "ERROR", one "OK".
void ShowErrorBox(const QString& text);
// The plain message box: no icon, one OK button, the application title as window title.
void ShowPlainMessage(const QString& text);
// The default notification sound, through the current dialogs.
void PlayDefaultSound();
// The application title plain boxes use: QGuiApplication::applicationDisplayName() unless set here.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// "Desc|*.a;*.b|Any|*.*" -> "Desc (*.a *.b);;Any (*)": a trailing "(...)" of a description is replaced
// by the real patterns, and "*.*" becomes "*" so files without an extension are listed too.
QString ToQtFilter(const QString& pipeFilter);

} // namespace askwell

Q_DECLARE_OPERATORS_FOR_FLAGS(askwell::DialogButtons)
