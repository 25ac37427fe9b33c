# Cross-compiles the 64-bit Windows DLL with Debian's mingw-w64 (posix thread model, which
# GoogleTest needs for std::mutex). Test programs run through wine in a 64-bit prefix of their
# own (cmake/wine64.sh), beside the 32-bit prefix of the i686 build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(XAMO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XAMO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XAMO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${XAMO_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${XAMO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(XAMO_WINE ${CMAKE_CURRENT_LIST_DIR}/wine64.sh CACHE FILEPATH "wine in a 64-bit prefix")
set(CMAKE_CROSSCOMPILING_EMULATOR ${XAMO_WINE})
