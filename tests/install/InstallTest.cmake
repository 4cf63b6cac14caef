# cmake -DBUILD_DIR=<build tree> -DVALIDATE=<desktop-file-validate> -P InstallTest.cmake
# Installs the build into a temporary prefix, checks that every part lands where it belongs and
# that the desktop entry is valid, then starts the installed program offscreen: it must find its
# read-only data in <prefix>/share/korvandel (a first start copies the templates of its default/
# folder into the new user-data folder) and end by itself.
string(RANDOM LENGTH 10 tag)
set(root "${BUILD_DIR}/install-test-${tag}")
set(prefix "${root}/prefix")
file(REMOVE_RECURSE "${root}")
file(MAKE_DIRECTORY "${root}/home/.config" "${root}/run" "${root}/user")
file(CHMOD "${root}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(fail text)
  file(REMOVE_RECURSE "${root}")
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  fail("cmake --install failed: ${out}")
endif()

foreach(part
    bin/korvandel
    lib/korvandel/korvandel-http.so
    lib/korvandel/korvandel-keychain.so
    share/korvandel/default/korvandel.ini
    share/korvandel/default/toolbar.xml
    share/korvandel/lang/en-US.lang
    share/korvandel/complete.wav
    share/applications/korvandel.desktop
    share/icons/hicolor/scalable/apps/korvandel.svg)
  if(NOT EXISTS "${prefix}/${part}")
    fail("not installed: ${part}")
  endif()
endforeach()
file(GLOB skins LIST_DIRECTORIES true "${prefix}/share/korvandel/skin/*")
if(NOT skins)
  fail("no skin installed in share/korvandel/skin")
endif()

if(NOT VALIDATE)
  fail("desktop-file-validate is not installed (scripts/setup installs it)")
endif()
execute_process(COMMAND "${VALIDATE}" "${prefix}/share/applications/korvandel.desktop"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "error|warning")
  fail("the desktop entry is not valid: ${out}")
endif()

# The sanitizers' leak report at exit is no matter of the install.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "HOME=${root}/home"
          "XDG_CONFIG_HOME=${root}/home/.config" "XDG_RUNTIME_DIR=${root}/run" ASAN_OPTIONS=detect_leaks=0
          "${prefix}/bin/korvandel" "/dir1:${root}/home" "/dir2:${root}/home" "--screenshot=${root}/shot.png"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
if(NOT rc EQUAL 0)
  fail("the installed program did not start and end cleanly (${rc}): ${out}")
endif()
# The user-data folder is "userdata" beside the program's data where that can be made, else the
# XDG config folder's: either way the templates came from the installed default/ folder.
set(found FALSE)
foreach(dir "${prefix}/share/korvandel/userdata" "${root}/home/.config/Korvandel")
  if(EXISTS "${dir}/toolbar.xml" AND EXISTS "${dir}/korvandel.ini")
    set(found TRUE)
  endif()
endforeach()
if(NOT found)
  fail("the installed program did not find its templates in share/korvandel/default: ${out}")
endif()

# Its modules come from <prefix>/lib/korvandel, not from the build tree it was built in: a
# start with an update address loads the HTTP module for the silent check (3 s after the start;
# an address on this machine where nobody listens). The dynamic loader names what it opens.
file(WRITE "${root}/user/korvandel.ini" "[Operation]\ncheckupdate=1\nupdateurl=http://127.0.0.1:9/korvandel.update\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "HOME=${root}/home"
          "XDG_CONFIG_HOME=${root}/home/.config" "XDG_RUNTIME_DIR=${root}/run" ASAN_OPTIONS=detect_leaks=0
          LD_DEBUG=files "${prefix}/bin/korvandel" "/userdir:${root}/user" "/dir1:${root}/home" "/dir2:${root}/home"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 12)
string(REGEX MATCH "file=[^ \n]*korvandel-http\\.so" loaded "${out}")
if(NOT loaded)
  fail("the installed program loaded no HTTP module (${rc})")
endif()
string(REPLACE "file=" "" loaded_path "${loaded}")
get_filename_component(loaded_path "${loaded_path}" REALPATH)
get_filename_component(wanted "${prefix}/lib/korvandel/korvandel-http.so" REALPATH)
if(NOT loaded_path STREQUAL wanted)
  fail("the installed program loaded ${loaded_path}, not ${wanted}")
endif()
file(REMOVE_RECURSE "${root}")
