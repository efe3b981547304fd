#pragma once

// Qt Gui only, so that the fuzz build can take it without the widgets.

#include <QImage>

class QIODevice;

namespace askwell {

// The picture in the device, decoded by its content whatever its name says: a picture request's
// file holds whatever body the download received. A null image when it is no picture Qt can read.
QImage ReadPicture(QIODevice* device);

} // namespace askwell
