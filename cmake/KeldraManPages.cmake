# Writes the gzipped manual pages into OUT (run by the build; see KeldraPackage.cmake).
# keldra(1): the program prints it from its commands' help. keldra-sim(1): the template with the
# simulator's own --help as its options. keldra-console(1): as written.
file(MAKE_DIRECTORY ${OUT})

execute_process(COMMAND ${KELDRA} --man-page OUTPUT_FILE ${OUT}/keldra.1 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "keldra --man-page failed: ${result}")
endif()

execute_process(COMMAND ${SIM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "keldra-sim --help failed: ${result}")
endif()
# Only the option lines: the usage and closing sentences are in the page already.
string(REGEX REPLACE "^.*\nOptions:\n" "" options "${help}")
string(REGEX REPLACE "\n\n.*$" "" options "${options}")
string(REPLACE "\\" "\\e" options "${options}")
string(REPLACE "-" "\\-" options "${options}")
set(SIM_OPTIONS "${options}")
configure_file(${TEMPLATE_DIR}/keldra-sim.1.in ${OUT}/keldra-sim.1 @ONLY)
configure_file(${TEMPLATE_DIR}/keldra-console.1 ${OUT}/keldra-console.1 COPYONLY)

foreach(page keldra keldra-sim keldra-console)
  execute_process(COMMAND gzip -9nf ${OUT}/${page}.1 RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${page}.1 failed")
  endif()
endforeach()
