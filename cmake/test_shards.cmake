# Run after a test executable links (cmake -P): lists its tests and writes the ctest
# file that runs them as shards of about TESTS_PER_SHARD tests, each one process given
# its tests by --gtest_filter. Test i goes to shard i mod N, so that a suite of slow
# tests is spread over the shards.
#   -D TEST_EXECUTABLE= CTEST_FILE= TEST_NAME= TESTS_PER_SHARD= WORKING_DIR= LABEL=
#      SOURCE_DIR= TIMEOUT=
# The filter is an argument, not the GTEST_TOTAL_SHARDS environment: a test that runs
# its own executable again for one test (as another user, say) must not inherit it.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT 120
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${out}${err}")
endif()

# Suites stand at the line start ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
# their tests below, indented ("  Name" or "  Name/0  # GetParam() = ..."). The
# comments may hold any character, so they go first.
string(REGEX REPLACE "[ \t]+#[^\n]*" "" out "${out}")
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND suite)
    set(test "${CMAKE_MATCH_1}")
    # GoogleTest skips these itself; a filter naming them would not run them either.
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "^DISABLED_")
      list(APPEND names "${suite}.${test}")
    endif()
  elseif(NOT line MATCHES "^Running main\\(\\)")
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests: unexpected line \"${line}\"")
  endif()
endforeach()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()

math(EXPR shards "(${count} + ${TESTS_PER_SHARD} - 1) / ${TESTS_PER_SHARD}")
math(EXPR last "${shards} - 1")
foreach(s RANGE ${last})
  set(filter_${s} "")
endforeach()
set(i 0)
foreach(n IN LISTS names)
  math(EXPR s "${i} % ${shards}")
  if(filter_${s})
    string(APPEND filter_${s} ":")
  endif()
  string(APPEND filter_${s} "${n}")
  math(EXPR i "${i} + 1")
endforeach()

set(script "")
foreach(s RANGE ${last})
  math(EXPR k "${s} + 1")
  set(name "${TEST_NAME}.${k}of${shards}")
  string(APPEND script "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${filter_${s}}]=])\n")
  string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIR}]=]"
    " TIMEOUT ${TIMEOUT} LABELS [=[${LABEL}]=] ENVIRONMENT [=[QUILLON_SOURCE_DIR=${SOURCE_DIR}]=])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
