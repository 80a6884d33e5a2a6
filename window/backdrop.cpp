#include "window/backdrop.h"

#include <system_error>
#include <vector>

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

// The decoding decodeAhead() started, for the ratio it was started for.
struct Ahead
{
    qreal ratio = 0.0;
    std::future<QImage> picture;
};

Ahead& ahead()
{
    static Ahead decoding;
    return decoding;
}

// Decodings for a ratio the screen no longer has: they are left to end by
// themselves, as waiting for them would only hold the window up.
std::vector<std::future<QImage>>& discarded()
{
    static std::vector<std::future<QImage>> decodings;
    return decodings;
}

} // namespace

void Backdrop::decodeAhead()
{
    Ahead& next = ahead();
    const qreal ratio = screenRatio();
    if (ratio <= 1.0 || (next.picture.valid() && next.ratio == ratio))
        return;
    if (next.picture.valid())
        discarded().push_back(std::move(next.picture));
    try {
        next = {ratio, std::async(std::launch::async, load, ratio)};
    } catch (const std::system_error&) {
        next = {}; // no thread to spare: the first paint decodes it
    }
}

Backdrop::Backdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole area

    // Decoding the sharper picture takes milliseconds that the first paint
    // would otherwise wait for: it runs while the rest of the window is being
    // built, begun as early as the program could begin it.
    decodeAhead();
    m_decoding = std::move(ahead().picture);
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
