// Node-API binding: defines `decode`, which decodes on the calling thread and
// throws every failure, `decodeAsync`, which decodes a copy of its input on
// the libuv thread pool and settles a Promise with the same outcome,
// `inspect`, which turns what the core reads of a file's directories into a
// plain object, and `kernel`, the name of the point kernel in use; `encode`
// and `encodeAsync` do the same for the encoder, with an options object.
// Both asynchronous functions go through one template. `decodeFile` and
// `encodeFile`, which index.js does not export, run the same jobs from one
// file descriptor to another for the command line; `turned`, which it calls
// once the event loop has turned after a synchronous call, lets the binding
// tell a synchronous loop's results from the rest. Nothing here looks inside
// the font bytes.
#define NAPI_VERSION 8
#include <node_api.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "decode/decode_woff2.h"
#include "decode/inspect_woff2.h"
#include "glyf_decoder/point_kernel_select.h"
#include "lib/collected_pages.h"
#include "lib/env_values.h"
#include "lib/file_bytes.h"
#include "encode/encode_woff2.h"
#include "lib/encode_option.h"
#include "lib/host_errors.h"

namespace {

using woff2::Bytes;
using woff2::DecodeError;
using woff2::ErrorKind;
using woff2::Woff2Directories;
using woff2_binding::HostError;
using woff2_binding::host_text;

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
void throw_host_error(napi_env env, napi_status status, std::string_view message) {
  if (status == napi_pending_exception) return;
  throw_error(env, status_code_name(status), message);
}

void throw_host_error(napi_env env, napi_status status, HostError error) {
  throw_host_error(env, status, host_text(error));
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

void throw_out_of_memory(napi_env env) {
  throw_error(env, error_code(ErrorKind::OutOfMemory),
              woff2::text_of(woff2::Failure::OutOfMemory));
}

void throw_decode_error(napi_env env, const DecodeError& error) {
  try {
    throw_error(env, error_code(error.kind()), error.text());
  } catch (const std::bad_alloc&) {
    throw_out_of_memory(env);
  }
}

// Node frees external buffers only once the event loop turns, so a
// synchronous loop of decodes would hold every result it drops. Past this
// many bytes handed over since the last turn, a synchronous call's result
// smaller than kCopiedBelow is copied into memory that V8 owns and frees
// when it collects it, and the decoder's own block is freed at once: such a
// loop then holds about as much as one of Buffer.allocUnsafe calls, and the
// copy stays within the 1 MiB that one decode may take beyond its output.
constexpr int64_t kExternalPerTurn = int64_t{16} << 20;
constexpr size_t kCopiedBelow = size_t{1} << 20;

// Frees the bytes of a collected result Buffer and takes them off the
// external memory that the garbage collector weighs. capacity() is what the
// buffer really holds: the decoder gives back its spare room before
// returning.
void finalize_bytes(napi_env env, void* /*data*/, void* hint) {
  auto* owned = static_cast<Bytes*>(hint);
  int64_t total;
  napi_adjust_external_memory(env, -static_cast<int64_t>(owned->capacity()), &total);
  delete owned;
}

// A Buffer of V8's own holding a copy of `bytes`; null, with an exception
// pending, when it cannot be made.
napi_value copied_result(napi_env env, const Bytes& bytes) {
  napi_value result;
  const napi_status status =
      napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &result);
  if (status == napi_ok) return result;
  throw_host_error(env, status, HostError::CreateBuffer);
  return nullptr;
}

// Hands the decoded bytes to JavaScript without a copy: pages of their own
// move into memory that V8 owns and frees when it collects the Buffer;
// anything else becomes an external buffer, which Node frees only after the
// event loop turns. It is a copy where the host allows no external buffers,
// and for a small result of a synchronous call once many external ones have
// been handed over since the loop last turned: `synchronous` holds the
// values of a synchronous call's environment, and is null for the rest.
napi_value make_result_buffer(napi_env env, Bytes&& bytes,
                              woff2_binding::EnvValues* synchronous) {
  if (napi_value moved = woff2_binding::buffer_by_moving_pages(env, bytes)) return moved;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return nullptr;

  if (synchronous != nullptr && bytes.capacity() < kCopiedBelow &&
      synchronous->external_since_turn + static_cast<int64_t>(bytes.capacity()) >
          kExternalPerTurn) {
    const Bytes freed_after(std::move(bytes));
    return copied_result(env, freed_after);
  }

  auto* owned = new (std::nothrow) Bytes(std::move(bytes));
  if (owned == nullptr) {
    throw_out_of_memory(env);
    return nullptr;
  }
  napi_value result;
  const napi_status status = napi_create_external_buffer(
      env, owned->size(), owned->data(), finalize_bytes, owned, &result);
  if (status == napi_ok) {
    // Without this the collector sees only a small object and lets decoded
    // fonts pile up between collections.
    const auto held = static_cast<int64_t>(owned->capacity());
    if (synchronous != nullptr) synchronous->external_since_turn += held;
    int64_t total;
    napi_adjust_external_memory(env, held, &total);
    return result;
  }

  const std::unique_ptr<Bytes> freed_after(owned);
  if (status == napi_no_external_buffers_allowed) return copied_result(env, *freed_after);
  throw_host_error(env, status, HostError::CreateBuffer);
  return nullptr;
}

// Releases the reference that pins the input: unref, then delete, the
// second also when the first failed. Returns false when either threw; that
// exception is then the one the caller sees.
bool release_reference(napi_env env, napi_ref ref) {
  bool released = true;
  napi_status unref = napi_reference_unref(env, ref, nullptr);
  if (unref != napi_ok) {
    throw_host_error(env, unref, HostError::UnrefInput);
    released = false;
  }
  napi_status deleted = napi_delete_reference(env, ref);
  if (deleted != napi_ok) {
    throw_host_error(env, deleted, HostError::DeleteInput);
    released = false;
  }
  return released;
}

// Fetches the call's first argument, pins it with a reference, reads its
// bytes in place and hands them to `use`, then releases the reference before anything
// else happens. Returns false when an exception is pending instead.
template <typename Use>
bool with_argument_bytes(napi_env env, napi_callback_info info, Use&& use) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok) {
    throw_host_error(env, status, HostError::ReadArguments);
    return false;
  }

  napi_ref input_ref;
  status = napi_create_reference(env, argv[0], 1, &input_ref);
  if (status != napi_ok) {
    throw_host_error(env, status, HostError::ReferenceInput);
    return false;
  }

  // A view (Buffer, typed array, DataView) gives exactly its bytes, an
  // ArrayBuffer all of its bytes; a detached one has none.
  void* data = nullptr;
  size_t length = 0;
  bool is_array_buffer = false;
  if (napi_is_arraybuffer(env, argv[0], &is_array_buffer) == napi_ok && is_array_buffer) {
    status = napi_get_arraybuffer_info(env, argv[0], &data, &length);
  } else {
    status = napi_get_buffer_info(env, argv[0], &data, &length);
  }
  if (status != napi_ok) {
    release_reference(env, input_ref);
    throw_host_error(env, status, HostError::ReadInput);
    return false;
  }

  std::span<const uint8_t> input;
  if (data != nullptr && length > 0) {
    input = {static_cast<const uint8_t*>(data), length};
  }
  use(input);
  return release_reference(env, input_ref);
}

// Runs a core function over the call's argument bytes on this thread.
// Returns its value, or nothing when an error has been thrown instead.
template <typename T>
std::optional<T> run_on_argument(napi_env env, napi_callback_info info,
                                 woff2::Result<T, DecodeError> (*core)(std::span<const uint8_t>)) {
  std::optional<woff2::Result<T, DecodeError>> outcome;
  if (!with_argument_bytes(env, info, [&](std::span<const uint8_t> input) {
        outcome.emplace(core(input));
      })) {
    return std::nullopt;
  }
  if (!*outcome) {
    throw_decode_error(env, outcome->error());
    return std::nullopt;
  }
  return std::move(*outcome).value();
}

// The output fills pages that V8 sees only once it is handed over. Told
// beforehand of as much as the last large result took, V8 collects the
// results a loop has dropped before the decode touches new pages, as it
// does before Buffer.allocUnsafe allocates.
napi_value decode(napi_env env, napi_callback_info info) {
  woff2_binding::EnvValues* values = woff2_binding::env_values(env);
  const int64_t expected = values != nullptr ? values->last_large_result : 0;
  int64_t total;
  if (expected > 0) napi_adjust_external_memory(env, expected, &total);
  std::optional<Bytes> decoded = run_on_argument(env, info, woff2::decode_woff2);
  if (expected > 0) napi_adjust_external_memory(env, -expected, &total);
  if (!decoded) return nullptr;
  if (values != nullptr) {
    const bool large = decoded->size() >= (size_t{1} << 20);
    values->last_large_result = large ? static_cast<int64_t>(decoded->size()) : 0;
  }
  return make_result_buffer(env, std::move(*decoded), values);
}

// Rejects the promise with the exception that is pending, which is then
// cleared; with `undefined` when creating the error itself failed.
void reject_with_pending_exception(napi_env env, napi_deferred deferred) {
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) != napi_ok || error == nullptr) {
    napi_get_undefined(env, &error);
  }
  napi_reject_deferred(env, deferred, error);
}

// Copies the bytes of the call's first argument into `out`, taking the same
// steps as `decode` so that a bad argument fails with the same error. Returns
// false when an error is pending instead.
bool copy_argument(napi_env env, napi_callback_info info, Bytes& out) {
  bool copied = true;
  if (!with_argument_bytes(env, info, [&](std::span<const uint8_t> input) {
        copied = out.assign(input.begin(), input.end());
      })) {
    return false;
  }
  if (!copied) {
    throw_out_of_memory(env);
    return false;
  }
  return true;
}

// ---- encode -----------------------------------------------------------------

// A string's UTF-8 bytes, whole; false when Node-API fails.
bool read_utf8(napi_env env, napi_value name, std::string& out) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, name, nullptr, 0, &length) != napi_ok) return false;
  out.assign(length, '\0');
  return napi_get_value_string_utf8(env, name, out.data(), length + 1, &length) == napi_ok;
}

// Reads an options object: null (an argument not given) or undefined for the
// defaults, else each enumerable property in turn through the rules of
// lib/encode_option.h. False when an error is pending instead.
bool read_encode_options(napi_env env, napi_value object, woff2::EncodeOptions& options) {
  using woff2_binding::OptionValue;
  napi_status status;
  napi_valuetype type = napi_undefined;
  if (object == nullptr || napi_typeof(env, object, &type) != napi_ok || type == napi_undefined) {
    return true;
  }
  if (type != napi_object) {
    throw_host_error(env, napi_invalid_arg, HostError::OptionsNotObject);
    return false;
  }
  napi_value names;
  uint32_t count = 0;
  if ((status = napi_get_property_names(env, object, &names)) != napi_ok ||
      (status = napi_get_array_length(env, names, &count)) != napi_ok) {
    throw_host_error(env, status, HostError::ReadOptions);
    return false;
  }
  std::string key, text;
  for (uint32_t i = 0; i < count; ++i) {
    napi_value name, value;
    if ((status = napi_get_element(env, names, i, &name)) != napi_ok ||
        (status = napi_get_property(env, object, name, &value)) != napi_ok ||
        (status = napi_typeof(env, value, &type)) != napi_ok) {
      throw_host_error(env, status, HostError::ReadOptions);
      return false;
    }
    OptionValue option;
    bool read = read_utf8(env, name, key);
    if (type == napi_undefined) {
      option.type = OptionValue::Type::Undefined;
    } else if (type == napi_number) {
      option.type = OptionValue::Type::Number;
      read = read && napi_get_value_double(env, value, &option.number) == napi_ok;
    } else if (type == napi_string) {
      option.type = OptionValue::Type::String;
      read = read && read_utf8(env, value, text);
      option.string = text;
    }
    if (!read) {
      throw_host_error(env, napi_generic_failure, HostError::ReadOptions);
      return false;
    }
    if (std::optional<std::string> refused = woff2_binding::apply_encode_option(key, option, options)) {
      throw_host_error(env, napi_invalid_arg, *refused);
      return false;
    }
  }
  return true;
}

void throw_encode_failure(napi_env env, woff2::Failure failure) {
  throw_decode_error(env, DecodeError(failure));
}

// The call's argument at `index`, or null when it was not given. False when
// an error is pending instead.
bool argument_at(napi_env env, napi_callback_info info, size_t index, napi_value& out) {
  size_t argc = index + 1;
  napi_value argv[4] = {nullptr, nullptr, nullptr, nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok) {
    throw_host_error(env, status, HostError::ReadArguments);
    return false;
  }
  out = argc > index ? argv[index] : nullptr;
  return true;
}

// The options object, the call's second argument.
bool read_encode_options(napi_env env, napi_callback_info info, woff2::EncodeOptions& options) {
  napi_value object;
  return argument_at(env, info, 1, object) && read_encode_options(env, object, options);
}

napi_value encode(napi_env env, napi_callback_info info) {
  woff2::EncodeOptions options;
  if (!read_encode_options(env, info, options)) return nullptr;
  std::optional<woff2::Result<Bytes, woff2::Failure>> outcome;
  if (!with_argument_bytes(env, info, [&](std::span<const uint8_t> input) {
        outcome.emplace(woff2::encode_woff2(input, options));
      })) {
    return nullptr;
  }
  if (!*outcome) {
    throw_encode_failure(env, outcome->error());
    return nullptr;
  }
  return make_result_buffer(env, std::move(*outcome).value(), woff2_binding::env_values(env));
}

// ---- end of encode ----------------------------------------------------------

// ---- decodeAsync and encodeAsync --------------------------------------------

// What an asynchronous call runs, one struct per function: `name` for async
// hooks; `read_options` reads the options argument (null when not given) on
// the JavaScript thread; `run` works on the input copy on a pool thread, with no
// Node-API calls; `throw_failure` turns its failure into the error that the
// synchronous function throws.
struct DecodeJob {
  static constexpr std::string_view kName = "woff2-sfnt:decodeAsync";
  using Outcome = woff2::Result<Bytes, DecodeError>;

  bool read_options(napi_env, napi_value) { return true; }
  Outcome run(std::span<const uint8_t> input) const { return woff2::decode_woff2(input); }
  static void throw_failure(napi_env env, const DecodeError& error) {
    throw_decode_error(env, error);
  }
};

struct EncodeJob {
  static constexpr std::string_view kName = "woff2-sfnt:encodeAsync";
  using Outcome = woff2::Result<Bytes, woff2::Failure>;

  woff2::EncodeOptions options;

  bool read_options(napi_env env, napi_value object) {
    return read_encode_options(env, object, options);
  }
  Outcome run(std::span<const uint8_t> input) const { return woff2::encode_woff2(input, options); }
  static void throw_failure(napi_env env, woff2::Failure failure) {
    throw_encode_failure(env, failure);
  }
};

// Queues `execute` on the pool with `data`, `complete` to follow on the
// JavaScript thread. The promise stands for the work in async hooks, so
// that no other object is made for it.
bool queue_work(napi_env env, napi_value promise, std::string_view kind,
                napi_async_execute_callback execute, napi_async_complete_callback complete,
                void* data, napi_async_work& work) {
  napi_value name;
  napi_status status = napi_create_string_latin1(env, kind.data(), kind.size(), &name);
  if (status == napi_ok) {
    status = napi_create_async_work(env, promise, name, execute, complete, data, &work);
  }
  if (status != napi_ok) {
    throw_host_error(env, status, HostError::CreateWork);
    return false;
  }
  status = napi_queue_async_work(env, work);
  if (status != napi_ok) {
    napi_delete_async_work(env, work);
    throw_host_error(env, status, HostError::QueueWork);
    return false;
  }
  return true;
}

// Settles the promise with `result`, or rejects it with the pending
// exception when there is none.
void settle(napi_env env, napi_deferred deferred, napi_value result) {
  if (result != nullptr) {
    napi_resolve_deferred(env, deferred, result);
  } else {
    reject_with_pending_exception(env, deferred);
  }
}

// One asynchronous call: the promise to settle, the input copy that the
// worker thread reads, and the outcome it leaves for the JavaScript thread.
// An input copy of at least this size is freed on the pool thread; such a
// copy has pages of its own, which any thread unmaps without a lock.
constexpr size_t kFreedOnPool = size_t{64} << 10;

template <typename Job>
struct AsyncCall {
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
  Job job;
  Bytes input;
  // Empty when the worker could not even record an outcome (out of memory).
  std::optional<typename Job::Outcome> outcome;

  // Runs on a thread-pool thread: no Node-API calls here. A large copy is
  // freed as soon as the work is done; a small one lies in the JavaScript
  // thread's heap and is freed there with the call, since freeing it here
  // would contend with that thread for the heap's lock (about 1-2 us a
  // call).
  static void execute(napi_env /*env*/, void* data) {
    auto* call = static_cast<AsyncCall*>(data);
    try {
      call->outcome.emplace(call->job.run({call->input.data(), call->input.size()}));
    } catch (const std::bad_alloc&) {
      call->outcome.reset();
    }
    if (call->input.size() >= kFreedOnPool) Bytes().swap(call->input);
  }

  // Runs on the JavaScript thread once the work is done or cancelled, also
  // while the environment shuts down; the call's memory is freed on every
  // path.
  static void complete(napi_env env, napi_status status, void* data) {
    std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(data));
    napi_delete_async_work(env, call->work);

    napi_value result = nullptr;
    if (status != napi_ok) {
      throw_host_error(env, status, HostError::RunWork);
    } else if (!call->outcome) {
      throw_out_of_memory(env);
    } else if (!*call->outcome) {
      Job::throw_failure(env, call->outcome->error());
    } else {
      result = make_result_buffer(env, std::move(*call->outcome).value(), /*synchronous=*/nullptr);
    }
    settle(env, call->deferred, result);
  }

  bool queue(napi_env env, napi_value promise) {
    return queue_work(env, promise, Job::kName, execute, complete, this, work);
  }
};

// Makes the promise and the call, and hands the call to `start`, which reads
// the arguments and queues the work. Returns the promise in every case but a
// failure to create one: whatever goes wrong before the work is queued (the
// options, the input, the work itself) rejects it.
template <typename Call, typename Start>
napi_value start_call(napi_env env, Start&& start) {
  napi_value promise;
  napi_deferred deferred;
  napi_status status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) {
    throw_host_error(env, status, HostError::CreatePromise);
    return nullptr;
  }

  std::unique_ptr<Call> call(new (std::nothrow) Call);
  if (call == nullptr) {
    throw_out_of_memory(env);
    reject_with_pending_exception(env, deferred);
    return promise;
  }
  call->deferred = deferred;
  if (!start(*call, promise)) {
    reject_with_pending_exception(env, deferred);
    return promise;
  }
  call.release();  // complete() takes it back
  return promise;
}

template <typename Job>
napi_value start_async(napi_env env, napi_callback_info info) {
  return start_call<AsyncCall<Job>>(env, [&](AsyncCall<Job>& call, napi_value promise) {
    napi_value options;
    return argument_at(env, info, 1, options) && call.job.read_options(env, options) &&
           copy_argument(env, info, call.input) && call.queue(env, promise);
  });
}

napi_value decode_async(napi_env env, napi_callback_info info) {
  return start_async<DecodeJob>(env, info);
}

napi_value encode_async(napi_env env, napi_callback_info info) {
  return start_async<EncodeJob>(env, info);
}

// ---- decodeFile and encodeFile ----------------------------------------------

#ifndef _WIN32
// The command line's way to the same jobs: the pool thread reads the input
// from a descriptor, runs the job and writes the output, so that the
// JavaScript thread neither reads, copies nor writes the bytes.
//   decodeFile(inputFd, size, target), encodeFile(inputFd, size, target, options)
// `target` is a descriptor to write, or `{ folder, file, head }`: then the
// output goes into an unnamed file in `folder`, linked as `file` once it is
// whole and begins with `head` (big-endian) and nothing is at `file`; no
// other file is touched, and a process that ends before leaves nothing
// behind. JavaScript opened the descriptors, keeps them open and touches
// neither until the promise settles: with `{ length, head, fd }`, the
// output's length and first four bytes, and the unnamed file's descriptor
// when it was not linked (JavaScript reads and closes it), else -1; or with
// the job's error; or with an error whose `errno` and `syscall` tell which
// open, read or write failed (`open` where the folder takes no unnamed files).
// A descriptor or a size among the call's arguments; false when an error is
// pending instead.
bool read_count(napi_env env, napi_value value, int64_t most, int64_t& out) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status == napi_ok && type != napi_number) status = napi_number_expected;
  if (status == napi_ok) status = napi_get_value_int64(env, value, &out);
  if (status == napi_ok && (out < 0 || out > most)) status = napi_invalid_arg;
  if (status != napi_ok) {
    throw_host_error(env, status, HostError::ReadArguments);
    return false;
  }
  return true;
}

template <typename Job>
struct FileCall {
  enum class State { OutOfMemory, OpenFailed, ReadFailed, JobFailed, WriteFailed, Written };

  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
  Job job;
  int input_fd = -1;
  int output_fd = -1;
  size_t size = 0;
  // For an output linked into place: its folder and name, and its head.
  bool link = false;
  std::string folder;
  std::string file;
  uint32_t expected_head = 0;
  State state = State::OutOfMemory;
  int error_number = 0;
  // The job's failure, kept for the JavaScript thread.
  std::optional<typename Job::Outcome> failed;
  double length = 0;
  uint32_t head = 0;
  // The unnamed file, when it was not linked.
  int unlinked_fd = -1;

  // Both buffers are made and freed on this pool thread.
  static void execute(napi_env /*env*/, void* data) {
    auto* call = static_cast<FileCall*>(data);
    if (call->link) {
      call->output_fd = woff2_binding::open_unnamed_file(call->folder.c_str());
      if (call->output_fd < 0) {
        call->error_number = -call->output_fd;
        call->state = State::OpenFailed;
        return;
      }
    }
    call->run();
    if (!call->link) return;
    if (call->state == State::Written && call->head == call->expected_head &&
        woff2_binding::link_unnamed_file(call->output_fd, call->file.c_str())) {
      close(call->output_fd);
    } else if (call->state == State::Written) {
      call->unlinked_fd = call->output_fd;
    } else {
      close(call->output_fd);
    }
    call->output_fd = -1;
  }

  void run() {
    try {
      Bytes input;
      error_number = woff2_binding::read_file_bytes(input_fd, size, input);
      if (error_number == ENOMEM) return;
      if (error_number != 0) {
        state = State::ReadFailed;
        return;
      }
      typename Job::Outcome outcome = job.run({input.data(), input.size()});
      if (!outcome) {
        failed.emplace(std::move(outcome));
        state = State::JobFailed;
        return;
      }
      const Bytes& output = outcome.value();
      for (size_t i = 0; i < 4 && i < output.size(); ++i) {
        head |= uint32_t{output[i]} << (24 - 8 * i);
      }
      length = static_cast<double>(output.size());
      error_number = woff2_binding::write_file_bytes(output_fd, {output.data(), output.size()});
      state = error_number == 0 ? State::Written : State::WriteFailed;
    } catch (const std::bad_alloc&) {
      state = State::OutOfMemory;
    }
  }

  napi_value written(napi_env env) const {
    napi_value result, length_value, head_value, fd_value;
    napi_status status;
    if ((status = napi_create_object(env, &result)) != napi_ok ||
        (status = napi_create_double(env, length, &length_value)) != napi_ok ||
        (status = napi_create_uint32(env, head, &head_value)) != napi_ok ||
        (status = napi_create_int32(env, unlinked_fd, &fd_value)) != napi_ok ||
        (status = napi_set_named_property(env, result, "length", length_value)) != napi_ok ||
        (status = napi_set_named_property(env, result, "head", head_value)) != napi_ok ||
        (status = napi_set_named_property(env, result, "fd", fd_value)) != napi_ok) {
      throw_host_error(env, status, HostError::CreateFileResult);
      return nullptr;
    }
    return result;
  }

  // The error of a failed open, read or write, which JavaScript names by its
  // `errno`; that of a write also has the output's `head`.
  void throw_system_error(napi_env env, const char* syscall) const {
    napi_value message, syscall_value, number, head_value, error;
    napi_status status;
    if ((status = napi_create_string_latin1(env, syscall, NAPI_AUTO_LENGTH, &message)) != napi_ok ||
        (status = napi_create_string_latin1(env, syscall, NAPI_AUTO_LENGTH, &syscall_value)) != napi_ok ||
        (status = napi_create_int32(env, error_number, &number)) != napi_ok ||
        (status = napi_create_uint32(env, head, &head_value)) != napi_ok ||
        (status = napi_create_error(env, nullptr, message, &error)) != napi_ok ||
        (status = napi_set_named_property(env, error, "syscall", syscall_value)) != napi_ok ||
        (status = napi_set_named_property(env, error, "errno", number)) != napi_ok ||
        (state == State::WriteFailed &&
         (status = napi_set_named_property(env, error, "head", head_value)) != napi_ok)) {
      throw_host_error(env, status, HostError::CreateFileResult);
      return;
    }
    napi_throw(env, error);
  }

  static void complete(napi_env env, napi_status status, void* data) {
    std::unique_ptr<FileCall> call(static_cast<FileCall*>(data));
    napi_delete_async_work(env, call->work);

    napi_value result = nullptr;
    if (status != napi_ok) {
      throw_host_error(env, status, HostError::RunWork);
    } else if (call->state == State::OutOfMemory) {
      throw_out_of_memory(env);
    } else if (call->state == State::OpenFailed) {
      call->throw_system_error(env, "open");
    } else if (call->state == State::ReadFailed) {
      call->throw_system_error(env, "read");
    } else if (call->state == State::JobFailed) {
      Job::throw_failure(env, call->failed->error());
    } else if (call->state == State::WriteFailed) {
      call->throw_system_error(env, "write");
    } else {
      result = call->written(env);
    }
    // A descriptor that JavaScript never sees is closed here.
    if (result == nullptr && call->unlinked_fd >= 0) close(call->unlinked_fd);
    settle(env, call->deferred, result);
  }

  // Reads the target: a descriptor, or the object of an output to link.
  bool read_target(napi_env env, napi_value target) {
    napi_valuetype type = napi_undefined;
    napi_status status = napi_typeof(env, target, &type);
    if (status == napi_ok && type == napi_number) {
      int64_t fd = 0;
      if (!read_count(env, target, INT32_MAX, fd)) return false;
      output_fd = static_cast<int>(fd);
      return true;
    }
    napi_value folder_value, file_value, head_value;
    if (status == napi_ok && type != napi_object) status = napi_object_expected;
    if (status == napi_ok) status = napi_get_named_property(env, target, "folder", &folder_value);
    if (status == napi_ok) status = napi_get_named_property(env, target, "file", &file_value);
    if (status == napi_ok) status = napi_get_named_property(env, target, "head", &head_value);
    if (status == napi_ok) status = napi_get_value_uint32(env, head_value, &expected_head);
    if (status != napi_ok || !read_utf8(env, folder_value, folder) || !read_utf8(env, file_value, file)) {
      throw_host_error(env, status == napi_ok ? napi_string_expected : status, HostError::ReadArguments);
      return false;
    }
    link = true;
    return true;
  }
};

template <typename Job>
napi_value start_file_call(napi_env env, napi_callback_info info) {
  return start_call<FileCall<Job>>(env, [&](FileCall<Job>& call, napi_value promise) {
    size_t argc = 4;
    napi_value argv[4] = {nullptr, nullptr, nullptr, nullptr};
    napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    if (status == napi_ok && argc < 3) status = napi_invalid_arg;
    if (status != napi_ok) {
      throw_host_error(env, status, HostError::ReadArguments);
      return false;
    }
    int64_t input_fd = 0, size = 0;
    if (!read_count(env, argv[0], INT32_MAX, input_fd) ||
        !read_count(env, argv[1], static_cast<int64_t>(UINT32_MAX), size) ||
        !call.read_target(env, argv[2]) ||
        !call.job.read_options(env, argc > 3 ? argv[3] : nullptr)) {
      return false;
    }
    call.input_fd = static_cast<int>(input_fd);
    call.size = static_cast<size_t>(size);
    return queue_work(env, promise, Job::kName, FileCall<Job>::execute, FileCall<Job>::complete,
                      &call, call.work);
  });
}

napi_value decode_file(napi_env env, napi_callback_info info) {
  return start_file_call<DecodeJob>(env, info);
}

napi_value encode_file(napi_env env, napi_callback_info info) {
  return start_file_call<EncodeJob>(env, info);
}
#endif  // _WIN32

// Creates JavaScript values and remembers the first failed Node-API call;
// once one has failed the later calls are skipped and give null handles.
class ValueBuilder {
 public:
  explicit ValueBuilder(napi_env env) : env_(env) {}

  napi_status status() const { return status_; }

  napi_value object() {
    napi_value v = nullptr;
    if (ok()) status_ = napi_create_object(env_, &v);
    return v;
  }
  napi_value array(size_t length) {
    napi_value v = nullptr;
    if (ok()) status_ = napi_create_array_with_length(env_, length, &v);
    return v;
  }
  // A Uint16Array holding a copy of `values`: two bytes an element, however
  // many a hostile file declares.
  napi_value uint16_array(std::span<const uint16_t> values) {
    napi_value buffer = nullptr;
    napi_value v = nullptr;
    void* data = nullptr;
    if (ok()) status_ = napi_create_arraybuffer(env_, values.size_bytes(), &data, &buffer);
    if (ok()) {
      if (!values.empty()) std::memcpy(data, values.data(), values.size_bytes());
      status_ = napi_create_typedarray(env_, napi_uint16_array, values.size(), buffer, 0, &v);
    }
    return v;
  }
  napi_value number(uint32_t value) {
    napi_value v = nullptr;
    if (ok()) status_ = napi_create_uint32(env_, value, &v);
    return v;
  }
  napi_value boolean(bool value) {
    napi_value v = nullptr;
    if (ok()) status_ = napi_get_boolean(env_, value, &v);
    return v;
  }
  napi_value string(std::string_view text) {
    napi_value v = nullptr;
    if (ok()) status_ = napi_create_string_latin1(env_, text.data(), text.size(), &v);
    return v;
  }
  // A tag as the string of its four bytes in file order, one character each.
  napi_value tag(uint32_t tag) {
    const char bytes[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                           static_cast<char>(tag >> 8), static_cast<char>(tag)};
    return string({bytes, 4});
  }
  void set(napi_value object, const char* name, napi_value value) {
    if (ok()) status_ = napi_set_named_property(env_, object, name, value);
  }
  void set(napi_value array, uint32_t index, napi_value value) {
    if (ok()) status_ = napi_set_element(env_, array, index, value);
  }

 private:
  bool ok() const { return status_ == napi_ok; }

  napi_env env_;
  napi_status status_ = napi_ok;
};

napi_value table_object(ValueBuilder& js, const woff2::TableDirectoryEntry& entry) {
  napi_value table = js.object();
  js.set(table, "tag", js.tag(entry.tag));
  js.set(table, "origLength", js.number(entry.origLength));
  if (entry.transformed) js.set(table, "transformLength", js.number(entry.streamLength));
  js.set(table, "transformVersion", js.number(entry.transformVersion));
  js.set(table, "transformed", js.boolean(entry.transformed));
  return table;
}

napi_value font_object(ValueBuilder& js, const woff2::CollectionDirectory& collection,
                       const woff2::CollectionFontEntry& font) {
  napi_value object = js.object();
  js.set(object, "flavor", js.string(woff2::flavor_name(font.flavor)));
  js.set(object, "tableIndices", js.uint16_array(collection.indices_of(font)));
  return object;
}

// The object `inspect` returns; the metadata and private-data blocks appear
// only when the header names them, with their fields as stored.
napi_value inspection_object(ValueBuilder& js, const Woff2Directories& read) {
  const woff2::Woff2Header& h = read.header;
  napi_value result = js.object();
  js.set(result, "flavor", js.string(woff2::flavor_name(h.flavor)));
  js.set(result, "length", js.number(h.length));
  js.set(result, "numTables", js.number(h.numTables));
  js.set(result, "totalSfntSize", js.number(h.totalSfntSize));
  js.set(result, "totalCompressedSize", js.number(h.totalCompressedSize));
  js.set(result, "majorVersion", js.number(h.majorVersion));
  js.set(result, "minorVersion", js.number(h.minorVersion));

  const auto& entries = read.tables.entries;
  napi_value tables = js.array(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) js.set(tables, i, table_object(js, entries[i]));
  js.set(result, "tables", tables);

  if (read.collection) {
    const auto& fonts = read.collection->fonts;
    napi_value list = js.array(fonts.size());
    for (uint32_t i = 0; i < fonts.size(); ++i) {
      js.set(list, i, font_object(js, *read.collection, fonts[i]));
    }
    js.set(result, "fonts", list);
  }
  if (h.metaOffset != 0 || h.metaLength != 0 || h.metaOrigLength != 0) {
    napi_value metadata = js.object();
    js.set(metadata, "offset", js.number(h.metaOffset));
    js.set(metadata, "length", js.number(h.metaLength));
    js.set(metadata, "origLength", js.number(h.metaOrigLength));
    js.set(result, "metadata", metadata);
  }
  if (h.privOffset != 0 || h.privLength != 0) {
    napi_value privateData = js.object();
    js.set(privateData, "offset", js.number(h.privOffset));
    js.set(privateData, "length", js.number(h.privLength));
    js.set(result, "privateData", privateData);
  }
  return result;
}

napi_value inspect(napi_env env, napi_callback_info info) {
  std::optional<Woff2Directories> read = run_on_argument(env, info, woff2::inspect_woff2);
  if (!read) return nullptr;
  ValueBuilder js(env);
  napi_value result = inspection_object(js, *read);
  if (js.status() != napi_ok) {
    throw_host_error(env, js.status(), HostError::CreateInspectResult);
    return nullptr;
  }
  return result;
}

// Creates the function `name` and defines it on `exports`; returns false
// after throwing when either step fails.
bool define_function(napi_env env, napi_value exports, const char* name,
                     napi_callback callback) {
  napi_value fn;
  napi_status status =
      napi_create_function(env, name, std::strlen(name), callback, nullptr, &fn);
  if (status != napi_ok) {
    throw_host_error(env, status,
                     std::string(host_text(HostError::RegisterFunction)) + " `" + name + "`");
    return false;
  }
  status = napi_set_named_property(env, exports, name, fn);
  if (status != napi_ok) {
    throw_host_error(env, status,
                     std::string(host_text(HostError::RegisterExport)) + " `" + name + "`");
    return false;
  }
  return true;
}

// Defines the read-only string `kernel`: the point kernel the glyf rebuild
// picked for this processor.
bool define_kernel_name(napi_env env, napi_value exports) {
  const char* name = woff2::active_point_kernel().name;
  napi_value value;
  napi_status status = napi_create_string_utf8(env, name, std::strlen(name), &value);
  if (status == napi_ok) {
    const napi_property_descriptor property = {"kernel", nullptr, nullptr, nullptr, nullptr,
                                               value, napi_enumerable, nullptr};
    status = napi_define_properties(env, exports, 1, &property);
  }
  if (status != napi_ok) {
    throw_host_error(env, status, std::string(host_text(HostError::RegisterExport)) + " `kernel`");
    return false;
  }
  return true;
}

// Called by index.js once the event loop has turned after a synchronous
// call: the external results handed over before can be freed now.
napi_value turned(napi_env env, napi_callback_info /*info*/) {
  if (woff2_binding::EnvValues* values = woff2_binding::env_values(env)) {
    values->external_since_turn = 0;
  }
  return nullptr;
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env,
                                                                 napi_value exports) {
  if (define_function(env, exports, "decode", decode) &&
      define_function(env, exports, "decodeAsync", decode_async) &&
      define_function(env, exports, "inspect", inspect) &&
      define_function(env, exports, "encode", encode) &&
      define_function(env, exports, "encodeAsync", encode_async) &&
      define_function(env, exports, "turned", turned) &&
#ifndef _WIN32
      define_function(env, exports, "decodeFile", decode_file) &&
      define_function(env, exports, "encodeFile", encode_file) &&
#endif
      true) {
    define_kernel_name(env, exports);
  }
  return exports;
}
