/*
 * Replaces two bits of the base style and leaves everything else to it. Extension-button icons for
 * tool and menu bars are drawn as vector chevrons by ChevronIconEngine, so no image file is read.
 * Dialog box buttons lose their icons when the icon theme has no "dialog-ok". UseApplicationStyle
 * installs the proxy once, over a fresh style of the current style's name.
 */
#include "ui/desktop/app_style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace askwell {

namespace {

// Two chevrons pointing along the bar ("»", or "«" right to left; downwards for a vertical bar),
// in the palette's button text colour.
class ChevronIconEngine : public QIconEngine {
public:
    enum class Direction { Right, Left, Down };
    explicit ChevronIconEngine(Direction direction) : m_direction(direction) {}

    // Draws in a 16-unit square centred on rect and scaled to its shorter side, so the icon keeps
    // its shape in any non-square rect. The disabled mode takes the palette's disabled button text
    // colour and every other mode the active one.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QApplication::palette();
        const QColor colour = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                            QPalette::ButtonText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(QRectF(rect).center());
        const qreal side = std::min(rect.width(), rect.height());
        painter->scale(side / 16.0, side / 16.0);
        // The chevrons are laid out pointing right, so half a turn gives Left and a quarter turn
        // clockwise (Qt's y axis points down) gives Down.
        if (m_direction == Direction::Left)
            painter->rotate(180);
        else if (m_direction == Direction::Down)
            painter->rotate(90);
        QPainterPath path;
        // Two open chevrons, each 4 units wide and 8 tall, at x -5 and 0.5, so the pair spans -5
        // to 4.5 around the centre.
        for (const qreal x : {-5.0, 0.5}) {
            path.moveTo(x, -4);
            path.lineTo(x + 4, 0);
            path.lineTo(x, 4);
        }
        painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(path);
        painter->restore();
    }

    // Starts from a transparent pixmap of exactly the requested size and paints over all of it. No
    // device pixel ratio is set on it.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new ChevronIconEngine(m_direction); }
    QString key() const override { return QStringLiteral("AskwellChevron"); }

private:
    Direction m_direction;
};

} // namespace

ApplicationStyle::ApplicationStyle(const QString& baseName) : QProxyStyle(baseName) {}

// The layout direction comes from the option when there is one, else from the widget, else from
// the application. It only matters for the horizontal button.
QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                     const QWidget* widget) const {
    const bool rightToLeft = option ? option->direction == Qt::RightToLeft
                                    : (widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft());
    switch (icon) {
    case SP_ToolBarHorizontalExtensionButton:
        return QIcon(new ChevronIconEngine(rightToLeft ? ChevronIconEngine::Direction::Left
                                                       : ChevronIconEngine::Direction::Right));
    case SP_ToolBarVerticalExtensionButton:
        return QIcon(new ChevronIconEngine(ChevronIconEngine::Direction::Down));
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
    // Answering 0 here makes dialog button boxes show text only when the desktop icon theme lacks
    // the standard "dialog-ok" icon.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons && !QIcon::hasThemeIcon(QStringLiteral("dialog-ok")))
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void UseApplicationStyle() {
    // Wrapping an ApplicationStyle again would only stack a second proxy, so a repeat call does
    // nothing.
    if (dynamic_cast<ApplicationStyle*>(QApplication::style()) != nullptr)
        return;
    QApplication::setStyle(new ApplicationStyle(QApplication::style()->name()));
}

} // namespace askwell
