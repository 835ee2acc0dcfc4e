# cmake -DHOST_DIR=DIR [-DSTAMP=FILE] -P ZubCalRoomIncludes.cmake
#
# Fails when a file of a room of the host (DIR/src/ROOM/, DIR/include/
# zub_cal_host/ROOM/) includes a header of a room that the table in
# ZubCalRooms.cmake does not let it use, naming the file, the include and
# both rooms. Touches STAMP when every include goes down.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ZubCalRooms.cmake)

zub_cal_room_names(rooms)
set(refusals)
# A folder of the host that the table does not name would be in no order.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${HOST_DIR}
  ${HOST_DIR}/src/* ${HOST_DIR}/include/zub_cal_host/*)
foreach(folder IN LISTS folders)
  get_filename_component(name ${folder} NAME)
  if(IS_DIRECTORY ${HOST_DIR}/${folder} AND NOT name IN_LIST rooms)
    list(APPEND refusals "host/${folder}: ${name} is no room of the host")
  endif()
endforeach()
foreach(room IN LISTS rooms)
  zub_cal_room_reach(${room} reach)
  file(GLOB_RECURSE files
    ${HOST_DIR}/src/${room}/*.h ${HOST_DIR}/src/${room}/*.cpp
    ${HOST_DIR}/include/zub_cal_host/${room}/*.h)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${HOST_DIR}/.. ${file})
    # A path up and out of the file's folder would reach another room's
    # sources past the check.
    file(STRINGS ${file} escapes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
    foreach(line IN LISTS escapes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
      list(APPEND refusals "${shown} includes ${header}: a room's files include other rooms by zub_cal_host/ROOM/")
    endforeach()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]zub_cal_host/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^<\"]*[<\"](zub_cal_host/[^>\"]*)[>\"].*" "\\1" header "${line}")
      string(REGEX REPLACE "^zub_cal_host/([^/]*)/.*" "\\1" used "${header}")
      if(used STREQUAL room OR used IN_LIST reach)
        continue()
      elseif(used IN_LIST rooms)
        list(APPEND refusals
          "${shown} includes ${header}: room ${room} may not use room ${used}, which is not below it")
      else()
        list(APPEND refusals "${shown} includes ${header}: ${used} is no room of the host")
      endif()
    endforeach()
  endforeach()
endforeach()

if(refusals)
  list(JOIN refusals "\n  " text)
  message(FATAL_ERROR "includes against the order of the rooms (cmake/ZubCalRooms.cmake):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
