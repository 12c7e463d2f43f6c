'use strict';
// Decodes fonts with one compiled module and prints the SHA-256 of each
// output as JSON, { name: digest }; run by the prebuild under each platform's
// own Node, so that the outputs of every module can be compared. Each
// decoded font is encoded again too: at quality 2 (`name@q2`), and one font
// in ENCODE_EVERY also at quality 11 (`name@q11`), where Brotli's floating-
// point cost model runs, so that the encoders' bytes compare as well.
//   node scripts/font-digests.js MODULE LIST.json
// LIST.json holds [[name, file], ...].

const fs = require('node:fs');
const { createHash } = require('node:crypto');

const ENCODE_EVERY = 100;

const [modulePath, listPath] = process.argv.slice(2);
const { decode, encode } = require(modulePath);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const digests = {};
JSON.parse(fs.readFileSync(listPath, 'utf8')).forEach(([name, file], i) => {
  const sfnt = decode(fs.readFileSync(file));
  digests[name] = sha256(sfnt);
  digests[`${name}@q2`] = sha256(encode(sfnt, { quality: 2 }));
  if (i % ENCODE_EVERY === 0) digests[`${name}@q11`] = sha256(encode(sfnt, { quality: 11 }));
});
process.stdout.write(JSON.stringify(digests));
