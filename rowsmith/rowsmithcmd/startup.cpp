#include "startup.h"

#include "twxfilecommon.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// The handler that was in place before the watch, given back at its end.
std::terminate_handler g_standardHandler = nullptr;

// Windows has no loader hook that runs before the libraries' static
// objects; there the watch is never set.
#ifndef _WIN32
// Said without the toolkit, which is not yet made: nothing here allocates.
[[noreturn]] void EndOutOfMemory()
{
    std::fputs(tsFileCommon::kOutOfMemoryText, stderr);
    std::fputs("\n", stderr);
    std::_Exit(1);
}

void WatchStartUp(int, char**, char**)
{
    g_standardHandler = std::set_terminate(EndOutOfMemory);
}

// Run before the static objects of every library: the system's loader
// calls the program's preinit functions first.
[[gnu::section(".preinit_array"), gnu::used]] void (*const kWatchStartUp)(int, char**, char**) = WatchStartUp;
#endif

} // namespace

void EndStartUpWatch()
{
    // The standard handler again: a later end is a fault of the program.
    if (g_standardHandler) std::set_terminate(g_standardHandler);
}
