#include "web/http/transfer.h"

#include <algorithm>
#include <utility>

#include <QSocketNotifier>

namespace web {

namespace {

QByteArray& trustedCertificates()
{
    static QByteArray pem;
    return pem;
}

bool initialised()
{
    // Thread-safe from libcurl 7.84 on; once for the process, never undone,
    // since a transfer's resolver thread may outlive every transfer.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Before 8.4.0 libcurl could stall on a dead address under
// curl_multi_socket_action (curl issue #11920, "Random delay when trying
// the next IP after a connect timeout"): it gave up on an address whose
// share of the connect time was over, but moved on to the next only when it
// was run again, and set no timer for that; a dead first address then took
// the whole bound (tst_lookup's everyAddressIsTried). So while connecting,
// such a libcurl is run this often.
constexpr int connectTickMs = 100;

bool stallsOnADeadAddress()
{
    return curl_version_info(CURLVERSION_NOW)->version_num < 0x080400;
}

// A lookup that never answers is left behind instead of waited for, when
// the transfer goes or the program ends. Up to 8.19 libcurl reads the easy
// handle's CURLOPT_QUICK_EXIT (curl_multi_remove_handle would wait); from
// 8.20 on the lookups run on the multi handle's threads, which
// curl_multi_cleanup joins unless the multi handle has CURLMOPT_QUICK_EXIT.
bool leaveLookupsBehind(CURLM* multi, CURL* easy)
{
#if LIBCURL_VERSION_NUM >= 0x081400
    // A libcurl older than these headers knows no such option: it reads the easy one.
    if (const CURLMcode result = curl_multi_setopt(multi, CURLMOPT_QUICK_EXIT, 1L);
        result != CURLM_OK && result != CURLM_UNKNOWN_OPTION)
        return false;
#else
    Q_UNUSED(multi);
#endif
    return curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Transfer::Transfer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_connectTick.setInterval(connectTickMs);
    connect(&m_connectTick, &QTimer::timeout, this, &Transfer::tickWhileConnecting);
}

Transfer::~Transfer()
{
    release();
}

void Transfer::setTrustedCertificates(const QByteArray& pem)
{
    trustedCertificates() = pem;
}

void Transfer::start(const Request& request, BodySink onBody)
{
    detach();
    m_onBody = std::move(onBody);
    m_status = 0;
    m_reason.clear();
    m_fields.clear();
    m_outcome = Outcome();
    m_done = false;
    m_error[0] = '\0';

    if (!open()) {
        release();
        m_outcome.result = CURLE_FAILED_INIT;
        m_done = true;
        QMetaObject::invokeMethod(this, &Transfer::finished, Qt::QueuedConnection);
        return;
    }

    CURL* easy = m_easy;
    // Credentials in the address are never sent: the page needs none.
    const QByteArray url =
        request.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Our decoder undoes the coding: libcurl's takes a gzip stream cut short
    // for a whole one, and knows no bound on what it inflates to.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error);
    curl_slist* headers = nullptr;
    for (const QByteArray& header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (m_headers)
        curl_slist_free_all(m_headers);
    m_headers = headers;
    // Our fields are for the server, not for a proxy's CONNECT.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(easy, CURLOPT_USERAGENT,
                     "Mozilla/5.0 (compatible; Vantorel/" VANTOREL_VERSION_TEXT ")");
    // An empty proxy is none: libcurl then reads no variable of its own.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.constData());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, request.noProxy.constData());
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    // Spread over the addresses: one that drops every packet gets its share
    // of the time, not all of it.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<qint64>(1, request.connectTimeout.count())));
    if (const QByteArray& pem = trustedCertificates(); !pem.isEmpty()) {
        curl_blob blob{const_cast<char*>(pem.constData()), static_cast<size_t>(pem.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // libcurl asks for its first timeout from inside this call; that timer
    // starts the transfer from the event loop.
    m_added = curl_multi_add_handle(m_multi, easy) == CURLM_OK;
    if (!m_added) {
        m_outcome.result = CURLE_FAILED_INIT;
        m_done = true;
        QMetaObject::invokeMethod(this, &Transfer::finished, Qt::QueuedConnection);
        return;
    }
    if (stallsOnADeadAddress())
        m_connectTick.start();
}

bool Transfer::open()
{
    if (m_multi)
        return true;
    if (!initialised() || !(m_multi = curl_multi_init()) || !(m_easy = curl_easy_init()) ||
        !leaveLookupsBehind(m_multi, m_easy))
        return false;
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Transfer::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Transfer::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    return true;
}

void Transfer::tickWhileConnecting()
{
    curl_off_t connected = 0;
    if (!m_easy || m_done ||
        (curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
         connected > 0)) {
        m_connectTick.stop();
        return;
    }
    // The one call that runs a transfer whatever its timers say, and then
    // updates its sockets; deprecated for curl_multi_socket_action, which
    // does not.
    int running = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_multi_socket_all(m_multi, &running);
#pragma GCC diagnostic pop
    collectDone();
}

void Transfer::abort()
{
    release();
    m_done = true;
}

void Transfer::detach()
{
    m_connectTick.stop();
    if (m_added)
        curl_multi_remove_handle(m_multi, m_easy);
    m_added = false;
}

QByteArray Transfer::fieldValues(QByteArrayView name) const
{
    QByteArrayList values;
    for (const auto& [field, value] : m_fields)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    return values.join(", ");
}

bool Transfer::hasField(QByteArrayView name) const
{
    return std::any_of(m_fields.cbegin(), m_fields.cend(), [name](const auto& field) {
        return field.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

int Transfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<Transfer*>(self)->watch(socket, what);
    return 0;
}

int Transfer::onTimer(CURLM*, long timeoutMs, void* self)
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->m_timer.stop();
    if (timeoutMs >= 0)
        transfer->m_timer.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    QByteArray line(data, static_cast<qsizetype>(bytes));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new answer: an interim one, the proxy's to CONNECT, or the final.
        const qsizetype space = line.indexOf(' ');
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        transfer->m_status =
            rest.size() >= 3 && isDigit(rest[0]) && isDigit(rest[1]) && isDigit(rest[2])
                ? (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0')
                : 0;
        transfer->m_reason = rest.mid(3).trimmed();
        transfer->m_fields.clear();
    } else if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!transfer->m_fields.isEmpty())
            transfer->m_fields.last().second += ' ' + line.trimmed();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        transfer->m_fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return bytes;
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (!transfer->m_onBody ||
        transfer->m_onBody(QByteArrayView(data, static_cast<qsizetype>(bytes))))
        return bytes;
    return CURL_WRITEFUNC_ERROR;
}

void Transfer::watch(curl_socket_t socket, int what)
{
    // Never deleted here: this may run inside the very notifier's slot.
    const auto retire = [](QSocketNotifier*& notifier) {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    };
    if (what == CURL_POLL_REMOVE) {
        if (const auto found = m_watches.find(socket); found != m_watches.end()) {
            retire(found->second.read);
            retire(found->second.write);
            m_watches.erase(found);
        }
        return;
    }
    Watch& w = m_watches[socket];
    const auto want = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type,
                                     bool wanted, int events) {
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(static_cast<qintptr>(socket), type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, events] { act(socket, events); });
        }
        notifier->setEnabled(true);
    };
    want(w.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
         CURL_CSELECT_IN);
    want(w.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT,
         CURL_CSELECT_OUT);
}

void Transfer::act(curl_socket_t socket, int events)
{
    // Between hops too: the connections kept for the next one are libcurl's to watch.
    if (!m_multi)
        return;
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    collectDone();
}

void Transfer::collectDone()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE || !m_added || message->easy_handle != m_easy)
            continue;
        Outcome& o = m_outcome;
        o.result = message->data.result;
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &o.connectCode);
        curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &o.osError);
        curl_easy_getinfo(m_easy, CURLINFO_PROXY_ERROR, &o.proxyError);
        curl_easy_getinfo(m_easy, CURLINFO_PROXYAUTH_AVAIL, &o.proxyAuthWanted);
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &o.contentLength);
        curl_easy_getinfo(m_easy, CURLINFO_SIZE_DOWNLOAD_T, &o.received);
        curl_easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &o.verifyResult);
        curl_easy_getinfo(m_easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &o.proxyVerifyResult);
        if (curl_tlssessioninfo* tls = nullptr;
            curl_easy_getinfo(m_easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls)
            o.tlsBackend = tls->backend;
        curl_easy_getinfo(m_easy, CURLINFO_APPCONNECT_TIME_T, &o.appConnected);
#if CURL_AT_LEAST_VERSION(8, 7, 0)
        if (long used = 0; curl_easy_getinfo(m_easy, CURLINFO_USED_PROXY, &used) == CURLE_OK)
            o.usedProxy = used != 0 ? 1 : 0;
#endif
        o.detail = QByteArray(m_error);
        m_done = true;
        // Out of the multi handle, ready for the next hop; its connection
        // stays in the multi handle's pool until the load lets go of this.
        detach();
        emit finished();
        return;
    }
}

void Transfer::release()
{
    m_timer.stop();
    detach();
    if (m_easy)
        curl_easy_cleanup(std::exchange(m_easy, nullptr));
    if (m_multi)
        curl_multi_cleanup(std::exchange(m_multi, nullptr));
    if (m_headers)
        curl_slist_free_all(std::exchange(m_headers, nullptr));
    // What libcurl did not remove itself (it closes its sockets above).
    for (auto& [socket, w] : m_watches) {
        for (QSocketNotifier* notifier : {w.read, w.write}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
    }
    m_watches.clear();
    m_timer.stop();
}

} // namespace web
