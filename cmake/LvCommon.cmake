# One interface target carries the language level, warnings, defines and sanitizers for every target.
add_library(lv_common INTERFACE)
target_compile_features(lv_common INTERFACE cxx_std_20)
target_compile_options(lv_common INTERFACE -Wall -Wextra -Wnon-virtual-dtor)
target_compile_definitions(lv_common INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_DISABLE_DEPRECATED_UP_TO=0x060000)
if(LV_SANITIZE)
  target_compile_options(lv_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lv_common INTERFACE -fsanitize=address,undefined)
endif()

# lv_add_test(<name> <source> [GUI]): one QtTest suite registered with CTest.
function(lv_add_test name source)
  cmake_parse_arguments(T "GUI" "" "" ${ARGN})
  add_executable(${name} ${source})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE lvtestsupport lvgui Qt6::Test)
    set(label gui)
  else()
    target_link_libraries(${name} PRIVATE lvtestsupport Qt6::Test)
    set(label core)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
