#include "common/win/trace.h"

#include <cstdio>

void trace_failure(const char* what, HRESULT hr) {
    // One fixed buffer: a trace must not fail or allocate where memory is
    // what ran out.
    char line[256];
    std::snprintf(line, sizeof line, "zav: %s failed, hr=0x%08lx\n", what != nullptr ? what : "?",
                  static_cast<unsigned long>(hr));
    OutputDebugStringA(line);
}
