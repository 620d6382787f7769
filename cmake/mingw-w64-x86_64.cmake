# Cross-building for 64-bit Windows with Debian's MinGW-w64 (scripts/build-windows).
# The -posix compilers use the POSIX thread model: the default win32 one has
# no std::thread. The libraries built for Windows (the toolkit, GoogleTest,
# the JSON headers) live in one prefix, given as ROWSMITH_WINDOWS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

# Try-compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROWSMITH_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${ROWSMITH_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
