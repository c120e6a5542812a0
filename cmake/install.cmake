# Install rules: cmake --install <build> --prefix P puts
#   P/lib        libOrvRUN.so.0 -> libOrvRUN.so.0.Y.Z (and the link
#                libOrvRUN.so), the MEMORY driver libOrvMEMX.so.0 beside it
#                (where the runtime finds it without settings), the
#                terminal face libOrvWINtty.so
#   P/bin        memsh, with the RUNPATH $ORIGIN/../lib
#   P/include    orv/program.h and orv/host/*.h
#   P/lib/cmake/OrvRuntime   the CMake package: find_package(OrvRuntime)
#                gives the target Orv::Runtime
#   P/lib/pkgconfig/orv-runtime.pc
# Every path is relative to the prefix, so an installed tree may be moved.
include(CMakePackageConfigHelpers)

set(ORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvRuntime)

install(TARGETS OrvRUN EXPORT OrvRuntimeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The driver is loaded by the runtime, never linked: no development link.
install(TARGETS OrvMEMX LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
if(TARGET OrvWINtty)
  install(TARGETS OrvWINtty LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET memsh)
  install(TARGETS memsh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${ORV_PUBLIC_INCLUDE_DIR}/orv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT OrvRuntimeTargets NAMESPACE Orv:: FILE OrvRuntimeTargets.cmake
        DESTINATION ${ORV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvRuntimeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/OrvRuntimeConfig.cmake
                              INSTALL_DESTINATION ${ORV_CMAKE_DIR})
# Version 0: the SONAME's major, which every 0.y.z shares.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvRuntimeConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvRuntimeConfig.cmake
              ${PROJECT_BINARY_DIR}/OrvRuntimeConfigVersion.cmake
        DESTINATION ${ORV_CMAKE_DIR})

# pkg-config finds the prefix from the file's own place (${pcfiledir}).
file(RELATIVE_PATH ORV_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ORV_PC_TO_PREFIX "${ORV_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/orv-runtime.pc.in
               ${PROJECT_BINARY_DIR}/orv-runtime.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orv-runtime.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
