# Our own targets build warning-clean; third-party headers come in as system includes.
function(keldra_warnings target)
  # maybe-uninitialized changes with the optimisation level and misfires on std::optional: keep it a warning.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror -Wno-error=maybe-uninitialized)
  # Other compilers (clang for the fuzz build) warn about other things: their warnings stay warnings.
  if(DEFINED KELDRA_WERROR AND NOT KELDRA_WERROR)
    target_compile_options(${target} PRIVATE -Wno-error)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()
