/*
 * Decodes a device's picture, choosing the format from content alone.
 */
#include "ui/views/picture_decode.h"

#include <QImageReader>

namespace askwell {

QImage ReadPicture(QIODevice* device) {
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace askwell
