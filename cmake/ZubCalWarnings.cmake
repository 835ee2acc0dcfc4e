# zub_cal_warnings(TARGET...): the warnings every target of the project is
# built with. They are errors only where CMAKE_COMPILE_WARNING_AS_ERROR is on
# (the presets and the test command turn it on): a plain build with a newer
# compiler than the project was tried with warns instead of failing.
#
# GCC 12 at -O3 reports -Wrestrict on plain std::string concatenation
# ("text" + std::to_string(n)) inside libstdc++'s own inlined code: a false
# positive of that compiler, fixed in GCC 13, that no change of ours can
# avoid everywhere. It is off for GCC before 13 only.
function(zub_cal_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra
      $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  endforeach()
endfunction()
