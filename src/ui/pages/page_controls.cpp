/*
 * Builds the Qt controls that the pages share. Each control is created with its parent and object
 * name, so Qt's parent ownership holds it and the name identifies it. SEND buttons carry a dynamic
 * property, and EnableSendButtons looks for it among all QPushButton descendants of a root, so
 * SEND buttons on every page switch together while other buttons stay as they are. The list and
 * column factories widen themselves to their size hint. The browse helper opens its dialog through
 * CurrentDialogs.
 */
#include "ui/pages/page_controls.h"

#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/views/picture_view.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace askwell {

namespace {

// The button's 119 plus the column's left margin of 3 fills kSendColumnWidth of 122.
constexpr int kSendButtonWidth = 119;
constexpr int kSaveBarHeight = 33;
// The dynamic property that marks a SEND button. EnableSendButtons matches on it rather than on
// object names, which differ from page to page.
constexpr const char* kSendButtonMark = "askwellSendButton";

} // namespace

QPushButton* MakeSendButton(QWidget* parent, const char* name, int height) {
    auto* button = new QPushButton(AppIcon("send48"), "SEND", parent);
    button->setObjectName(name);
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    button->setFont(font);
    button->setFixedWidth(kSendButtonWidth);
    button->setIconSize(QSize(24, 24));
    // A height of 0 or less sets no fixed height. The Create page passes 0 and an Expanding policy
    // so that SEND fills its column.
    if (height > 0) {
        button->setFixedHeight(height);
    }
    button->setProperty(kSendButtonMark, true);
    return button;
}

void EnableSendButtons(const QWidget* root, bool enabled) {
    // findChildren searches recursively, so buttons inside holder widgets are found too. Buttons
    // without the property read false through toBool() and keep their state.
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->property(kSendButtonMark).toBool())
            button->setEnabled(enabled);
}

QPushButton* MakeSaveButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(AppIcon("save48"), "Save...", parent);
    button->setObjectName(name);
    button->setIconSize(QSize(24, 24));
    button->setFixedHeight(kSaveBarHeight);
    // Hidden at creation; the picture page shows it once a picture arrives.
    button->setVisible(false);
    return button;
}

QPlainTextEdit* MakeTextBox(QWidget* parent, const char* name) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    QFont font;
    font.setPixelSize(kTextBoxFontPixels);
    box->setFont(font);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, int width) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(items);
    // An empty list gets index -1, meaning no selection; otherwise the first item is selected.
    list->setCurrentIndex(items.isEmpty() ? -1 : 0);
    if (width > 0) {
        // The requested width is only a minimum: with width 106 and a size hint of 130, the list
        // gets 130. Width 0 leaves the width free.
        list->setFixedWidth(std::max(width, list->sizeHint().width()));
    }
    return list;
}

QWidget* MakeColumnHolder(QWidget* parent, QLayout* column, int width) {
    auto* holder = new QWidget(parent);
    holder->setLayout(column);
    // The layout is set first so that sizeHint() measures the column's contents. With width 122
    // and a hint of 140, the holder gets 140.
    holder->setFixedWidth(std::max(width, holder->sizeHint().width()));
    return holder;
}

PictureView* MakePicture(QWidget* parent, const char* name) {
    auto* picture = new PictureView(parent);
    picture->setObjectName(name);
    return picture;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int width) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    if (width > 0) {
        button->setFixedWidth(width);
    }
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (width > 0) {
        edit->setFixedWidth(width);
    }
    return edit;
}

QHBoxLayout* FileRow(QWidget* parent, const QString& label, QLineEdit* edit, QPushButton* browse) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* caption = new QLabel(label, parent);
    // The buddy lets a mnemonic in the label move the focus to the path field.
    caption->setBuddy(edit);
    row->addWidget(caption);
    row->addWidget(edit);
    row->addWidget(browse);
    // The trailing stretch keeps label, field and button packed at the left.
    row->addStretch(1);
    return row;
}

void BrowseFileInto(QLineEdit* field, const char* filter, const char* defaultExtension) {
    FileDialogOptions options;
    options.filter = filter;
    options.defaultExtension = defaultExtension;
    const QString path = CurrentDialogs().OpenFile(field->window(), options);
    // The dialog is parented to the window that holds the field.
    if (!path.isEmpty())
        field->setText(path);
}

QStringList ToStringList(std::span<const std::string_view> items) {
    QStringList list;
    for (std::string_view item : items) {
        // The size is passed explicitly because a string_view need not end in a null character.
        list << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    }
    return list;
}

} // namespace askwell
