// Reads each SDP file named on the command line with the sdp-transform package and prints what it
// parsed, one JSON document per file in an array, for a test to compare with what was written.
'use strict';
const fs = require('fs');
const sdpTransform = require('sdp-transform');

const parsed = process.argv.slice(2).map((file) => {
  const text = fs.readFileSync(file, 'utf8');
  return sdpTransform.parse(text);
});
process.stdout.write(JSON.stringify(parsed));
