// Link marking in the text views: which text is a web address, marked a slice at a time.
#include "ui/views/link_marker.h"

#include "ui/views/text_editor.h"

#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace askwell {

namespace {

// Web addresses in the text views; trailing punctuation belongs to the sentence, not the address.
const QRegularExpression& LinkPattern() {
    static const QRegularExpression pattern(R"((?:https?://|www\.)[^\s<>"'`]+[^\s<>"'`.,;:!?)\]}])",
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Marks the web addresses within bytes [start, end) of the editor's text, a range of whole lines
// (an address never spans a line break).
void MarkLinesLinks(QsciScintilla* editor, long start, long end) {
    editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kLinkIndicator);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, start, end - start);
    const std::string_view bytes =
        EditorBytes(editor).substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Character positions of the matches become byte positions as the text is walked once.
    long bytePosition = start;
    qsizetype charPosition = 0;
    const auto advance = [&](qsizetype to) {
        for (; charPosition < to; ++charPosition) {
            const char16_t c = text[charPosition].unicode();
            bytePosition += c < 0x80 ? 1 : c < 0x800 || QChar::isSurrogate(c) ? 2 : 3;
        }
    };
    QRegularExpressionMatchIterator matches = LinkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        advance(match.capturedStart());
        const long matchStart = bytePosition;
        advance(match.capturedEnd());
        editor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, matchStart,
                              bytePosition - matchStart);
    }
}

// The same, a megabyte of whole lines at a time: the text is looked at in UTF-16, and an answer of
// tens of megabytes would be held twice over for it.
void MarkLinks(QsciScintilla* editor, long start, long end) {
    constexpr long kSliceBytes = 1 << 20;
    while (start < end) {
        long stop = end;
        if (end - start > kSliceBytes) {
            const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                    static_cast<unsigned long>(start + kSliceBytes));
            stop = std::min(end,
                            static_cast<long>(editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION,
                                                                    static_cast<unsigned long>(line))));
        }
        MarkLinesLinks(editor, start, stop);
        start = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(stop));
        if (start <= stop) // the end of the text
            break;
    }
}

// Marks an editor's links a moment after its text stops changing, so typing in a long log stays
// quick; only the lines changed since the last marking are looked at again, a slice at a time, so
// that a long answer added to the log never holds the window up.
class LinkMarker : public QObject {
public:
    static constexpr const char* kName = "LinkMarker";

    explicit LinkMarker(QsciScintilla* editor) : QObject(editor), m_editor(editor) {
        setObjectName(kName);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &LinkMarker::MarkChanged);
        connect(editor, &QsciScintillaBase::SCN_MODIFIED, this,
                [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                    if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                        Changed(position, (type & QsciScintillaBase::SC_MOD_INSERTTEXT) ? length : 0);
                });
    }

    void MarkAll() {
        m_timer.stop();
        Reset();
        MarkLinks(m_editor, 0, m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    }

private:
    // The text before m_head and the last m_tail bytes are as they were at the last marking.
    void Changed(long position, long inserted) {
        const long length = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        m_head = std::min(m_head, position);
        m_tail = std::min(m_tail, std::max(0L, length - position - inserted));
        m_timer.start(kQuietMs);
    }

    void MarkChanged() {
        const long length = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const long head = std::min(m_head, length);
        const long end = std::max(head, length - std::min(m_tail, length));
        Reset();
        const long start = Send(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                Send(QsciScintillaBase::SCI_LINEFROMPOSITION, head));
        const long lastLine = Send(QsciScintillaBase::SCI_LINEFROMPOSITION, end);
        const long stop = Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, lastLine);
        long sliceLine = lastLine;
        if (stop - start > kSliceBytes)
            sliceLine =
                std::min(lastLine, Send(QsciScintillaBase::SCI_LINEFROMPOSITION, start + kSliceBytes));
        MarkLinks(m_editor, start, Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, sliceLine));
        if (sliceLine < lastLine) {
            m_head = Send(QsciScintillaBase::SCI_POSITIONFROMLINE, sliceLine + 1);
            m_tail = length - stop;
            m_timer.start(0);
        }
    }

    long Send(unsigned int message, long argument) const {
        return m_editor->SendScintilla(message, static_cast<unsigned long>(argument));
    }

    void Reset() {
        m_head = std::numeric_limits<long>::max();
        m_tail = std::numeric_limits<long>::max();
    }

    static constexpr int kQuietMs = 150;
    static constexpr long kSliceBytes = 64 * 1024;

    QsciScintilla* m_editor;
    QTimer m_timer;
    long m_head = std::numeric_limits<long>::max();
    long m_tail = std::numeric_limits<long>::max();
};

} // namespace

void WatchLinks(QsciScintilla* editor) {
    new LinkMarker(editor);
}

void HighlightLinks(QsciScintilla* editor) {
    // The marker has no meta-object of its own; its name finds it.
    if (auto* marker = editor->findChild<QObject*>(LinkMarker::kName, Qt::FindDirectChildrenOnly))
        static_cast<LinkMarker*>(marker)->MarkAll();
    else
        MarkLinks(editor, 0, editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

} // namespace askwell
