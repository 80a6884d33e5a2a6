#include "platform/webbrowser.h"

#include <QPalette>

namespace platform {

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent)
{
    // Off screen and without input: Tab never lands here.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    connect(&m_loader, &web::PageLoader::readyStateChanged, this,
            &WebBrowser::readyStateChanged);
}

WebBrowser::~WebBrowser() = default;

} // namespace platform
