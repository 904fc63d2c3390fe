# X server rigs. Tests that need one list the fixture in zentavo_test(... FIXTURES xvfb) or
# FIXTURES xorg_dummy, and find the server through tests/rigs/X11Rig.h.
#   xvfb        Xvfb -noreset, one 1920x1080 screen, openbox
#   xorg_dummy  Xorg with the dummy driver, outputs DUMMY0 (1920x1080 at 0,0, primary) and DUMMY1
#               (1280x1024 at 1920,0), each with a rig-set EDID, openbox. The dummy driver offers
#               DUMMY0..DUMMY15: `xrandr --addmode DUMMYn <mode>` and `--output DUMMYn --mode ...`
#               plug another one in, `--off` unplugs it, and tests/tools' zentavo-test-randr sets or
#               removes an output's EDID.
# Tests that move the pointer, change the focus or reconfigure outputs should also take
# RESOURCE_LOCK <fixture> so they do not disturb each other when ctest runs in parallel.
set(ZENTAVO_X11_RIG_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/x11-rig.sh)
foreach(rig xvfb xorg_dummy)
  set(state ${PROJECT_BINARY_DIR}/rigs/${rig})
  add_test(NAME rig_${rig}_start
           COMMAND ${ZENTAVO_X11_RIG_SCRIPT} start ${rig} ${state} $<TARGET_FILE_DIR:zentavo-test-randr>)
  set_tests_properties(rig_${rig}_start PROPERTIES FIXTURES_SETUP ${rig} LABELS "x11;rig" TIMEOUT 300)
  add_test(NAME rig_${rig}_stop COMMAND ${ZENTAVO_X11_RIG_SCRIPT} stop ${state})
  set_tests_properties(rig_${rig}_stop PROPERTIES FIXTURES_CLEANUP ${rig} LABELS "x11;rig" TIMEOUT 60)
endforeach()
