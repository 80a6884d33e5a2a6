#pragma once

#include <future>

#include <QImage>
#include <QWidget>

// The window's client area: draws the background picture unscaled from its
// top-left corner, at its logical size on any device pixel ratio.
class Backdrop final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Backdrop)

public:
    explicit Backdrop(QWidget* parent = nullptr);
    ~Backdrop() override;

    // On a dense primary screen, starts decoding the sharper picture for the
    // next Backdrop to be made, so that the decoding runs while the window
    // around it is being built; the usual picture needs no decoding. Only once
    // the application exists: decoding races the application's construction.
    static void decodeAhead();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& picture();

    std::future<QImage> m_decoding;
    QImage m_picture;
};
