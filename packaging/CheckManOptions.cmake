# Test: the manual page names exactly the options that vorentix-cli --help lists.
# cmake -DCLI=... -DPAGE=... -P CheckManOptions.cmake
include(${CMAKE_CURRENT_LIST_DIR}/HelpOptions.cmake)
vorentix_read_help("${CLI}" help)
vorentix_help_options("${help}" help_options unused_file unused_value)

file(READ "${PAGE}" page)
# Font changes and escaped hyphens hide the option names from the reader.
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
string(REPLACE "\\-" "-" page "${page}")
string(REPLACE "\"" " " page "${page}")
vorentix_help_options("${page}" page_options unused_file unused_value)

set(missing ${help_options})
list(REMOVE_ITEM missing ${page_options})
set(unknown ${page_options})
list(REMOVE_ITEM unknown ${help_options})
if(missing OR unknown)
  message(FATAL_ERROR "${PAGE} does not match ${CLI} --help:\n"
    "  options of --help missing from the page: ${missing}\n"
    "  options on the page that --help does not list: ${unknown}")
endif()
list(LENGTH help_options count)
message(STATUS "${count} options, the same in --help and ${PAGE}")
