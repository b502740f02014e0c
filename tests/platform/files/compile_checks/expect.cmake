# cmake -DCXX=compiler -DROOT=project-root -DSOURCE=file -P expect.cmake
# Compiles SOURCE as it stands (it must build) and once with each wrong list (each must fail,
# for its own reason, which the compiler's message names).
set(wrongs
  "VX_WRONG_TWO_SWAPPED|redeclaration of|redefinition of"
  "VX_WRONG_ONE_LEFT_OUT|every member of Os2Syscalls is listed once"
  "VX_WRONG_NO_SUCH_MEMBER|unlinkat' is not a member|no member named 'unlinkat'|unlinkat’ is not a member")

function(compile define result output)
  set(flags -std=c++17 -fsyntax-only -I${ROOT})
  if(define)
    list(APPEND flags -D${define})
  endif()
  execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

compile("" rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the table's own list does not pass its check:\n${out}")
endif()
foreach(wrong ${wrongs})
  string(REPLACE "|" ";" parts "${wrong}")
  list(POP_FRONT parts define)
  compile(${define} rc out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${define}: a wrong list of the call table builds")
  endif()
  set(named FALSE)
  foreach(reason ${parts})
    string(FIND "${out}" "${reason}" at)
    if(NOT at EQUAL -1)
      set(named TRUE)
    endif()
  endforeach()
  if(NOT named)
    message(FATAL_ERROR "${define}: refused, but not for its reason:\n${out}")
  endif()
  message(STATUS "${define}: refused")
endforeach()
