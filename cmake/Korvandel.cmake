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
    # With Ninja, moc reruns only when a file it already knew changes, so a header added to the
    # folder later would get no moc file: when the file list changes, drop moc's stamp.
    string(SHA1 list_hash "${srcs}")
    if(NOT list_hash STREQUAL "${KORV_SOURCES_${target}}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
      set(KORV_SOURCES_${target} ${list_hash} CACHE INTERNAL "")
    endif()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${K_DEPS}
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Svg)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${K_DEPS}
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Svg)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORV_LIBRARIES ${target})
endfunction()

# Every library, highest first, for tests, demos and benchmarks.
function(korv_all_libraries out)
  get_property(libs GLOBAL PROPERTY KORV_LIBRARIES)
  list(REVERSE libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# korv_soname(<var> <file>...): the SONAME of the first shared library among the files (objdump
# reads it), the name to open a library by that the program loads itself rather than links.
function(korv_soname out)
  foreach(file ${ARGN})
    if(file MATCHES "\\.so(\\.[0-9.]+)?$" AND EXISTS "${file}")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0 AND dump MATCHES "SONAME +([^ \n]+)")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "No shared library with a SONAME among: ${ARGN}")
endfunction()
