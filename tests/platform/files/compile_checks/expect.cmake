# cmake -DCXX=compiler -DROOT=project-root -DSOURCE=file -P expect.cmake
# Compiles SOURCE as it stands (it must build) and once with each wrong list (each must fail,
# for its own reason, which the compiler's message names).
include(${ROOT}/cmake/CompileChecks.cmake)
vx_compile_checks(CASES
  VX_WRONG_TWO_SWAPPED "redeclaration of|redefinition of"
  VX_WRONG_ONE_LEFT_OUT "every member of Os2Syscalls is listed once"
  VX_WRONG_NO_SUCH_MEMBER "unlinkat' is not a member|no member named 'unlinkat'|unlinkat’ is not a member")
