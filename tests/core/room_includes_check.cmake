# cmake -DSOURCE_DIR=DIR -DWORK_DIR=DIR -P room_includes_check.cmake
#
# The include check of the rooms, run on a made-up host: it must refuse an
# include of a room above, one of a room beside, a path out of the file's
# folder and a folder that is no room, naming each file, and let every
# include that goes down pass.
cmake_minimum_required(VERSION 3.25)
set(host ${WORK_DIR}/host)
file(REMOVE_RECURSE ${host})
function(fixture file text)
  file(WRITE ${host}/${file} "${text}\n")
endfunction()
fixture(src/load/upward.cpp "#include \"zub_cal_host/text/record_json.h\"")
fixture(src/lot/beside.cpp "#include <zub_cal_host/plot/plots.h>")
fixture(src/check/past.cpp "#include \"../report/report_parts.h\"")
fixture(src/stray/lost.cpp "#include <zub_cal_host/core/error.h>")
fixture(include/zub_cal_host/lot/down.h "#include <zub_cal_host/text/text_table.h>")
fixture(src/report/far_down.cpp "#include <zub_cal_host/core/error.h>\n#include \"local.h\"")
fixture(src/run/own.cpp "#  include <zub_cal_host/run/lot_run.h>")

function(check expect_refused)
  execute_process(COMMAND ${CMAKE_COMMAND} -DHOST_DIR=${host}
    -P ${SOURCE_DIR}/cmake/ZubCalRoomIncludes.cmake
    RESULT_VARIABLE result ERROR_VARIABLE out OUTPUT_VARIABLE out)
  foreach(line IN LISTS ARGN)
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the check does not say \"${line}\":\n${out}")
    endif()
  endforeach()
  foreach(allowed down.h far_down.cpp own.cpp)
    string(FIND "${out}" "${allowed}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the check refuses ${allowed}, whose includes go down:\n${out}")
    endif()
  endforeach()
  if(expect_refused AND result EQUAL 0)
    message(FATAL_ERROR "the check passes a host whose includes go up:\n${out}")
  elseif(NOT expect_refused AND NOT result EQUAL 0)
    message(FATAL_ERROR "the check refuses a host whose includes all go down:\n${out}")
  endif()
endfunction()

check(TRUE
  "host/src/load/upward.cpp includes zub_cal_host/text/record_json.h: room load may not use room text"
  "host/src/lot/beside.cpp includes zub_cal_host/plot/plots.h: room lot may not use room plot"
  "host/src/check/past.cpp includes ../report/report_parts.h: a room's files include other rooms by"
  "host/src/stray: stray is no room of the host")
file(REMOVE ${host}/src/load/upward.cpp ${host}/src/lot/beside.cpp ${host}/src/check/past.cpp)
file(REMOVE_RECURSE ${host}/src/stray)
check(FALSE)
