# A test build (settings "updates.trust": "test-ca") trusts a CA of its own for the update
# endpoints, made here once per build tree with a server certificate for the two update
# hosts; a release build trusts the system's CA store only.
function(glimra_update_trust settings_file out_ca_file)
  file(READ "${settings_file}" settings_text)
  string(JSON trust ERROR_VARIABLE no_trust GET "${settings_text}" updates trust)
  if(no_trust OR NOT trust STREQUAL "test-ca")
    set(${out_ca_file} "" PARENT_SCOPE)
    return()
  endif()
  find_program(OPENSSL_PROGRAM openssl REQUIRED)
  set(dir "${CMAKE_BINARY_DIR}/update-test-ca")
  set(names "")
  foreach(key IN ITEMS product_site game_site)
    string(JSON site GET "${settings_text}" updates ${key})
    string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" host "${site}")
    list(APPEND names "DNS:${host}")
  endforeach()
  list(JOIN names "," alt_names)
  set(made_for "")
  if(EXISTS "${dir}/names")
    file(READ "${dir}/names" made_for)
  endif()
  if(NOT EXISTS "${dir}/server.pem" OR NOT made_for STREQUAL alt_names)
    file(MAKE_DIRECTORY "${dir}")
    set(run_openssl "${OPENSSL_PROGRAM}")
    execute_process(
      COMMAND "${run_openssl}" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=GLIMRA update test CA"
              -keyout "${dir}/ca.key" -out "${dir}/ca.pem"
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${run_openssl}" req -newkey rsa:2048 -nodes -subj "/CN=GLIMRA update test server"
              -keyout "${dir}/server.key" -out "${dir}/server.csr"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    file(WRITE "${dir}/server.ext" "subjectAltName=${alt_names}\nextendedKeyUsage=serverAuth\n")
    execute_process(
      COMMAND "${run_openssl}" x509 -req -in "${dir}/server.csr" -CA "${dir}/ca.pem" -CAkey "${dir}/ca.key"
              -CAcreateserial -days 3650 -extfile "${dir}/server.ext" -out "${dir}/server.pem"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    file(WRITE "${dir}/names" "${alt_names}")
  endif()
  set(${out_ca_file} "${dir}/ca.pem" PARENT_SCOPE)
endfunction()
