# Fails the build when a machine source (src/ee, src/iop, src/vector,
# src/services) includes a front-end header: the machine reaches the front
# end only through services/frontend_hooks.h.
# Run with -DKORIM_SOURCES="<list>" -DKORIM_STAMP=<file>.
set(offenders)
foreach(source IN LISTS KORIM_SOURCES)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]frontend/")
  if(lines)
    list(APPEND offenders "${source}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "The machine must not include front-end headers:\n  ${text}")
endif()
file(TOUCH ${KORIM_STAMP})
