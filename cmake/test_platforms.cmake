# Which test code belongs to one platform, by its path under the source tree;
# included by CMakeLists.txt (what is built where) and by check_layers.cmake
# (who may include the system's platform code), so that both follow one rule.
#   tests/host_*            run the binary, the system's tools or the host's
#                           units on the real Linux system
#   tests/posix_*           test a unit of platform/posix/
#   tests/support/host_*    what those share
# are built on Linux only, and alone among the tests include posix headers;
#   tests/win32_*           the Windows platform's tests and what they share
# are built on Windows only, and alone among the tests include win32 headers.
# Every other test is portable and runs on each platform, so the test of a
# portable unit whose name starts so takes another (parse_host_options_test).
set(VEX_LINUX_TEST_CODE "^tests/((host|posix)_|support/host_)[^/]*\\.(h|cpp)$")
set(VEX_WINDOWS_TEST_CODE "^tests/win32_[^/]*\\.(h|cpp)$")
