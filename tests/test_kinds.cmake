# How a test is declared. A test program's cases are found by GoogleTest
# (report_test); every other test is one line of its kind, which gives it
# what all tests of that kind need:
#   offscreen_test      a test program's cases again, on Qt's offscreen
#                       platform, on another screen, scale or session language
#   print_service_test  a command against the harness's schedulers (fixture cups)
#   x11_test            a script on an X server of its own (on_xvfb.sh), one
#                       X test at a time
#   wayland_test        a script on the compositors it starts
#   script_test         a script that needs neither
# Each takes TIMEOUT (else its kind's), MAY_SKIP (status 77: skipped, as
# where a test needs root) and ENVIRONMENT; SESSION names the language of the
# session it runs in (C.UTF-8 unless said): the scripts find Qt's dialogs by
# their English names and read the words of CUPS's tools, whatever session
# runs the tests.
# Scripts are named by their path under tests/, wherever a kind is used from.
set(tests_dir ${CMAKE_CURRENT_LIST_DIR})
set(offscreen_env "QT_QPA_PLATFORM=offscreen")
# The printers a machine's network announces are not the tests' (libcups
# lists them beside the queues): the print tests get no bus for DNS-SD.
set(no_dns_sd "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/reportprint-no-dns-sd")
set(on_xvfb ${tests_dir}/x11/on_xvfb.sh -s "-screen 0 1280x1024x24")

# declare_test(NAME COMMAND ... [TIMEOUT s] [LOCK resource] [FIXTURE name]
#              [ENVIRONMENT ...] [SESSION locale] [MAY_SKIP]): what the kinds share.
function(declare_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MAY_SKIP" "TIMEOUT;LOCK;FIXTURE;SESSION" "COMMAND;ENVIRONMENT")
  if(NOT arg_TIMEOUT OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "test ${name}: no TIMEOUT, or arguments not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SESSION)
    set(arg_SESSION C.UTF-8)
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT}
    ENVIRONMENT_MODIFICATION "LANG=set:${arg_SESSION};LC_ALL=unset:;LC_MESSAGES=unset:;LANGUAGE=unset:")
  if(arg_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  if(arg_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${arg_LOCK})
  endif()
  if(arg_FIXTURE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${arg_FIXTURE})
  endif()
  if(arg_MAY_SKIP)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# The options every kind passes on to declare_test as they are.
set(test_flags MAY_SKIP)
set(test_values TIMEOUT SESSION)
set(test_lists ENVIRONMENT)
macro(pass_on out)
  set(${out} "")
  foreach(flag IN LISTS test_flags)
    if(arg_${flag})
      list(APPEND ${out} ${flag})
    endif()
  endforeach()
  foreach(value IN LISTS test_values)
    if(arg_${value})
      list(APPEND ${out} ${value} ${arg_${value}})
    endif()
  endforeach()
endmacro()

# print_service_test(NAME COMMAND ... [options]): against the harness's
# schedulers (fixture cups), one such test at a time, as the discovered print
# tests are; 120 s leaves room for waiting out the program's 10 s bound more
# than once.
function(print_service_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "${test_flags}" "${test_values}" "COMMAND;${test_lists}")
  pass_on(options)
  declare_test(${name} TIMEOUT 120 ${options} COMMAND ${arg_COMMAND} ${arg_UNPARSED_ARGUMENTS}
    ENVIRONMENT ${no_dns_sd} ${arg_ENVIRONMENT} FIXTURE cups LOCK cups)
endfunction()

# offscreen_test(NAME PROGRAM [FILTER cases] [SCREEN WIDTHxHEIGHT] [SCALE n]
#                [PRINT_SERVICE] [options]): a test program's cases on Qt's
# offscreen platform, on one screen of that size (its configuration written
# here) and scale.
function(offscreen_test name program)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PRINT_SERVICE;${test_flags}" "FILTER;SCREEN;SCALE;${test_values}"
    "${test_lists}")
  set(platform offscreen)
  if(arg_SCREEN)
    string(REGEX MATCHALL "[0-9]+" size ${arg_SCREEN})
    list(GET size 0 width)
    list(GET size 1 height)
    set(config ${CMAKE_CURRENT_BINARY_DIR}/screen-${width}x${height}.json)
    file(WRITE ${config} "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": ${width}, \"height\": ${height}, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n")
    set(platform offscreen:configfile=${config})
  endif()
  set(environment QT_QPA_PLATFORM=${platform} ${arg_ENVIRONMENT})
  if(arg_SCALE)
    list(APPEND environment QT_SCALE_FACTOR=${arg_SCALE})
  endif()
  set(command ${program})
  if(arg_FILTER)
    list(APPEND command --gtest_filter=${arg_FILTER})
  endif()
  pass_on(options)
  if(arg_PRINT_SERVICE)
    print_service_test(${name} ${options} ENVIRONMENT ${environment} COMMAND ${command} ${arg_UNPARSED_ARGUMENTS})
  else()
    declare_test(${name} TIMEOUT 60 ${options} ENVIRONMENT ${environment} COMMAND ${command}
      ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# x11_test(NAME SCRIPT [ARGUMENT...] [OWN_SERVERS] [options]): SCRIPT (a path
# under tests/) on an X server of its own, or on the servers it starts
# itself (OWN_SERVERS). One X test at a time: each polls what its screen
# shows within bounds, and they have been timed one at a time (./run's two
# tests, mostly a compile, make a chain of their own: CMakeLists.txt's end).
function(x11_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OWN_SERVERS;${test_flags}" "${test_values}" "${test_lists}")
  set(command ${tests_dir}/${script} ${arg_UNPARSED_ARGUMENTS})
  if(NOT arg_OWN_SERVERS)
    list(PREPEND command ${on_xvfb})
  endif()
  pass_on(options)
  declare_test(${name} TIMEOUT 120 ${options} ENVIRONMENT ${arg_ENVIRONMENT} LOCK xvfb COMMAND ${command})
endfunction()

# wayland_test(NAME SCRIPT [ARGUMENT...] [WITH_X] [NO_LEAK_CHECK] [options]):
# SCRIPT on the headless compositors it starts, with an X server standing
# for the session's XWayland (WITH_X). Under the sanitizers the windows are
# undecorated: deciding on decorations, Qt's Wayland client loads Mesa's EGL
# driver, which leaks 128 bytes and is unloaded before LeakSanitizer
# reports, so the leak has no name lsan.supp could match. NO_LEAK_CHECK
# turns the leak check off there: once a copy was taken, Qt's Wayland
# client keeps the page it offered (3 MB) reachable only from the Wayland
# objects it never destroys (lsan.supp), which LeakSanitizer then reports as
# leaked from our TForm::GetFormImage, where no suppression could tell it
# from a leak of ours; the same commands are leak-checked on X11
# (x11_end_to_end) and on the compositor without a seat (wayland_print).
function(wayland_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WITH_X;NO_LEAK_CHECK;${test_flags}" "${test_values}" "${test_lists}")
  set(command ${tests_dir}/${script} ${arg_UNPARSED_ARGUMENTS})
  if(arg_WITH_X)
    list(PREPEND command ${on_xvfb})
  endif()
  set(environment ${arg_ENVIRONMENT})
  if(REPORTPRINT_SANITIZE)
    list(APPEND environment QT_WAYLAND_DISABLE_WINDOWDECORATION=1)
    if(arg_NO_LEAK_CHECK)
      list(APPEND environment ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1)
    endif()
  endif()
  pass_on(options)
  declare_test(${name} TIMEOUT 120 ${options} ENVIRONMENT ${environment} COMMAND ${command})
endfunction()

# script_test(NAME SCRIPT [ARGUMENT...] [options]): SCRIPT (a path under
# tests/, or a command) as it is.
function(script_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "${test_flags}" "${test_values}" "${test_lists}")
  if(EXISTS ${tests_dir}/${script})
    set(script ${tests_dir}/${script})
  endif()
  pass_on(options)
  declare_test(${name} TIMEOUT 60 ${options} ENVIRONMENT ${arg_ENVIRONMENT}
    COMMAND ${script} ${arg_UNPARSED_ARGUMENTS})
endfunction()

# report_test(NAME SOURCE... [LINK library...] [PREFIX prefix] [PRINT_SERVICE]
#             [LOCK resource] [FIXTURE name] [TIMEOUT s]): a GoogleTest
# program, each of its cases a CTest entry (named PREFIX and the case) on
# the offscreen platform, labelled with the program's name. It stands on
# the tests' support, which starts the application, unless LINK names what
# it stands on instead (GoogleTest's main, or a main of its own, and the
# parts it tests alone). PRINT_SERVICE: against the harness's schedulers, as
# print_service_test gives (there the tests' support chooses the offscreen
# platform by itself).
function(report_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRINT_SERVICE" "PREFIX;LOCK;FIXTURE;TIMEOUT" "LINK")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  if(arg_LINK)
    target_link_libraries(${name} PRIVATE ${arg_LINK} reportprint_flags)
    target_compile_definitions(${name} PRIVATE SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  else()
    target_link_libraries(${name} PRIVATE testsupport)
  endif()
  set(environment ${offscreen_env})
  set(timeout 60)
  if(arg_PRINT_SERVICE)
    if(arg_LINK)
      message(FATAL_ERROR "test ${name}: PRINT_SERVICE needs the tests' support, not LINK")
    endif()
    set(environment ${no_dns_sd})
    set(arg_FIXTURE cups)
    set(arg_LOCK cups)
    set(timeout 120)
  endif()
  if(arg_TIMEOUT)
    set(timeout ${arg_TIMEOUT})
  endif()
  set(properties ENVIRONMENT "${environment}" LABELS ${name} TIMEOUT ${timeout})
  if(arg_LOCK)
    list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
  endif()
  if(arg_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${arg_FIXTURE})
  endif()
  set(prefix)
  if(arg_PREFIX)
    set(prefix TEST_PREFIX ${arg_PREFIX})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${prefix} PROPERTIES ${properties})
endfunction()

# constant_of(VARIABLE HEADER NAME): the number the program's HEADER gives the
# constant NAME ("NAME = 10;"), for a script that waits on one of the
# program's bounds; the build is configured again when the header changes.
function(constant_of variable header name)
  file(STRINGS ${header} lines REGEX "[ :]${name} = [0-9]+;")
  if(NOT lines MATCHES "[ :]${name} = ([0-9]+)")
    message(FATAL_ERROR "${header} gives ${name} no number")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()

# fixture_step(NAME FIXTURE SETUP|CLEANUP COMMAND...): one step of a fixture,
# such as starting or stopping a scheduler.
function(fixture_step name fixture step)
  declare_test(${name} TIMEOUT 60 COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_${step} ${fixture})
endfunction()
