// Node-API binding: defines `decode` and turns every failure into a thrown
// JavaScript error. Nothing here looks inside the font bytes.
#define NAPI_VERSION 8
#include <node_api.h>

#include <cstring>
#include <span>
#include <new>
#include <string>
#include <string_view>

#include "decode/decode_woff2.h"

namespace {

using woff2::Bytes;
using woff2::DecodeError;
using woff2::ErrorKind;

const char* status_code_name(napi_status status) {
  static const char* const kNames[] = {
      "Ok",
      "InvalidArg",
      "ObjectExpected",
      "StringExpected",
      "NameExpected",
      "FunctionExpected",
      "NumberExpected",
      "BooleanExpected",
      "ArrayExpected",
      "GenericFailure",
      "PendingException",
      "Cancelled",
      "EscapeCalledTwice",
      "HandleScopeMismatch",
      "CallbackScopeMismatch",
      "QueueFull",
      "Closing",
      "BigintExpected",
      "DateExpected",
      "ArrayBufferExpected",
      "DetachableArraybufferExpected",
      "WouldDeadlock",
      "NoExternalBuffersAllowed",
  };
  const auto index = static_cast<unsigned>(status);
  return index < std::size(kNames) ? kNames[index] : "Unknown";
}

void throw_error(napi_env env, const char* code, std::string_view message) {
  napi_value code_value;
  napi_value message_value;
  napi_value error;
  if (napi_create_string_utf8(env, code, std::strlen(code), &code_value) != napi_ok ||
      napi_create_string_utf8(env, message.data(), message.size(), &message_value) !=
          napi_ok ||
      napi_create_error(env, code_value, message_value, &error) != napi_ok) {
    return;
  }
  napi_throw(env, error);
}

// Throws the error of a failed Node-API call, unless one is already pending.
void throw_host_error(napi_env env, napi_status status, const char* message) {
  if (status == napi_pending_exception) return;
  throw_error(env, status_code_name(status), message);
}

const char* error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Invalid:
      return "ERR_WOFF2_INVALID";
    case ErrorKind::Unsupported:
      return "ERR_WOFF2_UNSUPPORTED";
    case ErrorKind::OutOfMemory:
      break;
  }
  return "ERR_WOFF2_OUT_OF_MEMORY";
}

void throw_decode_error(napi_env env, const DecodeError& error) {
  try {
    throw_error(env, error_code(error.kind()), error.text());
  } catch (const std::bad_alloc&) {
    throw_error(env, "ERR_WOFF2_OUT_OF_MEMORY", woff2::kOutOfMemory);
  }
}

void finalize_bytes(napi_env /*env*/, void* /*data*/, void* hint) {
  delete static_cast<Bytes*>(hint);
}

// Hands the decoded bytes to JavaScript without a copy where the host
// allows external buffers, else as a copy.
napi_value make_result_buffer(napi_env env, Bytes&& bytes) {
  auto* owned = new (std::nothrow) Bytes(std::move(bytes));
  if (owned == nullptr) {
    throw_error(env, "ERR_WOFF2_OUT_OF_MEMORY", woff2::kOutOfMemory);
    return nullptr;
  }
  napi_value result;
  napi_status status = napi_create_external_buffer(
      env, owned->size(), owned->data(), finalize_bytes, owned, &result);
  if (status == napi_ok) return result;

  if (status == napi_no_external_buffers_allowed) {
    status = napi_create_buffer_copy(env, owned->size(), owned->data(), nullptr, &result);
  }
  delete owned;
  if (status == napi_ok) return result;
  throw_host_error(env, status, "Failed to create napi buffer");
  return nullptr;
}

napi_value decode(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok) {
    throw_host_error(env, status, "Failed to initialize napi function call.");
    return nullptr;
  }

  napi_ref input_ref;
  status = napi_create_reference(env, argv[0], 1, &input_ref);
  if (status != napi_ok) {
    throw_host_error(env, status, "Failed to create reference from Buffer");
    return nullptr;
  }

  // Returns false when releasing threw; that exception is then the one the
  // caller sees.
  const auto release_input = [&] {
    bool released = true;
    napi_status unref = napi_reference_unref(env, input_ref, nullptr);
    if (unref != napi_ok) {
      throw_host_error(env, unref, "Failed to unref Buffer reference in drop");
      released = false;
    }
    napi_status deleted = napi_delete_reference(env, input_ref);
    if (deleted != napi_ok) {
      throw_host_error(env, deleted, "Failed to delete Buffer reference in drop");
      released = false;
    }
    return released;
  };

  void* data = nullptr;
  size_t length = 0;
  status = napi_get_buffer_info(env, argv[0], &data, &length);
  if (status != napi_ok) {
    release_input();
    throw_host_error(env, status, "Failed to get Buffer pointer and length");
    return nullptr;
  }

  std::span<const uint8_t> input;
  if (data != nullptr && length > 0) {
    input = {static_cast<const uint8_t*>(data), length};
  }
  woff2::Result<Bytes, DecodeError> decoded = woff2::decode_woff2(input);
  if (!release_input()) return nullptr;

  if (!decoded) {
    throw_decode_error(env, decoded.error());
    return nullptr;
  }
  return make_result_buffer(env, std::move(decoded).value());
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env,
                                                                 napi_value exports) {
  napi_value fn;
  napi_status status = napi_create_function(env, "decode", 6, decode, nullptr, &fn);
  if (status != napi_ok) {
    throw_host_error(env, status, "Failed to register function `decode`");
    return exports;
  }
  status = napi_set_named_property(env, exports, "decode", fn);
  if (status != napi_ok) {
    throw_host_error(env, status, "Failed to register export `decode`");
  }
  return exports;
}
