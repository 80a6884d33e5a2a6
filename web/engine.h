#pragma once

// The web engine as the program sees it. The engine (the page loader in
// web/http and the parser in web/html, with libcurl, gumbo and zlib) lives
// in the program's network module, which the program maps only when a page
// is asked for: a start maps none of it.
//
// The module is found by the program's own location: beside the program in
// the build tree, in the program's library folder once installed. Nothing a
// user sets can point the program at other code.

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "web/page.h"

namespace web {

Q_NAMESPACE

// Why a load failed, one vocabulary from the page loader up to the update
// check; the reason that comes with it says who failed. timeout: the page had
// not arrived by the deadline; parseTimeout: it had, but reading it outlasted
// the deadline; noEngine: the network module could not be loaded, so nothing
// was asked for.
enum class LoadFailure {
    none,
    address,
    network,
    status,
    redirect,
    tooLarge,
    timeout,
    parseTimeout,
    aborted,
    noEngine
};
Q_ENUM_NS(LoadFailure)

// How long a load may take, from the request to the parsed page, unless the
// caller sets another deadline.
inline constexpr std::chrono::milliseconds defaultLoadDeadline{15000};

// Loads one page at a time (web::PageLoader inside), on the thread that made it.
class Engine
{
public:
    virtual ~Engine() = default;

    // Called on every change of the ready state.
    virtual void setStateCallback(std::function<void(ReadyState)> callback) = 0;
    // Starts loading address and returns at once; abandons any load under way.
    virtual void load(const QString& address) = 0;
    virtual ReadyState readyState() const = 0;
    // The last page that loaded successfully; nullptr before any, and after
    // a failed load.
    virtual const Document* document() const = 0;
    // Abandons the load under way, which then ends as aborted.
    virtual void stop() = 0;
    virtual LoadFailure failure() const = 0;
    // A short English reason for the user.
    virtual QString failureReason() const = 0;
    // Applies from the next load on.
    virtual void setDeadline(std::chrono::milliseconds deadline) = 0;
};

using EngineFactory = std::unique_ptr<Engine> (*)();

// The engine from the network module, or the one built in; nullptr, with the
// reason in why, when the module cannot be loaded.
std::unique_ptr<Engine> makeEngine(QString* why);

// A program that links the engine in (the tests do) uses it instead of the
// module.
void setBuiltInEngine(EngineFactory factory);

// What the module exports, checked against the program's idea of the
// interface, so that a module from another build is refused, not called.
inline constexpr int engineInterfaceVersion = 1;
inline constexpr char engineFactorySymbol[] = "vantorel_web_engine";
using EngineEntry = Engine* (*)(int interfaceVersion);

} // namespace web
