# VX_SANITIZE=address builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# VX_SANITIZE=thread with ThreadSanitizer.
if(VX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VX_SANITIZE must be empty, 'address' or 'thread'")
endif()
