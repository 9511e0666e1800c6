# Windows x64 with Debian's mingw-w64 (the POSIX thread model, which std::thread needs); the tests
# run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_STRIP x86_64-w64-mingw32-strip)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(MORVELLA_TARGET windows-x64)
include(${CMAKE_CURRENT_LIST_DIR}/target-frameworks.cmake)
