/*
 * Qt versions of the program's dialogs: message boxes, open, save and folder pickers, and one
 * reusable find dialog, all behind QtDialogs. The free functions go through CurrentDialogs(),
 * which returns the object installed with SetCurrentDialogs or, when none is installed, a
 * function-local QtDialogs, so one replacement can stand in for every box. The order of kButtonMap
 * sets the order in which buttons are added, which caption goes to which button, and what
 * ButtonsInBoxOrder returns. ToQtFilter turns pipe-separated file filters into Qt's ";;" name
 * filters.
 */
#include "ui/dialogs/dialogs.h"

#include "ui/qt_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <array>
#include <memory>
#include <utility>

namespace askwell {

namespace {

// The order matters: it is the order in which buttons are added, captions are matched to them, and
// ButtonsInBoxOrder lists them.
constexpr std::array<std::pair<DialogButton, QMessageBox::StandardButton>, 8> kButtonMap{{
    {DialogButton::Yes, QMessageBox::Yes},
    {DialogButton::No, QMessageBox::No},
    {DialogButton::Ok, QMessageBox::Ok},
    {DialogButton::Cancel, QMessageBox::Cancel},
    {DialogButton::Abort, QMessageBox::Abort},
    {DialogButton::Retry, QMessageBox::Retry},
    {DialogButton::Ignore, QMessageBox::Ignore},
    {DialogButton::Close, QMessageBox::Close},
}};

// None and any unlisted value give no icon.
QMessageBox::Icon ToQtIcon(MessageType type) {
    switch (type) {
    case MessageType::Warning:
        return QMessageBox::Warning;
    case MessageType::Error:
        return QMessageBox::Critical;
    case MessageType::Information:
        return QMessageBox::Information;
    case MessageType::Confirmation:
        return QMessageBox::Question;
    case MessageType::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The find dialog of the text view: match case only, searching always forward.
class FindDialog : public QDialog {
public:
    explicit FindDialog(QWidget* parent) : QDialog(parent) {
        setObjectName("FindDialog1");
        setWindowTitle("Find");
        m_text = new QLineEdit(this);
        m_text->setObjectName("FindText");
        m_matchCase = new QCheckBox("Match &case", this);
        m_matchCase->setObjectName("FindMatchCase");
        m_findNext = new QPushButton("&Find Next", this);
        m_findNext->setObjectName("FindNextButton");
        m_findNext->setDefault(true);
        auto* cancel = new QPushButton("Cancel", this);
        cancel->setObjectName("FindCancelButton");

        // The ampersands mark mnemonic letters; the buddy makes Alt+N focus the text field.
        auto* label = new QLabel("Fi&nd what:", this);
        label->setBuddy(m_text);
        auto* left = new QVBoxLayout;
        auto* textRow = new QHBoxLayout;
        textRow->addWidget(label);
        textRow->addWidget(m_text, 1);
        left->addLayout(textRow);
        left->addWidget(m_matchCase);
        left->addStretch();
        auto* right = new QVBoxLayout;
        right->addWidget(m_findNext);
        right->addWidget(cancel);
        right->addStretch();
        auto* layout = new QHBoxLayout(this);
        layout->addLayout(left, 1);
        layout->addLayout(right);

        // Find Next is enabled only while the text is non-empty; the call at the end sets the
        // first state.
        connect(m_text, &QLineEdit::textChanged, this, [this] { UpdateButton(); });
        connect(m_findNext, &QPushButton::clicked, this, [this] {
            // The handler may show a box or close this dialog; keep a copy of what it needs.
            if (FindHandler handler = m_handler)
                handler(FindRequest{m_text->text(), m_matchCase->isChecked()});
        });
        connect(cancel, &QPushButton::clicked, this, &QDialog::close);
        UpdateButton();
    }

    // Each call replaces the handler; selecting the whole text lets typing replace the previous
    // search.
    void Start(const QString& text, FindHandler handler) {
        m_handler = std::move(handler);
        m_text->setText(text);
        m_text->selectAll();
        m_text->setFocus();
    }

private:
    void UpdateButton() { m_findNext->setEnabled(!m_text->text().isEmpty()); }

    QLineEdit* m_text;
    QCheckBox* m_matchCase;
    QPushButton* m_findNext;
    FindHandler m_handler;
};

// Empty fields keep Qt's defaults, except the suffix, which is always set, so an empty one means
// none.
void ApplyFileOptions(QFileDialog& dialog, const FileDialogOptions& options) {
    if (!options.title.isEmpty())
        dialog.setWindowTitle(options.title);
    if (!options.initialFolder.isEmpty())
        dialog.setDirectory(options.initialFolder);
    if (!options.filter.isEmpty())
        dialog.setNameFilters(ToQtFilter(options.filter).split(";;"));
    dialog.setDefaultSuffix(options.defaultExtension);
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
}

// Empty when the dialog is cancelled or nothing is selected; otherwise the first selected path.
QString RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

// Function-local statics are made on the first call.
QString& ApplicationTitleOverride() {
    static QString title;
    return title;
}

Dialogs*& CurrentOverride() {
    static Dialogs* current = nullptr;
    return current;
}

} // namespace

// Yes, Cancel and No combined in any order come back as Yes, No, Cancel.
QList<DialogButton> ButtonsInBoxOrder(DialogButtons buttons) {
    QList<DialogButton> ordered;
    for (const auto& [button, qtButton] : kButtonMap) {
        (void)qtButton;
        if (buttons.testFlag(button))
            ordered.push_back(button);
    }
    return ordered;
}

struct QtDialogs::Impl {
    // QPointer turns null once the dialog is deleted, including by WA_DeleteOnClose.
    QPointer<FindDialog> find;
};

QtDialogs::QtDialogs() : m_impl(new Impl) {}

QtDialogs::~QtDialogs() {
    // A parentless find dialog is ours; one with a parent goes with it. After the application object
    // is gone no widget may be touched.
    if (QCoreApplication::instance() && m_impl->find && !m_impl->find->parent())
        delete m_impl->find.data();
    delete m_impl;
}

DialogButton QtDialogs::ShowMessage(QWidget* parent, const QString& text, MessageType type,
                                    DialogButtons buttons, const QString& title,
                                    const QStringList& captions) {
    QMessageBox box(parent);
    box.setIcon(ToQtIcon(type));
    box.setWindowTitle(title);
    box.setText(text);
    // No buttons at all means a single OK.
    if (buttons == DialogButtons{})
        buttons = DialogButton::Ok;
    // One caption is used per added button, in map order; missing captions leave Qt's text, and
    // extra ones are ignored.
    qsizetype captionIndex = 0;
    for (const auto& [button, qtButton] : kButtonMap) {
        if (!buttons.testFlag(button))
            continue;
        QAbstractButton* added = box.addButton(qtButton);
        if (captionIndex < captions.size())
            added->setText(captions[captionIndex]);
        ++captionIndex;
    }
    // Every question the program asks is about something that cannot be undone (deleting, resetting):
    // Enter and Esc answer No.
    if (buttons.testFlag(DialogButton::No)) {
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    // When the clicked button matches no entry, the result is DialogButton::None.
    for (const auto& [button, qtButton] : kButtonMap)
        if (qtButton == pressed)
            return button;
    return DialogButton::None;
}

QString QtDialogs::OpenFile(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only an existing file can be chosen.
    dialog.setFileMode(QFileDialog::ExistingFile);
    ApplyFileOptions(dialog, options);
    return RunFileDialog(dialog);
}

QString QtDialogs::SaveFile(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    ApplyFileOptions(dialog, options);
    return RunFileDialog(dialog);
}

QString QtDialogs::PickFolder(QWidget* parent, const FolderDialogOptions& options) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    // Folders only; a non-empty acceptCaption replaces the accept button's label.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!options.title.isEmpty())
        dialog.setWindowTitle(options.title);
    if (!options.acceptCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, options.acceptCaption);
    if (!options.initialFolder.isEmpty())
        dialog.setDirectory(options.initialFolder);
    return RunFileDialog(dialog);
}

void QtDialogs::ShowFind(QWidget* parent, const QString& text, FindHandler onFindNext) {
    // A dialog under another parent is deleted and a new one is made, so the dialog always belongs
    // to the current parent; because of WA_DeleteOnClose, a closed dialog is also recreated here.
    if (m_impl->find && m_impl->find->parentWidget() != parent)
        delete m_impl->find.data();
    if (!m_impl->find) {
        m_impl->find = new FindDialog(parent);
        m_impl->find->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_impl->find->Start(text, std::move(onFindNext));
    m_impl->find->show();
    m_impl->find->raise();
    m_impl->find->activateWindow();
}

void QtDialogs::CloseFind() {
    // With WA_DeleteOnClose, closing also deletes it, and the QPointer turns null.
    if (m_impl->find)
        m_impl->find->close();
}

bool QtDialogs::IsFindOpen() const {
    return m_impl->find && m_impl->find->isVisible();
}

void QtDialogs::Beep() {
    QApplication::beep();
}

QWidget* QtDialogs::FindDialogWidget() const {
    return m_impl->find.data();
}

Dialogs& CurrentDialogs() {
    // The installed object comes first; the fallback is made on the first call that has none
    // installed.
    if (Dialogs* current = CurrentOverride())
        return *current;
    static QtDialogs toolkitDialogs;
    return toolkitDialogs;
}

void SetCurrentDialogs(Dialogs* dialogs) {
    CurrentOverride() = dialogs;
}

QWidget* DialogParent() {
    // May be null, and then the box has no parent.
    return QApplication::activeWindow();
}

DialogButton ShowMessageDialog(const QString& text, MessageType type, DialogButtons buttons,
                               const QString& title, const QStringList& captions) {
    return CurrentDialogs().ShowMessage(DialogParent(), text, type, buttons, title, captions);
}

bool AskYesNo(const QString& question) {
    // Captions follow map order, Yes then No; only Yes gives true, and Enter and Esc answer No.
    return ShowMessageDialog(question, MessageType::Confirmation, DialogButton::Yes | DialogButton::No,
                             Tr("Confirmation"), {Tr("Yes"), Tr("No")}) == DialogButton::Yes;
}

void ShowErrorBox(const QString& text) {
    // Fixed title and caption, without translation.
    ShowMessageDialog(text, MessageType::Error, DialogButton::Ok, QStringLiteral("ERROR"),
                      {QStringLiteral("OK")});
}

void ShowPlainMessage(const QString& text) {
    // No icon, ApplicationTitle() as the title, and Qt's own OK caption.
    CurrentDialogs().ShowMessage(DialogParent(), text, MessageType::None, DialogButton::Ok,
                                 ApplicationTitle(), {});
}

void SetApplicationTitle(const QString& title) {
    ApplicationTitleOverride() = title;
}

void PlayDefaultSound() {
    CurrentDialogs().Beep();
}

QString ApplicationTitle() {
    const QString& title = ApplicationTitleOverride();
    // An empty override falls back to the application's display name.
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// Example: "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*)", with the
// trailing parenthesis stripped from each description and rebuilt from the patterns.
QString ToQtFilter(const QString& pipeFilter) {
    static const QRegularExpression kTrailingPatterns(R"(\s*\([^()]*\)\s*$)");
    const QStringList parts = pipeFilter.split('|');
    // Text without a '|' comes back unchanged.
    if (parts.size() < 2)
        return pipeFilter;
    QStringList filters;
    // Parts are read in description and pattern pairs; a trailing unpaired part is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(kTrailingPatterns);
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            if (pattern == "*.*")
                pattern = "*";
            // Blank and repeated patterns are dropped.
            if (!pattern.isEmpty() && !patterns.contains(pattern))
                patterns.push_back(pattern);
        }
        // A pair with no patterns left matches every file.
        if (patterns.isEmpty())
            patterns.push_back("*");
        filters.push_back(description.trimmed() + " (" + patterns.join(' ') + ")");
    }
    return filters.join(";;");
}

} // namespace askwell
