# What the systems and compilers the program builds on differ in, found by
# checks rather than assumed: how the C++ runtime is linked in, and what the
# Win32 layer needs. Included before any target.
include(CheckLinkerFlag)

# How the program is linked (LEV2BMP_STATIC_RUNTIME_FLAGS, used for the
# lev2bmp target alone). A small level's whole run takes about 3 ms, and
# loading a shared C++ runtime takes 0.6 ms of it, so by default that runtime
# is linked in and only the C library is shared: "shared" links both shared,
# as a distribution's own package may want; "static" links the C library in
# too, which saves another 0.2 ms where a static C library is installed.
set(LEV2BMP_LINKING "runtime" CACHE STRING "How lev2bmp is linked: runtime, shared or static")
set_property(CACHE LEV2BMP_LINKING PROPERTY STRINGS runtime shared static)
set(LEV2BMP_STATIC_RUNTIME_FLAGS "")
if(MSVC)
  # On MSVC the runtime is chosen at compile time, so the choice holds for
  # every target: the tests link the same objects as the program.
  if(NOT LEV2BMP_LINKING STREQUAL "shared")
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
elseif(MINGW)
  # The threads library too, so that no MinGW DLL has to lie beside any of the
  # build's programs; the tests run under Wine, which would not find them.
  check_linker_flag(CXX -static LEV2BMP_LINKER_HAS_STATIC)
  if(LEV2BMP_LINKER_HAS_STATIC)
    add_link_options(-static)
  endif()
elseif(LEV2BMP_LINKING STREQUAL "static" AND NOT APPLE)
  check_linker_flag(CXX -static LEV2BMP_LINKER_HAS_STATIC)
  if(NOT LEV2BMP_LINKER_HAS_STATIC)
    message(FATAL_ERROR "LEV2BMP_LINKING=static: this system's linker cannot link statically")
  endif()
  set(LEV2BMP_STATIC_RUNTIME_FLAGS -static)
elseif(LEV2BMP_LINKING STREQUAL "runtime" AND NOT APPLE)
  # macOS has its C++ runtime in the system; elsewhere the GNU one is linked in.
  foreach(flag -static-libstdc++ -static-libgcc)
    string(MAKE_C_IDENTIFIER "LEV2BMP_LINKER_HAS${flag}" found)
    check_linker_flag(CXX ${flag} ${found})
    if(${found})
      list(APPEND LEV2BMP_STATIC_RUNTIME_FLAGS ${flag})
    endif()
  endforeach()
endif()

# Reserving a file's space: POSIX has a call for it, but not every system
# that calls itself POSIX has it (macOS).
set(LEV2BMP_HAVE_POSIX_FALLOCATE 0)
if(NOT WIN32)
  include(CheckSymbolExists)
  check_symbol_exists(posix_fallocate fcntl.h LEV2BMP_POSIX_FALLOCATE_FOUND)
  if(LEV2BMP_POSIX_FALLOCATE_FOUND)
    set(LEV2BMP_HAVE_POSIX_FALLOCATE 1)
  endif()
endif()

# What the sources of the platform layer need from the build: definitions and
# system libraries.
function(lev2bmp_platform_settings target)
  if(WIN32)
    # UNICODE: every Win32 call the layer makes is the wide one.
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    # shell32 splits the UTF-16 command line into arguments.
    target_link_libraries(${target} PUBLIC shell32)
  else()
    target_compile_definitions(${target} PRIVATE
                               LEV2BMP_HAVE_POSIX_FALLOCATE=${LEV2BMP_HAVE_POSIX_FALLOCATE})
  endif()
endfunction()
