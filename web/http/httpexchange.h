#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "web/http/hostlookup.h"

class QTcpSocket;

namespace web {

// One GET over HTTP/1.1, on a socket of ours and read by a reader of ours.
//
// Why not QNetworkAccessManager: in Qt 6.4 its HTTP/1 reader
// (QHttpProtocolHandler::_q_receiveReply in qhttpprotocolhandler.cpp) skips
// only 100 Continue; any other interim answer (102 Processing, 103 Early
// Hints) is handed up as the final one, and since
// QHttpNetworkReplyPrivate::expectContent() (qhttpnetworkreply.cpp) expects
// no body after a 1xx, the reply finishes there and the real answer is lost.
// A damaged chunked body looks complete: QHttpNetworkReplyPrivate::
// getChunkSize reads a size with toLong() and ignores whether it was a
// number, so "zz" reads as 0, the last chunk; and _q_receiveReply takes a
// connection closed in the middle of any body for its end. And it looks
// names up through QHostInfo, whose thread pool the process waits for at
// exit. Here names are looked up by HostLookup and sockets are opened by
// address; the Host field and the TLS peer name keep the name.
class HttpExchange final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpExchange)

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The head of the final answer may hold this much, status line included.
    static constexpr qsizetype maxHeadBytes = 4 * 1024 * 1024;

    explicit HttpExchange(QObject* parent = nullptr);
    ~HttpExchange() override;

    // Sends GET for url (http or https) with the extra header fields, through
    // proxy unless that is QNetworkProxy::NoProxy.
    void start(const QUrl& url, const Headers& headers, const QNetworkProxy& proxy);
    // Ends at once and silently: no signal comes after it.
    void abort();

    // The final answer's head, from headReceived on; interim (1xx) answers
    // other than 101 are read past.
    bool hasHead() const { return m_status != 0; }
    int statusCode() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    // The first field of that name (case-insensitive), or empty.
    QByteArray rawHeader(QByteArrayView name) const;
    bool hasRawHeader(QByteArrayView name) const;
    // True when the answer came from an HTTP proxy that was sent the whole
    // address, so that its own answers (407) can be told from the server's.
    bool throughProxy() const { return m_absoluteForm; }

    // The body without its transfer coding, as it arrives.
    qint64 bytesAvailable() const { return m_body.size(); }
    QByteArray read(qint64 maxSize);

    bool failed() const { return !m_error.isEmpty(); }
    // A short English reason for the user that says who failed.
    QString errorString() const { return m_error; }

signals:
    void headReceived();
    void readyRead();
    // Once, when the whole body has arrived or the exchange has failed.
    void finished();

private:
    enum class State { idle, connecting, head, body, done };
    enum class Framing { none, length, chunked, close };
    enum class ChunkPart { size, data, dataEnd, trailer };

    void lookedUpProxy(const HostLookup::Result& result);
    void lookedUpHost(const HostLookup::Result& result);
    void connectNext();
    void connectTo(const QString& host);
    void onConnected();
    void pump();
    void queuedPump();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();

    void parse();
    // Each returns false once the exchange has ended or is waiting for more.
    bool parseHead();
    bool finishHead();
    bool parseBody();
    bool parseChunked();
    void endOfStream();

    void fail(const QString& reason);
    void succeed();
    QString socketFailure(QAbstractSocket::SocketError error) const;
    QByteArray requestHead() const;
    void closeSocket();

    State m_state = State::idle;
    QUrl m_url;
    QString m_host; // ASCII (punycode) form
    quint16 m_port = 0;
    bool m_tls = false;
    Headers m_extraHeaders;
    QNetworkProxy m_proxy;       // NoProxy, or how the socket reaches the server
    bool m_absoluteForm = false; // an HTTP proxy that gets the whole address
    HostLookup m_lookup;
    QList<QHostAddress> m_addresses; // still to try
    QString m_lastConnectError;

    QPointer<QTcpSocket> m_socket;
    QByteArray m_in;     // received, not yet parsed
    qsizetype m_pos = 0; // how much of m_in is parsed
    bool m_pumpQueued = false;
    QString m_sslError;
    qsizetype m_headBytes = 0;
    QList<QByteArray> m_headLines;
    int m_status = 0;
    QByteArray m_reason;
    Headers m_fields;

    Framing m_framing = Framing::none;
    ChunkPart m_chunkPart = ChunkPart::size;
    qint64 m_left = 0; // of the body (length) or of the chunk
    QByteArray m_body; // decoded, not yet read
    bool m_eof = false;
    bool m_interim = false; // an interim answer came before this head
    QString m_error;
};

} // namespace web
