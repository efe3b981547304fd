#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QObject;
class QVariant;
class QWebEngineView;
class QWidget;

namespace askwell {

// What the window needs to make the rendered answer view.
struct AnswerViewSetup {
    QWidget* parent = nullptr; // holds the view
    QObject* owner = nullptr;  // holds the view's profile, which must outlive the view's page
    QUrl pageUrl;              // the answer page file, the one local file the view may show
    std::function<void(const QUrl&)> linkIntercepted; // a web link the user followed, not opened
    std::function<void(bool ok)> loadFinished;
};

// The rendered answer view: a locked-down web view (answer_page.h). It lives in the deferred module
// (deferred_module.h), loaded when the view is made once the window is on screen: loading the web
// engine costs more start-up time than all the rest of the window.
class AnswerView {
public:
    virtual ~AnswerView() = default;

    // The view itself, a child of the setup's parent.
    virtual QWebEngineView* View() const = 0;
    virtual QWidget* Widget() const = 0;
    virtual void Load(const QUrl& url) = 0;
    virtual double ZoomFactor() const = 0;
    virtual void SetZoomFactor(double factor) = 0;
    virtual void FindText(const QString& text, bool matchCase, bool backward) = 0;
    // Runs a script of the program's own in a world apart from the page's, where the page's own
    // scripts stay off; `done` gets its result (an invalid value when it could not run).
    virtual void RunIsolatedScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
};

// Makes a view; null, with *error set, when the module cannot be found or loaded. Call on the
// user-interface thread, with a QApplication.
std::unique_ptr<AnswerView> MakeAnswerView(const AnswerViewSetup& setup, QString* error);

} // namespace askwell
