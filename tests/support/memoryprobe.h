#pragma once

// What the test process holds in memory, as the kernel counts it.

#include <QtGlobal>

namespace support {

class MemoryProbe final
{
    Q_DISABLE_COPY_MOVE(MemoryProbe)

public:
    // Starts a measurement: gives freed memory back to the system and resets
    // the kernel's peak, so that earlier rows' peaks do not hide this one's.
    MemoryProbe();

    // Call often while the work runs; the kernel's peak covers the moments in
    // between where it can be reset.
    void sample();

    // The highest resident size seen since construction, less the one at it.
    qint64 peakGrowth() const;

    static qint64 residentBytes();

private:
    qint64 m_start = 0;
    qint64 m_peak = 0;
    bool m_kernelPeak = false; // the kernel's peak was reset, so it counts
};

} // namespace support
