# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE, set in
# packaging.cmake). The packages' file times come from SOURCE_DATE_EPOCH; where it
# is not set, from the time of the source tree's last commit, so that two builds
# of one commit give the same bytes. Outside a git checkout they are the files' own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_VELMAR_SOURCE_DIR}" log -1 --format=%ct OUTPUT_VARIABLE commit_time
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()
