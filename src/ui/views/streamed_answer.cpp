// Pacing a streamed answer into the answer views: the hand-over between threads, the frame-paced
// appends and the renders whose interval follows their cost.
#include "ui/views/streamed_answer.h"

#include "platform/text_util.h"
#include "requests/markdown.h"
#include "ui/views/answer_panel.h"

#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace askwell {

namespace {

// A render may take at most this share of the window thread's time.
constexpr int kRenderCostFactor = 5;
// The page's new frames are drawn on the window's thread as well, whatever the render cost here: ten
// updates a second read as steady and leave the thread to the reader.
constexpr int kMinPageIntervalMs = 100;
// The most of the answer's text one render hands the page.
constexpr size_t kRenderStepBytes = 256 * 1024;

} // namespace

StreamedAnswer::StreamedAnswer(AnswerPanel& panel)
    : m_inbox(std::make_shared<PieceInbox>([this] {
          QMetaObject::invokeMethod(
              this, [this] { Wake(); }, Qt::QueuedConnection);
      })),
      m_panel(panel) {
    if (const QScreen* screen = panel.screen(); screen && screen->refreshRate() > 1)
        m_frameMs = std::max(1, static_cast<int>(std::lround(1000.0 / screen->refreshRate())));
    m_renderIntervalMs = std::max(m_frameMs, kMinPageIntervalMs);
    m_deliverTimer.setSingleShot(true);
    m_renderTimer.setSingleShot(true);
    connect(&m_deliverTimer, &QTimer::timeout, this, [this] { Deliver(false); });
    connect(&m_renderTimer, &QTimer::timeout, this, &StreamedAnswer::Render);
}

StreamedAnswer::~StreamedAnswer() {
    // The sending thread may outlive this object; it posts nothing more.
    m_inbox->Close();
}

ChatStreamSink StreamedAnswer::Sink() const {
    return [inbox = m_inbox](std::string_view piece) { inbox->Put(piece); };
}

double StreamedAnswer::FirstPieceSeconds() const {
    return m_inbox->FirstPieceSeconds();
}

void StreamedAnswer::Wake() {
    if (m_deliverTimer.isActive())
        return;
    // With only the page on view, the pieces wait for its next render: one call per render, not one a
    // frame. The inbox keeps its wake-up posted meanwhile, so the sending thread posts no more.
    if (m_started && !m_panel.StreamTextOnView()) {
        if (!m_renderTimer.isActive())
            m_renderTimer.start(m_renderIntervalMs);
        return;
    }
    const qint64 since = m_sinceDelivery.isValid() ? m_sinceDelivery.elapsed() : m_frameMs;
    if (since >= m_frameMs)
        Deliver(false);
    else
        m_deliverTimer.start(static_cast<int>(m_frameMs - since));
}

void StreamedAnswer::Deliver(bool last) {
    std::string taken = m_inbox->Take();
    m_sinceDelivery.start();
    if (m_heldCr) {
        taken.insert(taken.begin(), '\r');
        m_heldCr = false;
    }
    if (!last && !taken.empty() && taken.back() == '\r') {
        taken.pop_back();
        m_heldCr = true;
    }
    if (taken.empty())
        return;
    if (!m_started) {
        m_started = true;
        m_panel.BeginStream();
    }
    m_text += WithLineBreaks(taken, "\r\n");
    m_panel.ShowStreamText(m_text);
    m_changed = true;
    if (!m_renderTimer.isActive())
        m_renderTimer.start(m_renderIntervalMs);
}

void StreamedAnswer::Render() {
    // One update at a time goes through the page: a slow page is not handed more than it can show.
    if (m_panel.StreamPageBusy()) {
        m_renderTimer.start(m_frameMs);
        return;
    }
    Deliver(false); // what waited for this render
    if (!m_changed)
        return;
    m_changed = false;
    QElapsedTimer cost;
    cost.start();
    // Past the page's limit the page has all it will show until the end, where the notice comes. A
    // render takes at most a step more of the text: a page handed megabytes in one script holds them
    // many times over while it takes them in.
    const size_t limit = PageTextLength(m_text);
    const size_t pageText =
        limit > m_pageText + kRenderStepBytes ? PageTextLength(m_text, m_pageText + kRenderStepBytes) : limit;
    if (pageText <= m_pageText)
        return;
    m_pageText = pageText;
    if (pageText < limit) {
        m_changed = true; // the rest at the next render
        m_renderTimer.start(m_renderIntervalMs);
    }
    StreamedPageUpdate update = RenderStreamedPage(std::string_view(m_text).substr(0, pageText), m_settled);
    m_panel.UpdateStreamPage(std::move(update.settledHtml), std::move(update.tailHtml));
    // The page works in its own process: it is given as long again as its last update took, so that
    // it keeps time for the reader's scrolling, while only our share of the time is held to this
    // thread's budget.
    m_renderIntervalMs = std::max({m_frameMs, kMinPageIntervalMs, static_cast<int>(m_panel.StreamPageMs()),
                                   static_cast<int>(cost.elapsed() * kRenderCostFactor)});
}

void StreamedAnswer::Flush() {
    m_deliverTimer.stop();
    m_renderTimer.stop();
    Deliver(true);
}

} // namespace askwell
