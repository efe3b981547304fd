#include "ui/desktop/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

#include <array>
#include <string>

namespace askwell {
namespace {

// Every picture the windows ask for, under the name they use. A file of resources/icons/ that is not
// listed here is unreachable on purpose: the windows never guess at names.
constexpr std::array<std::string_view, 40> kIconNames{
    // Left bar: active look and "(2)" inactive look of each group.
    "chat128", "chat128 (2)", "image128", "image128 (2)", "audio128", "audio128 (2)",
    // Menus and buttons of the main window.
    "new", "open", "save", "exit", "help", "feedback", "flag", "about", "send48", "save48", "search",
    "arrow_refresh", "add32", "delete32", "hint", "ai32", "play", "stop", "record", "close", "Item35", "cut",
    "copy", "paste", "delete", "select_all",
    // Other windows: the "Open URL" window, the feedback panels, the about box.
    "link", "like", "dislike", "arrow", "logo", "cat",
    // The application's own mark, also as a named picture for the about box and the update popup.
    "AppIcon", "askwell"};

// "chat128 (2)" -> "chat128_2": blanks and brackets have no place in resource and CMake file lists.
std::string FileStem(std::string_view name) {
    std::string stem;
    bool gap = false;
    for (char c : name) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !stem.empty())
            stem += '_';
        gap = false;
        stem += c;
    }
    return stem;
}

QString ApplicationIconPath() {
    return QStringLiteral(":/askwell.svg");
}

} // namespace

QString IconResourcePath(std::string_view name) {
    if (!HasIcon(name))
        return {};
    if (name == "AppIcon" || name == "askwell")
        return ApplicationIconPath();
    return QStringLiteral(":/icons/") + QString::fromStdString(FileStem(name)) + QStringLiteral(".svg");
}

bool HasIcon(std::string_view name) {
    for (std::string_view known : kIconNames) {
        if (known == name)
            return true;
    }
    return false;
}

QIcon AppIcon(std::string_view name) {
    const QString path = IconResourcePath(name);
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    return QIcon(path);
}

QPixmap AppPicture(std::string_view name, QSize size) {
    const QString path = IconResourcePath(name);
    if (path.isEmpty() || size.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QToolButton* MakeIconButton(QWidget* parent, const char* name, std::string_view icon, const QString& tip,
                            QSize size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(AppIcon(icon));
    button->setToolTip(tip);
    button->setFixedSize(size);
    return button;
}

QIcon ApplicationIcon() {
    // Window managers and task bars pick from fixed sizes; an SVG-only icon offers them none.
    QIcon icon;
    QSvgRenderer renderer(ApplicationIconPath());
    if (!renderer.isValid())
        return icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

std::vector<std::string_view> IconNames() {
    return {kIconNames.begin(), kIconNames.end()};
}

} // namespace askwell
