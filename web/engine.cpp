#include "web/engine.h"

#include <system_error>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace web {

namespace {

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

// Mapping the module is mostly mapping libcurl and the libraries it needs
// (TLS, SSH, LDAP, RTMP) and binding their symbols: about 11 ms in a Qt
// process, more than the rest of a first check. The worker does it while
// the user is still on the way to the command: bench/run's first check from
// the Help menu takes 6.6 ms (0.49 x curl's one fetch), against 20.6 ms
// (1.52 x) when the module is mapped at the click.
class ModuleLoader final
{
public:
    ~ModuleLoader() { wait(); }

    void start(const QString& path)
    {
        if (m_started)
            return;
        m_started = true;
        try {
            // A QLibrary that goes out of scope leaves its library mapped.
            m_thread = std::thread([path] { QLibrary(path).load(); });
        } catch (const std::system_error&) {
            // No thread to spare: makeEngine() maps it itself.
        }
    }

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    bool m_started = false;
    std::thread m_thread;
};

ModuleLoader& moduleLoader()
{
    static ModuleLoader loader;
    return loader;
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

    // A load begun ahead ends first, rather than racing this one.
    moduleLoader().wait();
    // Once loaded, the module stays: the engines it makes run its code.
    QLibrary module(path);
    const auto entry = module.load()
                           ? reinterpret_cast<EngineEntry>(module.resolve(engineFactorySymbol))
                           : nullptr;
    Engine* engine = entry ? entry(engineInterfaceVersion) : nullptr;
    if (engine)
        return std::unique_ptr<Engine>(engine);

    const QString detail = !module.isLoaded() ? module.errorString()
                           : !entry           ? QStringLiteral("it offers no engine")
                                              : QStringLiteral("it is not this program's");
    qWarning("Vantorel: the network module %s could not be loaded: %s", qPrintable(path),
             qPrintable(detail));
    if (why)
        *why = QStringLiteral("the program's network module %1 could not be loaded").arg(path);
    return nullptr;
}

void loadModuleAhead()
{
    if (builtIn)
        return;
    if (const QString path = modulePath(); !path.isEmpty())
        moduleLoader().start(path);
}

} // namespace web
