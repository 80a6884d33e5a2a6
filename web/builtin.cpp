// Linked into the tests, which load pages with the engine built in rather
// than from the network module beside a program they are not.

#include "web/pageengine.h"

namespace {

[[maybe_unused]] const bool builtIn = (web::setBuiltInEngine(&web::makePageEngine), true);

} // namespace
