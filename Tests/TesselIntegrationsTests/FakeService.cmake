# The outside services' loopback fake, shared by the library's tests and the application's
# (included by both; defined and compiled once).
if(NOT TARGET TesselIntegrationsFakeService)
  find_package(GTest REQUIRED)
  add_library(TesselIntegrationsFakeService STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/FakeService.cpp)
  target_link_libraries(TesselIntegrationsFakeService PUBLIC TesselIntegrations TesselNet TesselNetTestSupport GTest::gtest
                        PRIVATE pelmora_options)
  # Its answer files are the library tests' own, whichever test program links it.
  target_compile_definitions(TesselIntegrationsFakeService PRIVATE PELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
endif()
