# The generated test site, shared by the engine tests and the crawl benchmark (included by both;
# defined once).
if(NOT TARGET TesselEngineGeneratedSite)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SITE_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(TesselEngineGeneratedSite STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/GeneratedSite.cpp)
  target_include_directories(TesselEngineGeneratedSite PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(TesselEngineGeneratedSite PUBLIC TesselNet PkgConfig::SITE_HTTPLIB PRIVATE pelmora_options)
endif()
