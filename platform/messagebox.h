#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace platform {

enum class MessageIcon { information, warning };

// How a message reaches the user. The window shows a real box; tests may put
// a recorder in its place.
using MessagePresenter = std::function<void(MessageIcon icon, const QString& text)>;

// A modal box with the icon, one OK button and the empty title; returns when
// the user closes it.
void showMessageBox(QWidget* parent, MessageIcon icon, const QString& text);

} // namespace platform
