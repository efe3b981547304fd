/*
 * Fits a kept picture into the widget and paints it: FitPictureRect gives the centred target, and
 * paintEvent scales the picture to that target's device pixels. The scaled pixmap is cached and
 * reused until SetPicture clears it or the target's device-pixel size changes.
 */
#include "ui/views/picture_view.h"

#include <QPainter>
#include <QPaintEvent>

#include <cmath>

namespace askwell {

QRect FitPictureRect(const QSize& picture, const QRect& area) {
    if (picture.isEmpty() || area.isEmpty())
        return {};
    QSize size = picture;
    if (size.width() > area.width() || size.height() > area.height())
        size = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QPoint topLeft(area.x() + (area.width() - size.width()) / 2,
                         area.y() + (area.height() - size.height()) / 2);
    return {topLeft, size};
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(1, 1);
    // The Ignored policy lets layouts shrink the view below the picture's size; the picture then
    // scales down to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PictureView::SetPicture(const QImage& picture) {
    m_picture = picture;
    // Clearing the cache makes the next paint rescale even when the target size is unchanged.
    m_scaled = QPixmap();
    update();
}

QRect PictureView::PictureRect() const {
    return FitPictureRect(m_picture.size(), rect());
}

void PictureView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QRect target = PictureRect();
    if (target.isEmpty())
        return;
    // Scaled in device pixels, so the picture stays sharp on a high-density screen.
    const qreal ratio = devicePixelRatioF();
    const QSize devicePixels(static_cast<int>(std::lround(target.width() * ratio)),
                             static_cast<int>(std::lround(target.height() * ratio)));
    // A picture already at the target's device size is used as it is, without scaling.
    if (m_scaled.size() != devicePixels) {
        const QImage scaled =
            devicePixels == m_picture.size()
                ? m_picture
                : m_picture.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled = QPixmap::fromImage(scaled);
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), m_scaled);
}

} // namespace askwell
