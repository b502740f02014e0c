# cmake -DCXX=compiler -DROOT=project-root -DSOURCE=file -P expect.cmake
# Compiles SOURCE as it stands (it must build, warnings as errors) and once with each wrong use
# (each must fail, for its own reason: the compiler's message names both types; a type may be
# shown as 'const T').
include(${ROOT}/cmake/CompileChecks.cmake)
vx_compile_checks(CASES
  VX_WRONG_COPY_RESULT_TO_WRITE_TEXT
    "VXCopyResult[^ ]* to [^ ]*(const )?VXWriteResult"
  VX_WRONG_STUB_CODE_TO_COPY_TEXT
    "<unnamed enum>[^ ]* to [^ ]*(const )?VXCopyResult|<anonymous enum[^ ]* to [^ ]*(const )?VXCopyResult|SFXERR_NO_MEMORY.* to [^ ]*(const )?VXCopyResult"
  VX_WRONG_CODEC_STATUS_AS_COPY_RESULT
    "Bzip2Status[^ ]* to [^ ]*(const )?VXCopyResult|type [^ ]*(const )?VXCopyResult[^ ]* with an [a-z]+ of type [^ ]*(const )?Bzip2Status"
  VX_WRONG_WRITE_RESULT_RETURNED_AS_COPY_RESULT
    "VXWriteResult[^ ]* to [^ ]*(const )?VXCopyResult|type [^ ]*(const )?VXCopyResult[^ ]* with an [a-z]+ of type [^ ]*(const )?VXWriteResult"
  VX_WRONG_COPY_RESULT_AS_APIRET
    "VXCopyResult[^ ]* to [^ ]*(const )?APIRET|type [^ ]*(const )?APIRET.* with an [a-z]+ of type [^ ]*(const )?VXCopyResult"
  VX_WRONG_OUTCOME_IN_COPY_RESULT
    "VXEntryOutcome[^ ]* to [^ ]*(const )?VXCopyResult|to [^ ]*(const )?VXCopyResult[^ ]* from incompatible type [^ ]*(const )?VXEntryOutcome"
  VX_WRONG_COPY_RESULT_COMPARED_WITH_WRITE_RESULT
    "VXCopyResult[^ ]* and [^ ]*(const )?VXWriteResult"
  VX_WRONG_COUNT_AS_EXIT_STATUS
    "int[^ ]* to [^ ]*(const )?vxa::Exit|type [^ ]*(const )?vxa::Exit[^ ]* with an [a-z]+ of type [^ ]*(const )?int")
