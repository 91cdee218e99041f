# `cmake --install`: hfxgen, the installer core library and headers, and the
# CMake package that lets other projects find_package(hfxinstaller) and call
# hfx_add_installer().
include(CMakePackageConfigHelpers)

set(HFX_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/hfxinstaller")

install(TARGETS hfx_core hfxgen EXPORT hfxinstallerTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")

# Headers keep their src/ layout: #include "payload/payload.h" works both ways.
foreach(module IN ITEMS common state payload console driver product transaction plugins)
  if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${module}")
    install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/${module}/"
      DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/hfxinstaller/${module}"
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

install(EXPORT hfxinstallerTargets
  NAMESPACE hfxinstaller::
  DESTINATION "${HFX_PACKAGE_DIR}")

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/hfxinstallerConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/hfxinstallerConfig.cmake"
  INSTALL_DESTINATION "${HFX_PACKAGE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/hfxinstallerConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/hfxinstallerConfig.cmake"
  "${PROJECT_BINARY_DIR}/hfxinstallerConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/HfxInstaller.cmake"
  DESTINATION "${HFX_PACKAGE_DIR}")
