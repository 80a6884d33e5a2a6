#include "drivenprogram.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace support {

namespace {

// Undoes the driver's escaping in one pass from left to right. Consuming both characters of a pair
// keeps an escaped backslash followed by n from becoming a line feed. A lone backslash at the end
// is kept.
QString unescaped(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        out += next == u'r' ? u'\r' : next == u'n' ? u'\n' : next == u't' ? u'\t' : next;
    }
    return out;
}

} // namespace

std::optional<DrivenRun> runDriven(const QString& program, quint16 proxyPort, int clicks)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxyPort));
    if (!environment.contains("QT_QPA_PLATFORM"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", CLICKUPDATES);
    environment.insert("VANTOREL_CLICKS", QString::number(clicks));
    // A sanitizer build's runtime wants to come first; the preloaded driver does.
    environment.insert("ASAN_OPTIONS",
                       environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, QStringList());
    if (!process.waitForStarted()) {
        qWarning("%s did not start", qPrintable(program));
        return std::nullopt;
    }
    // The server answers from this event loop, so it turns until the end,
    // without the pauses of a polling wait, which the benchmark would count.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    const bool ended = process.state() == QProcess::NotRunning;
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    DrivenRun run;
    run.output =
        QString::fromUtf8(process.readAllStandardOutput() + "\n" + process.readAllStandardError());
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s did not end well:\n%s", qPrintable(program), qPrintable(run.output));
        return std::nullopt;
    }
    for (const QString& line : run.output.split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() == 3 && fields[0] == "message") {
            run.milliseconds << fields[1].toDouble();
            run.messages << unescaped(fields[2]);
        } else if (fields.size() == 2 && fields[0] == "mapped") {
            run.mappedBeforeClick = fields[1].split(u',', Qt::SkipEmptyParts);
        } else if (fields.size() == 3 && fields[0] == "peak") {
            run.peakKiBBeforeClick = fields[1].toDouble();
            run.peakKiBAfterFirst = fields[2].toDouble();
        }
    }
    return run;
}

} // namespace support
