#pragma once

#include <QByteArrayView>
#include <atomic>
#include <cstddef>
#include <memory>

#include "web/html/document.h"

namespace web {

// The parser's worst cases (misnested formatting tags) grow its tree far
// beyond the page's size; a page needing more than this is refused.
inline constexpr std::size_t parserMemoryLimit = std::size_t{256} * 1024 * 1024;

// Decodes a page as a browser would and parses it on the calling thread,
// which may take seconds for hostile markup. nullptr when the parser needs
// more than memoryLimit or *cancel turns true meanwhile.
std::unique_ptr<HtmlDocument> parseHtml(QByteArrayView page, QByteArrayView contentType = {},
                                        const std::atomic<bool>* cancel = nullptr,
                                        std::size_t memoryLimit = parserMemoryLimit);

} // namespace web
