# The layer check on small trees, each breaking one rule or none:
#   cmake -DVEX_CHECK=<check_layers.cmake> -DVEX_WORK=<scratch dir> -P test_check_layers.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${VEX_WORK}")
set(vex_wrong "")

# Writes the files (path, text, path, text ...) into a tree of its own, runs
# the check on it and compares: expected is "" for a tree that passes, or
# the text that the report must hold.
function(vex_case name expected)
  set(root "${VEX_WORK}/${name}")
  set(files ${ARGN})
  list(LENGTH files count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR next "${index} + 1")
    list(GET files ${index} path)
    list(GET files ${next} text)
    file(WRITE "${root}/${path}" "${text}")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DVEX_ROOT=${root} -P "${VEX_CHECK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      set(vex_wrong "${vex_wrong}${name}: refused a tree that keeps the layers:\n${out}\n"
          PARENT_SCOPE)
    endif()
    return()
  endif()
  string(FIND "${out}" "${expected}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    set(vex_wrong "${vex_wrong}${name}: wanted a failure naming\n  ${expected}\ngot (${status}):\n${out}\n"
        PARENT_SCOPE)
  endif()
endfunction()

# Every layer including what it may, the exceptions among them.
vex_case(layered ""
  src/main.cpp "#include <unistd.h>\n#include \"control/program_flow.h\"\n#include \"platform/posix/output.h\"\n"
  src/platform/posix/output.cpp "#include <unistd.h>\n#include \"platform/posix/output.h\"\n#include \"platform/terminal/byte_sink.h\"\n"
  src/platform/terminal/terminal_display.cpp "#include <string>\n#include \"platform/console.h\"\n"
  src/run/program.h "#include \"control/options.h\"\n#include \"listing/listing_state.h\"\n#include \"run/error_trap.h\"\n"
  src/control/options.h "#include <cstdint>\n"
  src/listing/listing_driver.cpp "#include \"listing/listing.h\"\n#include \"run/program.h\"\n#include \"platform/console.h\"\n"
  src/control/program_flow.cpp "#include \"control/switches.h\"\n#include \"listing/listing.h\"\n#include \"pages/pages.h\"\n#include \"run/run_end.h\"\n"
  src/pages/pages.cpp "#include \"pages/pages.h\"\n#include \"platform/console.h\"\n"
  tests/posix_output_test.cpp "#include <fcntl.h>\n#include \"platform/posix/output.h\"\n"
  tests/host_listing_test.cpp "#include \"platform/posix/host_listing.h\"\n"
  tests/support/host_drive_contract.cpp "#include \"platform/posix/host_directory_volume.h\"\n"
  tests/console_test.cpp "#include \"support/string_sink.h\"\n#include \"listing_bench.h\"\n"
  src/main_win32.cpp "#include <windows.h>\n#include \"control/program_flow.h\"\n#include \"platform/win32/volume.h\"\n"
  src/platform/win32/volume.cpp "#include <windows.h>\n#include <winioctl.h>\n#include \"platform/win32/volume.h\"\n#include \"platform/drives/volume.h\"\n"
  tests/win32_volume_test.cpp "#include <Windows.h>\n#include \"platform/win32/volume.h\"\n")

# The line counts hold across the characters that CMake's lists treat
# specially.
vex_case(listing_includes_control
  "src/listing/walk.cpp:5: #include \"control/switches.h\": listing/ includes only"
  src/listing/walk.cpp "// [Esc] and \"\\x1b[0m\"; a backslash at the end \\\nint a[2];\n\n  #  include \"run/program.h\"\n#include \"control/switches.h\"\n")
vex_case(portable_platform_includes_a_system_header
  "src/platform/drives/drive_table.cpp:2: #include <unistd.h>: portable code"
  src/platform/drives/drive_table.cpp "#include <string>\n#include <unistd.h>\n")
vex_case(sys_header_in_control
  "src/control/resolution.cpp:1: #include <sys/stat.h>: portable code"
  src/control/resolution.cpp "#include <sys/stat.h>\n")
vex_case(portable_platform_includes_posix
  "src/platform/terminal/terminal_display.cpp:1: #include \"platform/posix/terminal_session.h\": only platform/posix/"
  src/platform/terminal/terminal_display.cpp "#include \"platform/posix/terminal_session.h\"\n")
vex_case(portable_platform_includes_run
  "src/platform/console.cpp:1: #include \"run/program.h\": platform/ includes only platform/"
  src/platform/console.cpp "#include \"run/program.h\"\n")
vex_case(test_of_a_portable_unit_includes_posix
  "tests/display_backends_test.cpp:1: #include \"platform/posix/output.h\": only platform/posix/"
  tests/display_backends_test.cpp "#include \"platform/posix/output.h\"\n")
# Linux's tests by their names alone: the same test under another name, a
# support file named posix_ or a host_ file outside tests/ are refused.
vex_case(test_named_for_no_platform_includes_posix
  "tests/output_test.cpp:1: #include \"platform/posix/output.h\": only platform/posix/"
  tests/output_test.cpp "#include \"platform/posix/output.h\"\n")
vex_case(support_named_posix_includes_posix
  "tests/support/posix_sink.cpp:1: #include \"platform/posix/output.h\": only platform/posix/"
  tests/support/posix_sink.cpp "#include \"platform/posix/output.h\"\n")
vex_case(fuzz_named_host_includes_posix
  "fuzz/host_fuzz.cpp:1: #include \"platform/posix/output.h\": only platform/posix/"
  fuzz/host_fuzz.cpp "#include \"platform/posix/output.h\"\n")
vex_case(test_support_includes_posix
  "tests/support/program_run.cpp:1: #include \"platform/posix/posix_dos.h\": only platform/posix/"
  tests/support/program_run.cpp "#include \"platform/posix/posix_dos.h\"\n")
vex_case(run_includes_listing
  "src/run/program.h:2: #include \"listing/listing.h\": run/ includes only"
  src/run/program.h "#include \"listing/listing_state.h\"\n#include \"listing/listing.h\"\n")
vex_case(run_includes_control
  "src/run/run_end.cpp:1: #include \"control/program_flow.h\": run/ includes only"
  src/run/run_end.cpp "#include \"control/program_flow.h\"\n")
vex_case(state_header_includes_run
  "src/listing/listing_state.h:1: #include \"run/program.h\": a state header that run/ includes"
  src/listing/listing_state.h "#include \"run/program.h\"\n")
vex_case(posix_includes_control
  "src/platform/posix/posix_dos.cpp:1: #include \"control/program_flow.h\": the system's platform code includes only platform/"
  src/platform/posix/posix_dos.cpp "#include \"control/program_flow.h\"\n")
vex_case(pages_includes_listing
  "src/pages/pages.cpp:1: #include \"listing/listing.h\": pages/ includes only"
  src/pages/pages.cpp "#include \"listing/listing.h\"\n")
vex_case(win32_includes_posix
  "src/platform/win32/console.cpp:1: #include \"platform/posix/output.h\""
  src/platform/win32/console.cpp "#include \"platform/posix/output.h\"\n")
# Win32 headers stand in the platform, its entry and its tests alone.
set(vex_win32_rule "only platform/win32/, main_win32.cpp and tests/win32_* include win32 headers")
vex_case(posix_includes_win32
  "src/platform/posix/host_machine.cpp:2: #include \"platform/win32/volume.h\": ${vex_win32_rule}"
  src/platform/posix/host_machine.cpp "#include <unistd.h>\n#include \"platform/win32/volume.h\"\n")
vex_case(posix_includes_windows_h
  "src/platform/posix/host_machine.cpp:1: #include <windows.h>: ${vex_win32_rule}"
  src/platform/posix/host_machine.cpp "#include <windows.h>\n")
vex_case(portable_platform_includes_win32
  "src/platform/drives/drive_table.cpp:1: #include \"platform/win32/volume.h\": ${vex_win32_rule}"
  src/platform/drives/drive_table.cpp "#include \"platform/win32/volume.h\"\n")
vex_case(control_includes_a_windows_header_in_any_case
  "src/control/resolution.cpp:1: #include <FileAPI.h>: ${vex_win32_rule}"
  src/control/resolution.cpp "#include <FileAPI.h>\n")
vex_case(linux_main_includes_win32
  "src/main.cpp:1: #include <windows.h>: ${vex_win32_rule}"
  src/main.cpp "#include <windows.h>\n")
vex_case(windows_main_includes_posix
  "src/main_win32.cpp:1: #include \"platform/posix/output.h\": only platform/posix/"
  src/main_win32.cpp "#include \"platform/posix/output.h\"\n")
vex_case(test_of_a_portable_unit_includes_win32
  "tests/drive_table_test.cpp:1: #include <windows.h>: ${vex_win32_rule}"
  tests/drive_table_test.cpp "#include <windows.h>\n")
vex_case(test_support_includes_win32
  "tests/support/program_run.cpp:1: #include \"platform/win32/volume.h\": ${vex_win32_rule}"
  tests/support/program_run.cpp "#include \"platform/win32/volume.h\"\n")
vex_case(win32_test_includes_posix
  "tests/win32_volume_test.cpp:1: #include \"platform/posix/output.h\": only platform/posix/"
  tests/win32_volume_test.cpp "#include \"platform/posix/output.h\"\n")
vex_case(win32_includes_control
  "src/platform/win32/volume.cpp:1: #include \"control/program_flow.h\": the system's platform code includes only platform/"
  src/platform/win32/volume.cpp "#include \"control/program_flow.h\"\n")
# An image kind reads over the seams alone, and the image factory knows each
# kind by its volume alone.
vex_case(image_kinds_layered ""
  src/platform/fat/fat_volume.h "#include \"platform/drives/volume.h\"\n"
  src/platform/fat/fat_volume.cpp "#include \"platform/fat/fat_volume.h\"\n#include \"platform/dos_error.h\"\n#include \"platform/images/block_device.h\"\n#include \"platform/drives/volume.h\"\n"
  src/platform/iso/iso_volume.h "#include \"platform/images/block_device.h\"\n"
  src/platform/images/image_volumes.cpp "#include \"platform/images/image_volumes.h\"\n#include \"platform/fat/fat_volume.h\"\n#include \"platform/iso/iso_volume.h\"\n#include \"platform/drives/volume.h\"\n")
# A folder is a kind by the name of its volume, with no list to keep.
vex_case(new_image_kind_includes_the_drive_table
  "src/platform/iso/path_table.cpp:1: #include \"platform/drives/drive_table.h\": platform/iso/ includes only"
  src/platform/iso/iso_volume.h "#pragma once\n"
  src/platform/iso/path_table.cpp "#include \"platform/drives/drive_table.h\"\n")
vex_case(image_kind_includes_the_drive_table
  "src/platform/fat/fat_volume.cpp:1: #include \"platform/drives/drive_table.h\": platform/fat/ includes only"
  src/platform/fat/fat_volume.h "#pragma once\n"
  src/platform/fat/fat_volume.cpp "#include \"platform/drives/drive_table.h\"\n")
vex_case(image_kind_includes_another_platform_folder
  "src/platform/fat/long_names.cpp:2: #include \"platform/terminal/byte_sink.h\": platform/fat/ includes only"
  src/platform/fat/fat_volume.h "#pragma once\n"
  src/platform/fat/long_names.cpp "#include \"platform/fat/long_names.h\"\n#include \"platform/terminal/byte_sink.h\"\n")
vex_case(image_factory_includes_the_inside_of_a_kind
  "src/platform/images/image_volumes.cpp:1: #include \"platform/fat/partitions.h\": platform/images/ includes only"
  src/platform/fat/fat_volume.h "#pragma once\n"
  src/platform/images/image_volumes.cpp "#include \"platform/fat/partitions.h\"\n")
# The drive table knows volumes by their seam alone, and the display backends
# know no drives; an image kind present makes its folder a kind.
vex_case(drives_and_terminal_layered ""
  src/platform/fat/fat_volume.h "#pragma once\n"
  src/platform/drives/drive_table.h "#include \"platform/drives/volume.h\"\n#include \"platform/machine.h\"\n"
  src/platform/drives/listing.cpp "#include \"platform/drives/listing.h\"\n#include \"platform/name_match.h\"\n"
  src/platform/terminal/byte_sink.h "#include \"platform/cp437.h\"\n#include \"platform/terminal/terminal_abilities.h\"\n")
set(vex_drives_rule "platform/drives/ includes only platform/*, platform/drives/")
set(vex_terminal_rule "platform/terminal/ includes only platform/*, platform/terminal/")
vex_case(drives_includes_an_image_kind
  "src/platform/drives/drive_table.cpp:2: #include \"platform/fat/fat_volume.h\": ${vex_drives_rule}"
  src/platform/fat/fat_volume.h "#pragma once\n"
  src/platform/drives/drive_table.cpp "#include \"platform/drives/volume.h\"\n#include \"platform/fat/fat_volume.h\"\n")
vex_case(drives_includes_a_new_image_kind
  "src/platform/drives/drive_map.cpp:1: #include \"platform/iso/iso_volume.h\": ${vex_drives_rule}"
  src/platform/iso/iso_volume.h "#pragma once\n"
  src/platform/drives/drive_map.cpp "#include \"platform/iso/iso_volume.h\"\n")
vex_case(drives_includes_the_image_factory
  "src/platform/drives/drive_table.cpp:1: #include \"platform/images/image_volumes.h\": ${vex_drives_rule}"
  src/platform/drives/drive_table.cpp "#include \"platform/images/image_volumes.h\"\n")
vex_case(drives_includes_terminal
  "src/platform/drives/listing.h:1: #include \"platform/terminal/byte_sink.h\": ${vex_drives_rule}"
  src/platform/drives/listing.h "#include \"platform/terminal/byte_sink.h\"\n")
vex_case(terminal_includes_drives
  "src/platform/terminal/terminal_display.cpp:1: #include \"platform/drives/drive_table.h\": ${vex_terminal_rule}"
  src/platform/terminal/terminal_display.cpp "#include \"platform/drives/drive_table.h\"\n")
vex_case(terminal_includes_an_image_kind
  "src/platform/terminal/byte_sink.cpp:1: #include \"platform/fat/fat_volume.h\": ${vex_terminal_rule}"
  src/platform/fat/fat_volume.h "#pragma once\n"
  src/platform/terminal/byte_sink.cpp "#include \"platform/fat/fat_volume.h\"\n")
vex_case(terminal_includes_the_block_device_seam
  "src/platform/terminal/key_decoder.cpp:1: #include \"platform/images/block_device.h\": ${vex_terminal_rule}"
  src/platform/terminal/key_decoder.cpp "#include \"platform/images/block_device.h\"\n")

if(vex_wrong)
  message(FATAL_ERROR "${vex_wrong}")
endif()
