# The layer rule, run by the build before any library compiles:
#   cmake -DSOURCE_DIR=<tree> -DQT_CORE_INCLUDE_DIR=<the QtCore header folder> -P layer_rule.cmake
# Fails when a source file includes a project header from outside what its folder may use, or
# a Qt header of a module its folder may not use. A folder's rule covers its files and those of
# its sub-folders that have no rule of their own. Headers named without a folder are the
# folder's own and always allowed; a path with ".." never is.
#
# The product, bottom up:
#   data/storage/format/     nothing of the project: the file rules that the engine, the checker
#                            and other programs on a table share.
#   data/storage/check/      the independent table checker: its own headers and format/ only
#                            (it must not come to read the files the way the engine does).
#   data/storage/<part>/     the engine's internals, a stack (docs/storage.md), bottom up:
#                            text, layout, files, journal, blocks, index, reading, table. A part
#                            uses its own headers, those of the parts below it, the engine's
#                            vocabulary (engine.h, status.h, result_codes.h, lock_holder.h,
#                            file_io.h, stop_request.h, table_paths.h, table_layout.h,
#                            secret_bytes.h, table_protection.h), format/ and protection/.
#   data/storage/protection/ table encryption, which every part and the public face may use; it
#                            uses the vocabulary, format/ and the parts up to index.
#   data/storage/            the engine's public face. Its headers include only public headers
#                            and format/ (so that nothing outside gets an internal header through
#                            them); its .cpp files use any part (but not the checker).
#   Nothing in data/storage/ includes a Qt header.
#   data/                    its own headers, the engine's public face and format/; Qt Core only.
#   ui/                      data/ as data/ may, ui/, resources/; any Qt.
#   tools/                   data/ as data/ may, check/table_check.h, tools/; Qt Core only.
#   app/                     what ui/ may, and app/.
# Nothing outside data/storage/ includes an engine internal or a checker internal (check's
# public header is table_check.h).
#
# The tests and benchmarks follow the layer they test (the suites include their helpers as
# "support/..." and, for their own folder's, "data/...", "ui/..." and so on):
#   tests/support/           data/ as data/ may, check/table_check.h, support/; Qt Core only
#                            (the helpers that the engine's tests use include only the engine's
#                            public face).
#   tests/storage/           all of data/storage/ (internals included: the engine's tests drive
#                            its parts), support/; no data/ above the engine, no Qt.
#   tests/data/              data/, the engine's public face, format/, check/table_check.h,
#                            support/; Qt Core only.
#   tests/tools/             what tests/data/ may and tools/; and data/storage/journal/
#                            rollback_journal.h, whose encoder writes the journals that `check`
#                            is shown (a journal as the engine writes it); Qt Core only.
#   tests/fuzz/, tests/shared_folder/  what tests/data/ may.
#   tests/ui/                what tests/data/ may, ui/, resources/; any Qt.
#   tests/app/, tests/       what tests/ui/ may and app/.
#   bench/                   what app/ may, and bench/; any Qt.
#
# With -DSELF_TEST=ON it plants includes in a scratch tree and fails unless the rule passes the
# allowed ones and reports every forbidden one.

cmake_minimum_required(VERSION 3.25)

set(storage_parts text layout files journal blocks index reading table)
list(JOIN storage_parts "|" all_parts)
set(vocabulary "data/storage/(engine|status|result_codes|lock_holder|file_io|stop_request|table_paths|table_layout|secret_bytes|table_protection)\\.h")
set(public "data/storage/[^/]+")
set(format "data/storage/format/[^/]+")
set(checker "data/storage/check/table_check\\.h")
set(data_layer "data/[^/]+|${public}|${format}")
set(tested_data "${data_layer}|${checker}|support/[^/]+")
set(tested_ui "${tested_data}|ui/[^/]+|resources/[^/]+")

# "selector qt pattern": the project headers that the files of the selector include must match
# the pattern; qt is none, core or any. A selector is a folder, or a folder and "/*.h" for the
# headers directly in it (which then follow that rule rather than the folder's).
set(layer_rules
    "data/storage/format none ^$"
    "data/storage/check none ^data/storage/(check|format)/[^/]+$"
    "data/storage/protection none ^(${vocabulary}|${format}|data/storage/(protection|text|layout|files|journal|blocks|index)/[^/]+)$"
    "data/storage/*.h none ^(${public}|${format})$"
    "data/storage none ^data/storage/((format|protection|${all_parts})/)?[^/]+$"
    "data core ^(${data_layer})$"
    "ui any ^(${data_layer}|ui/[^/]+|resources/[^/]+)$"
    "tools core ^(${data_layer}|${checker}|tools/[^/]+)$"
    "app any ^(${data_layer}|ui/[^/]+|app/[^/]+|resources/[^/]+)$"
    "tests/support core ^(${data_layer}|${checker}|support/[^/]+)$"
    "tests/storage none ^(data/storage/.+|support/[^/]+)$"
    "tests/data core ^(${tested_data})$"
    "tests/tools core ^(${tested_data}|tools/[^/]+|data/storage/journal/rollback_journal\\.h)$"
    "tests/fuzz core ^(${tested_data})$"
    "tests/shared_folder core ^(${tested_data})$"
    "tests/ui any ^(${tested_ui})$"
    "tests/app any ^(${tested_ui}|app/[^/]+)$"
    "tests any ^(${tested_ui}|app/[^/]+)$"
    "bench any ^(${data_layer}|ui/[^/]+|app/[^/]+|resources/[^/]+|bench/[^/]+)$")
# Each part of the engine: its own headers, those below it, the vocabulary, format/, protection/.
set(below "")
foreach(part ${storage_parts})
  list(APPEND below ${part})
  list(JOIN below "|" parts)
  list(APPEND layer_rules "data/storage/${part} none ^(${vocabulary}|${format}|data/storage/(protection|${parts})/[^/]+)$")
endforeach()

# The rule entry for a file: its folder's, else its nearest ruled parent folder's; the "/*.h"
# rule of its own folder first for a header. Sets `rule_qt` and `rule_pattern` in the caller
# (empty when no rule covers the file).
function(rule_of relative)
  get_filename_component(folder ${relative} DIRECTORY)
  get_filename_component(extension ${relative} LAST_EXT)
  set(selectors "")
  if(extension STREQUAL ".h")
    list(APPEND selectors "${folder}/*.h")
  endif()
  while(NOT folder STREQUAL "")
    list(APPEND selectors "${folder}")
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  foreach(selector ${selectors})
    foreach(rule ${layer_rules})
      string(REGEX MATCH "^([^ ]+) ([a-z]+) (.*)$" parsed "${rule}")
      if(NOT CMAKE_MATCH_1 STREQUAL selector)
        continue()
      endif()
      set(rule_qt ${CMAKE_MATCH_2} PARENT_SCOPE)
      set(rule_pattern "${CMAKE_MATCH_3}" PARENT_SCOPE)
      return()
    endforeach()
  endforeach()
  set(rule_qt "" PARENT_SCOPE)
  set(rule_pattern "" PARENT_SCOPE)
endfunction()

# Whether a Qt header (as written between the angle brackets) belongs to Qt Core.
function(is_qt_core header result)
  if(header MATCHES "^QtCore/")
    set(${result} TRUE PARENT_SCOPE)
  elseif(header MATCHES "^Qt[A-Za-z]+/")
    set(${result} FALSE PARENT_SCOPE)
  elseif(EXISTS "${QT_CORE_INCLUDE_DIR}/${header}")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets `offending` in the caller to the violations found under `root`.
function(check_layers root)
  set(found "")
  foreach(top data ui tools app tests bench)
    file(GLOB_RECURSE files ${root}/${top}/*.h ${root}/${top}/*.cpp)
    foreach(file ${files})
      file(RELATIVE_PATH relative ${root} ${file})
      rule_of(${relative})
      if(rule_pattern STREQUAL "")
        continue()
      endif()
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line ${lines})
        set(header "")
        set(qt "")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
          set(header ${CMAKE_MATCH_1})
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<((data|ui|app|tools|resources|tests|bench|support)/[^>]*)>")
          set(header ${CMAKE_MATCH_1})
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*(/[A-Za-z0-9_.]+)?)>")
          set(qt ${CMAKE_MATCH_1})
        endif()
        if(NOT qt STREQUAL "")
          if(rule_qt STREQUAL "none")
            list(APPEND found "${relative}: #include <${qt}>, no Qt header may be used there")
          elseif(rule_qt STREQUAL "core")
            is_qt_core(${qt} core)
            if(NOT core)
              list(APPEND found "${relative}: #include <${qt}>, only Qt Core may be used there")
            endif()
          endif()
          continue()
        endif()
        # A header of the same folder, named without a folder, is the folder's own.
        if(header STREQUAL "" OR (NOT header MATCHES "/" AND NOT header MATCHES "^\\.\\."))
          continue()
        endif()
        if(header MATCHES "\\.\\./" OR NOT header MATCHES "${rule_pattern}")
          list(APPEND found "${relative}: #include \"${header}\", outside what its folder may use")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(offending ${found} PARENT_SCOPE)
endfunction()

if(NOT QT_CORE_INCLUDE_DIR OR NOT EXISTS "${QT_CORE_INCLUDE_DIR}/QString")
  message(FATAL_ERROR "layer rule: QT_CORE_INCLUDE_DIR must name the folder of the QtCore headers")
endif()

if(SELF_TEST)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/layer_rule_self_test)
  file(REMOVE_RECURSE ${scratch})
  set(allowed
      "data/table.cpp|#include \"data/storage/engine.h\"\n#include \"data/storage/format/primary_index_path.h\"\n#include <QString>\n#include <QtCore/QObject>"
      "ui/form1.cpp|#include \"data/table.h\"\n#include \"ui/db_grid.h\"\n#include <QWidget>"
      "tools/command_check.cpp|#include \"data/storage/check/table_check.h\"\n#include \"data/storage/table_paths.h\""
      "data/storage/check/table_check.cpp|#include \"data/storage/format/primary_index_path.h\""
      "data/storage/native_engine.cpp|#include \"data/storage/table/table_cursor.h\"\n#include \"data/storage/protection/cipher.h\""
      "data/storage/table_salvage.h|#include \"data/storage/table_layout.h\"\n#include \"data/storage/format/lock_offsets.h\""
      "data/storage/table/open_table.cpp|#include \"data/storage/reading/table_reader.h\"\n#include \"data/storage/text/code_page.h\"\n#include \"data/storage/status.h\""
      "data/storage/text/code_page.h|#include \"data/storage/status.h\"\n#include \"data/storage/protection/cipher.h\""
      "data/storage/protection/cipher.cpp|#include \"data/storage/layout/table_header.h\"\n#include \"data/storage/file_io.h\""
      "tests/storage/crash_test.cpp|#include \"data/storage/journal/rollback_journal.h\"\n#include \"data/storage/check/table_check.h\"\n#include \"support/goods_rows.h\""
      "tests/data/table_open_test.cpp|#include \"data/table.h\"\n#include \"data/storage/native_engine.h\"\n#include <QCoreApplication>"
      "tests/tools/tool_check_journal_test.cpp|#include \"data/storage/journal/rollback_journal.h\"\n#include \"tools/tool_runner.h\""
      "tests/app/program_shell_test.cpp|#include \"app/application.h\"\n#include \"data/storage/format/lock_offsets.h\"\n#include <QTest>"
      "bench/bench_paging.cpp|#include \"app/application.h\"\n#include \"data/storage/native_engine.h\"\n#include <QTableView>")
  set(forbidden
      "data/storage/blocks/chain_edit.cpp|#include \"data/storage/table/open_table.h\""
      "data/storage/table/open_table.cpp|#include \"data/table.h\""
      "data/storage/journal/change_writer.cpp|#include \"data/storage/native_engine.h\""
      "data/storage/table_salvage.cpp|#include \"data/storage/check/table_check.h\""
      "data/storage/status.h|#include \"data/storage/journal/kept_journal.h\""
      "data/storage/file_io.cpp|#include <QString>"
      "data/storage/check/byte_reader.cpp|#include <data/storage/layout/table_format.h>"
      "data/storage/format/layout.h|#include \"data/storage/status.h\""
      "data/storage/protection/key.cpp|#include \"data/storage/table/open_table.h\""
      "data/field.cpp|#include \"../ui/db_grid.h\""
      "data/record_window.cpp|#include \"data/storage/journal/rollback_journal.h\""
      "data/field_type_name.cpp|#include <QWidget>"
      "data/float_format.cpp|#include <QtGui/QColor>"
      "tools/command_recover.cpp|#include \"data/storage/check/byte_reader.h\""
      "tools/command_list.cpp|#include <QApplication>"
      "tests/storage/storage_test_support.h|#include \"data/goods_table_definition.h\""
      "tests/storage/locks_test.cpp|#include <QString>"
      "tests/data/field_test.cpp|#include \"ui/db_grid.h\""
      "tests/data/goods_fixture.h|#include \"data/storage/layout/table_header.h\""
      "tests/support/goods_rows.h|#include \"ui/form1.h\""
      "tests/tools/tool_list_test.cpp|#include \"data/storage/journal/kept_journal.h\""
      "tests/app/application_test.cpp|#include \"data/storage/files/table_locks.h\""
      "bench/engine_contestant.cpp|#include \"data/storage/table/table_cursor.h\"")
  foreach(plant ${allowed})
    string(FIND "${plant}" "|" bar)
    string(SUBSTRING "${plant}" 0 ${bar} path)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${plant}" ${after} -1 text)
    file(WRITE ${scratch}/${path} "${text}\n")
  endforeach()
  check_layers(${scratch})
  if(offending)
    message(FATAL_ERROR "self-test: allowed includes were reported: ${offending}")
  endif()
  list(LENGTH forbidden planted)
  foreach(plant ${forbidden})
    string(FIND "${plant}" "|" bar)
    string(SUBSTRING "${plant}" 0 ${bar} path)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${plant}" ${after} -1 text)
    file(WRITE ${scratch}/${path} "${text}\n")
    check_layers(${scratch})
    list(LENGTH offending reported)
    if(NOT reported EQUAL 1 OR NOT offending MATCHES "^${path}: ")
      file(REMOVE_RECURSE ${scratch})
      message(FATAL_ERROR "self-test: ${path} planted with ${text}; reported: ${offending}")
    endif()
    file(REMOVE ${scratch}/${path})
  endforeach()
  file(REMOVE_RECURSE ${scratch})
  message(STATUS "self-test: ${planted} forbidden includes reported one by one, the allowed ones passed")
  return()
endif()

check_layers(${SOURCE_DIR})
if(offending)
  list(JOIN offending "\n  " listed)
  message(FATAL_ERROR "Includes that break the layer rule:\n  ${listed}")
endif()
