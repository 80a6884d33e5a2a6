#include "window/backdrop.h"

#include <system_error>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "assets/pixelfile.h"

namespace {

// A sharper copy of the picture serves high-density screens.
qreal pictureRatio(qreal deviceRatio)
{
    return deviceRatio > 1.0 ? 2.0 : 1.0;
}

// The picture for the usual screen is kept as pixels, drawn where it lies;
// the sharper one is decoded.
QImage load(qreal ratio)
{
    if (ratio <= 1.0)
        return pixelfile::fromResource(QStringLiteral(":/background.pixels"));
    QImage image(QStringLiteral(":/background@2x.png"));
    image.setDevicePixelRatio(ratio);
    return image;
}

qreal screenRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return pictureRatio(screen ? screen->devicePixelRatio() : 1.0);
}

// The decoding decodeAhead() started, until a Backdrop takes it.
std::future<QImage>& ahead()
{
    static std::future<QImage> decoding;
    return decoding;
}

} // namespace

void Backdrop::decodeAhead()
{
    // One at a time: a picture decoded for a ratio the screen no longer has
    // is put right by picture().
    const qreal ratio = screenRatio();
    if (ratio <= 1.0 || ahead().valid())
        return;
    try {
        ahead() = std::async(std::launch::async, load, ratio);
    } catch (const std::system_error&) {
        // No thread to spare: the first paint decodes it.
    }
}

Backdrop::Backdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole area

    // Decoding the sharper picture takes time that the first paint would
    // otherwise wait for: it runs while the rest of the window is being
    // built, begun as early as the program could begin it (bench/run's
    // startup rows at scale 2; bench/README.md, "What each trick gains").
    decodeAhead();
    m_decoding = std::move(ahead());
}

Backdrop::~Backdrop() = default; // a decoding still under way is waited for

const QImage& Backdrop::picture()
{
    const qreal wanted = pictureRatio(devicePixelRatioF());
    if (m_decoding.valid())
        m_picture = m_decoding.get();
    // The window may show on another screen than the one guessed at first.
    if (m_picture.isNull() || m_picture.devicePixelRatio() != wanted)
        m_picture = load(wanted);
    return m_picture;
}

void Backdrop::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture());
}
