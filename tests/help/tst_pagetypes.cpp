// What "Look for updates" says when the version page's number arrives in a
// body that is no HTML page: a browser builds no form field from an image or
// a text file, so there is no number to read.

#include <memory>

#include <QTest>

#include "httpserver.h"
#include "messages.h"
#include "pages.h"
#include "window.h"

using platform::MessageIcon;
using support::HttpServer;
using support::Reply;

Q_DECLARE_METATYPE(platform::MessageIcon)

class TestPageTypes final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void types_data();
    void types();
};

void TestPageTypes::initTestCase()
{
    support::clearProxyEnvironment();
}

void TestPageTypes::types_data()
{
    QTest::addColumn<QByteArray>("contentType"); // empty: no Content-Type at all
    QTest::addColumn<QString>("message");
    QTest::addColumn<MessageIcon>("icon");

    QTest::newRow("text/html; charset=utf-8")
        << QByteArray("text/html; charset=utf-8") << support::newerVersionMessage()
        << MessageIcon::information;
    QTest::newRow("no type, an HTML page")
        << QByteArray() << support::newerVersionMessage() << MessageIcon::information;
    QTest::newRow("image/png") << QByteArray("image/png") << support::unreadableMessage()
                               << MessageIcon::warning;
    QTest::newRow("text/plain") << QByteArray("text/plain") << support::unreadableMessage()
                                << MessageIcon::warning;
    QTest::newRow("application/octet-stream")
        << QByteArray("application/octet-stream") << support::unreadableMessage()
        << MessageIcon::warning;
}

void TestPageTypes::types()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QString, message);
    QFETCH(MessageIcon, icon);

    HttpServer server;
    Reply reply = Reply::html(support::versionPage("101"));
    reply.headers.clear();
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    server.serve(support::versionPath(), reply);

    support::Window window(server.url(support::versionPath()));
    window.lookForUpdates();
    QCOMPARE(window.texts(), QStringList{message});
    QCOMPARE(window.messages().constFirst().icon, icon);
}

QTEST_MAIN(TestPageTypes)
#include "tst_pagetypes.moc"
