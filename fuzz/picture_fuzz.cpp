// The bytes a picture request received, decoded by Qt's image readers as the picture pages decode
// them, then scaled as the picture view scales them.
#include "fuzz_support.h"

#include "ui/views/picture_decode.h"

#include <QBuffer>
#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage picture = askwell::ReadPicture(&buffer);
    if (picture.isNull())
        return 0;
    FUZZ_CHECK(picture.width() > 0 && picture.height() > 0);
    const QImage scaled = picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FUZZ_CHECK(!scaled.isNull() && scaled.width() <= 64 && scaled.height() <= 64);
    return 0;
}
