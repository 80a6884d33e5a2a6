#include "web/http/hostlookup.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <QMetaObject>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace web {

namespace {

std::mutex resolverMutex;
HostLookup::Resolver& installedResolver()
{
    static HostLookup::Resolver resolver;
    return resolver;
}

} // namespace

struct HostLookup::Shared
{
    std::mutex mutex;
    bool cancelled = false;
};

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::cancel()
{
    if (const std::shared_ptr<Shared> shared = std::exchange(m_shared, nullptr)) {
        const std::lock_guard lock(shared->mutex);
        shared->cancelled = true;
    }
}

void HostLookup::setResolver(Resolver resolver)
{
    const std::lock_guard lock(resolverMutex);
    installedResolver() = std::move(resolver);
}

HostLookup::Result HostLookup::systemResolve(const QString& asciiName)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = asciiName.toLatin1();
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &found);
    Result result;
    if (status != 0) {
        result.error = u"was not found"_s;
        return result;
    }
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !result.addresses.contains(address))
            result.addresses.append(address);
    }
    freeaddrinfo(found);
    if (result.addresses.isEmpty())
        result.error = u"has no address"_s;
    return result;
}

void HostLookup::start(const QString& name, QObject* context, Callback done)
{
    cancel();
    auto shared = std::make_shared<Shared>();
    m_shared = shared;

    // The callback runs only if nobody cancelled in between: the check and
    // the posting happen under the same lock the owner takes to cancel, so
    // the context is alive when the call is posted, and Qt drops a posted
    // call whose context has gone since.
    const auto deliver = [shared, context, done = std::move(done)](Result result) {
        const std::lock_guard lock(shared->mutex);
        if (shared->cancelled)
            return;
        QMetaObject::invokeMethod(
            context,
            [shared, done, result = std::move(result)] {
                bool cancelled = false;
                {
                    const std::lock_guard late(shared->mutex);
                    cancelled = shared->cancelled;
                }
                if (!cancelled)
                    done(result);
            },
            Qt::QueuedConnection);
    };

    if (QHostAddress address; address.setAddress(name)) {
        deliver(Result{{address}, QString()});
        return;
    }

    Resolver resolver;
    {
        const std::lock_guard lock(resolverMutex);
        resolver = installedResolver();
    }
    if (!resolver)
        resolver = &HostLookup::systemResolve;
    // Detached on purpose: the thread owns copies of all it uses, so it may
    // outlive this object, the loader and even the event loop.
    try {
        std::thread([resolver = std::move(resolver), name, deliver]() mutable {
            deliver(resolver(name));
        }).detach();
    } catch (const std::system_error&) {
        deliver(Result{{}, u"could not be looked up: no thread for it"_s});
    }
}

} // namespace web
