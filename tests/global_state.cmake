# global_state.cmake -- fails when the library holds mutable global state other than the processor-feature word
#
# Any number of threads may use the library at once, each with its own
# contexts, because nothing in it is shared: every object the library
# defines in writable memory (.data, .bss, not the relocated constants of
# .data.rel.ro) is listed here from the archive's symbol table, and only
# the atomic word of core/cpu.cpp, which every thread fills with the same
# answer, may be among them.
#
#   cmake -DLIB=<liblumo.a> -DOBJDUMP=<objdump> -P global_state.cmake
cmake_policy(VERSION 3.25)
if(NOT LIB OR NOT OBJDUMP)
  message(FATAL_ERROR "usage: cmake -DLIB=<archive> -DOBJDUMP=<objdump> -P global_state.cmake")
endif()
execute_process(COMMAND ${OBJDUMP} -t ${LIB} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -t ${LIB} failed")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(found "")
foreach(line IN LISTS lines)
  # Object symbols only: the section names themselves carry no O flag.
  if(line MATCHES " O (\\.data|\\.bss)([^ \t]*)[ \t]+[0-9a-f]+[ \t]+(.+)$")
    set(section "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    # Hidden symbols are listed as ".hidden NAME".
    string(REGEX REPLACE "^\\.hidden " "" name "${CMAKE_MATCH_3}")
    if(section MATCHES "^\\.data\\.rel\\.ro")
      continue()
    endif()
    # The word of core/cpu.cpp, and what sanitizers and coverage add beside
    # each global of their own (the library defines none of those).
    if(name MATCHES "N_18detectedE$" OR name MATCHES "^__(odr_asan|asan|ubsan|sancov)")
      continue()
    endif()
    list(APPEND found "${section} ${name}")
  endif()
endforeach()
if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "mutable global state in the library:\n  ${shown}")
endif()
message(STATUS "no mutable global state besides the processor-feature word")
