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
    add_compile_options(-Wshadow -Wconversion -Wsign-conversion)
  endif()
  if(LEV2BMP_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
