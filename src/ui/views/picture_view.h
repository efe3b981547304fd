#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPaintEvent;

namespace askwell {

// Where a picture of the given size is drawn in `area`: centred, scaled down to fit with its aspect
// ratio kept, never blown up beyond its own size. Empty for an empty picture or area.
QRect FitPictureRect(const QSize& picture, const QRect& area);

// The picture view of the picture pages. It keeps the picture as it was loaded, so that saving
// writes the full picture and not the rendition on screen.
class PictureView : public QWidget {
    Q_OBJECT

public:
    explicit PictureView(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }
    bool HasPicture() const { return !m_picture.isNull(); }
    // Where the picture is drawn at the view's present size.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    // The scaled rendition of the last paint; a large picture is scaled once per size, not per paint.
    QPixmap m_scaled;
};

} // namespace askwell
