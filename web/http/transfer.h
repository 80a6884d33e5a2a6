#pragma once

// The GETs of one load, one after another (a redirect's hop is the next),
// through libcurl, driven by the event loop of the thread that made it,
// with no thread of ours: libcurl's multi interface, a QSocketNotifier
// for each socket it names and one single-shot QTimer for its timeouts, the
// shape of curl's docs/examples/multi-uv.c. libcurl does the HTTP: the name
// lookup (on libcurl's threads, left behind at once when the transfer goes
// or the program ends), every address of the name with IPv6 and IPv4
// racing, TLS, the proxy and its login, interim answers and the chunked
// framing. It follows no redirect and undoes no content coding: both stay
// the loader's, which vets every hop and bounds what a coding inflates to.
// Every hop runs on the same multi and easy handles, as curl's examples
// keep one multi handle for the whole job: a hop to the same server reuses
// the connection, the TLS session and the name's addresses. Its connections
// close when it is aborted or goes, which the loader does when the load ends.
//
// libcurl calls back from inside curl_multi_socket_action. Those callbacks
// only record and hand the body on (onBody); finished() is emitted after
// curl_multi_socket_action has returned.

#include <chrono>
#include <functional>
#include <map>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

class QSocketNotifier;

namespace web {

class Transfer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Transfer)

public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QUrl url;
        QList<QByteArray> headers; // "Name: value"
        QByteArray proxy;          // empty: none, and the environment is not read
        QByteArray noProxy;
        std::chrono::milliseconds connectTimeout{0};
    };

    // After the transfer, what libcurl tells of it.
    struct Outcome
    {
        CURLcode result = CURLE_OK;
        long connectCode = 0; // the proxy's answer to CONNECT, 0 without one
        long osError = 0;     // of the last failed connect
        long proxyError = 0;  // CURLproxycode, for a SOCKS proxy
        long proxyAuthWanted = 0;
        curl_off_t contentLength = -1; // of the final answer, -1 when unknown
        curl_off_t received = 0;       // of its body, as it came on the wire
        QByteArray detail;             // libcurl's own words, for the reasons that need them
        // The certificate checks, the TLS library's verify results (OpenSSL's
        // X509_V_ERR_* with tlsBackend CURLSSLBACKEND_OPENSSL).
        long verifyResult = 0;      // the server's
        long proxyVerifyResult = 0; // an https proxy's
        curl_sslbackend tlsBackend = CURLSSLBACKEND_NONE;
        // Microseconds until the TLS handshake with the server was done; 0: never.
        curl_off_t appConnected = 0;
        // Whether libcurl went through the proxy (libcurl 8.7 on); -1 when
        // it cannot say.
        int usedProxy = -1;
    };

    // Runs inside libcurl's callback with each piece of the final answer's
    // body; false stops the transfer. It may not touch the transfer.
    using BodySink = std::function<bool(QByteArrayView data)>;

    explicit Transfer(QObject* parent = nullptr);
    ~Transfer() override;

    // Begins the next GET, once the last has finished.
    void start(const Request& request, BodySink onBody);
    // Ends at once and silently: no signal comes after it, and the
    // connections close.
    void abort();

    // The last answer's head so far: the final one, once the body has begun
    // or the transfer is over. Interim (1xx) answers and the proxy's answer
    // to CONNECT come before it and are replaced by it.
    int statusCode() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    // The values of every field of that name (case-insensitive), in order,
    // joined with ", " as one field; empty when there is none.
    QByteArray fieldValues(QByteArrayView name) const;
    bool hasField(QByteArrayView name) const;

    const Outcome& outcome() const { return m_outcome; }

    // The certificates trusted instead of the system's, for the tests' own
    // servers: PEM, applies to transfers started later.
    static void setTrustedCertificates(const QByteArray& pem);

signals:
    // Once, when the transfer has ended, whether it succeeded or failed.
    void finished();

private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);

    bool open();
    // Out of the multi handle, which keeps its connections.
    void detach();
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void tickWhileConnecting();
    void collectDone();
    void release();

    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    std::map<curl_socket_t, Watch> m_watches;
    QTimer m_timer;
    QTimer m_connectTick;
    BodySink m_onBody;
    char m_error[CURL_ERROR_SIZE] = {};

    int m_status = 0;
    QByteArray m_reason;
    Fields m_fields;
    Outcome m_outcome;
    bool m_added = false; // the easy handle is in the multi handle
    bool m_done = false;
};

} // namespace web
