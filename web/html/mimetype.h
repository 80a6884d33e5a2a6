#pragma once

// MIME types as WHATWG's MIME Sniffing standard parses and serialises them,
// and the one a response's Content-Type names, as the Fetch standard
// extracts it. The HTML side needs it for the charset, the HTTP side for the
// type, so it lives here, below both.

#include <optional>
#include <utility>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace web {

class MimeType final
{
public:
    // nullopt when text is no MIME type. Header bytes are read as Latin-1,
    // as the standard reads them.
    static std::optional<MimeType> parse(QStringView text);
    static std::optional<MimeType> parse(QByteArrayView bytes);

    // Both in lower case.
    QString type() const { return m_type; }
    QString subtype() const { return m_subtype; }
    QString essence() const { return m_type + u'/' + m_subtype; }

    // Names in lower case; values as written, unquoted. The first of a name counts.
    std::optional<QString> parameter(QStringView name) const;
    void setParameter(const QString& name, const QString& value);

    // "type/subtype;name=value", values quoted where they need it.
    QString serialized() const;

private:
    QString m_type;
    QString m_subtype;
    QList<std::pair<QString, QString>> m_parameters; // in the order written
};

// Fetch's "get, decode, and split" of a header's value: the values between
// the commas outside quoted strings, each trimmed of tabs and spaces. As
// bytes, which decoding as Latin-1 would keep one character each.
QList<QByteArrayView> splitHeaderValues(QByteArrayView header);

// Fetch's "extract a MIME type": contentType is every Content-Type field of
// a response joined by ", ". Of its comma-separated types the last one that
// parses and is not "*/*" counts; it keeps a charset that an earlier field of
// the same essence named. nullopt when none parses.
std::optional<MimeType> extractMimeType(QByteArrayView contentType);

} // namespace web
