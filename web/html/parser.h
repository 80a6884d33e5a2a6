#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <QByteArrayView>

#include "web/html/document.h"
#include "web/html/encoding.h"

namespace web {

// The parser's worst cases (misnested formatting tags) grow its tree far
// beyond the page's size; a page needing more than this is refused.
inline constexpr std::size_t parserMemoryLimit = std::size_t{256} * 1024 * 1024;

// The parser compares each attribute of a tag with every one before it, so a
// tag's time grows with the square of their number: a tag with more than this
// many, as written (repeats count), is refused before the parser sees it.
// Repeated html and body tags count together, as the parser merges them into
// one element. Real pages stay far below it.
inline constexpr int maxAttributesPerTag = 1000;

enum class ParseOutcome { parsed, tooManyAttributes, overMemoryLimit, cancelled };

struct ParseResult
{
    ParseOutcome outcome = ParseOutcome::cancelled;
    std::unique_ptr<HtmlDocument> document; // set when parsed
    // The encoding the document was read in, and why; set when parsed.
    QByteArray encoding;
    EncodingSource encodingSource = EncodingSource::defaultEncoding;
};

// Decodes a page as a browser would and parses it on the calling thread,
// which may take seconds for hostile markup. When its encoding was only the
// default guess and a <meta> in it declares another, the page is decoded
// and parsed once more with that one, as a browser reads it again. The outcome says why there is no
// document: a tag with too many attributes, a parse needing more than
// memoryLimit, or *cancel turning true meanwhile. Throws std::bad_alloc when
// the system has no memory left below that limit.
ParseResult parseHtmlPage(QByteArrayView page, QByteArrayView contentType = {},
                          const std::atomic<bool>* cancel = nullptr,
                          std::size_t memoryLimit = parserMemoryLimit);

// The same, for callers that need only the document: nullptr unless parsed.
std::unique_ptr<HtmlDocument> parseHtml(QByteArrayView page, QByteArrayView contentType = {},
                                        const std::atomic<bool>* cancel = nullptr,
                                        std::size_t memoryLimit = parserMemoryLimit);

} // namespace web
