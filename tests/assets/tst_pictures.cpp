// The program's pictures are its SVGs as librsvg renders them: the build
// derives every PNG and stored picture from assets/*.svg, and nothing else
// stands in for them. The icon's small sizes hold the rim to a pixel. And the
// icon's SVG draws alike in Qt's own renderer, which desktops built on Qt use
// for the scalable icon and which knows no clip paths or masks.

#include <algorithm>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "assets/pixelfile.h"

#ifdef VANTOREL_HAVE_QT_SVG
#include <QSvgRenderer>
#endif

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void renderedFromTheSvgs_data();
    void renderedFromTheSvgs();
    void iconAlikeInQtSvg();
};

void TestPictures::renderedFromTheSvgs_data()
{
    QTest::addColumn<QString>("svg");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("resource");

    QTest::newRow("background") << "background.svg" << 720 << 590 << QString()
                                << ":/background.pixels";
    QTest::newRow("background, dense screens")
        << "background.svg" << 1440 << 1180 << QString() << ":/background@2x.png";
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // The SVG's rim is 6 wide with its outer edge at 120, in a 256 box;
        // a pixel is 256 / size of it (in thousandths, as the build writes it).
        const int rim = std::max(6000, 256000 / size);
        QString style;
        if (rim > 6000)
            style = QString("#rim { stroke-width: %1px; r: %2px; }")
                        .arg(rim / 1000.0, 0, 'f', 3)
                        .arg((120000 - rim / 2) / 1000.0, 0, 'f', 3);
        QTest::addRow("globe %d", size)
            << "globe.svg" << size << size << style << QString(":/globe-%1.pixels").arg(size);
    }
}

void TestPictures::renderedFromTheSvgs()
{
    QFETCH(QString, svg);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, style);
    QFETCH(QString, resource);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList arguments{"--width",  QString::number(width),
                          "--height", QString::number(height),
                          "--output", dir.filePath("rendered.png")};
    if (!style.isEmpty()) {
        QFile css(dir.filePath("style.css"));
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write(style.toUtf8());
        css.close();
        arguments << "--stylesheet" << css.fileName();
    }
    arguments << QDir(SOURCE_DIR "/assets").filePath(svg);
    QProcess rsvg;
    rsvg.start(RSVG_CONVERT, arguments);
    QVERIFY(rsvg.waitForFinished(60000));
    QVERIFY2(rsvg.exitStatus() == QProcess::NormalExit && rsvg.exitCode() == 0,
             rsvg.readAllStandardError().constData());

    QImage program =
        resource.endsWith(".pixels") ? pixelfile::fromResource(resource) : QImage(resource);
    QVERIFY(!program.isNull());
    program.setDevicePixelRatio(1.0); // an @2x name says 2; only the pixels count here
    // As the program holds it: opaque, or premultiplied.
    const QImage rendered = QImage(dir.filePath("rendered.png")).convertToFormat(program.format());
    QCOMPARE(program, rendered);
}

void TestPictures::iconAlikeInQtSvg()
{
#ifndef VANTOREL_HAVE_QT_SVG
    QSKIP("Qt Svg (Debian's qt6-svg-dev) is not installed");
#else
    QSvgRenderer svg(QString(SOURCE_DIR "/assets/globe.svg"));
    QVERIFY(svg.isValid());
    QImage drawn(256, 256, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    svg.render(&painter);
    painter.end();

    // The two renderers smooth edges each in their own way; a shape one of
    // them leaves out or draws over the land holes moves the mean by several
    // steps, and some pixels by most of their range.
    const QImage program = pixelfile::fromResource(":/globe-256.pixels");
    QCOMPARE(drawn.size(), program.size());
    int largest = 0;
    qint64 sum = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(program.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            for (int shift : {0, 8, 16, 24}) {
                const int d = std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff));
                largest = std::max(largest, d);
                sum += d;
            }
    }
    const double mean = double(sum) / (4.0 * drawn.width() * drawn.height());
    QVERIFY2(largest <= 64 && mean <= 1.0,
             qPrintable(QString("Qt Svg differs from librsvg by up to %1, %2 on average")
                            .arg(largest)
                            .arg(mean)));
#endif
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
