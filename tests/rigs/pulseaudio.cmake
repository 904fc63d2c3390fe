# A private PulseAudio server: null sink "Test Output" (default) and the sine sources
# "Test Microphone 10" (default source) and "Test Microphone 9". Tests that need it pass
#   FIXTURES pulseaudio ENVIRONMENT PULSE_SERVER=${ZENTAVO_PULSE_SERVER}
# to zentavo_test(); the server runs for the whole ctest run.
set(ZENTAVO_PULSE_RIG_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pulseaudio-rig.sh)
set(pulse_state ${PROJECT_BINARY_DIR}/rigs/pulseaudio)
set(ZENTAVO_PULSE_SERVER "unix:${pulse_state}/native" CACHE INTERNAL "PulseAudio server of the test rig")
add_test(NAME rig_pulseaudio_start COMMAND ${ZENTAVO_PULSE_RIG_SCRIPT} start ${pulse_state})
set_tests_properties(rig_pulseaudio_start PROPERTIES FIXTURES_SETUP pulseaudio LABELS "audio;rig" TIMEOUT 300)
add_test(NAME rig_pulseaudio_stop COMMAND ${ZENTAVO_PULSE_RIG_SCRIPT} stop ${pulse_state})
set_tests_properties(rig_pulseaudio_stop PROPERTIES FIXTURES_CLEANUP pulseaudio LABELS "audio;rig" TIMEOUT 60)
