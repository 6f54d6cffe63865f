# entry_checks.cmake -- fails when an exported function that takes a context does not open with its handle check
#
# Every function of include/lumo.h with a `lumo_structp ctx` parameter
# starts with one of the LUMO_CHECK_ lines of core/entry.h, so that a null,
# dead or wrong-kind handle, or a context that has failed, never reaches its
# body.  The exceptions are the functions that make or re-make a context
# from memory that is not one yet, the destroys and the message functions
# (each checks the handle its own way), and those that never look at ctx.
#
#   cmake -DSOURCE_DIR=<root> -P entry_checks.cmake
cmake_policy(VERSION 3.25)
set(exempt
  lumo_read_init_2 lumo_write_init_2 lumo_read_init lumo_write_init
  lumo_destroy_read_struct lumo_destroy_write_struct
  lumo_error lumo_warning lumo_chunk_error lumo_chunk_warning
  lumo_get_copyright lumo_get_liblumo_ver lumo_get_header_ver lumo_get_header_version
  lumo_memcpy_check lumo_memset_check)

file(READ "${SOURCE_DIR}/include/lumo.h" header)
string(REGEX MATCHALL "LUMO_API[^;(]*[ *]lumo_[A-Za-z0-9_]+\\([^;]*lumo_structp ctx[,)]" decls
  "${header}")
set(names "")
foreach(decl IN LISTS decls)
  string(REGEX MATCH "(lumo_[A-Za-z0-9_]+)\\(" _ "${decl}")
  list(APPEND names "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH names declared)
if(declared LESS 100)
  message(FATAL_ERROR "only ${declared} functions taking a context found in lumo.h")
endif()

set(sources "")
foreach(folder core info read transform write progressive context)
  file(GLOB found "${SOURCE_DIR}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
set(code "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  string(APPEND code "${text}\n")
endforeach()

set(missing "")
set(checked 0)
foreach(name IN LISTS names)
  if(name IN_LIST exempt)
    continue()
  endif()
  # The definition: the name at a line start (after its return type), its
  # parameters, the opening brace, then the first line of the body.
  string(REGEX MATCH "\n[A-Za-z_][^\n;(]*[ *]${name}\\([^;{]*\\) *{\n[^\n]*" definition "${code}")
  if(definition STREQUAL "")
    list(APPEND missing "${name} (no definition found)")
    continue()
  endif()
  string(REGEX MATCH "[^\n]*$" first_line "${definition}")
  if(NOT first_line MATCHES "^ *LUMO_CHECK_(READ|WRITE|LIVE|HANDLE)\\(ctx[,)]")
    string(STRIP "${first_line}" shown)
    string(REPLACE ";" "" shown "${shown}")  # a list separator to CMake
    list(APPEND missing "${name}: its body starts with '${shown}'")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(missing)
  string(REPLACE ";" "\n  " shown "${missing}")
  message(FATAL_ERROR "exported functions without their handle check:\n  ${shown}")
endif()
message(STATUS "${checked} exported functions open with their handle check")
