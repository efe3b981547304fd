#include "ui/views/answer_page.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

#include <functional>
#include <utility>

namespace askwell {

namespace {

bool IsPageFile(const QUrl& url, const QUrl& pageUrl) {
    return pageUrl.isValid() && url.isLocalFile() && pageUrl.isLocalFile() &&
           url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == pageUrl;
}

} // namespace

bool IsAllowedAnswerResource(const QUrl& url, const QUrl& pageUrl, bool isImage) {
    if (IsPageFile(url, pageUrl)) {
        return true;
    }
    return isImage && url.scheme().compare("data", Qt::CaseInsensitive) == 0;
}

AnswerNavigation DecideAnswerNavigation(const QUrl& url, const QUrl& pageUrl) {
    // The test is on the address as written, so "HTTPS:" and "http:" alike are offered to the user.
    if (url.toString().toLower().startsWith("http")) {
        return AnswerNavigation::AskToOpen;
    }
    if (IsPageFile(url, pageUrl) || url == QUrl("about:blank")) {
        return AnswerNavigation::Proceed;
    }
    return AnswerNavigation::Refuse;
}

AnswerRequestInterceptor::AnswerRequestInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent) {}

void AnswerRequestInterceptor::SetPageUrl(const QUrl& pageUrl) {
    m_pageUrl = pageUrl;
}

void AnswerRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const bool isImage = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
    if (!IsAllowedAnswerResource(info.requestUrl(), m_pageUrl, isImage)) {
        info.block(true);
    }
}

AnswerPage::AnswerPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // Until the first answer arrives the view shows only this; white would glare in a dark palette.
    setBackgroundColor(QGuiApplication::palette().color(QPalette::Base));
    QWebEngineSettings* page = settings();
    page->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    page->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    page->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    page->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    page->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    page->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    page->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    page->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    page->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    page->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    page->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    page->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

bool IsUsersOwnNavigation(QWebEnginePage::NavigationType type) {
    return type == QWebEnginePage::NavigationTypeLinkClicked ||
           type == QWebEnginePage::NavigationTypeFormSubmitted;
}

bool AnswerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    switch (DecideAnswerNavigation(url, m_pageUrl)) {
    case AnswerNavigation::Proceed:
        return true;
    case AnswerNavigation::AskToOpen:
        // Frames cannot exist in an answer (their tags are escaped); only the page's own links count,
        // and only when the user followed one: a refresh or redirect the answer starts by itself
        // must not put an "Open URL" window with its focused Yes under the user's typing.
        if (isMainFrame && IsUsersOwnNavigation(type)) {
            emit linkIntercepted(url);
        }
        return false;
    case AnswerNavigation::Refuse:
        return false;
    }
    return false;
}

namespace {

// Stands in for the new window a link asks for: it takes the link's address, loads nothing, and goes.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> caught, QObject* parent)
        : QWebEnginePage(profile, parent), m_caught(std::move(caught)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_caught) {
            const auto caught = std::exchange(m_caught, nullptr);
            caught(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_caught;
};

} // namespace

QWebEnginePage* AnswerPage::createWindow(WebWindowType) {
    // Without scripts only the user asks for a new window: a link with target="_blank", a
    // Ctrl+click or a middle click. Such a link goes to the same confirmation as any other.
    return new NewWindowCatcher(
        profile(),
        [this](const QUrl& url) {
            if (DecideAnswerNavigation(url, m_pageUrl) == AnswerNavigation::AskToOpen) {
                emit linkIntercepted(url);
            }
        },
        this);
}

QWebEngineProfile* MakeAnswerProfile(QObject* parent, AnswerRequestInterceptor* interceptor) {
    auto* profile = new QWebEngineProfile(parent); // no storage name: off the record, nothing on disk
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(interceptor);
    return profile;
}

} // namespace askwell
