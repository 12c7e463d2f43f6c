'use strict';
// Every message `decode` may throw for a decoding failure, as the README's
// error table lists them.

module.exports = [
  'Truncated header',
  'Invalid magic word',
  'Invalid font flavor',
  'Table Directory truncated',
  'Invalid numeric value',
  'Truncated collection header',
  'Invalid collection header version',
  'No tables in font',
  'Invalid table index',
  'Unexpected EOF',
  'missing loca table in the font',
  'glyf table and loca table have different transformations',
  'Truncated `head` table',
  'Unsupported feature: transformed hmtx table',
  'Stream truncated',
  'Composite glyph without bbox',
  'Extra Data',
  'Missing `head` table',
  'loca format does not match `head`',
  'Table data out of bounds',
  'Unpaired glyf and loca tables',
  'glyf table too large for loca format',
  'Decoded font too large',
  'Out of memory',
];
