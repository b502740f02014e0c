# The stub, the archive library and support include nothing of the layer but <os2.h> (and the
# resource header <os2res.h>). The include paths keep its internal headers out of reach; this
# catches the one way around them, a path to the header itself ("../platform/...").
#
#   cmake -DVX_SOURCE_DIR=DIR -P LayerBoundary.cmake     checks stub/, archive/ and support/
#   cmake -DVX_CHECK_FILES=FILE;... -P LayerBoundary.cmake  checks those files
if(NOT VX_CHECK_FILES)
  file(GLOB_RECURSE VX_CHECK_FILES
    ${VX_SOURCE_DIR}/stub/*.cpp ${VX_SOURCE_DIR}/stub/*.h
    ${VX_SOURCE_DIR}/archive/*.cpp ${VX_SOURCE_DIR}/archive/*.h
    ${VX_SOURCE_DIR}/support/*.cpp ${VX_SOURCE_DIR}/support/*.h)
endif()
set(found "")
foreach(file ${VX_CHECK_FILES})
  file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*platform/")
  foreach(hit ${hits})
    string(STRIP "${hit}" hit)
    string(APPEND found "\n  ${file}: ${hit}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "a header of the layer included by its path (only <os2.h> is the layer's to include):${found}")
endif()
