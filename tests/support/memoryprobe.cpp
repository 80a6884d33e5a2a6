/*
 * Measures how far the resident memory of the process rises above a baseline, using the figures in
 * /proc/self/status. The constructor trims the heap, tries to reset the kernel's high-water mark
 * and only then takes the baseline. Samples and the final query can raise the peak, but never
 * lower it.
 */
#include "memoryprobe.h"

#include <algorithm>

#include <QFile>

#include <malloc.h>

namespace support {

namespace {

// A field of /proc/self/status in bytes ("VmRSS:  1234 kB"); 0 when absent.
qint64 statusField(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = name + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

bool resetKernelPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

MemoryProbe::MemoryProbe()
{
    malloc_trim(0);
    m_kernelPeak = resetKernelPeak();
    m_start = residentBytes();
    m_peak = m_start;
}

void MemoryProbe::sample()
{
    m_peak = std::max(m_peak, residentBytes());
}

qint64 MemoryProbe::peakGrowth() const
{
    qint64 peak = std::max(m_peak, residentBytes());
    if (m_kernelPeak)
        peak = std::max(peak, statusField("VmHWM"));
    return peak - m_start;
}

qint64 MemoryProbe::residentBytes()
{
    return statusField("VmRSS");
}

} // namespace support
