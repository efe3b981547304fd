// The answer view's side of the deferred module (deferred_module.h): the only code of the program
// that touches the web engine, loaded once the window is on screen (answer_view.h).
#include "ui/runtime/deferred_plugin.h"

#include "ui/views/answer_page.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtWebEngineQuick>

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

    void RunIsolatedScript(const QString& script, std::function<void(const QVariant&)> done) override {
        m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
    }

private:
    QWebEngineView* m_view = nullptr; // owned by its parent widget
};

// True when OpenGL is drawn by the processor (Mesa's llvmpipe or softpipe: a virtual machine, a remote
// or virtual display). Asked of the context the web engine made, before any view exists.
bool OpenGlInSoftware() {
    QOpenGLContext* context = QOpenGLContext::globalShareContext();
    if (context == nullptr) {
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    QOpenGLContext* const previous = QOpenGLContext::currentContext();
    QSurface* const previousSurface = previous ? previous->surface() : nullptr;
    if (!surface.isValid() || !context->makeCurrent(&surface)) {
        return false;
    }
    const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = QByteArray(text ? text : "").toLower();
    context->doneCurrent();
    if (previous && previousSurface) {
        previous->makeCurrent(previousSurface);
    }
    return renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
           renderer.contains("software rasterizer");
}

// As the web engine does for itself when it is linked, its views draw through Qt Quick on OpenGL, unless
// OpenGL itself is drawn in software: then every repaint of the window, down to the status bar's clock,
// composed the whole window through it (some 15 ms a time at 1400 x 900); Qt Quick's raster renderer
// repaints only what changed and the engine hands it finished pictures. A choice made in the
// environment (QT_QUICK_BACKEND=software) stands.
void ChooseGraphicsApi() {
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api == QSGRendererInterface::Software) {
        return;
    }
    if (OpenGlInSoftware()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    } else if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
}

} // namespace

AnswerView* MakeWebAnswerView(const AnswerViewSetup& setup) {
    // The web engine's views share an OpenGL context with Qt's. Linked into a program, the engine has
    // the QApplication make it, which loads the OpenGL driver before any window can show; loaded
    // later, it must be made before the first view, or the engine crashes. Qt's one public call that
    // makes it now warns that it belongs before the QApplication: here it comes later on purpose.
    if (QOpenGLContext::globalShareContext() == nullptr) {
        QtWebEngineQuick::initialize();
    }
    static const bool chosen = [] {
        ChooseGraphicsApi();
        return true;
    }();
    (void)chosen;
    return new WebAnswerView(setup);
}

} // namespace askwell
