# Cross-compiling for Windows with Debian's MinGW-w64; included by the two
# toolchain files beside it once they have set VELMAR_MINGW_TRIPLE.
# The win32 thread model needs no libwinpthread-1.dll at run time, and naming it
# keeps the result independent of the machine's choice of default compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${VELMAR_MINGW_TRIPLE}-g++-win32)
set(CMAKE_FIND_ROOT_PATH /usr/${VELMAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_RC_COMPILER ${VELMAR_MINGW_TRIPLE}-windres)
