/*
 * Replaces the process's getaddrinfo() so that names under .test are answered by a function the
 * test sets, while other names go on to the C library. The test sets that function and reads the
 * names asked for; lookups may come in on other threads, and both sides meet in one State behind
 * its mutex. Separately, BlackHole occupies a port and fills its queue, so that later connections
 * to it get no answer.
 */
#include "resolver.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

namespace {

// Never destroyed: a resolver thread may still be asleep in it when the
// process ends.
struct State
{
    std::mutex mutex;
    Resolver resolver;
    QStringList asked;
};

State& state()
{
    static auto* shared = new State;
    return *shared;
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo systemGetAddrInfo()
{
    // RTLD_NEXT finds the definition after this program's own; a plain call by name would come
    // back to the replacement below and recurse without end.
    static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

bool isTestName(const char* node)
{
    // A null node counts as length 0 and goes to the system. Something must stand before the
    // suffix: a.test has 6 characters and matches, .test alone has 5 and does not.
    const std::size_t length = node ? std::strlen(node) : 0;
    return length > 5 && qstricmp(node + length - 5, ".test") == 0;
}

} // namespace

void setResolver(Resolver resolver)
{
    const std::lock_guard lock(state().mutex);
    state().resolver = std::move(resolver);
}

QStringList askedNames()
{
    const std::lock_guard lock(state().mutex);
    return state().asked;
}

void clearAsked()
{
    const std::lock_guard lock(state().mutex);
    state().asked.clear();
}

void neverAnswer()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}

BlackHole::BlackHole(const QHostAddress& address, quint16 port)
{
    sockaddr_storage storage{};
    socklen_t size = 0;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        size = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof *in4;
    }
    const auto* where = reinterpret_cast<const sockaddr*>(&storage);
    m_listener = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    // A queue of none holds one connection; the filler takes that place.
    if (m_listener < 0 || bind(m_listener, where, size) != 0 || listen(m_listener, 0) != 0) {
        qWarning("no black hole on %s:%u: %s", qPrintable(address.toString()), port,
                 std::strerror(errno));
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        return;
    }
    m_filler = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    // The kernel completes this connection without an accept(), and since none is ever called, its
    // place in the queue stays taken. The port must be a definite one, as the same address serves
    // for bind and connect.
    if (m_filler < 0 || ::connect(m_filler, where, size) != 0) {
        qWarning("the black hole could not be filled: %s", std::strerror(errno));
        close(m_listener);
        m_listener = -1;
    }
}

BlackHole::~BlackHole()
{
    if (m_filler >= 0)
        close(m_filler);
    if (m_listener >= 0)
        close(m_listener);
}

} // namespace support

// Stands in front of the C library's for the whole test process.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result)
{
    using namespace support;
    if (!isTestName(node))
        return systemGetAddrInfo()(node, service, hints, result);
    const QString name = QString::fromLatin1(node).toLower();
    Resolver resolver;
    {
        const std::lock_guard lock(state().mutex);
        if (!state().asked.contains(name))
            state().asked.append(name);
        // Copied out so that it runs without the lock: it may block forever, and askedNames() or
        // setResolver() would then hang with it.
        resolver = state().resolver;
    }
    const std::optional<QList<QHostAddress>> addresses =
        resolver ? resolver(name) : std::optional<QList<QHostAddress>>();
    if (!addresses || addresses->isEmpty())
        return EAI_NONAME;
    // Each address through the system's own lookup of a number, so that the
    // list is one freeaddrinfo() can free.
    addrinfo numeric{};
    if (hints)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* first = nullptr;
    addrinfo** tail = &first;
    for (const QHostAddress& address : *addresses) {
        addrinfo* one = nullptr;
        const QByteArray text = address.toString().toLatin1();
        if (systemGetAddrInfo()(text.constData(), service, &numeric, &one) != 0 || !one)
            continue; // of a family the caller did not ask for
        *tail = one;
        // One address can give several entries, such as one for each socket type when the hints
        // name none, so tail moves past them all before the next address is joined on.
        while (*tail)
            tail = &(*tail)->ai_next;
    }
    *result = first;
    return first ? 0 : EAI_NONAME;
}
