# Every test of a folder runs in one known environment, whatever the user's
# session holds: the C.UTF-8 locale for the programs whose text the tests read,
# UTC, a plain terminal, a home of its own in the build tree, no display and no
# session bus of the user's (tests that need a display start their own).
set(VELMAR_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${VELMAR_TEST_HOME})
set(VELMAR_TEST_ENVIRONMENT
    "LC_ALL=set:C.UTF-8" "LANG=unset:" "LANGUAGE=unset:" "TZ=set:UTC" "TERM=set:dumb" "NO_COLOR=set:1"
    "HOME=set:${VELMAR_TEST_HOME}" "XDG_CONFIG_HOME=set:${VELMAR_TEST_HOME}/.config"
    "XDG_DATA_HOME=set:${VELMAR_TEST_HOME}/.local/share" "XDG_CACHE_HOME=set:${VELMAR_TEST_HOME}/.cache"
    "XDG_RUNTIME_DIR=unset:" "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "XAUTHORITY=unset:"
    "DBUS_SESSION_BUS_ADDRESS=unset:" "SDL_VIDEODRIVER=unset:")

# Call at the end of a folder's list file, once its tests are declared.
function(velmar_known_test_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT_MODIFICATION "${VELMAR_TEST_ENVIRONMENT}")
  endif()
endfunction()
