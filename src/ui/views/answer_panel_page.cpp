// The Chat page's rendered answer: the web view made after the first paint, its find bar, its zoom
// and the links it hands to the Open URL form.
#include "ui/views/answer_panel.h"

#include "config/settings.h"
#include "platform/error.h"
#include "ui/dialogs/url_form.h"
#include "ui/page_host.h"
#include "ui/views/answer_view.h"
#include "ui/views/text_editor.h"
#include "ui/app_environment.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace askwell {

namespace {

constexpr double kMinZoomFactor = 0.25;
constexpr double kMaxZoomFactor = 5.0;

// Esc in the page's find field closes the find bar.
class EscapeFilter : public QObject {
public:
    EscapeFilter(QObject* parent, QWidget* bar) : QObject(parent), m_bar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_bar->hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_bar;
};

} // namespace

void AnswerPanel::BuildHtmlView() {
    AnswerViewSetup setup;
    setup.parent = m_browserPanel;
    setup.owner = window();
    setup.pageUrl = PageFileUrl();
    setup.linkIntercepted = [this](const QUrl& url) { OpenUrlForm(url); };
    setup.loadFinished = [this](bool ok) {
        // Every load ends here, a superseded one too (not ok).
        m_loadsUnderWay = std::max(0, m_loadsUnderWay - 1);
        if (!ok) {
            return;
        }
        m_pageLoaded = true;
        if (!m_zoomApplied) {
            m_zoomApplied = SetBrowserZoom(m_host.AppSettings().BrowserZoom());
        }
    };
    QString error;
    m_answerView = MakeAnswerView(setup, &error);
    if (!m_answerView) {
        // The text view still shows every answer; a broken installation costs only the rendering.
        qWarning("%s", qPrintable(error));
        return;
    }
    m_webView = m_answerView->View();
    QWidget* view = m_answerView->Widget();
    view->setObjectName("WebBrowser1");
    // A file dropped on the view goes to the window (the attachment), never into the view.
    view->setAcceptDrops(false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    m_browserPanel->layout()->addWidget(view);
    m_browserPanel->layout()->addWidget(BuildFindBar());
    const QUrl pending = m_pendingPage.isValid() ? m_pendingPage : QUrl("about:blank");
    m_pendingPage = QUrl();
    ShowPage(pending);
}

// The page's own find bar, under the page.
QWidget* AnswerPanel::BuildFindBar() {
    m_browserFindBar = new QWidget(m_browserPanel);
    m_browserFindBar->setObjectName("BrowserFindBar");
    auto* bar = new QHBoxLayout(m_browserFindBar);
    bar->setContentsMargins(2, 2, 2, 2);
    m_browserFindText = new QLineEdit(m_browserFindBar);
    m_browserFindText->setObjectName("BrowserFindText");
    m_browserFindText->setClearButtonEnabled(true);
    auto* previous = new QToolButton(m_browserFindBar);
    previous->setObjectName("BrowserFindPrevious");
    previous->setArrowType(Qt::UpArrow);
    auto* next = new QToolButton(m_browserFindBar);
    next->setObjectName("BrowserFindNext");
    next->setArrowType(Qt::DownArrow);
    auto* matchCase = new QCheckBox("Match case", m_browserFindBar);
    matchCase->setObjectName("BrowserFindCase");
    auto* closeBar = new QToolButton(m_browserFindBar);
    closeBar->setObjectName("BrowserFindClose");
    closeBar->setText(QString::fromUtf8("\u00d7"));
    bar->addWidget(m_browserFindText, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(matchCase);
    bar->addWidget(closeBar);
    m_browserFindBar->hide();

    const auto find = [this, matchCase](bool backward) {
        m_answerView->FindText(m_browserFindText->text(), matchCase->isChecked(), backward);
    };
    connect(m_browserFindText, &QLineEdit::returnPressed, this, [find] { find(false); });
    connect(m_browserFindText, &QLineEdit::textChanged, this, [find] { find(false); });
    connect(next, &QToolButton::clicked, this, [find] { find(false); });
    connect(previous, &QToolButton::clicked, this, [find] { find(true); });
    connect(closeBar, &QToolButton::clicked, m_browserFindBar, &QWidget::hide);
    m_browserFindText->installEventFilter(new EscapeFilter(m_browserFindText, m_browserFindBar));
    return m_browserFindBar;
}

int AnswerPanel::GetBrowserZoom() const {
    if (!m_answerView || !m_pageLoaded) {
        return kDefaultBrowserZoom;
    }
    return RoundHalfEven(m_answerView->ZoomFactor() * 100.0);
}

bool AnswerPanel::SetBrowserZoom(int percent) {
    if (!m_answerView || percent <= 0) {
        return false;
    }
    m_answerView->SetZoomFactor(std::clamp(percent / 100.0, kMinZoomFactor, kMaxZoomFactor));
    return true;
}

void AnswerPanel::StoreBrowserZoom() {
    Settings& settings = m_host.AppSettings();
    try {
        // Until the stored zoom has reached the view, the view's zoom is not the user's: keep the stored one.
        settings.SetBrowserZoom(m_zoomApplied ? GetBrowserZoom() : settings.BrowserZoom());
    } catch (const Error&) {
        // Storing the zoom is a convenience; closing goes on.
    }
}

void AnswerPanel::OpenUrlForm(const QUrl& url) {
    auto* form = new TFormURL(url, m_host.Environment().openUrl, window());
    form->setWindowFlag(Qt::Window);
    form->show();
    form->ButtonYes->setFocus();
}

} // namespace askwell
