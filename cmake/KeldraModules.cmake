# The modules the program loads at run time (src/pdf, src/ble, src/http): built into build/lib, where
# a program of the build tree looks for them, and installed into the program's private library
# folder. All but their build identity and their one entry point is hidden, so the copies of core
# units a module carries stay its own. Each includes the generated build_identity.h.
function(keldra_add_module target output)
  cmake_parse_arguments(module "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${module_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output} PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/core ${KELDRA_GENERATED_DIR})
  target_link_libraries(${target} PRIVATE Qt6::Core ${module_LIBS})
  keldra_warnings(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${KELDRA_PRIVATE_LIBDIR})
endfunction()
