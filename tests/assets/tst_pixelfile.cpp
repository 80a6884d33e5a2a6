// The pictures kept as pixels: what the build stored is what the PNGs hold,
// the program draws it where it lies, and a file that is not one is refused.

#include <QImage>
#include <QResource>
#include <QTest>

#include "assets/pixelfile.h"

class TestPixelFile : public QObject
{
    Q_OBJECT

private slots:
    void storedAsThePngDecodes_data();
    void storedAsThePngDecodes();
    void damagedFilesRefused_data();
    void damagedFilesRefused();
    void misalignedRowsCopied();
};

// Supplies the picture names and the format the stored pixels must have: opaque for the
// background, premultiplied alpha for the globes.
void TestPixelFile::storedAsThePngDecodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage::Format>("format");

    QTest::addRow("background") << "background" << QImage::Format_RGB32;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("globe %d", size)
            << QString("globe-%1").arg(size) << QImage::Format_ARGB32_Premultiplied;
}

void TestPixelFile::storedAsThePngDecodes()
{
    QFETCH(QString, name);
    QFETCH(QImage::Format, format);

    const QString path = ":/" + name + ".pixels";
    const QResource resource(path);
    // Compressed, it would have to be inflated and copied at every start.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    // The picture borrows the resource's memory, so the address compared below shows that no copy
    // was made.
    const QImage picture = pixelfile::fromResource(path);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.format(), format);
    // Drawn where it lies: the rows are the resource's own bytes.
    QCOMPARE(static_cast<const void*>(picture.constBits()),
             static_cast<const void*>(resource.data() + sizeof(pixelfile::Header)));

    // Images of different formats never compare equal, so the decoded PNG is first brought to the
    // stored format.
    const QImage png = QImage(":/" + name + ".png").convertToFormat(format);
    QCOMPARE(picture, png);
}

void TestPixelFile::damagedFilesRefused_data()
{
    QTest::addColumn<QByteArray>("file");

    // Two rows of three 4-byte pixels make 24 bytes of pixel data, the figure the damaged sizes
    // below are set against.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray good = pixelfile::write(image);
    // The undamaged file has to be accepted, or the refusals would prove nothing about the damage.
    QVERIFY(!pixelfile::wrap(good).isNull());

    // Overwrites four bytes of a copy in the machine's own byte order and leaves the good file as
    // it was for the next row.
    const auto patched = [&](int offset, quint32 value) {
        QByteArray file = good;
        std::memcpy(file.data() + offset, &value, sizeof value);
        return file;
    };
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("header only, cut") << good.left(20);
    QTest::addRow("last row cut") << good.chopped(4);
    QTest::addRow("a byte too many") << good + 'x';
    QTest::addRow("not ours") << QByteArray("XPXL") + good.mid(4);
    QTest::addRow("other byte order") << patched(4, 0x04030201);
    QTest::addRow("one byte a pixel") << patched(8, QImage::Format_Indexed8);
    QTest::addRow("no format") << patched(8, QImage::Format_Invalid);
    QTest::addRow("width zero") << patched(12, 0);
    // Three rows need 36 bytes where 24 are present.
    QTest::addRow("height past the rows") << patched(16, 3);
    // Three pixels need 12 bytes; 8 hold two.
    QTest::addRow("rows narrower than the width") << patched(20, 8);
    QTest::addRow("rows not whole pixels") << patched(20, 13);
    // 2^31 rows of 12 bytes come to 0 in 32-bit arithmetic, so the size check must not wrap.
    QTest::addRow("size overflows") << patched(16, 0x80000000);
}

void TestPixelFile::damagedFilesRefused()
{
    QFETCH(QByteArray, file);

    QVERIFY(pixelfile::wrap(file).isNull());
}

void TestPixelFile::misalignedRowsCopied()
{
    QImage image(5, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 20, 30, 40));
    const QByteArray file = pixelfile::write(image);
    // The extra leading byte shifts the header and the rows off their 4-byte boundary. The view
    // below starts after it and has the length of the real file.
    QByteArray shifted = ' ' + file;

    const QImage picture = pixelfile::wrap(QByteArrayView(shifted.constData() + 1, file.size()));
    QCOMPARE(picture, image);
    // Equal pixels alone would not show it: the rows must also start at an address fit for reading
    // whole 32-bit pixels.
    QCOMPARE(reinterpret_cast<quintptr>(picture.constBits()) % alignof(quint32), quintptr(0));
}

// QImage needs no window system, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPixelFile)
#include "tst_pixelfile.moc"
