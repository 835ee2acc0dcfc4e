#!/bin/sh
# sh ZubCalRoomLink.sh ROOM "USES" LINK-COMMAND...
#
# The launcher of a room's link check (zub_cal_ROOM_link_check): runs the
# link and, when it fails, says under the linker's words what the failure
# means, since the linker itself names only the function and the object
# that calls it, never a room.
room=$1
uses=$2
shift 2
"$@" && exit 0
status=$?
echo "room $room calls a function of a room it may not use: each undefined reference above is such" >&2
echo "a call (its row in cmake/ZubCalRooms.cmake, \"$room ${uses}\", lets it use only the rooms it names" >&2
echo "and those below them). Call only down, or move the function to a room that room $room may use." >&2
exit $status
