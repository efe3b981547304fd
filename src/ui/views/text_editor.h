#pragma once

#include <QFont>
#include <QObject>
#include <QUrl>

#include <functional>
#include <string_view>

class QWidget;
class QsciScintilla;

namespace askwell {

// The text views of the answer and the log are Scintilla editors; these are what both share.

// The settings both text views share: font, UTF-8, CR LF line ends, column selection, no frame.
void SetUpEditor(QsciScintilla* editor);
// A view's look and links: sizes in points, a scroll width that follows the text, the palette's
// colours, links marked as the text changes and opened (http and https only) by a click.
void SetUpEditorView(QsciScintilla* editor, std::function<void(const QUrl&)> openUrl);

// The editor's own UTF-8 bytes, without a copy; valid until its text changes.
std::string_view EditorBytes(const QsciScintilla* editor);
// Appends to an editor as QsciScintilla::append does, without its cost at the end of a long text.
void AppendToEditor(QsciScintilla* editor, std::string_view bytes);
// Replaces the editor's text with `text` written with CR LF line ends, not recorded for undo. An answer
// may run to tens of megabytes: it goes in a piece at a time, never converted whole beside the editor's
// own copy.
void SetEditorText(QsciScintilla* editor, std::string_view text);
// Whether the editor holds exactly `text` written with CR LF line ends.
bool EditorHoldsText(const QsciScintilla* editor, std::string_view text);

// Rounds halves to even, as the stored proportions and zoom are rounded.
int RoundHalfEven(double value);
// Point size of a font that may have been given in pixels (the text boxes' default is).
int FontPoints(const QFont& font, const QWidget* widget);
// The size in points a box's font takes from Ctrl + wheel: one larger (forward) or one smaller,
// never under the smallest size.
int NextFontPoints(const QWidget* box, bool forward);
// Gives the box that size (through the box's own setFont: Scintilla's is not QWidget's) and returns it.
template <typename Box> int StepFontSize(Box* box, bool forward) {
    QFont font = box->font();
    font.setPointSize(NextFontPoints(box, forward));
    box->setFont(font);
    return font.pointSize();
}

// Calls a handler for Ctrl + wheel over one widget.
class CtrlWheelFilter : public QObject {
public:
    CtrlWheelFilter(QObject* parent, std::function<void(bool forward)> onWheel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(bool)> m_onWheel;
};

// Ctrl + wheel over the box and its viewport.
template <typename Box>
void OnCtrlWheel(Box* box, QObject* owner, std::function<void(bool forward)> onWheel) {
    auto* filter = new CtrlWheelFilter(owner, std::move(onWheel));
    box->installEventFilter(filter);
    box->viewport()->installEventFilter(filter);
}

} // namespace askwell
