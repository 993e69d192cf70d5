# The proxy password is protected with a key text that belongs to the deployment,
# not to the code. It is given at configure time:
#   cmake -DQW_PASSWORD_KEY=xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx ...
# or through the environment variable QW_PASSWORD_KEY when the cache has none.
# ./run uses the key in .qw-password-key (made once per checkout, never committed).
set(QW_PASSWORD_KEY "$ENV{QW_PASSWORD_KEY}" CACHE STRING "Deployment key text (GUID form) protecting the proxy password")
if(QW_PASSWORD_KEY STREQUAL "")
  message(FATAL_ERROR "QW_PASSWORD_KEY is not set. Give the deployment's key text, a GUID "
                      "such as 3f2504e0-4f89-11d3-9a0c-0305e82c3301: -DQW_PASSWORD_KEY=... (see README)")
endif()
if(NOT QW_PASSWORD_KEY MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
  message(FATAL_ERROR "QW_PASSWORD_KEY must be a 36-character GUID text (8-4-4-4-12 hex digits), got '${QW_PASSWORD_KEY}'")
endif()
