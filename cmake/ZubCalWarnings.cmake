# zub_cal_warnings(TARGET...): the warnings every target of the project is
# built with. They are errors only where CMAKE_COMPILE_WARNING_AS_ERROR is on
# (the presets and the test command turn it on): a plain build with a newer
# compiler than the project was tried with warns instead of failing.
function(zub_cal_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endforeach()
endfunction()
