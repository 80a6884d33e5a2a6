/*
 * Hands out page engines from one of two sources. A factory registered through setBuiltInEngine
 * takes precedence, so it must be set before makeEngine runs; otherwise each call locates the
 * network module, loads it and asks its exported entry for an engine. A failure on the module path
 * logs a warning, fills why if the caller gave one, and returns nullptr.
 */
#include "web/engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace web {

namespace {

// Initialised with a constant, so it is set before any dynamic initialiser runs: a factory
// registered during static initialisation, as web/builtin.cpp does, is not overwritten later.
EngineFactory builtIn = nullptr;

// Installed, the module is in the program's library folder; in the build
// tree it is beside the program. Empty when it is in neither.
QString modulePath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(VANTOREL_MODULE_FILE);
    QString path =
        QDir::cleanPath(programDir.filePath(QStringLiteral(VANTOREL_MODULE_DIR "/") + name));
    if (!QFileInfo::exists(path))
        path = programDir.filePath(name);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace

void setBuiltInEngine(EngineFactory factory)
{
    builtIn = factory;
}

std::unique_ptr<Engine> makeEngine(QString* why)
{
    if (builtIn)
        return builtIn();

    const QString name = QStringLiteral(VANTOREL_MODULE_FILE);
    const QString path = modulePath();
    if (path.isEmpty()) {
        qWarning("Vantorel: the network module %s is neither in %s nor beside the program",
                 qPrintable(name), VANTOREL_MODULE_DIR);
        if (why)
            *why = QStringLiteral("the program's network module %1 is missing").arg(name);
        return nullptr;
    }

    // Once loaded, the module stays: the engines it makes run its code.
    QLibrary module(path);
    const auto entry = module.load()
                           ? reinterpret_cast<EngineEntry>(module.resolve(engineFactorySymbol))
                           : nullptr;
    Engine* engine = entry ? entry(engineInterfaceVersion) : nullptr;
    if (engine)
        return std::unique_ptr<Engine>(engine);

    // The tests follow the order of the steps, so the first one that failed gives the reason. This
    // detail goes to the log only; why names just the path.
    const QString detail = !module.isLoaded() ? module.errorString()
                           : !entry           ? QStringLiteral("it offers no engine")
                                              : QStringLiteral("it is not this program's");
    qWarning("Vantorel: the network module %s could not be loaded: %s", qPrintable(path),
             qPrintable(detail));
    if (why)
        *why = QStringLiteral("the program's network module %1 could not be loaded").arg(path);
    return nullptr;
}

} // namespace web
