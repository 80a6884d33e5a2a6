#pragma once

// Qt 6.8's QTRY_* macros hold their timeout as std::chrono::milliseconds and
// narrow its count to int inside their own expansion, which -Wconversion
// reports at the line that uses them. SUPPORT_QTRY(QTRY_...(...)) silences
// that warning for the one statement it wraps, and only there.
#define SUPPORT_QTRY(...)                                                                          \
    do {                                                                                           \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wconversion\"")          \
            __VA_ARGS__;                                                                           \
        _Pragma("GCC diagnostic pop")                                                              \
    } while (false)
