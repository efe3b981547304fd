#include "ui/views/text_editor.h"

#include "ui/views/link_marker.h"

#include "platform/text_util.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QWheelEvent>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace askwell {

namespace {

constexpr int kTextBoxFontPixels = 13;
constexpr int kMinFontPoints = 6;

QFont FixedTextFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kTextBoxFontPixels);
    return font;
}

void OpenLinkAt(QsciScintilla* editor, int line, int index, const std::function<void(const QUrl&)>& openUrl) {
    const long position = editor->positionFromLineIndex(line, index);
    const long start = editor->SendScintilla(QsciScintillaBase::SCI_INDICATORSTART, kLinkIndicator, position);
    const long end = editor->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, kLinkIndicator, position);
    if (end <= start) {
        return;
    }
    QString address = editor->text(static_cast<int>(start), static_cast<int>(end));
    if (address.startsWith("www.", Qt::CaseInsensitive)) {
        address.prepend("http://");
    }
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (openUrl && url.isValid() && (scheme == "http" || scheme == "https")) {
        openUrl(url);
    }
}

} // namespace

void SetUpEditor(QsciScintilla* editor) {
    // Our editors show plain text (links are indicators, not styles): a document without a style byte
    // per character holds an answer or a log of megabytes in half the memory.
    const long document =
        editor->SendScintilla(QsciScintillaBase::SCI_CREATEDOCUMENT, 0UL,
                              static_cast<long>(QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE));
    if (document != 0) {
        editor->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
        editor->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, document); // the editor holds it
    }
    editor->setFont(FixedTextFont());
    editor->setUtf8(true);
    editor->setEdgeMode(QsciScintilla::EdgeNone);
    editor->setFolding(QsciScintilla::NoFoldStyle);
    editor->setAutoIndent(true);
    editor->setIndentationsUseTabs(true);
    editor->setTabIndents(true);
    editor->setBackspaceUnindents(true);
    // Alt+drag selects a column; the caret stays within the text.
    editor->SendScintilla(QsciScintillaBase::SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 1);
    editor->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS, 0L);
    editor->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setMarginWidth(1, 0);
    editor->setMarginWidth(2, 0);
}

void SetUpEditorView(QsciScintilla* editor, std::function<void(const QUrl&)> openUrl) {
    // The editor sizes its text by points only; a font given in pixels would draw at a tiny default.
    QFont font = editor->font();
    if (font.pointSize() <= 0) {
        font.setPointSize(FontPoints(font, editor));
        editor->setFont(font);
    }
    // The horizontal bar follows the widest line shown, not Scintilla's fixed 2000 pixels.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kLinkIndicator,
                          QsciScintillaBase::INDIC_PLAIN);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETHOVERSTYLE, kLinkIndicator,
                          QsciScintillaBase::INDIC_FULLBOX);
    // Scintilla's own caret, gutter and link colours are made for a light background; take the
    // palette's instead, so that they stay visible in a dark one.
    const QPalette colours = editor->palette();
    editor->setCaretForegroundColor(colours.color(QPalette::Text));
    editor->setMarginsBackgroundColor(colours.color(QPalette::Window));
    editor->setMarginsForegroundColor(colours.color(QPalette::WindowText));
    QColor link = colours.color(QPalette::Link);
    editor->setIndicatorForegroundColor(link, kLinkIndicator);
    link.setAlpha(60);
    editor->setIndicatorHoverForegroundColor(link, kLinkIndicator);
    editor->setIndicatorHoverStyle(QsciScintilla::FullBoxIndicator, kLinkIndicator);
    WatchLinks(editor);
    QObject::connect(
        editor, &QsciScintilla::indicatorReleased, editor,
        [editor, openUrl = std::move(openUrl)](int line, int index, Qt::KeyboardModifiers state) {
            if (state == Qt::NoModifier && !editor->hasSelectedText()) {
                OpenLinkAt(editor, line, index, openUrl);
            }
        });
}

std::string_view EditorBytes(const QsciScintilla* editor) {
    const auto* bytes =
        reinterpret_cast<const char*>(editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    const auto length = static_cast<size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    return bytes ? std::string_view(bytes, length) : std::string_view();
}

// The editor's own notice of an insertion counts every character before it for assistive
// technology, tens of milliseconds at the end of a log of megabytes; while no such technology
// listens, that notice is held back and the editor's signals are given the change directly.
void AppendToEditor(QsciScintilla* editor, std::string_view bytes) {
    const bool quiet = !QAccessible::isActive();
    const long position = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long linesBefore = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    const long eventMask = editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    if (quiet)
        editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    // Appends are not undone (the buffer is emptied below), so they are not recorded either: that
    // would copy every megabyte once more.
    editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                          bytes.data());
    editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor->setReadOnly(readOnly);
    if (!quiet)
        return;
    editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(eventMask));
    const long linesAdded = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) - linesBefore;
    const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position);
    emit editor->SCN_MODIFIED(static_cast<int>(position),
                              QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_PERFORMED_USER,
                              bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(linesAdded),
                              static_cast<int>(line), 0, 0, 0, 0);
}

namespace {
// The part of a long text converted and handed to the editor at a time.
constexpr size_t kEditorStepBytes = 1 << 20;
} // namespace

void SetEditorText(QsciScintilla* editor, std::string_view text) {
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // Room for the whole text at once (every break may take a byte more), not grown piece by piece; the
    // editor grows its buffer by a sixth when the room left is a byte short of what it asks for.
    const auto breaks = static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }));
    editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATE,
                          static_cast<unsigned long>(text.size() + breaks + 64));
    ForEachWithLineBreaks(text, "\r\n", kEditorStepBytes, [editor](std::string_view piece) {
        AppendToEditor(editor, piece);
        return true;
    });
    editor->setReadOnly(readOnly);
}

bool EditorHoldsText(const QsciScintilla* editor, std::string_view text) {
    const std::string_view held = EditorBytes(editor);
    size_t at = 0;
    return ForEachWithLineBreaks(text, "\r\n", kEditorStepBytes,
                                 [&](std::string_view piece) {
                                     if (held.substr(at, piece.size()) != piece)
                                         return false;
                                     at += piece.size();
                                     return true;
                                 }) &&
           at == held.size();
}

int RoundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

int FontPoints(const QFont& font, const QWidget* widget) {
    if (font.pointSize() > 0) {
        return font.pointSize();
    }
    return RoundHalfEven(font.pixelSize() * 72.0 / std::max(1, widget->logicalDpiY()));
}

int NextFontPoints(const QWidget* box, bool forward) {
    const int points = FontPoints(box->font(), box);
    if (forward)
        return points + 1;
    return points > kMinFontPoints ? points - 1 : points;
}

CtrlWheelFilter::CtrlWheelFilter(QObject* parent, std::function<void(bool forward)> onWheel)
    : QObject(parent), m_onWheel(std::move(onWheel)) {}

bool CtrlWheelFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if ((wheel->modifiers() & Qt::ControlModifier) && delta != 0) {
            m_onWheel(delta > 0);
            wheel->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace askwell
