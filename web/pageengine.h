#pragma once

#include <memory>

#include "web/engine.h"

namespace web {

// The engine over the page loader: what the network module makes, and what
// the tests build in.
std::unique_ptr<Engine> makePageEngine();

} // namespace web
