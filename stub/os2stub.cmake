# os2stub: the self-installing archive stub. A self-installing file is this program with an
# archive appended, so it is linked stripped to stay well under the 200000 bytes the archive
# reader scans before it falls back to the header copy at the end.
# The stub's own code and the layer are built for size; the archive reader keeps its speed.
foreach(part stubcore vxsupport os2_core os2_profile os2_session os2_pm)
  set_property(TARGET ${part} APPEND PROPERTY COMPILE_OPTIONS
    $<$<CONFIG:Release>:-Os> -ffunction-sections -fdata-sections)
endforeach()
if(TARGET os2_pm_x11)
  set_property(TARGET os2_pm_x11 APPEND PROPERTY COMPILE_OPTIONS
    $<$<CONFIG:Release>:-Os> -ffunction-sections -fdata-sections)
endif()
# The archive reader keeps its speed but lets the linker drop what the stub does not call.
set_property(TARGET vxarchive APPEND PROPERTY COMPILE_OPTIONS -ffunction-sections -fdata-sections)
add_executable(os2stub ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
# Linked directly: the layer finds the icon through a weak reference.
target_sources(os2stub PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resources/program_icon.cpp)
target_link_libraries(os2stub PRIVATE stubcore vx_version)
# bzip2 calls bz_internal_error by name, so the program exports it.
target_link_options(os2stub PRIVATE "LINKER:--export-dynamic-symbol=bz_internal_error")
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT VX_SANITIZE)
  target_link_options(os2stub PRIVATE -s LINKER:--gc-sections)
endif()
# Not a program a user starts by name: it lives where vxa create --sfx finds it.
install(TARGETS os2stub RUNTIME DESTINATION lib/vxa)
