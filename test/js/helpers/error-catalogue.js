'use strict';
// Every failure the decoder knows, read from the file the build writes from
// the failure table (build/failure-catalogue.json): `failures` lists
// { name, stage, kind, text }, `host` the binding's Node-API texts.

const fs = require('node:fs');
const path = require('node:path');

const file = path.join(__dirname, '../../../build/failure-catalogue.json');
const catalogue = JSON.parse(fs.readFileSync(file, 'utf8'));

module.exports = catalogue.failures.map((f) => f.text);
module.exports.failures = catalogue.failures;
module.exports.host = catalogue.host;
