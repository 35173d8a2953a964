# Fails when an #include crosses the layers of the source tree:
#   cmake -DVEX_ROOT=<source tree> [-DVEX_STAMP=<file>] -P check_layers.cmake
# Every offending include is printed as file:line, the include and the rule.
# VEX_STAMP, when given, is touched once the tree passes (the build's output).
#
#   platform/          portable: platform/ headers and the C++ library only
#   platform/posix/    platform/ only; the only place, with main.cpp and
#                      Linux's tests (test_platforms.cmake), that includes its headers
#   platform/images/   the block-device seam and the image factory: the root
#                      of platform/, images/ itself, drives/volume.h and the
#                      volume header of each image kind
#   platform/drives/   the root of platform/ and drives/ itself: no volume
#                      kind, no images/, no terminal/
#   platform/terminal/ the root of platform/ and terminal/ itself: no drive
#                      code, no volume kind, no images/
#   platform/<kind>/   an image kind: a portable folder that holds
#                      <kind>_volume.h (fat/fat_volume.h): the root of platform/, its own
#                      folder and the seams it reads over and serves
#                      (images/block_device.h, drives/volume.h and listing.h)
#   platform/win32/    platform/ only; the only place, with main_win32.cpp
#                      and Windows' tests (test_platforms.cmake), that includes its headers
#                      and the Windows system headers (<windows.h> ...)
#   run/               run/, platform/ and the state Program holds
#   listing/           listing/, run/, platform/, never control/
#   pages/             pages/, platform/
#   control/           control/, listing/, pages/, run/, platform/
#   main.cpp           anything but win32: the Linux host's entry
#   main_win32.cpp     anything but posix: the Windows host's entry
cmake_minimum_required(VERSION 3.25)

if(NOT VEX_ROOT)
  message(FATAL_ERROR "check_layers: VEX_ROOT names no source tree")
endif()

# The test code of each platform, by name (tests/host_*, tests/posix_*,
# tests/win32_* ...).
include("${CMAKE_CURRENT_LIST_DIR}/test_platforms.cmake")
# The headers of control/ and listing/ that Program holds by value. run/ may
# include them because they include nothing but platform/, so no cycle
# passes through them.
set(VEX_RUN_STATE_HEADERS control/options.h listing/listing_state.h)
# The Windows SDK's headers and the C runtime's that only Windows has, by
# lower-case name (Windows finds <Windows.h> too).
set(VEX_WIN32_SYSTEM_HEADERS
    "^(windows|win[a-z0-9]*|ws2[a-z0-9]*|minwin[a-z]*|[a-z]+api[0-9]*|shlobj|shlwapi|objbase|tchar|io|conio|direct|ntdef|ntstatus|versionhelpers)\\.h$")

set(vex_failures "")

# Notes one offending include.
function(vex_offend file line include rule)
  set(vex_failures "${vex_failures}${file}:${line}: #include ${include}: ${rule}\n"
      PARENT_SCOPE)
endfunction()

# True in ${out} when path starts with one of the folders given.
function(vex_under out path)
  set(${out} FALSE PARENT_SCOPE)
  foreach(folder ${ARGN})
    string(FIND "${path}" "${folder}" at)
    if(at EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE vex_files RELATIVE "${VEX_ROOT}"
  "${VEX_ROOT}/src/*.h" "${VEX_ROOT}/src/*.cpp" "${VEX_ROOT}/tests/*.h" "${VEX_ROOT}/tests/*.cpp"
  "${VEX_ROOT}/fuzz/*.h" "${VEX_ROOT}/fuzz/*.cpp")
list(SORT vex_files)

# The image kinds, by their names: the portable folders of platform/ that
# hold a volume named after the folder (fat/fat_volume.h), which the image
# factory makes.
set(VEX_IMAGE_KINDS "")
foreach(file IN LISTS vex_files)
  if(file MATCHES "^src/platform/([a-z0-9_]+)/([a-z0-9_]+)_volume\\.h$"
     AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    set(kind "${CMAKE_MATCH_1}")
    if(NOT kind MATCHES "^(posix|win32)$")
      list(APPEND VEX_IMAGE_KINDS "${kind}")
    endif()
  endif()
endforeach()

foreach(file IN LISTS vex_files)
  # What the file's layer may include by quotes; empty for no limit.
  set(allowed "")
  set(layer "")
  set(portable FALSE)
  vex_under(in_posix "${file}" src/platform/posix/)
  vex_under(in_win32 "${file}" src/platform/win32/)
  # Where win32 headers may stand: the platform, its entry and its tests.
  set(win32_place FALSE)
  if(in_win32 OR file STREQUAL "src/main_win32.cpp" OR file MATCHES "${VEX_WINDOWS_TEST_CODE}")
    set(win32_place TRUE)
  endif()
  if(file STREQUAL "src/main.cpp")
    set(layer "main.cpp")
  elseif(in_posix OR in_win32)
    set(layer "the system's platform code")
    set(allowed platform/)
  else()
    string(REGEX MATCH "^src/(platform|run|listing|pages|control)/" top "${file}")
    if(top)
      set(portable TRUE)
      set(layer "${CMAKE_MATCH_1}/")
    endif()
    string(REGEX MATCH "^src/platform/([a-z0-9_]+)/" folder "${file}")
    set(folder "${CMAKE_MATCH_1}")
    if(folder STREQUAL "images")
      set(layer "platform/images/")
      set(allowed platform/* platform/drives/volume.h platform/images/)
      foreach(kind IN LISTS VEX_IMAGE_KINDS)
        list(APPEND allowed platform/${kind}/${kind}_volume.h)
      endforeach()
    elseif(folder STREQUAL "drives")
      # The drive table serves every volume through drives/volume.h, so it
      # needs no kind of volume, no image and no display.
      set(layer "platform/drives/")
      set(allowed platform/* platform/drives/)
    elseif(folder STREQUAL "terminal")
      # The display backends write text; they know no drive or volume.
      set(layer "platform/terminal/")
      set(allowed platform/* platform/terminal/)
    elseif(folder AND folder IN_LIST VEX_IMAGE_KINDS)
      set(layer "platform/${folder}/")
      set(allowed platform/* platform/${folder}/ platform/images/block_device.h
                  platform/drives/volume.h platform/drives/listing.h)
    elseif(layer STREQUAL "platform/")
      set(allowed platform/)
    elseif(layer STREQUAL "run/")
      set(allowed run/ platform/ ${VEX_RUN_STATE_HEADERS})
    elseif(layer STREQUAL "listing/")
      set(allowed listing/ run/ platform/)
    elseif(layer STREQUAL "pages/")
      set(allowed pages/ platform/)
    elseif(layer STREQUAL "control/")
      set(allowed control/ listing/ pages/ run/ platform/)
    endif()
    string(REGEX REPLACE "^src/" "" inner "${file}")
    if(inner IN_LIST VEX_RUN_STATE_HEADERS)
      set(layer "a state header that run/ includes")
      set(allowed platform/)
    endif()
  endif()

  # Lines as a list: the characters a CMake list treats specially are
  # replaced first, so that the line numbers hold.
  file(READ "${VEX_ROOT}/${file}" text)
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(angle FALSE)
    if(CMAKE_MATCH_1 STREQUAL "<")
      set(angle TRUE)
      set(shown "<${CMAKE_MATCH_2}>")
    else()
      set(shown "\"${CMAKE_MATCH_2}\"")
    endif()
    set(target "${CMAKE_MATCH_2}")

    if(angle)
      string(TOLOWER "${target}" lower)
      string(REGEX MATCH "${VEX_WIN32_SYSTEM_HEADERS}" win32_header "${lower}")
    else()
      vex_under(win32_header "${target}" platform/win32/)
    endif()
    if(win32_header AND NOT win32_place)
      vex_offend("${file}" ${number} "${shown}"
                 "only platform/win32/, main_win32.cpp and tests/win32_* include win32 headers")
      continue()
    endif()

    if(NOT angle)
      vex_under(posix_header "${target}" platform/posix/)
      if(posix_header AND NOT in_posix AND NOT file STREQUAL "src/main.cpp"
         AND NOT file MATCHES "${VEX_LINUX_TEST_CODE}")
        vex_offend("${file}" ${number} "${shown}"
                   "only platform/posix/, main.cpp and Linux's tests (host_*, posix_*) include posix headers")
        continue()
      endif()
      # Includes of the program's own folders; others (tests' support) are
      # not limited here.
      if(NOT target MATCHES "^(platform|run|listing|pages|control)/" OR NOT allowed)
        continue()
      endif()
      set(fits FALSE)
      foreach(prefix IN LISTS allowed)
        if(prefix MATCHES "/$")
          vex_under(fits "${target}" "${prefix}")
        elseif(prefix MATCHES "/\\*$")
          # The files of the folder itself, not of its folders.
          string(REGEX REPLACE "\\*$" "" folder_of "${prefix}")
          vex_under(fits "${target}" "${folder_of}")
          string(LENGTH "${folder_of}" length)
          string(SUBSTRING "${target}" ${length} -1 rest)
          if(rest MATCHES "/")
            set(fits FALSE)
          endif()
        elseif(target STREQUAL prefix)
          set(fits TRUE)
        endif()
        if(fits)
          break()
        endif()
      endforeach()
      if(NOT fits)
        string(REPLACE ";" ", " listed "${allowed}")
        vex_offend("${file}" ${number} "${shown}" "${layer} includes only ${listed}")
      endif()
    elseif(portable AND NOT target MATCHES "^[a-z_]+$")
      # <unistd.h>, <sys/stat.h>, <windows.h>: the system belongs behind the
      # seams.
      vex_offend("${file}" ${number} "${shown}"
                 "portable code (${layer}) includes no system header, only the C++ library")
    endif()
  endforeach()
endforeach()

if(vex_failures)
  # Unwrapped, one line each, so that editors find the places.
  message(NOTICE "${vex_failures}")
  message(FATAL_ERROR "Includes break the layers of the code (listed above).")
endif()
if(VEX_STAMP)
  file(TOUCH "${VEX_STAMP}")
endif()
