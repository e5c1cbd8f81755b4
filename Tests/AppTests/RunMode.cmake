# Runs the built program once and judges it by its exit status and a line on standard error.
#   -DPROGRAM=<path> -DARGS=<;-list> -DSTATUS=<expected exit status> -DEXPECT=<regex on stderr>
#   -DNO_DISPLAY=1 runs it without any display variable.
if(NO_DISPLAY)
  unset(ENV{DISPLAY})
  unset(ENV{WAYLAND_DISPLAY})
  unset(ENV{QT_QPA_PLATFORM})
else()
  set(ENV{QT_QPA_PLATFORM} offscreen)
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out
                TIMEOUT 120)
message("${err}")
if(NOT "${status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()
if(NOT "${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "standard error does not match: ${EXPECT}")
endif()
