'use strict';
// Decodes fonts with one compiled module and prints the SHA-256 of each
// output as JSON, { name: digest }; run by the prebuild under each platform's
// own Node, so that the outputs of every module can be compared.
//   node scripts/font-digests.js MODULE LIST.json
// LIST.json holds [[name, file], ...].

const fs = require('node:fs');
const { createHash } = require('node:crypto');

const [modulePath, listPath] = process.argv.slice(2);
const { decode } = require(modulePath);
const digests = {};
for (const [name, file] of JSON.parse(fs.readFileSync(listPath, 'utf8'))) {
  digests[name] = createHash('sha256').update(decode(fs.readFileSync(file))).digest('hex');
}
process.stdout.write(JSON.stringify(digests));
