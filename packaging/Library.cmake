# The core as a library for other programs: `cmake --install` puts its static
# libraries, their headers and a CMake package in the prefix, so that
#   find_package(vorentix REQUIRED)
#   target_link_libraries(app PRIVATE vorentix::vorentix)   # #include "vorentix/vorentix.h"
# works (examples/analyse-buffer). They form the component Development, which
# the Debian package leaves out (packaging/Packaging.cmake): it holds the
# programs only. Included from the top-level CMakeLists.txt after the layers.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The layers a program may link, each with the ones below it; the settings
# store and the executable loader belong to the front ends and stay out.
set(vorentix_library_layers platform signatures decoder labels regions analysis gas job export)
set(vorentix_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/vorentix)
set(vorentix_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vorentix)

foreach(layer ${vorentix_library_layers})
  set_target_properties(vorentix_${layer} PROPERTIES EXPORT_NAME ${layer})
  target_include_directories(vorentix_${layer} INTERFACE $<INSTALL_INTERFACE:${vorentix_include_dir}>)
  # Headers keep their folders: #include "analysis/Analysis.h" as inside the project.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${layer}/ DESTINATION ${vorentix_include_dir}/${layer}
    COMPONENT Development FILES_MATCHING PATTERN "*.h")
  # Optimised builds compile the core for link-time optimisation: the
  # archives also carry machine code, so that a program linked without it
  # (or by another compiler) can use them.
  if(CMAKE_INTERPROCEDURAL_OPTIMIZATION AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vorentix_${layer} PRIVATE -ffat-lto-objects)
  endif()
endforeach()
set_target_properties(vorentix_core PROPERTIES EXPORT_NAME core)

# The embedders' header, vorentix/vorentix.h: decoding and the analysis under
# one namespace, over the layers it needs (vorentix::vorentix).
add_library(vorentix_api INTERFACE)
set(vorentix_api_dir ${CMAKE_BINARY_DIR}/layers/vorentix)
file(MAKE_DIRECTORY ${vorentix_api_dir})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/vorentix ${vorentix_api_dir}/vorentix SYMBOLIC)
target_include_directories(vorentix_api INTERFACE $<BUILD_INTERFACE:${vorentix_api_dir}>
  $<INSTALL_INTERFACE:${vorentix_include_dir}>)
target_link_libraries(vorentix_api INTERFACE vorentix_analysis)
set_target_properties(vorentix_api PROPERTIES EXPORT_NAME vorentix)
install(FILES ${PROJECT_SOURCE_DIR}/vorentix/vorentix.h DESTINATION ${vorentix_include_dir}/vorentix
  COMPONENT Development)

list(TRANSFORM vorentix_library_layers PREPEND vorentix_ OUTPUT_VARIABLE vorentix_library_targets)
install(TARGETS ${vorentix_library_targets} vorentix_core vorentix_api EXPORT vorentixTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(EXPORT vorentixTargets NAMESPACE vorentix:: DESTINATION ${vorentix_config_dir} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vorentixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/vorentixConfig.cmake INSTALL_DESTINATION ${vorentix_config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/vorentixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vorentixConfig.cmake ${CMAKE_BINARY_DIR}/packaging/vorentixConfigVersion.cmake
  DESTINATION ${vorentix_config_dir} COMPONENT Development)
