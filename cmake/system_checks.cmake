# What the systems and compilers the program builds on differ in, found by
# checks rather than assumed: how the C++ runtime is linked in, and what the
# Win32 layer needs. Included before any target.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# How the programs are linked (LEV2BMP_STATIC_RUNTIME_FLAGS, for lev2bmp and
# lev2bmp-diff alone). A small level's whole run takes about 3 ms, and loading
# shared libraries takes a tenth of it or more. By default ("auto") the C
# library and the C++ runtime are both linked in where the system has a
# static C library, as a position-independent program where the linker can
# make one (its addresses still chosen anew at each run); elsewhere only the
# C++ runtime is. "static" asks for the first and fails without it;
# "runtime" is the second, which the .deb uses (a package checker refuses a
# statically linked program); "shared" links both shared. The sanitizers'
# builds need the shared C library: there "auto" is "runtime".
set(LEV2BMP_LINKING "auto" CACHE STRING "How lev2bmp is linked: auto, static, runtime or shared")
set_property(CACHE LEV2BMP_LINKING PROPERTY STRINGS auto static runtime shared)
set(LEV2BMP_STATIC_RUNTIME_FLAGS "")
set(LEV2BMP_LINKED "${LEV2BMP_LINKING}")
if(LEV2BMP_LINKED STREQUAL "auto")
  set(LEV2BMP_LINKED static)
  if(LEV2BMP_SANITIZE OR LEV2BMP_TSAN OR LEV2BMP_FUZZ OR APPLE OR EMSCRIPTEN)
    set(LEV2BMP_LINKED runtime)
  endif()
endif()
if(MSVC)
  # On MSVC the runtime is chosen at compile time, so the choice holds for
  # every target: the tests link the same objects as the program.
  if(NOT LEV2BMP_LINKED STREQUAL "shared")
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
elseif(MINGW)
  # The threads library too, so that no MinGW DLL has to lie beside any of the
  # build's programs; the tests run under Wine, which would not find them.
  check_linker_flag(CXX -static LEV2BMP_LINKER_HAS_STATIC)
  if(LEV2BMP_LINKER_HAS_STATIC)
    add_link_options(-static)
  endif()
else()
  if(LEV2BMP_LINKED STREQUAL "static")
    # A static position-independent program needs its objects compiled so,
    # which the compiler does by default on most systems that have one.
    check_cxx_source_compiles("#ifndef __PIE__\n#error\n#endif\nint main() {}"
                              LEV2BMP_COMPILER_MAKES_PIE)
    if(LEV2BMP_COMPILER_MAKES_PIE)
      check_linker_flag(CXX -static-pie LEV2BMP_LINKER_HAS_STATIC_PIE)
    endif()
    if(LEV2BMP_COMPILER_MAKES_PIE AND LEV2BMP_LINKER_HAS_STATIC_PIE)
      set(LEV2BMP_STATIC_RUNTIME_FLAGS -static-pie)
    else()
      check_linker_flag(CXX -static LEV2BMP_LINKER_HAS_STATIC)
      if(LEV2BMP_LINKER_HAS_STATIC)
        set(LEV2BMP_STATIC_RUNTIME_FLAGS -static)
      elseif(LEV2BMP_LINKING STREQUAL "static")
        message(FATAL_ERROR "LEV2BMP_LINKING=static: this system's linker cannot link statically")
      else()
        set(LEV2BMP_LINKED runtime)
      endif()
    endif()
  endif()
  if(LEV2BMP_LINKED STREQUAL "runtime" AND NOT APPLE)
    # macOS has its C++ runtime in the system; elsewhere the GNU one is linked in.
    foreach(flag -static-libstdc++ -static-libgcc)
      string(MAKE_C_IDENTIFIER "LEV2BMP_LINKER_HAS${flag}" found)
      check_linker_flag(CXX ${flag} ${found})
      if(${found})
        list(APPEND LEV2BMP_STATIC_RUNTIME_FLAGS ${flag})
      endif()
    endforeach()
  endif()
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
