# The layer rule, run by the build before any library compiles:
#   cmake -DSOURCE_DIR=<tree> -P layer_rule.cmake
# Fails when a source file includes a project header from outside what its layer may use:
# each layer its own headers and those of the layers below it; the table checker only its own
# and the shared format headers (it must not read files the way the engine does); the format
# headers nothing of the project (both the engine and the checker use them). A folder's rule
# covers its own files; a nested folder with a rule of its own follows that one.
#
# With -DSELF_TEST=ON it plants an upward include in a scratch tree and fails unless the rule
# reports it.

cmake_minimum_required(VERSION 3.25)

# "folder pattern": the project headers that the files of the folder include must match the pattern
set(layer_rules
    "data/storage/format ^$"
    "data/storage/check ^data/storage/(check|format)/[^/]+$"
    "data/storage/protection ^data/storage/(format/|protection/)?[^/]+$"
    "data/storage ^data/storage/(format/|protection/)?[^/]+$"
    "data ^data/(storage/(format/)?)?[^/]+$"
    "ui ^(data/(storage/(format/)?)?|ui/|resources/)[^/]+$"
    "tools ^(data/(storage/(check/|format/|protection/)?)?|tools/)[^/]+$"
    "app ^(data/(storage/(format/)?)?|ui/|app/|resources/)[^/]+$")

# Sets `offending` in the caller to the violations found under `root`.
function(check_layers root)
  set(found "")
  set(ruled_folders "")
  foreach(rule ${layer_rules})
    string(FIND "${rule}" " " space)
    string(SUBSTRING "${rule}" 0 ${space} folder)
    list(APPEND ruled_folders ${folder})
  endforeach()
  foreach(rule ${layer_rules})
    string(FIND "${rule}" " " space)
    string(SUBSTRING "${rule}" 0 ${space} folder)
    math(EXPR after "${space} + 1")
    string(SUBSTRING "${rule}" ${after} -1 allowed)
    file(GLOB_RECURSE files ${root}/${folder}/*.h ${root}/${folder}/*.cpp)
    foreach(file ${files})
      file(RELATIVE_PATH relative ${root} ${file})
      get_filename_component(own_folder ${relative} DIRECTORY)
      if(NOT own_folder STREQUAL folder AND own_folder IN_LIST ruled_folders)
        continue()
      endif()
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line ${lines})
        set(header "")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
          set(header ${CMAKE_MATCH_1})
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<((data|ui|app|tools|resources|tests|bench)/[^>]*)>")
          set(header ${CMAKE_MATCH_1})
        endif()
        # A header of the same folder, named without a folder, is the folder's own.
        if(header STREQUAL "" OR (NOT header MATCHES "/" AND NOT header MATCHES "^\\.\\."))
          continue()
        endif()
        if(header MATCHES "\\.\\./" OR NOT header MATCHES "${allowed}")
          list(APPEND found "${relative}: #include \"${header}\", outside what ${folder} may use")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(offending ${found} PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/layer_rule_self_test)
  file(REMOVE_RECURSE ${scratch})
  file(WRITE ${scratch}/data/table.cpp "#include \"data/storage/engine.h\"\n")
  file(WRITE ${scratch}/ui/form1.cpp "#include \"data/table.h\"\n#include \"ui/db_grid.h\"\n")
  file(WRITE ${scratch}/data/storage/check/table_check.cpp "#include \"data/storage/format/primary_index_path.h\"\n")
  check_layers(${scratch})
  if(offending)
    message(FATAL_ERROR "self-test: a clean tree was reported: ${offending}")
  endif()
  file(WRITE ${scratch}/data/storage/open_table.cpp "#include \"data/table.h\"\n")
  file(WRITE ${scratch}/data/storage/check/byte_reader.cpp "#include <data/storage/table_format.h>\n")
  file(WRITE ${scratch}/data/storage/format/layout.h "#include \"data/storage/status.h\"\n")
  file(WRITE ${scratch}/data/field.cpp "#include \"../ui/db_grid.h\"\n")
  check_layers(${scratch})
  list(LENGTH offending reported)
  file(REMOVE_RECURSE ${scratch})
  if(NOT reported EQUAL 4)
    message(FATAL_ERROR "self-test: 4 planted includes, ${reported} reported: ${offending}")
  endif()
  message(STATUS "self-test: every planted include reported")
  return()
endif()

check_layers(${SOURCE_DIR})
if(offending)
  list(JOIN offending "\n  " listed)
  message(FATAL_ERROR "Includes that break the layer rule:\n  ${listed}")
endif()
