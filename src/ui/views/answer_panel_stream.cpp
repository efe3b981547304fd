// The Chat page's answer views while an answer streams in: text appended where the reader is not
// disturbed, and the rendered page updated in place by a script of ours that the page cannot reach.
#include "ui/views/answer_panel.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "platform/tr_later.h"
#include "requests/markdown.h"
#include "ui/dialogs/dialogs.h"
#include "ui/page_host.h"
#include "ui/qt_text.h"
#include "ui/views/answer_view.h"
#include "ui/views/link_marker.h"
#include "ui/views/text_editor.h"

#include <QVariant>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace askwell {

namespace {

// The first status panel while a streamed answer arrives.
constexpr const char* kReceivingAnswerText = TrLater("Receiving the answer...");

// Runs in the page's isolated world, where its own state lives apart from the page. The answer's HTML
// is inserted as markup: inserted scripts never run, and the page's world, where handler attributes
// would run, has scripts off. Pictures go through the view's request filter like any others.
// The last update takes the blocks out of the two holders, so the body is the page file's own.
// Returns -1 when the document is not the page file's yet, or no longer holds what was sent before (a
// load replaced it).
constexpr const char* kStreamScript = R"JS((function (a) {
  var d = document, b = d.body, e = d.scrollingElement || d.documentElement;
  if (!b || location.href !== a.page) return -1;
  var atEnd = e.scrollTop + e.clientHeight >= e.scrollHeight - 2;
  var s = window.askwellStream;
  if (a.whole) {
    b.innerHTML = a.tail;
    window.askwellStream = null;
  } else {
    if (a.from === 0) {
      b.textContent = '';
      s = {settled: d.createElement('div'), tail: d.createElement('div'), count: 0};
      b.append(s.settled, s.tail);
      window.askwellStream = s;
    } else if (!s || s.count !== a.from || !s.settled.isConnected) {
      return -1;
    }
    if (a.settled) s.settled.insertAdjacentHTML('beforeend', a.settled);
    s.count = a.count;
    s.tail.innerHTML = a.tail;
    if (a.last) {
      var f = d.createDocumentFragment();
      while (s.settled.firstChild) f.appendChild(s.settled.firstChild);
      while (s.tail.firstChild) f.appendChild(s.tail.firstChild);
      b.replaceChildren(f);
      window.askwellStream = null;
    }
  }
  if (atEnd) e.scrollTop = e.scrollHeight;
  return 0;
}))JS";

// Where the editor's view stands, to be put back after its text changes.
struct EditorPlace {
    long firstLine = 0;
    long xOffset = 0;
    bool atEnd = true;
};

EditorPlace PlaceOf(QsciScintilla* editor) {
    EditorPlace place;
    place.firstLine = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    place.xOffset = editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
    const long onScreen = editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    const long lines = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    // A hidden view follows nobody: it opens where it stood, at the start, as after any answer.
    place.atEnd = editor->isVisible() && place.firstLine + onScreen >= lines;
    return place;
}

void Restore(QsciScintilla* editor, const EditorPlace& place) {
    long first = place.firstLine;
    if (place.atEnd) {
        const long onScreen = editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
        const long lines = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
        first = std::max(0L, lines - onScreen);
    }
    editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, first);
    editor->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, place.xOffset);
}

// Changes the read-only box's text through `change`.
template <typename Change> void Edit(QsciScintilla* editor, Change change) {
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    change();
    editor->setReadOnly(readOnly);
}

} // namespace

void AnswerPanel::BeginStream() {
    // "Please wait..." until now; the first piece is here.
    m_host.SetStatusText(0, Tr(kReceivingAnswerText));
    Edit(m_textView, [this] {
        m_textView->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
        m_textView->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        m_textView->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    });
    m_streamSettled.clear();
    m_streamSent = 0;
    m_streamTextShown = 0;
    m_streamTail.clear();
    m_streamInFlight.invalidate();
    m_streamPageMs = 0;
    try {
        MarkdownToHtml("", m_host.DataFolder() / "temp.html", /*ownerOnly=*/true);
    } catch (const Error&) {
        // The page is written again at the end, where a failure is told.
    }
    ShowPage(PageFileUrl());
}

void AnswerPanel::ShowStreamText(std::string_view answerSoFar) {
    if (!m_textView->isVisible() || answerSoFar.size() <= m_streamTextShown)
        return;
    const EditorPlace place = PlaceOf(m_textView);
    // Not a plain append: the editor's own notice of it would count every character before it, once a
    // frame, the whole answer over and over.
    AppendToEditor(m_textView, answerSoFar.substr(m_streamTextShown));
    m_streamTextShown = answerSoFar.size();
    if (place.atEnd)
        Restore(m_textView, place);
}

bool AnswerPanel::StreamTextOnView() const {
    return m_textView->isVisible();
}

void AnswerPanel::UpdateStreamPage(std::string settledHtml, std::string tailHtml) {
    if (!settledHtml.empty())
        m_streamSettled.push_back(std::move(settledHtml));
    m_streamTail = std::move(tailHtml);
    SendStreamPage(m_streamTail, StreamUpdate::Partial);
}

void AnswerPanel::SendStreamPage(std::string_view tailHtml, StreamUpdate update) {
    if (!m_answerView || m_shownPage != PageFileUrl())
        return;
    // While a load of the page file is under way, a script may still reach the document it replaces
    // (the same file's last answer) and be lost with it: the updates wait for the load, and the end
    // loads the finished page file instead.
    if (m_loadsUnderWay > 0) {
        if (update != StreamUpdate::Partial)
            ShowPage(PageFileUrl());
        return;
    }
    const bool whole = update == StreamUpdate::Whole;
    // The arguments as one JSON object written straight from the UTF-8 HTML: Qt's JSON classes took
    // a tenth of a second a megabyte.
    std::string script = kStreamScript;
    script += "({\"whole\":";
    script += whole ? "true" : "false";
    script += ",\"last\":";
    script += update == StreamUpdate::Last ? "true" : "false";
    script += ",\"page\":\"";
    AppendJsonEscaped(script, Utf8(PageFileUrl().toString(QUrl::FullyEncoded)));
    script += "\",\"from\":" + std::to_string(m_streamSent);
    script += ",\"count\":" + std::to_string(m_streamSettled.size());
    script += ",\"settled\":\"";
    for (size_t i = m_streamSent; i < m_streamSettled.size() && !whole; ++i)
        AppendJsonEscaped(script, m_streamSettled[i]);
    script += "\",\"tail\":\"";
    AppendJsonEscaped(script, tailHtml);
    script += "\"});";
    m_streamSent = m_streamSettled.size();
    m_streamInFlight.start();
    m_answerView->RunIsolatedScript(
        FromUtf8(script), [alive = std::weak_ptr<int>(m_alive), this, update](const QVariant& result) {
            if (!alive.expired())
                StreamScriptDone(result.isValid() && result.toInt() == 0, update);
        });
}

void AnswerPanel::StreamScriptDone(bool applied, StreamUpdate update) {
    // An update the page turned away timed a load (or the previous page's tear-down), not itself.
    if (m_streamInFlight.isValid() && applied)
        m_streamPageMs = m_streamInFlight.elapsed();
    m_streamInFlight.invalidate();
    if (applied)
        return;
    // The page file was not on view yet at the end, or lacked a part: it is loaded whole, as it now is.
    if (update != StreamUpdate::Partial) {
        ShowPage(PageFileUrl());
        return;
    }
    // The page lacks what was sent: the next render sends it all.
    m_streamSent = 0;
}

void AnswerPanel::FinishStream(std::string_view answer, bool jsonText) {
    if (!IsValidUtf8(answer)) {
        FinishStream(Utf8(FromUtf8(answer)), jsonText);
        return;
    }
    std::string unescaped;
    if (jsonText)
        unescaped = UnescapeAngleBrackets(answer);
    const std::string_view text = jsonText ? std::string_view(unescaped) : answer;
    if (!EditorHoldsText(m_textView, text)) {
        const EditorPlace place = PlaceOf(m_textView);
        SetEditorText(m_textView, text);
        Restore(m_textView, place);
    }
    m_textView->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, 0UL);
    HighlightLinks(m_textView);

    std::string fragment;
    try {
        fragment = PageFragment(EditorBytes(m_textView));
        WriteFileAtomic(m_host.DataFolder() / "temp.html", HtmlPageAround(fragment), /*ownerOnly=*/true);
    } catch (const Error& error) {
        ShowMessageDialog(FromUtf8(error.what()), MessageType::Error, DialogButton::Ok, ApplicationTitle());
        return;
    }
    if (!m_answerView || m_shownPage != PageFileUrl()) {
        ShowPage(PageFileUrl());
        return;
    }
    // The page file's body, as markup the page parses to the same document (the file writes its line
    // ends as CR LF). Most answers render block by block as they do whole: then only what the page
    // lacks is sent, not megabytes it already holds (their trip to the page took longer than all the
    // updates before).
    const std::string_view body = fragment;
    const size_t held = HeldFragmentLength(body, m_streamSettled);
    if (held != std::string_view::npos)
        SendStreamPage(body.substr(held), StreamUpdate::Last);
    else
        SendStreamPage(body, StreamUpdate::Whole);
    m_streamSettled.clear();
    m_streamSent = 0;
    m_streamTail.clear();
}

} // namespace askwell
