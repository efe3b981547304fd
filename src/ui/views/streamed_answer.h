#pragma once

#include "platform/piece_inbox.h"
#include "requests/chat_request.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace askwell {

class AnswerPanel;

// A streamed answer on its way from the sending thread into the answer views. Pieces are taken on any
// thread and handed over in one queued call per burst; the text view, while on view, gets them at most
// once a frame (with only the page on view they wait for its next render), and the page is rendered from the
// Markdown so far at most ten times a second, never for more than a fifth of the window thread's time, and
// never before the page has had as long again as its last update took. The settled blocks are rendered once,
// only the rest again.
class StreamedAnswer : public QObject {
    Q_OBJECT

public:
    explicit StreamedAnswer(AnswerPanel& panel);
    ~StreamedAnswer() override;
    StreamedAnswer(const StreamedAnswer&) = delete;
    StreamedAnswer& operator=(const StreamedAnswer&) = delete;

    // For ChatExchange::Send: callable on any thread while this object lives.
    ChatStreamSink Sink() const;
    // Hands over what is still waiting; on the window's thread once the transfer has ended.
    void Flush();

    // A piece has reached the views (which were emptied for the answer then).
    bool Started() const { return m_started; }
    // Seconds from this object's making to the first piece's arrival; negative while none came.
    double FirstPieceSeconds() const;

private:
    void Wake();
    void Deliver(bool last);
    void Render();

    std::shared_ptr<PieceInbox> m_inbox; // shared with the sending thread's sink
    AnswerPanel& m_panel;
    int m_frameMs = 16;
    int m_renderIntervalMs = 16;
    QTimer m_deliverTimer;
    QTimer m_renderTimer;
    QElapsedTimer m_sinceDelivery;
    std::string m_text;    // the answer so far, as the text view holds it
    size_t m_settled = 0;  // how much of it the page has as settled blocks
    size_t m_pageText = 0; // how much of it the page was last rendered from
    bool m_heldCr = false; // a CR that may be the first half of a CR LF still arriving
    bool m_started = false;
    bool m_changed = false; // text came since the last render
};

} // namespace askwell
