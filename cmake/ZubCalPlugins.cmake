# The calibration plug-ins, one entry each: the short name the host and its
# texts use, the source folder, and the one image size the plug-in takes,
# as "NAME:FOLDER:SIZE". The folder FOLDER builds zub_FOLDER_eeprom.so.
# Everything that builds, installs, fuzzes or checks the plug-ins walks this
# list, and the build writes it for the scripts as plugins.tsv (one line per
# plug-in: name, file name, image size, folder, tab-separated). The host's
# own table of kinds is checked against that file by its tests.
set(ZUB_CAL_PLUGINS
  dw:dw9763_s5k3l6:5351
  otp:s5k4h7_otp:6027)

# zub_cal_plugin_fields(ENTRY PREFIX): sets PREFIX_NAME, PREFIX_FOLDER,
# PREFIX_SIZE, PREFIX_TARGET and PREFIX_FILE for one entry of the list.
function(zub_cal_plugin_fields entry prefix)
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 size)
  set(${prefix}_NAME ${name} PARENT_SCOPE)
  set(${prefix}_FOLDER ${folder} PARENT_SCOPE)
  set(${prefix}_SIZE ${size} PARENT_SCOPE)
  set(${prefix}_TARGET zub_${folder}_eeprom PARENT_SCOPE)
  set(${prefix}_FILE zub_${folder}_eeprom.so PARENT_SCOPE)
endfunction()

set(ZUB_CAL_PLUGIN_TARGETS)
set(ZUB_CAL_PLUGIN_FOLDERS)
set(zub_cal_plugins_tsv "")
foreach(entry IN LISTS ZUB_CAL_PLUGINS)
  zub_cal_plugin_fields(${entry} plugin)
  list(APPEND ZUB_CAL_PLUGIN_TARGETS ${plugin_TARGET})
  list(APPEND ZUB_CAL_PLUGIN_FOLDERS ${plugin_FOLDER})
  string(APPEND zub_cal_plugins_tsv
    "${plugin_NAME}\t${plugin_FILE}\t${plugin_SIZE}\t${plugin_FOLDER}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/plugins.tsv CONTENT "${zub_cal_plugins_tsv}")
unset(zub_cal_plugins_tsv)
