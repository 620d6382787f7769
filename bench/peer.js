// Converts a CSV file with a header line into a JSON array of row objects with one of the peer
// libraries that bench/setup-peers installs, each on all cores (their default).
//   node bench/peer.js polars|duckdb INPUT OUTPUT
//   node bench/peer.js --installed    prints the peers that load, one a line
//   node bench/peer.js --versions     prints their installed versions
'use strict';
const fs = require('fs');
const path = require('path');
const peerRequire = require('module').createRequire(path.join(__dirname, 'peers', 'package.json'));

const peers = {
  polars: {
    package: 'nodejs-polars',
    convert(input, output) {
      const pl = peerRequire('nodejs-polars');
      pl.readCSV(input).writeJSON(output, { format: 'json' });
    },
  },
  duckdb: {
    package: '@duckdb/node-api',
    async convert(input, output) {
      const { DuckDBInstance } = peerRequire('@duckdb/node-api');
      const connection = await (await DuckDBInstance.create(':memory:')).connect();
      const literal = (text) => "'" + text.replaceAll("'", "''") + "'";
      await connection.run(`COPY (SELECT * FROM read_csv(${literal(input)}, header = true)) ` +
                           `TO ${literal(output)} (FORMAT json, ARRAY true)`);
    },
  },
};

function loads(name) {
  try {
    peerRequire(peers[name].package);
    return true;
  } catch {
    return false;
  }
}

function version(name) {
  const manifest = peerRequire.resolve(peers[name].package + '/package.json');
  return JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
}

async function main(args) {
  if (args[0] === '--installed') {
    for (const name of Object.keys(peers)) if (loads(name)) console.log(name);
  } else if (args[0] === '--versions') {
    for (const name of Object.keys(peers)) if (loads(name)) console.log(`${peers[name].package} ${version(name)}`);
  } else if (args.length === 3 && peers[args[0]]) {
    await peers[args[0]].convert(args[1], args[2]);
  } else {
    console.error('usage: node peer.js polars|duckdb INPUT OUTPUT | --installed | --versions');
    process.exitCode = 2;
  }
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
