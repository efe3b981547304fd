#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

namespace askwell {

// Answers are untrusted input: the rendered page may show itself and pictures embedded as data:
// addresses, nothing else. Both decisions are plain functions so they can be checked without a view.
bool IsAllowedAnswerResource(const QUrl& url, const QUrl& pageUrl, bool isImage);

enum class AnswerNavigation {
    Proceed,   // the page file or about:blank
    AskToOpen, // a web address: cancelled here, offered to the user in an "Open URL" window
    Refuse,    // any other target (other files, javascript:, unknown schemes)
};
AnswerNavigation DecideAnswerNavigation(const QUrl& url, const QUrl& pageUrl);

// Blocks every request of the answer view's profile that IsAllowedAnswerResource refuses.
class AnswerRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit AnswerRequestInterceptor(QObject* parent = nullptr);

    void SetPageUrl(const QUrl& pageUrl);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QUrl m_pageUrl;
};

// Whether a navigation is the user's doing (a link followed, a form sent) rather than the page's own.
bool IsUsersOwnNavigation(QWebEnginePage::NavigationType type);

// The answer view's page: no scripts, no new windows, the web links the user follows (also those
// meant for a new window) handed to linkIntercepted.
class AnswerPage : public QWebEnginePage {
    Q_OBJECT

public:
    AnswerPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    void SetPageUrl(const QUrl& pageUrl) { m_pageUrl = pageUrl; }

signals:
    void linkIntercepted(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_pageUrl;
};

// A private, memory-only profile for the answer view with the interceptor installed and the
// page settings locked down. The profile is a child of parent.
QWebEngineProfile* MakeAnswerProfile(QObject* parent, AnswerRequestInterceptor* interceptor);

} // namespace askwell
