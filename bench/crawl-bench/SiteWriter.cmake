# The site writer of crawl-bench, shared with its tests (included by both; defined once).
if(NOT TARGET CrawlBenchSiteWriter)
  include(${CMAKE_SOURCE_DIR}/Tests/TesselEngineTests/GeneratedSite.cmake)
  add_library(CrawlBenchSiteWriter STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/SiteWriter.cpp)
  target_include_directories(CrawlBenchSiteWriter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(CrawlBenchSiteWriter PUBLIC TesselEngineGeneratedSite PRIVATE pelmora_options)
endif()
