# The x11 display backend of the PM layer, added to os2_pm where Xlib, Xft, Xrender and fontconfig are
# found; without them nothing is added and the layer runs headless.
option(VX_PM_X11 "Build the x11 display backend of the PM layer" ON)

if(VX_PM_X11)
  find_package(X11)
  find_package(PkgConfig)
  if(X11_FOUND AND PKG_CONFIG_FOUND)
    pkg_check_modules(OS2_XFT IMPORTED_TARGET xft xrender fontconfig)
  endif()
endif()

if(VX_PM_X11 AND X11_FOUND AND OS2_XFT_FOUND)
  file(GLOB OS2_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/x11*.cpp)
  target_sources(os2_pm PRIVATE ${OS2_X11_SOURCES})
  target_compile_definitions(os2_pm PRIVATE OS2_PM_HAVE_X11=1)
  target_link_libraries(os2_pm PRIVATE X11::X11 PkgConfig::OS2_XFT)

  # libX11 1.8 lets a program survive a broken connection; older ones would end it.
  include(CheckSymbolExists)
  set(CMAKE_REQUIRED_INCLUDES ${X11_INCLUDE_DIR})
  set(CMAKE_REQUIRED_LIBRARIES ${X11_X11_LIB})
  check_symbol_exists(XSetIOErrorExitHandler X11/Xlib.h OS2_X11_HAVE_EXIT_HANDLER)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(OS2_X11_HAVE_EXIT_HANDLER)
    target_compile_definitions(os2_pm PRIVATE OS2_PM_X11_HAVE_EXIT_HANDLER=1)
  endif()
  set(OS2_PM_X11_BUILT ON CACHE INTERNAL "the x11 backend is part of os2_pm")
else()
  message(STATUS "PM layer: Xlib, Xft, Xrender or fontconfig missing, the x11 backend is left out")
  set(OS2_PM_X11_BUILT OFF CACHE INTERNAL "the x11 backend is part of os2_pm")
endif()
