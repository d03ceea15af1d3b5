# Read by ctest after the discovered tests are defined. The tests that put a window on the screen,
# take the keyboard focus, move the pointer or open a menu share the one X display of the test run, so they
# take turns. A renamed test must be renamed here too (ctest ignores names it does not know).
set_tests_properties(ScaledFixture.OneTooltipWindowShowsTheTipsOfEveryControlInside
                     PluginWindow.EveryTooltipInTheWindowShowsOnHover
                     TextField.TheOwnersTextNeverOverwritesTyping
                     GraphLibrary.ARightClickOpensTheMenuAndLeavesTheEqAsItWas
                     PROPERTIES RESOURCE_LOCK pointer)
