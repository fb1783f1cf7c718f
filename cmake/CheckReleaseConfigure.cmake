# Configures a release build without tests and benchmarks while CMake is
# forbidden to find what only the tests use: the configure must succeed.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder> -P CheckReleaseConfigure.cmake
if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "SOURCE_DIR and WORK_DIR are required")
endif()
set(build ${WORK_DIR}/release-configure)
file(REMOVE_RECURSE ${build})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_Qt5Test=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt5QuickWidgets=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(REMOVE_RECURSE ${build})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "A release configure without tests failed:\n${out}\n${err}")
endif()
message(STATUS "A release build without tests configures without Qt Test, Qt QuickWidgets, GoogleTest and Google Benchmark")
