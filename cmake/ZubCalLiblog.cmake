# Debian's android-liblog-dev: the platform's liblog, with its headers under
# /usr/include/android and the library under the multiarch android/ folder.
find_path(ZUB_CAL_LIBLOG_INCLUDE_DIR android/log.h
  PATHS /usr/include/android NO_DEFAULT_PATH REQUIRED)
find_library(ZUB_CAL_LIBLOG_LIBRARY NAMES log
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH REQUIRED)

add_library(zub_cal_liblog INTERFACE)
target_include_directories(zub_cal_liblog SYSTEM INTERFACE ${ZUB_CAL_LIBLOG_INCLUDE_DIR})
target_link_libraries(zub_cal_liblog INTERFACE ${ZUB_CAL_LIBLOG_LIBRARY})
get_filename_component(ZUB_CAL_LIBLOG_DIR ${ZUB_CAL_LIBLOG_LIBRARY} DIRECTORY)
target_link_options(zub_cal_liblog INTERFACE -Wl,-rpath,${ZUB_CAL_LIBLOG_DIR})
