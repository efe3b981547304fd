#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

class QComboBox;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace askwell {

class PictureView;

// The controls every page builds alike, with their shared sizes and fonts.
inline constexpr int kSendColumnWidth = 122;
inline constexpr int kTextBoxFontPixels = 13;

// The bold "SEND" button with its icon; `height` 0 leaves the height to the layout.
QPushButton* MakeSendButton(QWidget* parent, const char* name, int height);
// Every SEND button under `root` shown usable or not: only one request runs at a time.
void EnableSendButtons(const QWidget* root, bool enabled);
// "Save...", hidden until there is something to save.
QPushButton* MakeSaveButton(QWidget* parent, const char* name);
QPlainTextEdit* MakeTextBox(QWidget* parent, const char* name);
// A list is never narrower than its longest item: a clipped size ("1024x102") or model name misleads.
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, int width = 0);
// A fixed-width column at least as wide as what it holds needs, so no caption in it is cut.
QWidget* MakeColumnHolder(QWidget* parent, QLayout* column, int width);
PictureView* MakePicture(QWidget* parent, const char* name);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int width = 0);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int width = 0);
// The media pages' file row: label, path field, "Browse...".
QHBoxLayout* FileRow(QWidget* parent, const QString& label, QLineEdit* edit, QPushButton* browse);
// "Browse...": the file picked in the open dialog goes into `field`, which keeps its text when the
// dialog is cancelled. `filter` as FileDialogOptions has it.
void BrowseFileInto(QLineEdit* field, const char* filter, const char* defaultExtension);
QStringList ToStringList(std::span<const std::string_view> items);

} // namespace askwell
