# include_order.cmake -- fails when a library file includes a private header of a floor above its own
#
# The library is a house of floors, and every include runs downward: a
# floor uses those below it and knows nothing of those above.  The order,
# lowest first, is written here and nowhere else; folders on one floor
# (separated by commas) are siblings and include neither each other:
#
#   core                   errors, memory, I/O, framing, the private state's core record
#   info                   the information record
#   transform              row operations
#   read                   the reading engine and the sequential reader
#   write, progressive     the writer; the push reader (a driver over read/)
#   context                creation and destruction, which ties the floors together
#
# A file may include headers of its own folder and of any lower floor.
#
#   cmake -DSOURCE_DIR=<root> -P include_order.cmake
cmake_policy(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<root> -P include_order.cmake")
endif()
set(floors "core" "info" "transform" "read" "write,progressive" "context")

set(level 0)
foreach(floor IN LISTS floors)
  string(REPLACE "," ";" members "${floor}")
  foreach(folder IN LISTS members)
    set(level_of_${folder} ${level})
    list(APPEND folders ${folder})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(violations "")
set(count 0)
foreach(folder IN LISTS folders)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([a-z_]+)/([^\"]+)\"" _ "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(target STREQUAL folder OR NOT DEFINED level_of_${target})
        continue()
      endif()
      if(NOT level_of_${target} LESS level_of_${folder})
        list(APPEND violations "${shown} (${folder}) includes ${target}/${CMAKE_MATCH_2}")
      endif()
    endforeach()
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no library source found under ${SOURCE_DIR}")
endif()
if(violations)
  string(REPLACE ";" "\n  " shown "${violations}")
  string(REPLACE ";" " < " order "${floors}")
  message(FATAL_ERROR "includes that run upward or sideways (floors: ${order}):\n  ${shown}")
endif()
message(STATUS "${count} library files include only their own floor and those below")
