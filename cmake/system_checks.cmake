# What the systems and compilers the program builds on differ in, found by
# checks rather than assumed: how the C++ runtime is linked in, and what the
# Win32 layer needs. Included before any target.
include(CheckLinkerFlag)

# The runtime linked into the program itself, so that lev2bmp is one file that
# loads fast (LEV2BMP_STATIC_RUNTIME_FLAGS, used for the lev2bmp target).
set(LEV2BMP_STATIC_RUNTIME_FLAGS "")
if(MSVC)
  # On MSVC the runtime is chosen at compile time, so the choice holds for
  # every target: the tests link the same objects as the program.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
elseif(MINGW)
  # The threads library too, so that no MinGW DLL has to lie beside any of the
  # build's programs; the tests run under Wine, which would not find them.
  check_linker_flag(CXX -static LEV2BMP_LINKER_HAS_STATIC)
  if(LEV2BMP_LINKER_HAS_STATIC)
    add_link_options(-static)
  endif()
elseif(NOT APPLE)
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
