if(DEVTOOLS_ASAN AND DEVTOOLS_TSAN)
  message(FATAL_ERROR "DEVTOOLS_ASAN and DEVTOOLS_TSAN cannot be combined")
endif()
if(DEVTOOLS_ASAN)
  # GCC 12's maybe-uninitialized and restrict analyses give false alarms
  # inside libstdc++ (std::regex, std::function, std::string::assign) once
  # sanitizer instrumentation is added.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized> $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DEVTOOLS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  add_link_options(-fsanitize=thread)
endif()
if(DEVTOOLS_FUZZ)
  # Everything is instrumented for coverage; only fuzz targets get libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
