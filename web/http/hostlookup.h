#pragma once

#include <functional>
#include <memory>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

namespace web {

// Finds the addresses of a host name on a thread of its own that nothing ever
// waits for. Qt's own lookups (QHostInfo, and every socket or network request
// given a name) run on a thread pool that the process waits for at exit, so a
// name server that never answers kept a closed program alive for up to half
// a minute; a lookup of ours is simply left behind.
class HostLookup final
{
    Q_DISABLE_COPY_MOVE(HostLookup)

public:
    struct Result
    {
        QList<QHostAddress> addresses; // in the order the system prefers
        QString error; // when there are none, what became of the name: "was not found"
    };
    using Callback = std::function<void(const Result& result)>;
    // What does the looking up; runs on the lookup's thread and may block.
    using Resolver = std::function<Result(const QString& asciiName)>;

    HostLookup() = default;
    // Cancels: the callback never runs after this.
    ~HostLookup();

    // Looks name up and calls done on context's thread, unless cancelled
    // first. A name that is an address answers at once, without a thread.
    void start(const QString& name, QObject* context, Callback done);
    void cancel();

    // The system's resolver unless one is set: for tests, which must not
    // depend on the machine's name servers. Applies to lookups started later.
    static void setResolver(Resolver resolver);
    static Result systemResolve(const QString& asciiName);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace web
