// The floor of a decode through JavaScript: a font's Brotli stream
// decompressed by the same Brotli library as the module's, in one call, into
// a new buffer handed to JavaScript the way the module hands its result (an
// external buffer weighed as external memory, freed by its finalizer).
//
//   decompress(input, start, size, fresh) -> Buffer
// decompresses input[start..] into a buffer of exactly `size` bytes. With
// `fresh` false the buffer comes from malloc, which hands back memory freed by
// earlier calls; with `fresh` true it is new pages of its own, as every paged
// buffer of the decoder is, so that the cost of first touching them shows.
#define NAPI_VERSION 8
#include <brotli/decode.h>
#include <node_api.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct Block {
  void* data;
  size_t size;
  bool fresh;
};

void release(Block* block) {
  if (block->fresh) {
    munmap(block->data, block->size);
  } else {
    std::free(block->data);
  }
  delete block;
}

void finalize(napi_env env, void* /*data*/, void* hint) {
  auto* block = static_cast<Block*>(hint);
  int64_t total;
  napi_adjust_external_memory(env, -static_cast<int64_t>(block->size), &total);
  release(block);
}

napi_value fail(napi_env env, const char* message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

napi_value decompress(napi_env env, napi_callback_info info) {
  size_t argc = 4;
  napi_value argv[4];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 4) {
    return fail(env, "decompress(input, start, size, fresh)");
  }
  void* input = nullptr;
  size_t input_size = 0;
  int64_t start = 0;
  int64_t size = 0;
  bool fresh = false;
  if (napi_get_buffer_info(env, argv[0], &input, &input_size) != napi_ok ||
      napi_get_value_int64(env, argv[1], &start) != napi_ok ||
      napi_get_value_int64(env, argv[2], &size) != napi_ok ||
      napi_get_value_bool(env, argv[3], &fresh) != napi_ok || start < 0 ||
      static_cast<uint64_t>(start) > input_size || size <= 0) {
    return fail(env, "decompress: bad arguments");
  }

  auto* block = new Block{nullptr, static_cast<size_t>(size), fresh};
  if (fresh) {
    block->data = mmap(nullptr, block->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block->data == MAP_FAILED) block->data = nullptr;
  } else {
    block->data = std::malloc(block->size);
  }
  if (block->data == nullptr) {
    delete block;
    return fail(env, "decompress: out of memory");
  }
  size_t decoded = block->size;
  const auto* compressed = static_cast<const uint8_t*>(input) + start;
  if (BrotliDecoderDecompress(input_size - static_cast<size_t>(start), compressed, &decoded,
                              static_cast<uint8_t*>(block->data)) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != block->size) {
    release(block);
    return fail(env, "decompress: the stream does not decode to the size given");
  }

  napi_value result;
  if (napi_create_external_buffer(env, block->size, block->data, finalize, block, &result) != napi_ok) {
    release(block);
    return fail(env, "decompress: no external buffer");
  }
  int64_t total;
  napi_adjust_external_memory(env, static_cast<int64_t>(block->size), &total);
  return result;
}

napi_value init(napi_env env, napi_value exports) {
  napi_value fn;
  if (napi_create_function(env, "decompress", NAPI_AUTO_LENGTH, decompress, nullptr, &fn) == napi_ok) {
    napi_set_named_property(env, exports, "decompress", fn);
  }
  return exports;
}

}  // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)
