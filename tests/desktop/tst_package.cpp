// Installs the build tree and packages it as a .deb into temporary
// directories, then checks what lands where. Nothing here needs root or
// touches the system.

#include <algorithm>
#include <optional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "drivenprogram.h"
#include "help/updatecheck.h"
#include "httpserver.h"
#include "messages.h"
#include "pages.h"

namespace {

const QString appId = APP_ID;
const QList<int> iconSizes{16, 22, 24, 32, 48, 64, 128, 256};

// The result of a finished command. An exit code of -1 stands for one that crashed, so a test for
// 0 covers crashes too.
struct Run
{
    int exitCode = -1;
    QByteArray output;
};

// Waits for the command to end, at most five minutes. No value means that it did not start or did
// not end in time; a command that ran and failed still gives a Run, with its output for the
// failure message.
std::optional<Run> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Errors go into the same output, so RUN_OK can show them; a caller comparing the output gets
    // any warning mixed in as well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(300'000))
        return std::nullopt;
    return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
               process.readAll()};
}

// Fails the calling test unless the command ran and ended well.
#define RUN_OK(result, program, arguments)                                                         \
    const std::optional<Run> result = run(program, arguments);                                     \
    QVERIFY2(result, qPrintable(QString(program) + " did not run"));                               \
    QVERIFY2(result->exitCode == 0, result->output.constData())

// Every file below root, relative to it.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden files and system entries such as broken links are listed too, so that a stray one
    // shows up in the comparison.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order. expectedFiles sorts in the same way, so the two lists can be
    // compared as they are.
    files.sort();
    return files;
}

// The prefix is put straight before each path and so has to end in a slash or be empty: "usr/"
// gives "usr/bin/vantorel". With eight files named here and one icon for each of the eight sizes,
// the list has 16 entries.
QStringList expectedFiles(const QString& prefix)
{
    QStringList files{prefix + "bin/vantorel",
                      prefix + MODULE,
                      prefix + "share/applications/" + appId + ".desktop",
                      prefix + "share/metainfo/" + appId + ".metainfo.xml",
                      prefix + "share/icons/hicolor/scalable/apps/" + appId + ".svg",
                      prefix + "share/doc/vantorel/copyright",
                      prefix + "share/doc/vantorel/changelog.gz",
                      prefix + "share/man/man1/vantorel.1.gz"};
    for (int size : iconSizes)
        files << prefix + QString("share/icons/hicolor/%1x%1/apps/").arg(size) + appId + ".png";
    files.sort();
    return files;
}

// A file that cannot be read looks like an empty one. Callers comparing two files check first that
// the original is not empty, or two missing files would pass as equal.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// initTestCase builds the package, unpacks it and installs the tree once; the tests only read the
// results. The data functions use the paths too, which works because Qt Test calls them after
// initTestCase.
class TestPackage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void filesWhereTheyBelong_data();
    void filesWhereTheyBelong();
    void iconsAreTheBuiltPictures_data();
    void iconsAreTheBuiltPictures();
    void debianFilesAreTheCommittedOnes_data();
    void debianFilesAreTheCommittedOnes();
    void noRunPath_data();
    void noRunPath();
    void controlFields();
    void dependenciesComputed();
    void installedTreeValidates();
    void extractedProgramStarts();
    void programLoadsItsModule_data();
    void programLoadsItsModule();

private:
    // Empty when the package has no such field and also when dpkg-deb fails, so a caller has to
    // compare with a value or check for emptiness.
    QString field(const QString& name) const;

    // Holds the package, the unpacked copy and the installed copy, and is removed together with
    // the test object.
    QTemporaryDir m_work;
    QString m_deb;
    QString m_packageRoot;
    QString m_installRoot;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_work.isValid());
    // Checked before the slow packaging, so that a missing tool is reported by name rather than as
    // a command that did not run.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "appstreamcli", "readelf", "gzip"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(QString(tool) + " is missing; scripts/test installs it"));

    const QString out = m_work.filePath("out");
    // The argument list needs its own parentheses: the preprocessor would otherwise take the
    // commas inside the braces as separating macro arguments. The same holds for the other uses of
    // RUN_OK.
    RUN_OK(packaged, CPACK_COMMAND,
           (QStringList{"-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake", "-B", out}));
    const QStringList debs = QDir(out).entryList({"*.deb"}, QDir::Files);
    // With several packages, first() would pick one by name and the tests might look at the wrong
    // one.
    QCOMPARE(debs.size(), 1);
    m_deb = QDir(out).filePath(debs.first());

    m_packageRoot = m_work.filePath("package");
    // Only unpacks the files: nothing is registered with dpkg and no maintainer script runs, so no
    // root is needed.
    RUN_OK(extracted, "dpkg-deb", (QStringList{"-x", m_deb, m_packageRoot}));

    m_installRoot = m_work.filePath("install");
    // The prefix given here replaces the configured one for this run, which keeps the installation
    // inside the temporary directory.
    RUN_OK(installed, CMAKE_COMMAND,
           (QStringList{"--install", BUILD_DIR, "--prefix", m_installRoot}));
}

QString TestPackage::field(const QString& name) const
{
    const std::optional<Run> result = run("dpkg-deb", {"-f", m_deb, name});
    return result && result->exitCode == 0 ? QString::fromUtf8(result->output).trimmed()
                                           : QString();
}

void TestPackage::filesWhereTheyBelong_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("prefix");

    // The package installs under /usr; cmake --install under the prefix it is given.
    QTest::newRow("package") << "package"
                             << "usr/";
    QTest::newRow("cmake --install") << "install"
                                     << "";
}

void TestPackage::filesWhereTheyBelong()
{
    QFETCH(QString, root);
    QFETCH(QString, prefix);

    const QString top = root == "package" ? m_packageRoot : m_installRoot;
    // Whole lists are compared, so a file too many fails as surely as a missing one. A newly
    // installed file has to be added to expectedFiles.
    QCOMPARE(filesUnder(top), expectedFiles(prefix));
    const QFileInfo program(top + "/" + prefix + "bin/vantorel");
    QVERIFY(program.isExecutable());
    // A program of its own, not a script around the build tree.
    QCOMPARE(contentsOf(program.filePath()).left(4), QByteArray::fromHex("7f454c46")); // ELF
}

void TestPackage::iconsAreTheBuiltPictures_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("built");

    // The PNG sizes are rendered from the SVG by the build.
    for (int size : iconSizes)
        QTest::addRow("%dx%d", size, size) << QString("%1x%1/apps/%2.png").arg(size).arg(appId)
                                           << QString(BUILD_DIR "/assets/globe-%1.png").arg(size);
    // The scalable icon is installed as drawn, so it is compared with the source tree rather than
    // the build tree.
    QTest::newRow("scalable") << "scalable/apps/" + appId + ".svg"
                              << SOURCE_DIR "/assets/globe.svg";
}

void TestPackage::iconsAreTheBuiltPictures()
{
    QFETCH(QString, installed);
    QFETCH(QString, built);

    const QByteArray picture = contentsOf(built);
    // Guards the comparison below, where an unbuilt picture and an uninstalled one would both read
    // as empty.
    QVERIFY(!picture.isEmpty());
    QCOMPARE(contentsOf(m_packageRoot + "/usr/share/icons/hicolor/" + installed), picture);
}

void TestPackage::debianFilesAreTheCommittedOnes_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("committed");
    QTest::addColumn<bool>("compressed");

    QTest::newRow("copyright") << "doc/vantorel/copyright"
                               << "debian/copyright" << false;
    QTest::newRow("changelog") << "doc/vantorel/changelog.gz"
                               << "debian/changelog" << true;
    QTest::newRow("manual page") << "man/man1/vantorel.1.gz"
                                 << "vantorel.1" << true;
}

void TestPackage::debianFilesAreTheCommittedOnes()
{
    QFETCH(QString, installed);
    QFETCH(QString, committed);
    QFETCH(bool, compressed);

    const QString path = m_packageRoot + "/usr/share/" + installed;
    // Read from the source tree, so a copy altered on its way into the package is noticed.
    const QByteArray original = contentsOf(SOURCE_DIR "/desktop/" + committed);
    QVERIFY(!original.isEmpty());
    if (!compressed) {
        QCOMPARE(contentsOf(path), original);
        return;
    }
    // gzip -n: no file name and no time stamp, so the same sources give the
    // same package.
    const QByteArray gzip = contentsOf(path);
    QVERIFY(gzip.startsWith("\x1f\x8b"));
    // Byte 3 of a gzip header holds the flags; the bit 0x08 would announce a stored file name.
    QCOMPARE(gzip.at(3) & 0x08, 0);                // FNAME
    QCOMPARE(gzip.mid(4, 4), QByteArray(4, '\0')); // MTIME
    // Unpacks to the output and leaves the package's copy alone; the output is then the text
    // itself, byte for byte.
    RUN_OK(unpacked, "gzip", (QStringList{"-dc", path}));
    QCOMPARE(unpacked->output, original);
}

void TestPackage::noRunPath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("installed");

    QTest::newRow("package") << m_packageRoot + "/usr/bin/vantorel" << true;
    QTest::newRow("cmake --install") << m_installRoot + "/bin/vantorel" << true;
    // The build tree may carry a run path to find its libraries, so for it only empty entries are
    // refused.
    QTest::newRow("build tree") << PROGRAM << false;
    // The network module the program loads on the first check.
    QTest::newRow("module, package") << m_packageRoot + "/usr/" MODULE << true;
    QTest::newRow("module, cmake --install") << m_installRoot + "/" MODULE << true;
    QTest::newRow("module, build tree") << BUILT_MODULE << false;
}

void TestPackage::noRunPath()
{
    QFETCH(QString, program);
    QFETCH(bool, installed);

    // The program needs only the system's libraries. An empty entry in a run
    // path stands for the current directory, wherever the program is started.
    RUN_OK(dynamic, "readelf", (QStringList{"--wide", "--dynamic", program}));
    for (const QByteArray& line : dynamic->output.split('\n')) {
        if (!line.contains("(RUNPATH)") && !line.contains("(RPATH)"))
            continue;
        // An installed file may have no run path at all, whatever it holds.
        QVERIFY2(!installed, line.constData());
        // readelf prints the path in brackets at the end of the line. "[/opt/lib:]" is cut to
        // "/opt/lib:", which splits into "/opt/lib" and an empty entry and fails; "[]" gives a
        // single empty entry and fails too.
        const QByteArray path = line.mid(line.indexOf('[') + 1).chopped(1);
        QVERIFY2(!path.split(':').contains(QByteArray()), line.constData());
    }
}

void TestPackage::controlFields()
{
    QCOMPARE(field("Package"), QString("vantorel"));
    QCOMPARE(field("Version"), QString(PROJECT_VERSION));
    QCOMPARE(field("Section"), QString("utils"));
    // Asked of the machine, so the test holds on whichever architecture the package is built.
    const std::optional<Run> arch = run("dpkg", {"--print-architecture"});
    QVERIFY(arch && arch->exitCode == 0);
    QCOMPARE(field("Architecture"), QString::fromUtf8(arch->output).trimmed());
    QVERIFY(!field("Maintainer").isEmpty());
    // The line break after the summary is part of the check: it shows that the summary ends there
    // and a longer text follows.
    QVERIFY(field("Description")
                .startsWith("Chance calculator for merging three pieces of equipment\n"));
}

void TestPackage::dependenciesComputed()
{
    // dpkg-shlibdeps names the package of each library with the lowest version
    // the program needs; none of this is typed in by hand.
    const QStringList depends = field("Depends").split(", ");
    QVERIFY2(!depends.isEmpty(), "no Depends field");
    // Debian 13 names a library whose interface moved to a 64-bit time_t with
    // the suffix t64 (libqt6core6t64, libcurl4t64): either name is the library.
    for (const char* package :
         {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libcurl4", "libc6", "libstdc++6"}) {
        const QRegularExpression named("^" + QRegularExpression::escape(QString(package)) +
                                       "(t64)? \\(>= ");
        const bool listed = std::any_of(depends.begin(), depends.end(), [&](const QString& d) {
            return named.match(d).hasMatch();
        });
        QVERIFY2(listed, qPrintable(QString(package) + " missing from: " + depends.join(", ")));
    }
    QVERIFY2(std::any_of(depends.begin(), depends.end(),
                         [](const QString& d) { return d.startsWith("libgumbo"); }),
             qPrintable(depends.join(", ")));
}

// The tool's exit code decides. With --no-net it does not try the addresses in the metainfo, so
// the result does not depend on a connection.
void TestPackage::installedTreeValidates()
{
    // Checks the metainfo against the desktop entry and icons that came with it.
    RUN_OK(validated, "appstreamcli",
           (QStringList{"validate-tree", "--no-net", m_packageRoot + "/usr"}));
}

void TestPackage::extractedProgramStarts()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program open its window without a display, as on a build server.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    // What the program prints appears in the test's own output, where it helps to explain an early
    // end.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(m_packageRoot + "/usr/bin/vantorel", QStringList());
    QVERIFY(program.waitForStarted());
    // It shows its window and waits for the user until it is closed.
    QVERIFY2(!program.waitForFinished(2000), "the program ended by itself");
    // waitForFinished also returns false for a process that has already ended, so the state has to
    // confirm that it is still running.
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    // Waits until the killed process is gone; ending by a kill still counts as finished here.
    QVERIFY(program.waitForFinished());
}

void TestPackage::programLoadsItsModule_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("package") << m_packageRoot + "/usr/bin/vantorel";
    QTest::newRow("cmake --install") << m_installRoot + "/bin/vantorel";
}

// Unlike extractedProgramStarts, this drives the program through an update check. Both layouts are
// tried because the module has to be found from wherever the program was put.
void TestPackage::programLoadsItsModule()
{
    QFETCH(QString, program);

    const help::UpdatePages pages = help::publishedPages();
    const QUrl page(pages.versionPage);
    if (page.scheme() != "http")
        QSKIP("the program's version page is not http; the test's proxy speaks only http");
    // The installed program's first check, through a proxy that is the test's
    // server, finds a newer version: it found and loaded its network module.
    support::HttpServer proxy;
    proxy.serve(page.path(), support::Reply::html(support::versionPage("101")));
    // This name hides the function run() for the rest of the test, so RUN_OK cannot be used below
    // it.
    const std::optional<support::DrivenRun> run = support::runDriven(program, proxy.port());
    QVERIFY2(run, "the program did not end well");
    // Comparing the whole list also rules out a second message, such as an error shown besides the
    // expected one.
    QCOMPARE(run->messages, QStringList{support::newerVersionMessage(pages.downloadPage)});
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
