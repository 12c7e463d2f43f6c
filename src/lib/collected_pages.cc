#include "lib/collected_pages.h"

#include <cerrno>
#include <cstdint>

#include "lib/env_values.h"
#include "lib/host_errors.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace woff2_binding {

#if defined(__linux__) && defined(MREMAP_MAYMOVE) && defined(MREMAP_FIXED)

namespace {

// Linux 5.7 has it; an older kernel refuses the flag and the move is not made.
#ifndef MREMAP_DONTUNMAP
constexpr int MREMAP_DONTUNMAP = 4;
#endif

// Smaller outputs live on the heap and cost little while they wait for the
// event loop.
constexpr size_t kMovedFrom = size_t{64} << 10;

// Whether `address` can be read, asked of the kernel so that a page that
// cannot does not fault; false also when the kernel will not say.
bool unreadable(const void* address) {
  uint8_t byte;
  iovec local{&byte, 1};
  iovec remote{const_cast<void*>(address), 1};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) < 0 && errno == EFAULT;
}

// new ArrayBuffer(length, { maxByteLength: room }): V8 reserves `room`
// bytes of pages for it and opens those that `length` takes, counting them
// as memory of its own. Null, with nothing pending, when it fails.
napi_value reserved_array_buffer(napi_env env, napi_value constructor, size_t length,
                                 size_t room) {
  napi_value args[2];
  napi_value max;
  napi_value result;
  if (napi_create_double(env, static_cast<double>(length), &args[0]) != napi_ok ||
      napi_create_object(env, &args[1]) != napi_ok ||
      napi_create_double(env, static_cast<double>(room), &max) != napi_ok ||
      napi_set_named_property(env, args[1], "maxByteLength", max) != napi_ok ||
      napi_new_instance(env, constructor, 2, args, &result) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  return result;
}

void throw_failed_buffer(napi_env env) {
  napi_throw_error(env, "GenericFailure", host_text(HostError::CreateBuffer).data());
}

}  // namespace

napi_value buffer_by_moving_pages(napi_env env, woff2::Bytes& bytes) {
  const size_t length = bytes.size();
  if (length < kMovedFrom) return nullptr;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t room = (length + page - 1) & ~(page - 1);
  // Only whole pages that the buffer alone holds can move: never heap
  // memory, even where a block happens to start on a page.
  if (!bytes.paged() || reinterpret_cast<uintptr_t>(bytes.data()) % page != 0 ||
      room > bytes.capacity()) {
    return nullptr;
  }
  const EnvValues* values = env_values(env);
  if (values == nullptr) return nullptr;
  napi_value constructor = value_of(env, values->array_buffer);
  if (constructor == nullptr) return nullptr;
  // One page more than the pages moved, which V8 reserves and leaves
  // closed: a range that does not end so is not one V8 reserved, and is
  // never moved over.
  napi_value array_buffer = reserved_array_buffer(env, constructor, length, room + page);
  if (array_buffer == nullptr) return nullptr;
  void* target = nullptr;
  size_t target_length = 0;
  if (napi_get_arraybuffer_info(env, array_buffer, &target, &target_length) != napi_ok ||
      target == nullptr || target_length != length ||
      reinterpret_cast<uintptr_t>(target) % page != 0 ||
      !unreadable(static_cast<const uint8_t*>(target) + room)) {
    return nullptr;
  }
  // The pages take the place of the opened ones, which nothing has touched;
  // the buffer keeps an empty range of its own, which it unmaps as ever.
  if (mremap(bytes.data(), room, room, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP,
             target) != target) {
    return nullptr;
  }
  woff2::Bytes().swap(bytes);

  napi_value from = value_of(env, values->buffer_from);
  napi_value undefined;
  napi_value args[3] = {array_buffer, nullptr, nullptr};
  napi_value result = nullptr;
  napi_status status = from != nullptr ? napi_ok : napi_generic_failure;
  if (status == napi_ok) status = napi_get_undefined(env, &undefined);
  if (status == napi_ok) status = napi_create_uint32(env, 0, &args[1]);
  if (status == napi_ok) status = napi_create_double(env, static_cast<double>(length), &args[2]);
  if (status == napi_ok) status = napi_call_function(env, undefined, from, 3, args, &result);
  if (status != napi_ok) {
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending) throw_failed_buffer(env);
    return nullptr;
  }
  return result;
}

#else

napi_value buffer_by_moving_pages(napi_env, woff2::Bytes&) { return nullptr; }

#endif

}  // namespace woff2_binding
