# Debian's Emscripten runs its JavaScript tools with node when it links, and
# they need acorn from Debian's module folder, which a node not from Debian
# does not search: the links get that folder on NODE_PATH.
execute_process(COMMAND node -e "require('acorn')" RESULT_VARIABLE korvane_acorn_missing
                OUTPUT_QUIET ERROR_QUIET)
if(korvane_acorn_missing AND EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
