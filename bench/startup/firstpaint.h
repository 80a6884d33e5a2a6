#pragma once

#include <QObject>

class QWidget;

// Waits for a window's first paint, prints how long after its launch the
// process got there, and quits the application once that first frame is done.
//
// The harness leaves its CLOCK_MONOTONIC launch time, in nanoseconds, in
// VANTOREL_BENCH_LAUNCH_NS; a process started by hand falls back on its start
// time in /proc, which is only as fine as a clock tick.
class FirstPaint final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstPaint)

public:
    // Watches the window and its client area, whichever is painted first.
    explicit FirstPaint(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameDone();

    bool m_seen = false;
    double m_paintMs = 0.0;
};
