# Warning flags in each compiler's own spelling: MSVC's /W4, or the GCC-style
# flags of g++, clang and MinGW.
if(MSVC)
  add_compile_options(/W4 /permissive- /utf-8)
  # The standard C and POSIX-named calls the tests and tools use, which MSVC
  # would rather see replaced by its own.
  add_compile_definitions(_CRT_SECURE_NO_WARNINGS _CRT_NONSTDC_NO_WARNINGS)
  if(LEV2BMP_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic)
  if(LEV2BMP_STRICT_WARNINGS)
    # For the program's own sources only (lev2bmp_strict_warnings below): the
    # tests and tools convert freely between sizes and bytes.
    set(LEV2BMP_STRICT_FLAGS -Wshadow -Wconversion -Wsign-conversion)
  endif()
  if(LEV2BMP_WERROR)
    add_compile_options(-Werror)
  endif()
endif()

# Adds the strict warnings, when they are asked for, to a target built from src/.
function(lev2bmp_strict_warnings target)
  if(LEV2BMP_STRICT_FLAGS)
    target_compile_options(${target} PRIVATE ${LEV2BMP_STRICT_FLAGS})
  endif()
endfunction()
