# korv_library(<name> [DEPS <lib>...]): one static library per subsystem folder, made of every
# source in the folder.  A folder with no sources yet becomes an interface library so that the
# libraries above it can name it already.
function(korv_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/korvandel\\.cpp$")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  set(target korv_${name})
  if(cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${K_DEPS}
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${K_DEPS}
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORV_LIBRARIES ${target})
endfunction()

# Every library, highest first, for tests, demos and benchmarks.
function(korv_all_libraries out)
  get_property(libs GLOBAL PROPERTY KORV_LIBRARIES)
  list(REVERSE libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
