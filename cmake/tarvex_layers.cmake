# The subsystem libraries and the checks that keep them layered.
#
# tarvex_layer(<folder> [SOURCES <files>] [EXCLUDE <files>] DEPENDS <libraries>)
#   declares the library tarvex_<folder> from src/<folder>/*.cpp (or the
#   SOURCES given, relative to the folder, less EXCLUDE) with its
#   dependencies PUBLIC. Layers are declared lowest first: the global
#   property TARVEX_LAYERS keeps their order, which the include check reads.
#
# Every layer is also linked whole into a small program of its own with
# only its declared dependencies (target tarvex_linkcheck_<folder>, built
# by default): a call into a library the layer does not declare, such as a
# higher one, leaves a symbol undefined and fails the build. A layer that
# calls the rendering interface names the backend its check links with
# (CHECK_WITH), since the program chooses the backend.
#
# The backend: the layers that draw link the interface target
# tarvex_rhi_backend, which stands for the target property
# TARVEX_RHI_BACKEND of the program (or suite) being linked; so the backend
# lands on the link line after every library that calls it, whichever
# program links it. tarvex_backend(<target> <backend>) sets it.
set(TARVEX_LINKCHECK_MAIN ${CMAKE_BINARY_DIR}/generated/linkcheck_main.cpp)
file(WRITE ${TARVEX_LINKCHECK_MAIN} "// Generated: the empty program each layer's link check is linked into.\nint main() { return 0; }\n")

function(tarvex_layer folder)
  cmake_parse_arguments(L "" "" "SOURCES;EXCLUDE;DEPENDS;CHECK_WITH" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
  if(L_SOURCES)
    list(TRANSFORM L_SOURCES PREPEND ${dir}/)
    set(sources ${L_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  foreach(x ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${x})
  endforeach()
  set(lib tarvex_${folder})
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${L_DEPENDS})
  tarvex_link_check(${lib} ${L_CHECK_WITH})
  set_property(GLOBAL APPEND PROPERTY TARVEX_LAYERS ${folder})
endfunction()

add_library(tarvex_rhi_backend INTERFACE)
target_link_libraries(tarvex_rhi_backend INTERFACE "$<TARGET_PROPERTY:TARVEX_RHI_BACKEND>")

function(tarvex_backend target backend)
  set_target_properties(${target} PROPERTIES TARVEX_RHI_BACKEND ${backend})
  target_link_libraries(${target} PRIVATE ${backend})
endfunction()

# tarvex_link_check(<library> [<backend>]): links every object of the
# library into an empty program with its declared dependencies only.
function(tarvex_link_check lib)
  if(TARVEX_FUZZ)
    return()  # the fuzz build instruments every object; its targets link the whole stack
  endif()
  set(check tarvex_linkcheck_${lib})
  add_executable(${check} ${TARVEX_LINKCHECK_MAIN})
  target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  if(ARGN)
    set_target_properties(${check} PROPERTIES TARVEX_RHI_BACKEND ${ARGN})
  endif()
endfunction()
