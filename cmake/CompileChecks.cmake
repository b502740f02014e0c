# "Does not build" checks, for scripts run with cmake -P and -DCXX=compiler -DROOT=project-root
# -DSOURCE=file: vx_compile_checks(CASES define reason ...) compiles SOURCE as it stands, which
# must build with warnings as errors (so that a broken probe cannot pass), then once with each
# define, which must fail with a message that matches its reason (a regular expression), so
# that it fails for that reason and no other.

function(vx_compile_once define result output)
  set(flags -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I${ROOT} -I${ROOT}/platform/include)
  if(define)
    list(APPEND flags -D${define})
  endif()
  execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

function(vx_compile_checks)
  cmake_parse_arguments(C "" "" "CASES" ${ARGN})
  vx_compile_once("" rc out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE} as it stands does not build:\n${out}")
  endif()
  list(LENGTH C_CASES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET C_CASES ${i} define)
    list(GET C_CASES ${j} reason)
    vx_compile_once(${define} rc out)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${define}: builds, and must not")
    endif()
    if(NOT out MATCHES "${reason}")
      message(FATAL_ERROR "${define}: refused, but not for its reason:\n${out}")
    endif()
    message(STATUS "${define}: refused")
  endforeach()
endfunction()
