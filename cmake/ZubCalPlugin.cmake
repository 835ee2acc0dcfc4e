# Flags every plug-in is built with: no exceptions, no RTTI, nothing visible
# but the entry point. The C++-only ones are guarded by language, so a C
# source in a plug-in (or a C test program given these flags) builds too.
set(ZUB_CAL_PLUGIN_CXX_FLAGS
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fvisibility-inlines-hidden>"
  -fvisibility=hidden -ffunction-sections -fdata-sections
  # Bound tests are specified in plain single-precision steps; a fused
  # multiply-add would round differently on Arm.
  -ffp-contract=off)

# zub_cal_plugin_code(TARGET): compiles TARGET's sources as plug-in code:
# C++17 without extensions, the flags above, the project's warnings.
function(zub_cal_plugin_code target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE ${ZUB_CAL_PLUGIN_CXX_FLAGS})
  zub_cal_warnings(${target})
endfunction()

# zub_cal_add_plugin(NAME SOURCES...): a HAL plug-in named exactly NAME.so that
# exports GetEEPROMLibraryAPIs alone and needs only liblog and libc.
function(zub_cal_add_plugin name)
  add_library(${name} SHARED ${ARGN})
  zub_cal_plugin_code(${name})
  target_link_libraries(${name} PRIVATE zub_cal_plugin_common)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ZUB_CAL_PLUGIN_DIR}
    # Linking with the C driver keeps libstdc++ out of the needed libraries.
    LINKER_LANGUAGE C
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map
    # The Android linker wants DT_SONAME to be the file name the HAL loads;
    # it is set here, whole, rather than left to CMake's default.
    NO_SONAME ON)
  target_link_options(${name} PRIVATE
    -Wl,-soname,${name}.so
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map
    -Wl,--gc-sections -Wl,--as-needed -static-libgcc)
  # clang leaves the sanitizer runtimes (and libFuzzer's coverage hooks) to
  # the program that loads the plug-in, so a sanitized clang build has
  # symbols that only the loading program defines.
  if(NOT ((ZUB_CAL_SANITIZE OR ZUB_CAL_BUILD_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
