# The program's layers, lowest first: one static library per folder of src/,
# each linked to the layers directly below it. The main build, the tests, the
# benchmarks and the fuzz build all take their sources from here.
#
#   base      errors, the console sink and the printing rule, files written whole
#   numeric   containers, linear algebra, incomplete gamma, vector exponentials
#   pvalue    quadratic forms, multivariate normal, cubature, gene-level combination
#   stats     least squares, the EM under trait-dependent sampling, score engines, tests
#   study     the shared records (settings, study, gene data)
#   input     readers                      output   writers
#   analysis  gene loop, worker pool, sample layout, coding, runners
#   app       options, run sequence, data summary (main.cpp is the program itself)
#
# tindle_add_layers(<prefix> <root>) defines <prefix>_<layer> for every layer.
# Extra compile options for every layer can be passed after the root.

set(TINDLE_LAYERS base numeric pvalue stats study input output analysis app)
set(TINDLE_LAYER_DEPS_base "")
set(TINDLE_LAYER_DEPS_numeric base)
set(TINDLE_LAYER_DEPS_pvalue numeric)
set(TINDLE_LAYER_DEPS_stats pvalue)
set(TINDLE_LAYER_DEPS_study stats)
set(TINDLE_LAYER_DEPS_input study)
set(TINDLE_LAYER_DEPS_output study)
set(TINDLE_LAYER_DEPS_analysis input output)
set(TINDLE_LAYER_DEPS_app analysis)

function(tindle_add_layers prefix root)
  set(extra_options ${ARGN})
  foreach(layer ${TINDLE_LAYERS})
    file(GLOB sources CONFIGURE_DEPENDS ${root}/src/${layer}/*.cpp)
    list(REMOVE_ITEM sources ${root}/src/app/main.cpp)
    if(sources)
      add_library(${prefix}_${layer} STATIC ${sources})
    else()
      add_library(${prefix}_${layer} INTERFACE)
    endif()
    get_target_property(kind ${prefix}_${layer} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      set(scope INTERFACE)
    else()
      set(scope PUBLIC)
      if(extra_options)
        target_compile_options(${prefix}_${layer} PRIVATE ${extra_options})
      endif()
    endif()
    target_include_directories(${prefix}_${layer} ${scope} ${root}/src)
    foreach(dep ${TINDLE_LAYER_DEPS_${layer}})
      target_link_libraries(${prefix}_${layer} ${scope} ${prefix}_${dep})
    endforeach()
  endforeach()
  # Outside libraries, each at the lowest layer that uses it.
  target_link_libraries(${prefix}_base PUBLIC Threads::Threads)
  target_link_libraries(${prefix}_pvalue PUBLIC PkgConfig::GSL)
  target_link_libraries(${prefix}_input PUBLIC PkgConfig::HTSLIB)
  target_link_libraries(${prefix}_output PUBLIC PkgConfig::HTSLIB)
  target_link_libraries(${prefix}_analysis PUBLIC Threads::Threads)
endfunction()
