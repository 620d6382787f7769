# Imported targets for the toolkit, read from wx-config: wx::base links only
# the base library (console program and conversion core), wx::core the GUI
# library too (desktop program). Both compile with the same flags, so every
# object file sees one definition of the toolkit's classes; the console
# program alone adds wxUSE_GUI=0 to its own sources.
find_program(WX_CONFIG wx-config REQUIRED)

execute_process(COMMAND ${WX_CONFIG} --cxxflags
                OUTPUT_VARIABLE _wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(_wx_cxxflags UNIX_COMMAND "${_wx_cxxflags}")
set(_wx_includes "")
set(_wx_definitions "")
set(_wx_options "")
foreach(flag IN LISTS _wx_cxxflags)
  if(flag MATCHES "^-I(.*)")
    list(APPEND _wx_includes "${CMAKE_MATCH_1}")
  elseif(flag MATCHES "^-D(.*)")
    list(APPEND _wx_definitions "${CMAKE_MATCH_1}")
  else()
    list(APPEND _wx_options "${flag}")
  endif()
endforeach()

function(rowsmith_wx_target name libs)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs}
                  OUTPUT_VARIABLE ldflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(ldflags UNIX_COMMAND "${ldflags}")
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  # System includes keep the toolkit's own warnings out of our -Wall -Wextra build.
  target_include_directories(${name} SYSTEM INTERFACE ${_wx_includes})
  target_compile_definitions(${name} INTERFACE ${_wx_definitions})
  target_compile_options(${name} INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${_wx_options}>")
  target_link_libraries(${name} INTERFACE ${ldflags})
endfunction()

rowsmith_wx_target(wx::base "base")
rowsmith_wx_target(wx::core "core,base")
