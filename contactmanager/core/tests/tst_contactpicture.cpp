/*
 * Tests the picture helpers. storedPictureBytes turns a chosen image into a 24-bit BMP scaled
 * whole to WorkPictureSize. pictureFromStoredBytes decodes PNG, JPEG, BMP and GIF bytes at their
 * own size, while unreadable bytes give a null image. thumbnailOf scales to ThumbnailSize.
 */
#include "contactmanager/core/ContactPicture.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace kestrin::contacts;

namespace {

// Encodes the image into memory in the named format; if QImage::save fails the returned bytes stay
// empty.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class ContactPictureTest : public QObject {
    Q_OBJECT

private slots:
    void chosenPictureIsScaledWhole()
    {
        QImage wide(400, 100, QImage::Format_RGB32);
        wide.fill(Qt::white);
        // A distinct bottom-right corner: cut edges would lose it.
        for (int y = 80; y < 100; ++y)
            for (int x = 360; x < 400; ++x)
                wide.setPixelColor(x, y, Qt::red);
        const QByteArray bytes = storedPictureBytes(wide);
        QVERIFY(bytes.startsWith("BM"));
        // In a BMP file the bits-per-pixel field sits at byte 28 (14-byte file header plus 14 into
        // the info header); 24 means no alpha channel.
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 28), quint16(24)); // bits per pixel
        const QImage stored = pictureFromStoredBytes(bytes);
        QCOMPARE(stored.size(), WorkPictureSize);
        // The 4:1 source keeps its red bottom-right corner and white top-left corner after
        // scaling, which shows it was not cropped.
        QCOMPARE(stored.pixelColor(stored.width() - 1, stored.height() - 1), QColor(Qt::red));
        QCOMPARE(stored.pixelColor(0, 0), QColor(Qt::white));
    }

    void storedFormatsShow_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QByteArray("PNG");
        QTest::newRow("jpeg") << QByteArray("JPEG");
        QTest::newRow("bmp") << QByteArray("BMP");
    }
    void storedFormatsShow()
    {
        QFETCH(QByteArray, format);
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QImage shown = pictureFromStoredBytes(encoded(image, format.constData()));
        // Decoding keeps the stored size; only thumbnailOf scales.
        QCOMPARE(shown.size(), QSize(30, 20));
        QCOMPARE(thumbnailOf(shown).size(), ThumbnailSize);
    }

    void gifShows()
    {
        // The smallest GIF: one transparent pixel.
        const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
        QCOMPARE(pictureFromStoredBytes(gif).size(), QSize(1, 1));
    }

    void noPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("null") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("garbage") << QByteArray("not a picture at all");
        // The first 20 bytes of a BMP hold only part of the header, so no image can be built from
        // them.
        QTest::newRow("cut bitmap") << encoded(QImage(10, 10, QImage::Format_RGB32), "BMP").left(20);
    }
    void noPicture()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(pictureFromStoredBytes(bytes).isNull());
        // A null image encodes to a null array; this is checked in every data row.
        QVERIFY(storedPictureBytes(QImage()).isNull());
    }
};

QTEST_GUILESS_MAIN(ContactPictureTest)
#include "tst_contactpicture.moc"
