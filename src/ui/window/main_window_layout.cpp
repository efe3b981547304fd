// The frame of the window: the left bar of group buttons, the page area and the status bar.
#include "ui/window/main_window.h"

#include "ui/desktop/icons.h"
#include "ui/desktop/palette.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace askwell {

namespace {

// A status panel clips what does not fit ("Saved: " and a long path): hovering shows it whole, with
// the panel's hint below it (a streamed answer's first piece) when there is one.
class WholeTextTip : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter is installed on the four status panels, and every event but a tooltip passes on
    // unchanged. Returning true for a tooltip keeps the label's own tooltip handling from also
    // showing the hint alone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return QObject::eventFilter(watched, event);
        // Only the status panels, which are QLabels, have this filter installed, so the cast
        // holds.
        auto* panel = static_cast<QLabel*>(watched);
        // Room is the contents width less the 2-pixel indent. For example, with a contents width
        // of 271, text wider than 269 pixels counts as clipped and is put in the tip.
        const int room = panel->contentsRect().width() - panel->indent();
        QStringList lines;
        if (panel->fontMetrics().horizontalAdvance(panel->text()) > room)
            lines << panel->text();
        if (!panel->toolTip().isEmpty())
            lines << panel->toolTip();
        // When nothing is clipped and there is no hint, any tip still showing is hidden. The event
        // is still consumed, so no empty tip appears.
        if (lines.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), lines.join('\n'), panel);
        return true;
    }
};

// This is the window's starting size, applied by resize in BuildLayout.
constexpr int kClientWidth = 784;
constexpr int kClientHeight = 641;
constexpr int kLeftBarWidth = 86;
// The panels are laid out left to right. Their left edges are 0, 175, 350 and 625, and the last
// one ends at 800.
constexpr int kStatusPanelWidths[4] = {175, 175, 275, 175};

QToolButton* MakeGroupButton(QWidget* parent, const char* name, const QString& caption,
                             std::string_view picture) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(AppIcon(picture));
    button->setIconSize(kGroupPictureSize);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // 80 pixels fill the 86-pixel bar exactly once its 3-pixel margins on each side are taken off.
    button->setFixedSize(80, 90);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    // Light caption on the dark bar; the picture carries the active/inactive state.
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; padding-top: 5px; border: none; }"
                                         "QToolButton:hover { background: %1; }")
                              .arg(LeftBarHoverColor(QGuiApplication::palette()).name()));
    return button;
}

} // namespace

void TAppForm::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName("CentralWidget");
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The bar comes first so it sits at the left; the page area added with stretch 1 takes all the
    // remaining width.
    row->addWidget(BuildLeftBar());

    PanelClient = new QWidget(central);
    PanelClient->setObjectName("PanelClient");
    auto* column = new QVBoxLayout(PanelClient);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // PageControl2 is only read after BuildPages has run.
    BuildPages();
    column->addWidget(PageControl2, 1);
    row->addWidget(PanelClient, 1);

    setCentralWidget(central);
    // The status bar is built here, so StatusPanels is filled before anything writes to it.
    BuildStatusBar();
    resize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
}

QWidget* TAppForm::BuildLeftBar() {
    PanelLeft = new QFrame(this);
    PanelLeft->setObjectName("PanelLeft");
    // The width is the 80-pixel group buttons plus the column's 3-pixel left and right margins.
    PanelLeft->setFixedWidth(kLeftBarWidth);
    PanelLeft->setAutoFillBackground(true);
    QPalette palette = PanelLeft->palette();
    palette.setColor(QPalette::Window, LeftBarColor(palette));
    PanelLeft->setPalette(palette);

    auto* column = new QVBoxLayout(PanelLeft);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);
    Button1 = MakeGroupButton(PanelLeft, "Button1", "Chat", "chat128");
    Button2 = MakeGroupButton(PanelLeft, "Button2", "Image", "image128 (2)");
    Button13 = MakeGroupButton(PanelLeft, "Button13", "Audio", "audio128 (2)");
    column->addWidget(Button1);
    column->addWidget(Button2);
    column->addWidget(Button13);
    column->addStretch(1);
    return PanelLeft;
}

void TAppForm::BuildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    // The panels sit at fixed places and are clipped by a narrow window instead of widening it.
    auto* strip = new QWidget(StatusBar1);
    strip->setObjectName("StatusPanels");
    strip->setMinimumSize(0, 17);
    // With an Ignored horizontal policy, the strip's size hint never sets the window's minimum
    // width. No layout is used: each panel is placed by setGeometry.
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // One filter serves all four panels; it is a child of the strip and is deleted with it.
    auto* tip = new WholeTextTip(strip);
    int left = 0;
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(strip);
        panel->setObjectName(QString("StatusPanel%1").arg(i + 1));
        // Each panel starts where the previous one ended. It is 17 pixels high, matching the
        // strip's minimum height inside the 19-pixel bar.
        panel->setGeometry(left, 0, kStatusPanelWidths[i], 17);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        panel->installEventFilter(tip);
        left += kStatusPanelWidths[i];
        StatusPanels[i] = panel;
    }
    StatusBar1->addWidget(strip, 1);
    setStatusBar(StatusBar1);
}

} // namespace askwell
