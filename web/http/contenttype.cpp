/*
 * Decides whether a response is an HTML page from its headers and, at need, the start of its body.
 * isHtml reduces the content type to its essence through mimeEssence, and a recognisable type
 * settles the answer alone. Only an empty or unknown essence leads on to forbidsSniffing and then
 * looksLikeHtml. The functions keep no state between calls.
 */
#include "web/http/contenttype.h"

#include <array>
#include <optional>

#include <QList>

#include "web/html/mimetype.h"

namespace web {

namespace {

// A browser sniffs no more than this of the body.
constexpr qsizetype resourceHeaderBytes = 1445;

bool forbidsSniffing(QByteArrayView contentTypeOptions)
{
    // constFirst() below needs a list with at least one entry, so an absent header is answered
    // here. Of several values only the first counts.
    if (contentTypeOptions.isEmpty())
        return false;
    return splitHeaderValues(contentTypeOptions)
               .constFirst()
               .compare("nosniff", Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray mimeEssence(QByteArrayView contentType)
{
    const std::optional<MimeType> mimeType = extractMimeType(contentType);
    return mimeType ? mimeType->essence().toLatin1() : QByteArray();
}

bool looksLikeHtml(QByteArrayView body)
{
    static constexpr std::array<QByteArrayView, 17> patterns{"<!DOCTYPE HTML",
                                                             "<HTML",
                                                             "<HEAD",
                                                             "<SCRIPT",
                                                             "<IFRAME",
                                                             "<H1",
                                                             "<DIV",
                                                             "<FONT",
                                                             "<TABLE",
                                                             "<A",
                                                             "<STYLE",
                                                             "<TITLE",
                                                             "<B",
                                                             "<BODY",
                                                             "<BR",
                                                             "<P",
                                                             "<!--"};
    const auto isSniffWhitespace = [](char c) {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    };

    // The cut comes before the blanks are skipped, so leading whitespace uses up the allowance: a
    // body opening with 1445 blanks never matches.
    QByteArrayView header = body.first(std::min(body.size(), resourceHeaderBytes));
    while (!header.isEmpty() && isSniffWhitespace(header.front()))
        header = header.sliced(1);
    for (const QByteArrayView pattern : patterns) {
        if (header.size() <= pattern.size())
            continue;
        // Letters in any case; every other byte exactly.
        bool same = true;
        for (qsizetype i = 0; i < pattern.size() && same; ++i) {
            const char c = header[i];
            // Clearing bit 0x20 turns 'p' (0x70) into 'P' (0x50). Doing so for other bytes would
            // break them: '<' (0x3C) would become 0x1C.
            same = pattern[i] >= 'A' && pattern[i] <= 'Z' ? (c & ~0x20) == pattern[i]
                                                          : c == pattern[i];
        }
        // In range because patterns as long as the header were skipped above. This byte keeps "<B"
        // from matching "<BR>", which the later "<BR" entry accepts, and a tab or line break here
        // is no match.
        const char next = header[pattern.size()];
        if (same && (next == ' ' || next == '>'))
            return true;
    }
    return false;
}

bool isHtml(QByteArrayView contentType, QByteArrayView contentTypeOptions, QByteArrayView body)
{
    const QByteArray essence = mimeEssence(contentType);
    if (essence.isEmpty() || essence == "unknown/unknown" || essence == "application/unknown")
        return !forbidsSniffing(contentTypeOptions) && looksLikeHtml(body);
    return essence == "text/html" || essence == "application/xhtml+xml";
}

} // namespace web
