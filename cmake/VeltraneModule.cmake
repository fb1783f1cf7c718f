# One static library per source folder. Sources are collected by glob so a new
# file needs no CMake edit; CONFIGURE_DEPENDS re-globs on every build.
function(veltrane_module name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(veltrane_${name} STATIC ${srcs})
    target_include_directories(veltrane_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(veltrane_${name} PUBLIC ${ARG_DEPS})
  else()
    # Folder not populated yet: keep the target so dependents link.
    add_library(veltrane_${name} INTERFACE)
    target_include_directories(veltrane_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(veltrane_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test executables: tests/<module>/*_test.cpp -> <module>_tests (label unit),
# *_gui_test.cpp -> <module>_gui_tests (label gui, needs X),
# *_audio_test.cpp -> <module>_audio_tests (label audio, needs the loopback server).
function(veltrane_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${module})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*_fixture.cpp)
  set(unit ${all})
  list(FILTER unit EXCLUDE REGEX "_(gui|audio)_test\\.cpp$")
  set(gui ${all})
  list(FILTER gui INCLUDE REGEX "_gui_test\\.cpp$")
  set(audio ${all})
  list(FILTER audio INCLUDE REGEX "_audio_test\\.cpp$")
  foreach(kind unit gui audio)
    if(NOT ${kind})
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(exe ${module}_tests)
    else()
      set(exe ${module}_${kind}_tests)
    endif()
    add_executable(${exe} ${${kind}} ${helpers})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} veltrane_testmain)
    add_test(NAME ${exe}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/rig-exec ${kind} $<TARGET_FILE:${exe}>)
    set_tests_properties(${exe} PROPERTIES LABELS ${kind} TIMEOUT 600)
    # One display serves every gui and audio test, and live tests move its
    # real pointer: a gui test running meanwhile would get hover events it
    # did not ask for.
    if(kind STREQUAL "gui")
      set_tests_properties(${exe} PROPERTIES FIXTURES_REQUIRED "xvfb" RESOURCE_LOCK display_pointer)
    elseif(kind STREQUAL "audio")
      set_tests_properties(${exe} PROPERTIES FIXTURES_REQUIRED "xvfb;loopback" RESOURCE_LOCK "loopback;display_pointer")
    endif()
  endforeach()
endfunction()
