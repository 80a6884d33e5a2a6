#include "window/windowicon.h"

#include <future>
#include <vector>

#include <QImage>
#include <QPixmap>

namespace {

std::future<std::vector<QImage>>& decoding()
{
    static std::future<std::vector<QImage>> pictures;
    return pictures;
}

} // namespace

void decodeGlobeAhead()
{
    if (decoding().valid())
        return;
    decoding() = std::async(std::launch::async, [] {
        std::vector<QImage> pictures;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            pictures.emplace_back(QStringLiteral(":/globe-%1.png").arg(size));
        return pictures;
    });
}

QIcon globeIcon()
{
    decodeGlobeAhead();
    QIcon icon;
    // QPixmap belongs to the GUI thread; the worker only decodes.
    for (QImage& picture : decoding().get())
        icon.addPixmap(QPixmap::fromImage(std::move(picture)));
    return icon;
}
