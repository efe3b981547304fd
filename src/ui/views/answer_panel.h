#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QWebEngineView;
class QsciScintilla;

namespace askwell {

class AnswerView;
class PageHost;
struct FindRequest;

// The Chat page's answer area (Panel16): the find and save buttons, the rendered page (WebBrowser1,
// made after the first paint) and the text view (SynEditChat), one of the two in view.
class AnswerPanel : public QWidget {
    Q_OBJECT

public:
    AnswerPanel(PageHost& host, QWidget* parent);
    ~AnswerPanel() override;

    // Shows an answer in UTF-8 in both views. `jsonText`: the answer is JSON as it came, whose
    // escaped angle brackets are decoded for reading; a text read out of JSON is decoded already.
    void ShowAnswerText(std::string_view answer, bool jsonText = true);
    // Empties both views ("New Session").
    void Clear();
    // Before a chat request: the answer page on view is unloaded while the request runs, under a
    // picture of it, so that the next answer's page need not wait for the engine to tear a large one
    // down (a second and more for a page of megabytes). True when the page was set aside.
    bool SetAsidePage();
    // Brings back the answer page of the text on view.
    void ShowAnswerPage();
    // The text view (true) or the rendered page (false).
    void ShowTextView(bool text);

    // An answer arriving in pieces (answer_panel_stream.cpp; StreamedAnswer paces the calls). Both
    // views are emptied for it, the page file holding an empty page.
    void BeginStream();
    // The answer so far (CR LF line ends): the text view is given what it lacks of it while it is on
    // view; hidden, it waits for the end (appending to it cost the window thread as much as the page's
    // updates). The reader's place stays where it is, unless the end was in view: then the view
    // follows the end. The same holds for the page below.
    void ShowStreamText(std::string_view answerSoFar);
    // The text view is on view, so pieces are worth showing as they come.
    bool StreamTextOnView() const;
    // Brings the page up to date: `settledHtml` is the rendering of blocks that will not change,
    // added after those sent before; `tailHtml` that of the rest, replacing the previous one.
    void UpdateStreamPage(std::string settledHtml, std::string tailHtml);
    // An update is still on its way through the page; the next waits for it.
    bool StreamPageBusy() const { return m_streamInFlight.isValid(); }
    // How long the page took over the last update it applied, from its sending to its answer.
    qint64 StreamPageMs() const { return m_streamPageMs; }
    // The whole answer at the end of the stream, as ShowAnswerText takes it: the text view and the page
    // file get it, the page on view is updated where it stands, and both keep the reader's place.
    void FinishStream(std::string_view answer, bool jsonText);

    // The text on view as UTF-8, without a copy; valid until it changes.
    std::string_view TextBytes() const;
    QString Text() const;
    void Copy();
    void SelectAll();

    // Find: the text view's find dialog, or the page's own find bar.
    void Button25Click();
    // Saves the answer as an HTML page.
    void Button21Click();

    // Makes the rendered view, once the window has been painted.
    void BuildHtmlView();
    QWebEngineView* WebBrowser1() const { return m_webView; }
    int GetBrowserZoom() const;
    void StoreBrowserZoom();
    // The stored size of the text view's font, from the settings.
    void ApplyStoredFontSize();

private:
    QUrl PageFileUrl() const;
    void ShowPage(const QUrl& url);
    bool SetBrowserZoom(int percent);
    void FindInChatText(const FindRequest& request);
    void OpenUrlForm(const QUrl& url);
    void ChangeFontSize(bool forward);
    QWidget* BuildFindBar();
    // The page's fragment of the text view's text: of a long answer its start, and a notice.
    static std::string PageFragment(std::string_view text);
    // How an update of the streamed page stands to the answer.
    enum class StreamUpdate {
        Partial, // more will come
        Last,    // the page file's body is what the page holds plus this update
        Whole,   // the body is replaced with the page file's
    };
    // Sends the page what it lacks of the stream and `tailHtml` after it (for Whole: the whole body).
    void SendStreamPage(std::string_view tailHtml, StreamUpdate update);
    // The page's word on a script: `applied`, or it was not the page file's document or lacked a part.
    void StreamScriptDone(bool applied, StreamUpdate update);

    PageHost& m_host;
    QToolButton* m_findButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QWidget* m_browserPanel = nullptr;
    QsciScintilla* m_textView = nullptr;
    QMenu* m_textMenu = nullptr;

    // The rendered view behind WebBrowser1, from its module; null until made.
    std::unique_ptr<AnswerView> m_answerView;
    QWebEngineView* m_webView = nullptr;
    QWidget* m_browserFindBar = nullptr;
    QLineEdit* m_browserFindText = nullptr;
    // An answer shown before the view exists; the view opens it when made.
    QUrl m_pendingPage;
    bool m_pageLoaded = false;
    int m_loadsUnderWay = 0; // loads asked for that have not finished
    // What the view was last told to show, and the picture of the answer page while it is set aside.
    QUrl m_shownPage;
    QLabel* m_pageCover = nullptr;
    // Set once the stored zoom has reached the view in this run.
    bool m_zoomApplied = false;
    // The settled blocks of the streamed answer rendered so far, and how many of them the page holds;
    // the page may lose them when a load it was still finishing replaces its document.
    std::vector<std::string> m_streamSettled;
    size_t m_streamSent = 0;
    size_t m_streamTextShown = 0; // how much of the answer so far the text view holds
    std::string m_streamTail;
    QElapsedTimer m_streamInFlight; // valid while an update has not come back
    qint64 m_streamPageMs = 0;
    // Gone with the panel's members: the page, which outlives them as a child widget, answers
    // pending updates when it goes.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace askwell
