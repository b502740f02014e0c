# cmake -DROOT=project-root -P one_fault_way.cmake
# Tests, benchmarks and fuzz targets change the layer's call table only through
# testsupport/fail_call.h (FailCall, CountCalls, ReplaceCall), which put back what they changed:
# an entry assigned by hand anywhere else fails this check.
file(GLOB_RECURSE sources ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h
     ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX
       "Os2SyscallTable\\(\\)(\\.[A-Za-z]+[ \t]*=[^=]|\\))|Os2Syscalls[ \t]*&[ \t]*[A-Za-z]+[ \t]*=[ \t]*Os2SyscallTable")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${ROOT} ${source})
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the call table changed by hand (use testsupport/fail_call.h):${found}")
endif()
