#pragma once

#include <QImage>
#include <QWidget>
#include <future>

// The window's client area: draws the background picture unscaled from its
// top-left corner, at its logical size on any device pixel ratio.
class Backdrop final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Backdrop)

public:
    explicit Backdrop(QWidget* parent = nullptr);
    ~Backdrop() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& picture();

    std::future<QImage> m_decoding;
    QImage m_picture;
};
