if(QW_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QW_SANITIZE STREQUAL "thread")
  # GCC warns (-Wtsan) wherever a header it does not own uses
  # std::atomic_thread_fence (asio, libstdc++), which ThreadSanitizer cannot
  # model; the warning is about the tool, not the code, and would fail the
  # warnings-as-errors build.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT QW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QW_SANITIZE must be empty, 'address' or 'thread', not '${QW_SANITIZE}'")
endif()
