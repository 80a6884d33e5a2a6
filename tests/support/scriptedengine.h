#pragma once

// An engine behind the engine seam (web/engine.h) that asks nothing of the
// network: every load ends as the test scripted it, at once, after a while or
// never, with a page or a failure. The update check's side is then tested for
// each outcome a load can have, without a server to wait for.

#include <chrono>
#include <optional>

#include <QString>
#include <QStringList>

#include "web/engine.h"

namespace support {

struct ScriptedLoad
{
    // When the load ends, from load(): within load() itself, as a refused
    // address does; later, through the event loop; at the deadline the
    // browser set, as a page that is too slow; or never, until stop().
    enum class Ends { atOnce, later, atDeadline, never };

    web::LoadFailure failure = web::LoadFailure::none;
    QString reason;                 // the engine's reason for the failure
    std::optional<QString> version; // the element "version"'s value; nullopt: no such element
    Ends ends = Ends::later;
    std::chrono::milliseconds after{0}; // for later: how long after load()

    // A page whose element "version" has this value, there after a while.
    static ScriptedLoad page(const QString& version,
                             std::chrono::milliseconds after = std::chrono::milliseconds(0));
    static ScriptedLoad failed(web::LoadFailure failure, const QString& reason,
                               Ends ends = Ends::later);
    static ScriptedLoad endless();
};

// Every engine made from now on is a scripted one (the built-in engine's
// place, web::setBuiltInEngine); each load plays the script set last.
void installScriptedEngine();
void scriptLoads(const ScriptedLoad& script);
// The addresses loaded since the last installScriptedEngine(), in order.
QStringList scriptedAddresses();

// The reason a scripted load gives when it is stopped.
QString stoppedReason();

} // namespace support
