# Cross-compiles the 32-bit Windows DLL with Debian's mingw-w64 (posix thread model, which
# GoogleTest needs for std::mutex). Test programs run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(XAMO_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${XAMO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XAMO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${XAMO_MINGW_PREFIX}-windres)
# The processors 32-bit Windows itself requires (SSE2 since Windows 8), instead of the compiler's
# default Pentium Pro: SSE2 vectors for the scanning and decoding loops, SSE arithmetic instead of
# the x87 stack, tuned for current processors. The DLL does not run on older processors.
set(XAMO_TARGET_CPU_FLAGS -march=pentium4 -mtune=generic -mfpmath=sse)
set(CMAKE_FIND_ROOT_PATH /usr/${XAMO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
find_program(XAMO_WINE wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${XAMO_WINE})
