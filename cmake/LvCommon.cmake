# One interface target carries the language level, warnings, defines and sanitizers for every target.
add_library(lv_common INTERFACE)
target_compile_features(lv_common INTERFACE cxx_std_20)
target_compile_options(lv_common INTERFACE -Wall -Wextra -Wnon-virtual-dtor)
target_compile_definitions(lv_common INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_DISABLE_DEPRECATED_UP_TO=0x060000)
if(LV_FUZZ)
  # Every library is instrumented for libFuzzer; only the fuzz targets link its runtime.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LV_FUZZ needs clang (cmake -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  target_compile_options(lv_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(lv_common INTERFACE -fsanitize=address,undefined)
elseif(LV_SANITIZE)
  target_compile_options(lv_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lv_common INTERFACE -fsanitize=address,undefined)
else()
  # The hardening Debian asks of every program: checked buffer functions where the optimiser can
  # see sizes, a guarded stack, position-independent executables and a read-only relocation table
  # bound at start.
  target_compile_options(lv_common INTERFACE -fstack-protector-strong -Wformat -Wformat-security
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  target_link_options(lv_common INTERFACE -Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# lv_add_test(<name> <source> [GUI] [X11]): one QtTest suite registered with CTest. X11 suites
# need a real X server and the browser engine: they run on a private Xvfb display, one at a time,
# and reach no address but loopback.
function(lv_add_test name source)
  cmake_parse_arguments(T "GUI;X11" "" "" ${ARGN})
  add_executable(${name} ${source})
  if(T_X11)
    target_link_libraries(${name} PRIVATE lvtestsupport lvgui lvseekpane Qt6::Network Qt6::Test)
    target_compile_definitions(${name} PRIVATE LV_SEEKPANE_BIN="$<TARGET_FILE:seekpane>")
    add_dependencies(${name} seekpane)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "gui;x11" TIMEOUT 300 RESOURCE_LOCK x11
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTWEBENGINE_CHROMIUM_FLAGS=--proxy-server=http://127.0.0.1:9;LV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(source MATCHES "/forms/tst_[^/]*$")
      # The question window ends every running "seekpane" by name, and so do the other window
      # suites: the one that starts the real helper runs alone.
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    return()
  endif()
  if(T_GUI)
    target_link_libraries(${name} PRIVATE lvtestsupport lvgui Qt6::Test)
    set(label gui)
  else()
    target_link_libraries(${name} PRIVATE lvtestsupport Qt6::Test)
    set(label core)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LV_SOURCE_DIR=${CMAKE_SOURCE_DIR};LV_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
