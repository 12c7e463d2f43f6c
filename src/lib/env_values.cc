/*
 * Looks up ArrayBuffer and Buffer.from on first use and keeps references to them in the
 * environment's instance data, so later calls skip the lookup. value_of turns such a reference
 * back into a handle for the current call.
 */
#include "lib/env_values.h"

#include <initializer_list>
#include <new>

namespace woff2_binding {

namespace {

void delete_values(napi_env env, void* data, void* /*hint*/) {
  auto* values = static_cast<EnvValues*>(data);
  // look_up can stop after making only the first reference, so each is tested.
  for (napi_ref ref : {values->array_buffer, values->buffer_from}) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  delete values;
}

bool look_up(napi_env env, EnvValues& values) {
  napi_value global, array_buffer, buffer, from;
  // The chain stops at the first failure, so no handle is used before it is set. The count of 1
  // keeps each value alive between calls.
  return napi_get_global(env, &global) == napi_ok &&
         napi_get_named_property(env, global, "ArrayBuffer", &array_buffer) == napi_ok &&
         napi_get_named_property(env, global, "Buffer", &buffer) == napi_ok &&
         napi_get_named_property(env, buffer, "from", &from) == napi_ok &&
         napi_create_reference(env, array_buffer, 1, &values.array_buffer) == napi_ok &&
         napi_create_reference(env, from, 1, &values.buffer_from) == napi_ok;
}

}  // namespace

EnvValues* env_values(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data != nullptr) {
    return static_cast<EnvValues*>(data);
  }
  auto* values = new (std::nothrow) EnvValues;
  if (values == nullptr) return nullptr;
  if (!look_up(env, *values) ||
      napi_set_instance_data(env, values, delete_values, nullptr) != napi_ok) {
    // Nothing was stored, so a later call tries again; clearing the exception lets the caller take
    // null as a plain refusal.
    delete_values(env, values, nullptr);
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  return values;
}

napi_value value_of(napi_env env, napi_ref ref) {
  napi_value value = nullptr;
  if (napi_get_reference_value(env, ref, &value) != napi_ok) return nullptr;
  return value;
}

}  // namespace woff2_binding
