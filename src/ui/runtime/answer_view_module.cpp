// The answer view's side of the deferred module (deferred_module.h): the only code of the program
// that touches the web engine, loaded once the window is on screen (answer_view.h).
#include "ui/views/answer_page.h"
#include "ui/views/answer_view.h"

#include <QQuickWindow>
#include <QWebEngineView>

namespace askwell {

namespace {

class WebAnswerView final : public AnswerView {
public:
    explicit WebAnswerView(const AnswerViewSetup& setup) {
        auto* interceptor = new AnswerRequestInterceptor(setup.owner);
        interceptor->SetPageUrl(setup.pageUrl);
        QWebEngineProfile* profile = MakeAnswerProfile(setup.owner, interceptor);

        m_view = new QWebEngineView(setup.parent);
        // The view goes before the profile when the window is destroyed, and takes its page with it.
        auto* page = new AnswerPage(profile, m_view);
        page->SetPageUrl(setup.pageUrl);
        if (setup.linkIntercepted) {
            QObject::connect(page, &AnswerPage::linkIntercepted, setup.owner, setup.linkIntercepted);
        }
        m_view->setPage(page);
        if (setup.loadFinished) {
            QObject::connect(m_view, &QWebEngineView::loadFinished, setup.owner, setup.loadFinished);
        }
    }

    QWebEngineView* View() const override { return m_view; }
    QWidget* Widget() const override { return m_view; }
    void Load(const QUrl& url) override { m_view->setUrl(url); }
    double ZoomFactor() const override { return m_view->zoomFactor(); }
    void SetZoomFactor(double factor) override { m_view->setZoomFactor(factor); }

    void FindText(const QString& text, bool matchCase, bool backward) override {
        QWebEnginePage::FindFlags flags;
        if (matchCase) {
            flags |= QWebEnginePage::FindCaseSensitively;
        }
        if (backward) {
            flags |= QWebEnginePage::FindBackward;
        }
        m_view->findText(text, flags);
    }

private:
    QWebEngineView* m_view = nullptr; // owned by its parent widget
};

} // namespace

} // namespace askwell

extern "C" Q_DECL_EXPORT askwell::AnswerView* AskwellMakeAnswerView(const askwell::AnswerViewSetup& setup) {
    // As the web engine does for itself when it is linked: its views draw through Qt Quick on OpenGL.
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
    return new askwell::WebAnswerView(setup);
}
