# longjmp_safety.cmake -- fails when library code includes a header of objects that need destructors
#
# Library errors leave by longjmp, which runs no destructor: an object that
# owns memory or a lock, alive in a library frame across a call that can
# raise, is leaked or left locked.  The library therefore uses plain records
# and buffers owned by the context.  This check makes that a rule rather
# than a habit: no source or private header under the library folders may
# include, directly or through the project's own headers, a standard header
# whose point is such objects.
#
# Forbidden: containers that own storage (vector, string, deque, list,
# forward_list, map, set, unordered_map, unordered_set, queue, stack,
# valarray), owning wrappers (memory, memory_resource, functional, any,
# optional, variant: the last two are harmless for trivial types but have
# no use here that a plain field would not serve), streams and what builds
# on them (ios, iostream, istream, ostream, fstream, sstream, spanstream,
# strstream, syncstream, streambuf, iomanip, format, locale, codecvt,
# regex, filesystem), threads and locks (thread, mutex, shared_mutex,
# condition_variable, future, stop_token, barrier, latch, semaphore),
# exceptions (stdexcept: the library builds without them) and random
# (its engines' state is large and its devices own handles).  Allowed, as
# trivially destructible: array, span, string_view, algorithm, bit,
# cstdint, cstring, cmath, limits, type_traits, utility, atomic and the C
# headers.
#
#   cmake -DSOURCE_DIR=<root> [-DFOLDERS="core;info;..."] -P longjmp_safety.cmake
cmake_policy(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<root> -P longjmp_safety.cmake")
endif()
if(NOT FOLDERS)
  set(FOLDERS core info read transform write progressive context)
endif()
set(forbidden
  vector string deque list forward_list map set unordered_map unordered_set queue stack valarray
  memory memory_resource functional any optional variant
  ios iostream istream ostream fstream sstream spanstream strstream syncstream streambuf iomanip
  format locale codecvt regex filesystem
  thread mutex shared_mutex condition_variable future stop_token barrier latch semaphore
  stdexcept random)

# The standard headers a file reaches: its own, and those of every project
# header it includes (a quoted name found beside the file, under SOURCE_DIR
# or under SOURCE_DIR/include).
set(reached_from "")
function(scan file chain)
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(header IN_LIST forbidden)
        set_property(GLOBAL APPEND PROPERTY longjmp_violations "${chain} includes <${header}>")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      set(found "")
      foreach(candidate "${dir}/${name}" "${SOURCE_DIR}/${name}" "${SOURCE_DIR}/include/${name}")
        if(EXISTS "${candidate}" AND NOT found)
          get_filename_component(found "${candidate}" REALPATH)
        endif()
      endforeach()
      if(found)
        string(FIND "${chain}" "${name}" loop)
        if(loop EQUAL -1)
          scan("${found}" "${chain} -> ${name}")
        endif()
      endif()
    endif()
  endforeach()
endfunction()

set(count 0)
foreach(folder IN LISTS FOLDERS)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    scan("${source}" "${shown}")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no library source found under ${SOURCE_DIR}")
endif()
get_property(violations GLOBAL PROPERTY longjmp_violations)
if(violations)
  list(REMOVE_DUPLICATES violations)
  string(REPLACE ";" "\n  " shown "${violations}")
  message(FATAL_ERROR "library code reaches headers of objects with destructors, which a "
    "longjmp would skip:\n  ${shown}")
endif()
message(STATUS "${count} library files include no header of objects with destructors")
