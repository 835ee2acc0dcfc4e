# What `cmake --install` puts under the prefix:
#   lib/zub_cal/          the plug-ins, under the exact names the HAL loads
#   include/zub_cal/      the C interface shared with the HAL
#   bin/zubcal            the tool (it finds the plug-ins above, relative to itself)
#   lib/                  libzub_cal_ROOM.a, one per room of the host library,
#                         and the CMake package
#   include/zub_cal_host/ the host library's headers
# (lib/ is the platform's library folder: lib/<arch>/ under /usr.)
# A consumer says find_package(zub_cal) and links zub_cal::host, every room
# of the host library; or one room, zub_cal::ROOM (zub_cal::plot for the
# pictures, zub_cal::history for the lot history), with the rooms below it.
include(CMakePackageConfigHelpers)

set(ZUB_CAL_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/zub_cal)
install(TARGETS ${ZUB_CAL_PLUGIN_TARGETS}
  LIBRARY DESTINATION ${ZUB_CAL_INSTALL_PLUGIN_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zub_cal
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(NOT TARGET zub_cal_host)
  return()
endif()

get_property(zub_cal_exported GLOBAL PROPERTY ZUB_CAL_ROOM_TARGETS)
list(APPEND zub_cal_exported zub_cal_host)
set(ZUB_CAL_EXPORTS_POSTGRES OFF)
if(ZUB_CAL_HAVE_POSTGRES)
  set(ZUB_CAL_EXPORTS_POSTGRES ON)
endif()
set(ZUB_CAL_EXPORTS_PLOT OFF)
if(TARGET zub_cal_plot)
  set(ZUB_CAL_EXPORTS_PLOT ON)
endif()
if(TARGET zubcal)
  install(TARGETS zubcal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ${zub_cal_exported} EXPORT zub_cal_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/zub_cal_host
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZUB_CAL_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zub_cal)
install(EXPORT zub_cal_targets NAMESPACE zub_cal:: DESTINATION ${ZUB_CAL_INSTALL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zub_calConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zub_calConfig.cmake
  INSTALL_DESTINATION ${ZUB_CAL_INSTALL_CMAKE_DIR}
  PATH_VARS ZUB_CAL_INSTALL_PLUGIN_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zub_calConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/zub_calConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zub_calConfigVersion.cmake
  DESTINATION ${ZUB_CAL_INSTALL_CMAKE_DIR})
