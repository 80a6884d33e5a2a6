#pragma once

#include <QPixmap>
#include <QWidget>

// The window's client area: draws the background picture unscaled from its
// top-left corner, at its logical size on any device pixel ratio.
class Backdrop final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Backdrop)

public:
    explicit Backdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& picture();

    QPixmap m_picture;
};
