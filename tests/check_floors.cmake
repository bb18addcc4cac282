# Fails when a file under src/ includes a header of a folder its row below
# does not allow. A folder may always include its own headers; a folder under
# src/ without a row fails too, so a new one gets its place in the table.
# The libraries in CMakeLists.txt link the same floors.
cmake_minimum_required(VERSION 3.25)

# folder        | may include
set(rows
  "text         |"
  "model        | text"
  "net          | text model"
  "openplatform | text net"
  "acquire      | text model net"
  "package      | text model net openplatform"
  "store        | text model acquire"
  "run          | text model net openplatform package store"
  "session      | text model net openplatform acquire run store"
  "cli          | session model text store"
  "ui/logic     | session model text net"
  "ui           | session model text ui/logic"
  "app          | ui session model text"
)

# "name | a b c" -> key, and the words after the bar in <prefix>_<key>.
function(split_row row prefix out_key)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} key)
  math(EXPR rest_start "${bar} + 1")
  string(SUBSTRING "${row}" ${rest_start} -1 rest)
  string(STRIP "${key}" key)
  string(STRIP "${rest}" rest)
  separate_arguments(words UNIX_COMMAND "${rest}")
  set(${prefix}_${key} "${words}" PARENT_SCOPE)
  set(${out_key} "${key}" PARENT_SCOPE)
endfunction()

# The folder a path below src/ belongs to: ui/logic is a row of its own.
function(folder_of path out)
  if(path MATCHES "^ui/logic/")
    set(${out} "ui/logic" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*$" "" first "${path}")
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

set(folders "")
foreach(row IN LISTS rows)
  split_row("${row}" allowed folder)
  list(APPEND folders "${folder}")
endforeach()
set(problems "")
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${ROOT}/src" "${ROOT}/src/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${ROOT}/src/${entry}" AND NOT entry IN_LIST folders)
    list(APPEND problems "src/${entry} has no row in the floors table")
  endif()
endforeach()
if(NOT "text" IN_LIST entries OR NOT "session" IN_LIST entries)
  message(FATAL_ERROR "core folders not found under ${ROOT}/src")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}/src" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp")
foreach(file IN LISTS files)
  folder_of("${file}" own)
  file(STRINGS "${ROOT}/src/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    folder_of("${header}" target)
    if(target STREQUAL own OR NOT target IN_LIST folders OR target IN_LIST allowed_${own})
      continue()
    endif()
    list(APPEND problems "src/${file} (${own}) includes ${header}")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "includes that break the floors:\n  ${text}")
endif()
message(STATUS "every include in src/ keeps to the floors table")
