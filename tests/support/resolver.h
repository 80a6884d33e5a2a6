#pragma once

// Name lookups the tests decide: the test process's own getaddrinfo() stands
// in front of the system's, so that libcurl's resolver thread asks it. Names
// under .test are answered by the resolver a test sets (and are not found
// without one); every other name goes to the system. The machine's name
// servers are never asked for a test's names.

#include <functional>
#include <optional>

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace support {

// The addresses of name, in order; nullopt: the name is not found. Runs on
// libcurl's resolver thread and may block, even forever.
using Resolver = std::function<std::optional<QList<QHostAddress>>(const QString& name)>;

void setResolver(Resolver resolver);
// The .test names asked for since the last clearAsked(), from any thread:
// each once, in the order first asked. How often libcurl asks for a name is
// its own (once for each address family, from 8.20 on).
QStringList askedNames();
void clearAsked();

// Blocks forever: a name server that never replies.
[[noreturn]] void neverAnswer();

// A port on an address of the loopback interface that drops every packet
// sent to it, as a dead host does: a listening socket whose queue is full,
// so that the kernel drops each new connection's SYN. Closed when destroyed.
class BlackHole final
{
    Q_DISABLE_COPY_MOVE(BlackHole)

public:
    BlackHole(const QHostAddress& address, quint16 port);
    ~BlackHole();
    bool isOpen() const { return m_listener >= 0; }

private:
    int m_listener = -1;
    int m_filler = -1;
};

} // namespace support
