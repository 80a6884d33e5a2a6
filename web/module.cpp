// The program's network module: the one entry point the program resolves.

#include <new>

#include <QtGlobal>

#include "web/pageengine.h"

extern "C" Q_DECL_EXPORT web::Engine* vantorel_web_engine(int interfaceVersion)
{
    if (interfaceVersion != web::engineInterfaceVersion)
        return nullptr;
    try {
        return web::makePageEngine().release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
