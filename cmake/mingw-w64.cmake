# Cross-compiles VEX for 64-bit Windows with Debian's mingw-w64:
#   cmake --preset windows   (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake)
# The -posix compilers carry the winpthreads runtime that std::thread needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEX_MINGW_TRIPLET}-windres)

# Libraries and headers for the target come from the mingw sysroot only;
# programs run during the build are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that vex.exe and the test programs need no DLL of the compiler's
# runtime beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The programs the build makes run under Wine, each build directory with a
# Wine prefix of its own (cmake/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
