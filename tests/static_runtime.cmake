# static_runtime.cmake -- fails when the static library needs the C++ runtime
#
# A C program links liblumo.a with the C compiler, which brings libc, libm
# and libgcc but neither libstdc++ nor libsupc++.  So no object of the
# archive may leave a C++ runtime symbol undefined: mangled names (std::
# functions, operator new and delete) that the archive does not define
# itself, the __cxa_ family (guarded statics, pure virtual calls), the
# personality routine and unwinder of exceptions, RTTI casts.
cmake_policy(VERSION 3.25)
execute_process(COMMAND nm -u ${LIB} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc1)
execute_process(COMMAND nm --defined-only ${LIB} OUTPUT_VARIABLE defined RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" defined_lines "${defined}")
set(own "")
foreach(line ${defined_lines})
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND own "${CMAKE_MATCH_1}")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined}")
set(bad "")
foreach(line ${undefined_lines})
  if(NOT line MATCHES "^ +U (.+)$")
    continue()
  endif()
  set(sym "${CMAKE_MATCH_1}")
  if(sym MATCHES "^(_Z|__cxa_|__gxx_|__cxx|_Unwind_|__dynamic_cast)" AND NOT sym IN_LIST own)
    list(APPEND bad "${sym}")
  endif()
endforeach()
if(bad)
  list(REMOVE_DUPLICATES bad)
  string(REPLACE ";" "\n  " shown "${bad}")
  message(FATAL_ERROR "the static library needs the C++ runtime for:\n  ${shown}")
endif()
message(STATUS "no C++ runtime symbol needed by ${LIB}")
