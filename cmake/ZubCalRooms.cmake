# The rooms of the host library and which way they depend: the one table of
# the order. Each row is a room and the rooms right below it that it uses; a
# room may use those and, through them, every room they may use, and nothing
# else. Bottom to top. A room is a folder pair
# host/include/zub_cal_host/ROOM/ and host/src/ROOM/, and a static library
# zub_cal_ROOM (zub_cal::ROOM) that links exactly the rooms of its row.
#
# Two things hold the direction, both from this table:
#   - the include check (ZubCalRoomIncludes.cmake) runs before any room is
#     compiled and fails the build, naming the file, the include and both
#     rooms, when a host file includes a header of a room it may not use;
#   - each room's link check, a program of the whole room library and the
#     rooms it may use alone, fails to link when the room calls a room above.
set(ZUB_CAL_ROOMS
  "core"
  "load        core"
  "text        load"
  "image       text"
  "check       text"
  "lot         text"
  "plot        text"
  "kinds       image check"
  "device_log  kinds"
  "run         lot device_log"
  "history     run"
  "report      history plot")

# zub_cal_room_uses(ROOM OUT): the rooms ROOM's row names.
function(zub_cal_room_uses room out)
  foreach(row IN LISTS ZUB_CAL_ROOMS)
    string(REGEX REPLACE " +" ";" fields "${row}")
    list(POP_FRONT fields name)
    if(name STREQUAL room)
      set(${out} ${fields} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${room} is no room of the host (cmake/ZubCalRooms.cmake)")
endfunction()

# zub_cal_room_names(OUT): every room, bottom to top.
function(zub_cal_room_names out)
  set(names)
  foreach(row IN LISTS ZUB_CAL_ROOMS)
    string(REGEX REPLACE " .*" "" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# zub_cal_room_reach(ROOM OUT): every room ROOM may use, its row's and theirs.
function(zub_cal_room_reach room out)
  set(reach)
  set(pending ${room})
  while(pending)
    list(POP_FRONT pending next)
    zub_cal_room_uses(${next} uses)
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST reach AND NOT used STREQUAL room)
        list(APPEND reach ${used})
        list(APPEND pending ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# zub_cal_add_room(ROOM SOURCES...): the room's library, linked to the rooms
# of its row, and its link check. The room's other dependencies are the
# caller's to add.
function(zub_cal_add_room room)
  set(target zub_cal_${room})
  add_library(${target} STATIC ${ARGN})
  target_compile_features(${target} PUBLIC cxx_std_20)
  zub_cal_warnings(${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/host/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  zub_cal_room_uses(${room} uses)
  foreach(used IN LISTS uses)
    target_link_libraries(${target} PUBLIC zub_cal_${used})
  endforeach()
  add_dependencies(${target} zub_cal_room_includes)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${room})
  add_library(zub_cal::${room} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY ZUB_CAL_ROOM_TARGETS ${target})

  # Every object of the room, so that each call it makes must be found in
  # the rooms it may use.
  add_executable(${target}_link_check ${PROJECT_SOURCE_DIR}/host/room_link_check.cpp)
  # (The linker's own flags rather than CMake's WHOLE_ARCHIVE, which refuses a
  # room that a room it uses links again.)
  target_link_libraries(${target}_link_check PRIVATE
    -Wl,--whole-archive ${target} -Wl,--no-whole-archive)
  # A failed link then says which room called upward, under the linker's
  # undefined references.
  string(REPLACE ";" " " shown_uses "${uses}")
  set_target_properties(${target}_link_check PROPERTIES RULE_LAUNCH_LINK
    "sh ${PROJECT_SOURCE_DIR}/cmake/ZubCalRoomLink.sh ${room} \"${shown_uses}\"")
endfunction()
