# Build conventions shared by every directory.
#
# A library directory holds include/<namespace>/*.hpp (public), src/** (implementation)
# and, beside the code, *_test.cpp (GoogleTest), *_fuzz.cpp (libFuzzer) and
# *_bench.cpp (Google Benchmark, only under bench/). quillon_library() turns that into
# one static library, one test executable and one executable per fuzz target.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)

# Boost.Asio with coroutines, header-only use.
add_library(quillon_boost INTERFACE)
target_link_libraries(quillon_boost INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(quillon_boost INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT BOOST_ASIO_HAS_STD_COROUTINE)
# g++ 12 misreads the frame allocation of asio coroutines (their own operator new/delete
# pair) wherever a coroutine frame is freed.
target_compile_options(quillon_boost INTERFACE
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

# Compile commands name no path of the clone (a compiler cache then serves every clone):
# __FILE__ and debug information name files from the source directory on, and a test's
# paths are macros that expand to quillon_testing's lookups relative to the source or
# build directory (tests/testing/build_paths.cpp alone knows where those lie).
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=" "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=")
string(FIND "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/" quillon_build_in_source)
if(NOT quillon_build_in_source EQUAL 0)
  add_compile_options("-fmacro-prefix-map=${PROJECT_BINARY_DIR}/=build/" "-fdebug-prefix-map=${PROJECT_BINARY_DIR}/=build/")
endif()

# Defines NAME for TARGET as the path PATH below the build directory (a path, or a
# generator expression such as $<TARGET_FILE:x>), looked up at run time.
function(quillon_build_path_define target name path)
  target_compile_definitions(${target} PRIVATE
    "${name}=quillon_testing::build_path(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
endfunction()
# The same for a path below the source directory.
function(quillon_source_path_define target name path)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  target_compile_definitions(${target} PRIVATE "${name}=quillon_testing::source_path(\"${rel}\")")
endfunction()

# The files of one library, and its test files, share most of their template
# instantiations (Asio, GoogleTest, JSON); compiled in batches they are instantiated once
# per batch, which more than halves their CPU time in a full build. QUILLON_UNITY=whole
# makes each target one batch: a third less CPU again than batches of eight for the
# heaviest targets (about a tenth over the whole default build), at 3-4 GB of memory per
# compile. An incremental build recompiles a whole batch.
function(quillon_unity target)
  if(QUILLON_UNITY)
    set(batch ${QUILLON_UNITY})
    if(batch STREQUAL "whole")
      set(batch 0)
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A fixture in a test file's anonymous namespace is fine in the file's own unit; in a
    # batch the file is an included one, for which g++ warns about it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The QML of a module (after qt_add_qml_module) is compiled ahead to byte code only, not
# to C++: qmlcachegen writes the C++ of its bindings in an order that follows its own heap
# addresses, which differ from one clone to the next, so a unit holding that code would
# miss the compiler cache in every other clone; and the byte code's array compiles in a
# fraction of the time. The engine runs the byte code as it runs any QML it loads.
function(quillon_qml_module target)
  set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
endfunction()

# Under the sanitizers every process start costs about a quarter of a second, which
# one test per process pays some 1500 times. With QUILLON_TEST_SHARDS (set by CI for
# those flavours) a test executable runs as a few ctest tests instead, each about 25 of
# its tests in one process (cmake/test_shards.cmake writes them once it links). A
# failing shard's output names its failed tests in GoogleTest's closing list; a crash
# follows the "[ RUN      ]" line of the test it happened in.
set(quillon_tests_per_shard 25)
function(quillon_test_shards target label)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_shards.cmake)
  # A shard's bound covers its tests one after another (a test alone has 300 s).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D CTEST_FILE=${ctest_file}
      -D TEST_NAME=${target} -D TESTS_PER_SHARD=${quillon_tests_per_shard}
      -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D LABEL=${label} -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -D TIMEOUT=900 -P ${PROJECT_SOURCE_DIR}/cmake/test_shards.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_shards_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\n"
    "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(quillon_library name)
  cmake_parse_arguments(Q "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  set(lib_srcs ${all_srcs})
  list(FILTER lib_srcs EXCLUDE REGEX "_(test|fuzz|bench|main)\\.cpp$")
  set(test_srcs ${all_srcs})
  list(FILTER test_srcs INCLUDE REGEX "_test\\.cpp$")
  set(fuzz_srcs ${all_srcs})
  list(FILTER fuzz_srcs INCLUDE REGEX "_fuzz\\.cpp$")

  # A production file whose name ends in _test.cpp would silently leave the library and
  # land in the test executable only; refuse it at configuration time.
  foreach(t ${test_srcs})
    file(READ ${t} text)
    if(NOT text MATCHES "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
      message(FATAL_ERROR "${t} is named as a test but defines no GoogleTest test; "
                          "rename it if it is library code")
    endif()
  endforeach()

  if(lib_srcs)
    add_library(${name} STATIC ${lib_srcs})
    set_property(GLOBAL APPEND PROPERTY QUILLON_LIBRARIES ${name})
    target_include_directories(${name}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${Q_DEPS} PRIVATE ${Q_PRIVATE_DEPS})
    quillon_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${Q_DEPS})
  endif()

  if(QUILLON_TESTS AND test_srcs AND NOT QUILLON_FUZZ)
    add_executable(${name}_tests ${test_srcs})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_tests PRIVATE ${name} ${Q_PRIVATE_DEPS} ${Q_TEST_DEPS}
      quillon_testing GTest::gtest GTest::gmock GTest::gtest_main)
    quillon_source_path_define(${name}_tests QUILLON_SOURCE_DIR ${PROJECT_SOURCE_DIR})
    quillon_build_path_define(${name}_tests QUILLON_BINARY_DIR ${PROJECT_BINARY_DIR})
    # Test code is cheap to run and costly to optimise (half the build's compile time
    # goes to inlining assertion and coroutine templates); the code under test keeps the
    # flavour's optimisation.
    target_compile_options(${name}_tests PRIVATE -O0)
    quillon_unity(${name}_tests)
    if(QUILLON_TEST_SHARDS)
      quillon_test_shards(${name}_tests ${name})
    else()
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300 LABELS ${name} ENVIRONMENT "QUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()

  # Without libFuzzer each fuzz target replays its seeds and a few seconds of inputs
  # mutated from them, as a test of this flavour (so also under the sanitizers).
  if(QUILLON_TESTS AND NOT QUILLON_FUZZ)
    foreach(f ${fuzz_srcs})
      get_filename_component(stem ${f} NAME_WE)
      get_filename_component(fdir ${f} DIRECTORY)
      add_executable(${stem}_replay ${f})
      target_include_directories(${stem}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      # The replay's main (tests/CMakeLists.txt) is compiled once for every target.
      target_link_libraries(${stem}_replay PRIVATE ${name} ${Q_PRIVATE_DEPS} quillon_fuzz_replay_main)
      target_compile_options(${stem}_replay PRIVATE -O0)
      set(seeds "")
      if(EXISTS ${fdir}/${stem}_corpus)
        set(seeds ${fdir}/${stem}_corpus)
      endif()
      add_test(NAME FuzzReplay.${stem} COMMAND ${stem}_replay --seconds 3 ${seeds})
      set_tests_properties(FuzzReplay.${stem} PROPERTIES TIMEOUT 120 LABELS "${name};fuzz")
    endforeach()
  endif()

  if(QUILLON_FUZZ)
    foreach(f ${fuzz_srcs})
      get_filename_component(stem ${f} NAME_WE)
      add_executable(${stem} ${f})
      target_include_directories(${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${stem} PRIVATE ${name} ${Q_PRIVATE_DEPS})
      target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZ_TARGETS ${stem})
    endforeach()
  endif()
endfunction()

# Adds every directory under libs/, src/, ui/, tests/ and bench/ that has a CMakeLists.txt
# and no ancestor (below the root) that has one; an ancestor adds its own children.
function(quillon_add_all_directories)
  file(GLOB_RECURSE lists RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/libs/*/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/ui/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/tests/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
  set(dirs "")
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(SORT dirs)
  foreach(d ${dirs})
    set(parent ${d})
    set(nested FALSE)
    while(TRUE)
      get_filename_component(parent ${parent} DIRECTORY)
      if(parent STREQUAL "")
        break()
      endif()
      if(EXISTS ${PROJECT_SOURCE_DIR}/${parent}/CMakeLists.txt)
        set(nested TRUE)
        break()
      endif()
    endwhile()
    if(NOT nested)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# One small program per shipped library, linked with the whole archive, so an unresolved
# symbol in any library fails the build even when no executable happens to pull it in.
# The default flavour's checks stand for the sanitizer flavours too, whose copies of these
# programs would only take links and disk space.
function(quillon_link_checks)
  if(NOT QUILLON_TESTS OR QUILLON_FUZZ OR QUILLON_SANITIZE OR QUILLON_TSAN)
    return()
  endif()
  get_property(libs GLOBAL PROPERTY QUILLON_LIBRARIES)
  set(main ${PROJECT_BINARY_DIR}/link_check_main.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  foreach(lib ${libs})
    add_executable(link_check_${lib} ${main})
    target_link_libraries(link_check_${lib} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    add_test(NAME LinkCheck.${lib} COMMAND link_check_${lib})
  endforeach()
  quillon_layer_check()
endfunction()

# The targets `target` links, directly or through the ones it links (imported targets
# and plain library names left out).
function(quillon_linked_targets target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(type ${t} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND items ${iface})
    endif()
    foreach(item ${items})
      # A generator expression ($<LINK_ONLY:x>, $<LINK_LIBRARY:WHOLE_ARCHIVE,x>) names
      # its targets among its words.
      set(names ${item})
      if(item MATCHES "\\$<")
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_:.+-]*" names "${item}")
      endif()
      foreach(n ${names})
        if(TARGET ${n} AND NOT n IN_LIST seen)
          get_target_property(imported ${n} IMPORTED)
          if(NOT imported)
            list(APPEND seen ${n})
            list(APPEND todo ${n})
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target defined in `dir` and the directories below it.
function(quillon_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${subdirs})
    quillon_targets_below(${s} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The layers' order across the top directories: nothing under libs/ or src/ links a
# target of ui/ or includes a header of it (the UI builds on them, never the other way).
# The links are read here; LinkCheck.layers reports them with the includes it finds.
function(quillon_layer_check)
  quillon_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(found "")
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT rel MATCHES "^(libs|src)/")
      continue()
    endif()
    quillon_linked_targets(${t} linked)
    foreach(l ${linked})
      get_target_property(ldir ${l} SOURCE_DIR)
      file(RELATIVE_PATH lrel ${PROJECT_SOURCE_DIR} ${ldir})
      if(lrel MATCHES "^ui(/|$)")
        string(APPEND found "${rel}: target ${t} links ${l} of ${lrel}\n")
      endif()
    endforeach()
  endforeach()
  set(links ${PROJECT_BINARY_DIR}/layer_links.txt)
  file(WRITE ${links} "${found}")
  add_test(NAME LinkCheck.layers COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -D LINKS=${links} -P ${PROJECT_SOURCE_DIR}/cmake/layer_check.cmake)
endfunction()
