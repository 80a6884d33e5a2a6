#pragma once

// The real program as its own process, driven from outside: the
// vantorel_clickupdates library, preloaded into it, chooses "Look for updates"
// once the window is on screen and reports each message (clickupdates.cpp).
// The program's pages come through a proxy on 127.0.0.1, the test's server.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace support {

struct DrivenRun
{
    QStringList messages;          // as the program showed them
    QList<double> milliseconds;    // from each click to its message
    QStringList mappedBeforeClick; // network libraries mapped when the first click came
    double peakKiBBeforeClick = 0; // the process's peak resident size before the first click
    double peakKiBAfterFirst = 0;  // and once the first check's message was shown
    QString output;                // all the program wrote, for a failure's report
};

// nullopt when the program did not start, did not end within a minute, or
// ended with another status than 0; the output then goes to the test log.
std::optional<DrivenRun> runDriven(const QString& program, quint16 proxyPort, int clicks = 1);

} // namespace support
