'use strict';
// Preloaded (NODE_OPTIONS=--require) into every node process of a test run
// under qemu-user. The kernel of this machine cannot start the foreign node
// binary, which is what process.execPath names; pointed at a script that
// starts it under the emulator, the child processes that tests and the test
// runner start with process.execPath run as well.

const { WOFF2_EMULATED_NODE: binary, WOFF2_EMULATED_NODE_WRAPPER: wrapper } = process.env;
if (binary && wrapper && process.execPath === binary) process.execPath = wrapper;
