# message_literals.cmake -- fails when library code raises, warns or formats a message from a string literal
#
# Every text the library can raise or warn stands once, under a name, in
# core/messages.h, so that one condition says one thing wherever it is met
# and a text can be found, compared and kept stable in one place.  This
# check keeps it so: in the library folders, no call to a message function
# may carry a string literal in its arguments, and no message may be
# formatted (snprintf into a buffer called message or msg, fprintf to
# stderr) from a literal format.
#
# The message functions are the public ones, the internal raise and
# default handlers, every function of the library folders that declares a
# `const char *` parameter whose name holds "message", "msg" or "format",
# and the helpers listed below, whose message parameters are named for the
# condition instead.  A call ends at its statement's semicolon or at an
# opening brace, so a literal anywhere in a call spread over several lines
# is seen.
#
#   cmake -DSOURCE_DIR=<root> [-DFOLDERS="core;info;..."] -P message_literals.cmake
cmake_policy(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<root> -P message_literals.cmake")
endif()
if(NOT FOLDERS)
  set(FOLDERS core info read transform write progressive context)
endif()
set(functions
  lumo_error lumo_warning lumo_benign_error lumo_chunk_error lumo_chunk_warning
  lumo_chunk_benign_error lumo_app_error lumo_app_warning lumo_raise
  lumo_default_error lumo_default_warning
  colorspace_in_place lumo_ancillary_in_place init_2_checks write_pair_and_unit add_prev_row_filter)

# Semicolons separate CMake list items: a control character stands in for
# them while the sources are searched.
string(ASCII 1 semi)

set(sources "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND sources ${found})
endforeach()
list(FILTER sources EXCLUDE REGEX "/core/messages\\.h$")
if(NOT sources)
  message(FATAL_ERROR "no library source found under ${SOURCE_DIR}")
endif()

# Each source without its line comments (which may quote a call), and the
# helpers its declarations reveal.
set(texts "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  string(REPLACE ";" "${semi}" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set_property(GLOBAL PROPERTY "text:${source}" "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\([^)${semi}{]*const char \\*[a-z_]*(message|msg|format)[a-z_]*[,)]"
    declarations "${text}")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "^[A-Za-z0-9_]+" name "${declaration}")
    list(APPEND functions "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES functions)
list(REMOVE_ITEM functions snprintf fprintf)
string(JOIN "|" alternatives ${functions})

# Walks the matches of `pattern` in one source, in order, counting lines as
# it goes; a match holding a literal (all of them, with `all`) is reported.
function(walk source text pattern all)
  set(rest "${text}")
  set(line 1)
  get_property(count GLOBAL PROPERTY message_calls)
  while(rest MATCHES "${pattern}")
    set(found "${CMAKE_MATCH_0}")
    string(FIND "${rest}" "${found}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines skipped)
    # The match may open with the character before the name.
    string(REGEX MATCH "^[^A-Za-z_]*\n?" lead "${found}")
    string(REGEX MATCHALL "\n" newlines "${lead}")
    list(LENGTH newlines lead_lines)
    math(EXPR line "${line} + ${skipped} + ${lead_lines}")
    math(EXPR count "${count} + 1")
    if(all OR found MATCHES "\"")
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      string(REGEX REPLACE "[ \t\n]+" " " snippet "${found}")
      string(REGEX REPLACE "^[^A-Za-z_]+|${semi}.*" "" snippet "${snippet}")
      set_property(GLOBAL APPEND PROPERTY message_literals "${shown}:${line}: ${snippet}")
    endif()
    string(REGEX MATCHALL "\n" newlines "${found}")
    list(LENGTH newlines inside)
    math(EXPR line "${line} + ${inside} - ${lead_lines}")
    string(LENGTH "${found}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endwhile()
  set_property(GLOBAL PROPERTY message_calls ${count})
endfunction()

set_property(GLOBAL PROPERTY message_calls 0)
foreach(source IN LISTS sources)
  get_property(text GLOBAL PROPERTY "text:${source}")
  walk("${source}" "${text}" "(^|[^A-Za-z0-9_])(${alternatives})[ \t\n]*\\([^${semi}{]*" FALSE)
  walk("${source}" "${text}"
    "[^A-Za-z0-9_](snprintf[ \t\n]*\\([ \t\n]*(message|msg)[ \t\n]*,[^,]*,|fprintf[ \t\n]*\\([ \t\n]*stderr[ \t\n]*,)[ \t\n]*\"[^\"\n]*"
    TRUE)
endforeach()
get_property(count GLOBAL PROPERTY message_calls)

get_property(violations GLOBAL PROPERTY message_literals)
if(violations)
  string(REPLACE ";" "\n  " shown "${violations}")
  message(FATAL_ERROR "library code raises or formats messages from string literals; name each "
    "text in core/messages.h and pass msg::<name>:\n  ${shown}")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "no call of a message function found under ${SOURCE_DIR}")
endif()
message(STATUS "${count} calls of message functions name their texts")
