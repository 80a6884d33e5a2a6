#include "window/backdrop.h"

#include <QPainter>

Backdrop::Backdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole area
}

const QPixmap& Backdrop::picture()
{
    // Loaded on first paint, for the screen the window is on then; a sharper
    // copy serves high-density screens.
    const qreal ratio = devicePixelRatioF();
    const qreal wanted = ratio > 1.0 ? 2.0 : 1.0;
    if (m_picture.isNull() || m_picture.devicePixelRatio() != wanted) {
        m_picture.load(wanted > 1.0 ? QStringLiteral(":/background@2x.png")
                                    : QStringLiteral(":/background.png"));
        m_picture.setDevicePixelRatio(wanted);
    }
    return m_picture;
}

void Backdrop::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture());
}
