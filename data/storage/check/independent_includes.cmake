# Run by the build before the table checker compiles:
#   cmake -DCHECK_FOLDER=<data/storage/check> -DFORMAT_FOLDER=<data/storage/format> -P independent_includes.cmake
# Fails when a file of the checker includes a project header other than its own and the
# shared format headers, or when a format header includes any project header at all: the
# checker must not read the files the way the engine does, and the format headers are
# shared by both, so they may depend on neither.
set(offending "")

function(check_includes folder allowed)
  file(GLOB files ${folder}/*.h ${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(header ${CMAKE_MATCH_1})
        if(NOT header MATCHES "${allowed}")
          list(APPEND offending "${file}: #include \"${header}\"")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<((data|ui|app|tools|tests|bench)/[^>]*)>")
        list(APPEND offending "${file}: #include <${CMAKE_MATCH_1}>")
      endif()
    endforeach()
  endforeach()
  set(offending ${offending} PARENT_SCOPE)
endfunction()

check_includes(${CHECK_FOLDER} "^data/storage/(check|format)/[^/]+$")
check_includes(${FORMAT_FOLDER} "^$")

if(offending)
  list(JOIN offending "\n  " listed)
  message(FATAL_ERROR "The table checker and the format headers may include only data/storage/check/ "
                      "and data/storage/format/ (the format headers nothing of the project):\n  ${listed}")
endif()
