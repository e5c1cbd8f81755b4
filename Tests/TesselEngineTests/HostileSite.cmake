# The hostile test site, shared by the engine tests and the crawl benchmark (included by both;
# defined once).
if(NOT TARGET TesselEngineHostileSite)
  add_library(TesselEngineHostileSite STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/HostileSite.cpp)
  target_include_directories(TesselEngineHostileSite PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(TesselEngineHostileSite PUBLIC TesselEngine PRIVATE pelmora_options)
endif()
