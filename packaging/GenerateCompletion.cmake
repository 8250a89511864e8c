# Build step: writes the bash completion of vorentix-cli from its template and
# the options its --help lists.
# cmake -DCLI=... -DTEMPLATE=... -DOUTPUT=... -P GenerateCompletion.cmake
include(${CMAKE_CURRENT_LIST_DIR}/HelpOptions.cmake)
vorentix_read_help("${CLI}" help)
vorentix_help_options("${help}" options file_options value_options)
if(NOT file_options OR NOT value_options)
  message(FATAL_ERROR "${CLI} --help lists no option with a FILE or other argument: has its layout changed?")
endif()
list(JOIN options " " VORENTIX_OPTIONS)
list(JOIN file_options "|" VORENTIX_FILE_OPTIONS)
list(JOIN value_options "|" VORENTIX_VALUE_OPTIONS)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
