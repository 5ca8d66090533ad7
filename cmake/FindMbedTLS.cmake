# Mbed TLS 2 installs neither a CMake package nor a pkg-config file. Defines MbedTLS::MbedTLS.

find_path(MbedTLS_INCLUDE_DIR mbedtls/version.h)
find_library(MbedTLS_TLS_LIBRARY mbedtls)
find_library(MbedTLS_X509_LIBRARY mbedx509)
find_library(MbedTLS_CRYPTO_LIBRARY mbedcrypto)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MbedTLS
  REQUIRED_VARS MbedTLS_TLS_LIBRARY MbedTLS_X509_LIBRARY MbedTLS_CRYPTO_LIBRARY MbedTLS_INCLUDE_DIR)

if(MbedTLS_FOUND AND NOT TARGET MbedTLS::MbedTLS)
  add_library(MbedTLS::MbedTLS INTERFACE IMPORTED)
  target_include_directories(MbedTLS::MbedTLS INTERFACE ${MbedTLS_INCLUDE_DIR})
  target_link_libraries(MbedTLS::MbedTLS INTERFACE
    ${MbedTLS_TLS_LIBRARY} ${MbedTLS_X509_LIBRARY} ${MbedTLS_CRYPTO_LIBRARY})
endif()
