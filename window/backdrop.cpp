#include "window/backdrop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

// A sharper copy of the picture serves high-density screens.
qreal pictureRatio(qreal deviceRatio)
{
    return deviceRatio > 1.0 ? 2.0 : 1.0;
}

QImage decode(qreal ratio)
{
    QImage image(ratio > 1.0 ? QStringLiteral(":/background@2x.png")
                             : QStringLiteral(":/background.png"));
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

Backdrop::Backdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole area

    // Decoding takes milliseconds that the first paint would otherwise wait
    // for: it runs while the rest of the window is being built.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = pictureRatio(screen ? screen->devicePixelRatio() : 1.0);
    m_decoding = std::async(std::launch::async, decode, ratio);
}

Backdrop::~Backdrop() = default; // a decoding still under way is waited for

const QImage& Backdrop::picture()
{
    const qreal wanted = pictureRatio(devicePixelRatioF());
    if (m_decoding.valid())
        m_picture = m_decoding.get();
    // The window may show on another screen than the one guessed at first.
    if (m_picture.isNull() || m_picture.devicePixelRatio() != wanted)
        m_picture = decode(wanted);
    return m_picture;
}

void Backdrop::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture());
}
