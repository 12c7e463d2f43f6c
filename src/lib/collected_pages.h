#pragma once

// Hands a decoded font held in pages of its own to JavaScript as a Buffer
// whose memory V8 owns: the pages are moved, not copied, into the range that
// V8 reserves for a new resizable ArrayBuffer. Such memory is freed by the
// garbage collection that finds the Buffer dead, where the finalizer of an
// external buffer runs only once the event loop turns, so that a
// synchronous loop of decodes holds as few results as one of
// Buffer.allocUnsafe calls.

#define NAPI_VERSION 8
#include <node_api.h>

#include "base/bytes.h"

namespace woff2_binding {

// The Buffer holding `bytes`, whose pages it then holds; null, with `bytes`
// untouched and no exception pending, where the move cannot be made: a
// system without mremap, an output smaller than 64 KiB or not in whole pages
// of its own, or a host whose ArrayBuffer is not where the move can go.
// Null with an exception pending when creating the Buffer failed after the
// move.
napi_value buffer_by_moving_pages(napi_env env, woff2::Bytes& bytes);

}  // namespace woff2_binding
