/*
 * Makes HTML pages around a version element, waits for a loader to finish and reads the element's
 * value back as text. loadedVersion() looks up the same id that versionElement() writes, so the
 * two must change together.
 */
#include "pages.h"

#include <chrono>

#include <QCoreApplication>
#include <QTimer>

#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace support {

QByteArray versionElement(const QByteArray& value)
{
    return "<input id=version value='" + value + "'>";
}

QByteArray versionPage(const QByteArray& value)
{
    return "<!DOCTYPE html><html><head><title>Vantorel</title></head><body>"
           "<p>Latest version: " +
           versionElement(value) + "</p></body></html>";
}

QByteArray deepPage(const QByteArray& open, const QByteArray& last)
{
    // The division rounds down to stay within the cap: with room for 93 bytes, "<div>" is repeated
    // 18 times. An empty open would divide by zero.
    const qsizetype count = (web::PageLoader::maxPageBytes - last.size()) / open.size();
    return open.repeated(count) + last;
}

bool waitLikeTheUpdateCheck(web::PageLoader& loader)
{
    bool closing = false;
    // The timeout is itself an event, so it also wakes WaitForMoreEvents; without it a silent
    // loader would block the loop for good.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &giveUp, [&closing] { closing = true; });
    giveUp.start(3min);
    while (loader.readyState() != web::ReadyState::complete && !closing)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !closing;
}

QString loadedVersion(const web::PageLoader& loader)
{
    const web::HtmlDocument* document = loader.document();
    if (!document)
        return u"(no document: "_s + loader.failureReason() + u')';
    const web::HtmlElement* element = document->All().Item(u"version"_s);
    if (!element)
        return u"(no element)"_s;
    return element->Value().value_or(u"(no value)"_s);
}

void clearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
}

} // namespace support
