# vx_headers(TARGET PUBLIC headers... PRIVATE headers...): what a library lets others include.
# Each header, named from the project root, is linked into an include tree of the target's own
# in the build tree (include/TARGET/public or .../private) under the same name, so that
# "archive/vxarchive.h" reads the same everywhere; the public tree is the target's public
# include directory, the private one its own. No library makes the project root public, so a
# header in neither list cannot be included through that library.
function(vx_headers target)
  cmake_parse_arguments(H "" "" "PUBLIC;PRIVATE" ${ARGN})
  foreach(scope PUBLIC PRIVATE)
    if(NOT H_${scope})
      continue()
    endif()
    string(TOLOWER ${scope} tree)
    set(root ${CMAKE_BINARY_DIR}/include/${target}/${tree})
    foreach(header ${H_${scope}})
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "vx_headers(${target}): no ${header}")
      endif()
      get_filename_component(dir ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
