#pragma once

#include <QString>

namespace help {

// The author's greeting and the list of the applications planned next.
QString announcement();

} // namespace help
