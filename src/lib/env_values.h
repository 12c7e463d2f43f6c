#pragma once

// Values the binding looks up once per JavaScript environment (the main
// thread and each worker have their own) and keeps for its calls.

#define NAPI_VERSION 8
#include <node_api.h>

#include <cstdint>

namespace woff2_binding {

struct EnvValues {
  napi_ref array_buffer = nullptr;   // the ArrayBuffer constructor
  napi_ref buffer_from = nullptr;    // Buffer.from
  // The length of the last large result `decode` made, which the next is
  // expected to take again.
  int64_t last_large_result = 0;
  // The bytes of results that synchronous calls handed over as external
  // buffers since the event loop last turned, which index.js reports
  // through `turned`.
  int64_t external_since_turn = 0;
};

// This environment's values, looked up on the first call; null, with
// nothing pending, when any lookup failed.
EnvValues* env_values(napi_env env);

// The value behind one of them; null when it cannot be had.
napi_value value_of(napi_env env, napi_ref ref);

}  // namespace woff2_binding
