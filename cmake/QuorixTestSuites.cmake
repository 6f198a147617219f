# Included by CTest before the tests run (see quorix_test): lists a test program's cases and adds
# one CTest test per GoogleTest suite, which runs the suite's cases in one process. Written again
# when the program is newer than the list. Each suite writes its cases' results to QT_RESULTS.
#   QT_PROGRAM, QT_DIR (working folder), QT_FILE (the list written), QT_RESULTS (a folder),
#   QT_PROPERTIES (of every test), QT_EMULATOR (what runs the program in a cross build; may be empty)

# Under an emulator a program can fail to start at all while the emulator's own processes are
# busy (Wine on a loaded machine): such a failure, with nothing listed, is tried again.
set(attempts 1)
if(QT_EMULATOR)
  set(attempts 3)
endif()
# The listing goes through files, not pipes: a process the emulator starts for itself (Wine's
# services) inherits them and would hold a pipe open long after the program has ended.
foreach(attempt RANGE 1 ${attempts})
  execute_process(COMMAND ${QT_EMULATOR} "${QT_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${QT_DIR}"
    TIMEOUT 120
    OUTPUT_FILE "${QT_FILE}.out"
    ERROR_FILE "${QT_FILE}.err"
    RESULT_VARIABLE result)
  file(READ "${QT_FILE}.out" listing)
  file(READ "${QT_FILE}.err" errors)
  file(REMOVE "${QT_FILE}.out" "${QT_FILE}.err")
  if(result EQUAL 0 OR NOT listing STREQUAL "")
    break()
  endif()
  message(STATUS "${QT_PROGRAM} --gtest_list_tests failed (${result}), attempt ${attempt}:\n${errors}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)
endforeach()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${QT_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(cases 0)
macro(add_suite)
  if(NOT suite STREQUAL "" AND cases GREATER 0)
    get_filename_component(program_name "${QT_PROGRAM}" NAME)
    string(REPLACE "/" "_" report "${program_name}.${suite}.xml")
    set(emulator "")
    if(QT_EMULATOR)
      # The emulator's own processes must not hold CTest's pipe (see run-emulated.sh).
      set(emulator "[==[${CMAKE_CURRENT_LIST_DIR}/run-emulated.sh]==] ")
    endif()
    foreach(part IN LISTS QT_EMULATOR)
      string(APPEND emulator "[==[${part}]==] ")
    endforeach()
    # Ten minutes, as for a case alone, and one more for each further case.
    math(EXPR timeout "540 + 60 * ${cases}")
    string(APPEND script
      "add_test([==[${suite}.*]==] ${emulator}[==[${QT_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==]"
      " [==[--gtest_output=xml:${QT_RESULTS}/${report}]==])\n"
      "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${QT_DIR}]==]"
      " TIMEOUT ${timeout} ${QT_PROPERTIES})\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    # A case; a disabled one is not run, as in the program's own run.
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR cases "${cases} + 1")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.( +#.*)?$")
    add_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases 0)
    if(suite MATCHES "^DISABLED_")
      set(suite "")
    endif()
  endif()
endforeach()
add_suite()
file(WRITE "${QT_FILE}" "${script}")
