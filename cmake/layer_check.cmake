# LinkCheck.layers: nothing under libs/ or src/ reaches up into ui/. Fails naming each
# link the configuration found (LINKS, one per line), each include of a header that lies
# under ui/*/include/, and each build file that names a path under ui/.
#   cmake -D SOURCE_DIR=<tree> -D LINKS=<file> -P layer_check.cmake
set(faults "")
if(EXISTS "${LINKS}")
  file(STRINGS "${LINKS}" links)
  foreach(l ${links})
    string(APPEND faults "${l}\n")
  endforeach()
else()
  string(APPEND faults "${LINKS} is missing: configure the build again\n")
endif()

file(GLOB ui_includes LIST_DIRECTORIES true "${SOURCE_DIR}/ui/*/include")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/libs/*.cpp" "${SOURCE_DIR}/libs/*.hpp" "${SOURCE_DIR}/libs/*.h" "${SOURCE_DIR}/libs/*.c"
  "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.hpp" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.c")
foreach(f ${sources})
  file(STRINGS "${SOURCE_DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
    foreach(inc ${ui_includes})
      if(EXISTS "${inc}/${header}")
        file(RELATIVE_PATH owner "${SOURCE_DIR}" "${inc}")
        string(APPEND faults "${f}: includes ${header} of ${owner}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE build_files RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/libs/*CMakeLists.txt" "${SOURCE_DIR}/libs/*.cmake"
  "${SOURCE_DIR}/src/*CMakeLists.txt" "${SOURCE_DIR}/src/*.cmake")
foreach(f ${build_files})
  file(STRINGS "${SOURCE_DIR}/${f}" lines REGEX "(SOURCE_DIR}|\\.\\.)/+ui(/|[ \t\")]|$)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND faults "${f}: names a path under ui/: ${line}\n")
  endforeach()
endforeach()

if(faults)
  message(NOTICE "libs/ and src/ must not reach into ui/:\n${faults}")
  message(FATAL_ERROR "libs/ or src/ reaches into ui/")
endif()
message(STATUS "nothing under libs/ or src/ links or includes ui/")
