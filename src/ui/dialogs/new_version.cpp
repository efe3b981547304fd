/*
 * Builds and drives a small frameless, always-on-top notice that offers a newer version. The
 * constructor lays out an icon, a title, a clickable link and a close button, places the window
 * near the primary screen's top-right corner and starts three timers together. The show timer
 * reveals the window through a mask that grows from its centre, the hover timer polls the pointer
 * to recolour the link, and the close timer counts ticks and, on the last one, shrinks the window
 * and closes it. An event filter on the window and its parts turns mouse drags into window moves
 * and a left-button release on the link into opening the address.
 */
#include "ui/dialogs/new_version.h"

#include "services/check.h"
#include "translation/translation.h"
#include "ui/desktop/icons.h"
#include "ui/qt_text.h"

#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace askwell {

namespace {

constexpr QSize kClientSize{320, 68};
constexpr int kScreenGap = 5;
constexpr int kIconArea = 60;
constexpr int kIconMargin = 4;
constexpr QSize kIconSize{48, 48};
constexpr int kCloseStrip = 22;
constexpr int kTitleHeight = 20;

// Sizes are given in pixels, not points, so the text stays in step with the pixel-sized layout
// whatever the DPI.
QFont TahomaPixels(int pixels, bool bold = false, bool underline = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

} // namespace

TNewVer::TNewVer(QWidget* focusOwner, const std::string& productName, const std::string& offeredVersion,
                 const std::string& downloadAddress, std::function<void(const QUrl&)> openUrl,
                 NewVerTiming timing)
    : QWidget(focusOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_focusOwner(focusOwner), m_openUrl(std::move(openUrl)),
      m_linkAddress(FromUtf8(PopupLinkAddress(downloadAddress))), m_timing(timing),
      m_closeCountdown(timing.closeTicks) {
    setObjectName(QStringLiteral("NewVer"));
    // Every way of closing (the link, the button, the close timer) ends in deletion, and the
    // timers and the animation go with the widget as its children.
    setAttribute(Qt::WA_DeleteOnClose);
    // A notice, not a dialog: the user's typing stays where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(TahomaPixels(11));
    setFixedSize(kClientSize);
    BuildLayout();

    LabelTitle->setText(Tr("UPDATE AVAILABLE"));
    LabelLink->setText(Tr("Click to download") + " " + FromUtf8(productName) + " " +
                       FromUtf8(offeredVersion));

    // Without a primary screen the window keeps its default position.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        move(PopupPosition(primary->geometry(), kClientSize));

    TimerShow = new QTimer(this);
    TimerShow->setObjectName(QStringLiteral("TimerShow"));
    TimerShow->setInterval(m_timing.showDelayMs);
    connect(TimerShow, &QTimer::timeout, this, &TNewVer::TimerShowTimer);
    TimerHover = new QTimer(this);
    TimerHover->setObjectName(QStringLiteral("TimerHover"));
    TimerHover->setInterval(m_timing.hoverIntervalMs);
    connect(TimerHover, &QTimer::timeout, this, &TNewVer::TimerHoverTimer);
    TimerClose = new QTimer(this);
    TimerClose->setObjectName(QStringLiteral("TimerClose"));
    TimerClose->setInterval(m_timing.closeIntervalMs);
    connect(TimerClose, &QTimer::timeout, this, &TNewVer::TimerCloseTimer);
    // All three timers start at once, so the close countdown runs from creation rather than from
    // showing. The hover timer already polls while the window is hidden, when the link counts as
    // not hovered.
    TimerShow->start();
    TimerHover->start();
    TimerClose->start();
}

QPoint TNewVer::PopupPosition(const QRect& screen, const QSize& clientSize) {
    // Example: a 1920 by 1080 screen at (0, 0) and the 320-wide client give x = 0 + 1920 - 320 - 5
    // = 1595 and y = 5.
    return {screen.x() + screen.width() - clientSize.width() - kScreenGap, screen.y() + kScreenGap};
}

void TNewVer::BuildLayout() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(QRect(QPoint(0, 0), kClientSize));

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(AppPicture("AppIcon", kIconSize));
    Image1->setGeometry(kIconMargin, kIconMargin, kIconArea, kIconArea);

    // With these constants the middle column starts at x = 64 and is 320 - 64 - 22 = 234 pixels
    // wide, between the icon and the close strip.
    const int middleLeft = kIconMargin + kIconArea;
    const int middleWidth = kClientSize.width() - middleLeft - kCloseStrip;

    PanelClose = new QWidget(Panel1);
    PanelClose->setObjectName(QStringLiteral("PanelClose"));
    PanelClose->setGeometry(kClientSize.width() - kCloseStrip, 0, kCloseStrip, kClientSize.height());
    ButtonClose = new QToolButton(PanelClose);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setAutoRaise(true);
    ButtonClose->setIcon(AppIcon("close"));
    ButtonClose->setIconSize(QSize(16, 16));
    ButtonClose->setCursor(Qt::PointingHandCursor);
    ButtonClose->setFocusPolicy(Qt::NoFocus);
    ButtonClose->setGeometry(0, 0, kCloseStrip, kCloseStrip);
    connect(ButtonClose, &QToolButton::clicked, this, &TNewVer::ButtonCloseClick);

    LabelTitle = new QLabel(Panel1);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setTextFormat(Qt::PlainText);
    LabelTitle->setFont(TahomaPixels(13, true));
    LabelTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelTitle->setGeometry(middleLeft, kIconMargin, middleWidth, kTitleHeight);

    // The version comes from the network: shown as plain text, never as markup.
    LabelLink = new QLabel(Panel1);
    LabelLink->setObjectName(QStringLiteral("LabelLink"));
    LabelLink->setTextFormat(Qt::PlainText);
    LabelLink->setFont(TahomaPixels(13, false, true));
    LabelLink->setAlignment(Qt::AlignCenter);
    LabelLink->setWordWrap(true);
    LabelLink->setCursor(Qt::PointingHandCursor);
    const int linkTop = kIconMargin + kTitleHeight;
    // The link takes the rest of the height: 68 - 24 - 4 = 40 pixels, starting at y = 24.
    LabelLink->setGeometry(middleLeft, linkTop, middleWidth, kClientSize.height() - linkTop - kIconMargin);

    // ButtonClose is not in this list, so its presses reach the button instead of starting a drag.
    for (QObject* handle : {static_cast<QObject*>(this), static_cast<QObject*>(Panel1),
                            static_cast<QObject*>(Image1), static_cast<QObject*>(LabelTitle),
                            static_cast<QObject*>(PanelClose), static_cast<QObject*>(LabelLink)})
        handle->installEventFilter(this);
}

void TNewVer::TimerShowTimer() {
    // Stopped on its first tick, so the reveal runs only once.
    TimerShow->stop();
    // The mask is shrunk before show() so the window does not appear at full size first; show()
    // must also come before Animate, which skips animating a hidden window.
    RevealFraction(0.0);
    show();
    Animate(true, [] {});
    // Showing without activation keeps the focus where it was; should the window system still hand
    // it over, it goes back to the main window.
    if (isActiveWindow() && m_focusOwner != nullptr)
        m_focusOwner->activateWindow();
}

void TNewVer::TimerHoverTimer() {
    // Polls the pointer's global position rather than waiting for enter or leave events; a hidden
    // link counts as not hovered.
    const bool over =
        LabelLink->isVisible() && LabelLink->rect().contains(LabelLink->mapFromGlobal(QCursor::pos()));
    ShowLinkHovered(over);
}

void TNewVer::ShowLinkHovered(bool hovered) {
    m_linkHovered = hovered;
    QPalette look = LabelLink->palette();
    // The colour is taken from the popup's own palette, so the label's changed palette never feeds
    // into the next call.
    look.setColor(QPalette::WindowText,
                  palette().color(hovered ? QPalette::Highlight : QPalette::WindowText));
    LabelLink->setPalette(look);
}

void TNewVer::TimerCloseTimer() {
    // Example with closeTicks 11: ticks 1 to 10 take the countdown from 10 down to 1, and tick 11
    // brings it to 0 and starts the shrink.
    if (--m_closeCountdown > 0)
        return;
    // Stopped first, so a later tick cannot start a second shrink while this one runs.
    TimerClose->stop();
    Animate(false, [this] { close(); });
}

void TNewVer::LabelLinkClick() {
    // Without an opener the click still closes the popup.
    if (m_openUrl)
        m_openUrl(m_linkAddress);
    close();
}

void TNewVer::ButtonCloseClick() {
    close();
}

void TNewVer::Animate(bool grow, std::function<void()> done) {
    // A running animation is stopped and dropped before a new one starts, so only one animation
    // ever writes the mask.
    if (m_animation != nullptr) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    // With no duration, or with the window hidden, the end state is applied and done runs at once.
    // A close tick that arrives while the window is hidden therefore closes it straight away.
    if (m_timing.animationMs <= 0 || !isVisible()) {
        RevealFraction(grow ? 1.0 : 0.0);
        done();
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(m_timing.animationMs);
    m_animation->setStartValue(grow ? 0.0 : 1.0);
    m_animation->setEndValue(grow ? 1.0 : 0.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { RevealFraction(value.toDouble()); });
    // done is moved into the finished handler, which sets the end value itself before calling
    // done, so the final mask does not depend on the last valueChanged.
    connect(m_animation, &QVariantAnimation::finished, this, [this, done = std::move(done)] {
        RevealFraction(m_animation->endValue().toDouble());
        done();
    });
    m_animation->start();
}

// The window keeps its size and layout; a mask centred on it shows a growing or shrinking part.
void TNewVer::RevealFraction(double fraction) {
    // A full reveal removes the mask entirely, so the whole window is shown.
    if (fraction >= 1.0) {
        clearMask();
        return;
    }
    // An empty mask would mean no mask at all, so the smallest part shown is one pixel.
    const int shownWidth = std::max(1, static_cast<int>(std::lround(width() * fraction)));
    const int shownHeight = std::max(1, static_cast<int>(std::lround(height() * fraction)));
    // Example: 320 by 68 at fraction 0.5 gives a 160 by 34 region at (80, 17); at 0.0 it gives a 1
    // by 1 region at (159, 33).
    setMask(QRegion((width() - shownWidth) / 2, (height() - shownHeight) / 2, shownWidth, shownHeight));
}

bool TNewVer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only presses, moves, releases and double clicks are handled; every other event goes to the
    // base filter.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);

    // The link opens on a release, so a press that is released outside the label opens nothing.
    // Moves pass on to the label, and every other mouse event on it is consumed.
    if (watched == LabelLink) {
        // The link takes its own presses, so they never reach the panel and start a drag.
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
            LabelLink->rect().contains(mouse->position().toPoint()))
            LabelLinkClick();
        return type != QEvent::MouseMove;
    }

    // Global coordinates keep the measurement the same whichever child the drag began on, even
    // while the window itself moves.
    const QPoint pointer = mouse->globalPosition().toPoint();
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Right-button presses are passed on and do not start a drag.
        if (mouse->button() == Qt::RightButton)
            return false;
        m_dragging = true;
        m_dragLast = pointer;
        return true;
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        // The window moves by the pointer's change since the last event; for example, going from
        // (100, 100) to (110, 95) shifts it 10 pixels right and 5 up.
        move(pos() + (pointer - m_dragLast));
        m_dragLast = pointer;
        return true;
    default: // release
        // A release with no drag in progress is passed on.
        if (!m_dragging)
            return false;
        m_dragging = false;
        return true;
    }
}

} // namespace askwell
