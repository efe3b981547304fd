/*
 * Shows a non-modal confirmation window with a link's address in a read-only field, a copy button
 * and Yes and No buttons. Yes hands the address to the supplied opener only for web schemes. Both
 * answers close the window, which then deletes itself.
 */
#include "ui/dialogs/url_form.h"

#include "ui/desktop/icons.h"
#include "ui/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace askwell {

TFormURL::TFormURL(const QUrl& url, std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent), m_url(url), m_openUrl(std::move(openUrl)) {
    setObjectName("FormURL");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(Tr("Open URL"));

    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setPixmap(AppIcon("link").pixmap(48, 48));
    auto* question = new QLabel(Tr("Do you want to open the URL?"), this);
    question->setObjectName("Label1");

    Edit1 = new QLineEdit(url.toString(), this);
    Edit1->setObjectName("Edit1");
    Edit1->setReadOnly(true);
    // Putting the cursor at 0 shows the start of a long address instead of its end.
    Edit1->setCursorPosition(0);
    ButtonCopy = new QToolButton(this);
    ButtonCopy->setObjectName("ButtonCopy");
    ButtonCopy->setIcon(AppIcon("copy"));
    ButtonCopy->setToolTip(Tr("Copy"));

    ButtonYes = new QPushButton(Tr("Yes"), this);
    ButtonYes->setObjectName("ButtonYes");
    ButtonNo = new QPushButton(Tr("No"), this);
    ButtonNo->setObjectName("ButtonNo");

    auto* field = new QHBoxLayout;
    field->addWidget(Edit1, 1);
    field->addWidget(ButtonCopy);
    auto* text = new QVBoxLayout;
    text->addWidget(question);
    text->addLayout(field);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonYes);
    buttons->addWidget(ButtonNo);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(ButtonYes, &QPushButton::clicked, this, &TFormURL::ButtonYesClick);
    connect(ButtonNo, &QPushButton::clicked, this, &QDialog::close);
    connect(ButtonCopy, &QToolButton::clicked, this, &TFormURL::ButtonCopyClick);

    // The base size is scaled by the logical DPI over 96; at 144 DPI it becomes 690 by 195, and
    // setFixedSize then freezes it.
    resize(QSize(460, 130) * logicalDpiY() / 96);
    setFixedSize(size());
    // The dialog is centred on the parent's screen, or on the primary screen when there is no
    // parent; with neither, it keeps its default position.
    if (const QScreen* display = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        move(display->availableGeometry().center() - rect().center());
    }
    // As the default button, Yes is what Enter triggers.
    ButtonYes->setDefault(true);
    ButtonYes->setFocus();
}

void TFormURL::ButtonYesClick() {
    // Only web addresses ever leave the program from an answer, whatever reached this window.
    const QString scheme = m_url.scheme().toLower();
    // The scheme is compared lower-cased, so HTTPS and https both pass, while mailto, file or an
    // empty scheme only close the window.
    if (m_openUrl && (scheme == "http" || scheme == "https")) {
        m_openUrl(m_url);
    }
    close();
}

void TFormURL::ButtonCopyClick() {
    // Copies only the selected part; with nothing selected the clipboard is left as it was.
    if (Edit1->hasSelectedText()) {
        QApplication::clipboard()->setText(Edit1->selectedText());
    }
}

} // namespace askwell
