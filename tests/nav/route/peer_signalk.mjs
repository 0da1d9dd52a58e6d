// Parses NMEA 0183 sentences, one a line, with the Signal K parser and
// prints one line per sentence: "OK path=value ..." with every value of its
// delta (objects flattened: path.key=value), "NONE" when it yields nothing,
// "ERR message" when it refuses the sentence.
// usage: node peer_signalk.mjs NODE_MODULES_DIR FILE
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [modules, file] = process.argv.slice(2);
const require = createRequire(path.join(modules, "x.js"));
const Parser = require("@signalk/nmea0183-signalk");
const parser = new Parser();

function flatten(prefix, value, out) {
  if (value !== null && typeof value === "object") {
    for (const [k, v] of Object.entries(value)) flatten(`${prefix}.${k}`, v, out);
  } else {
    out.push(`${prefix}=${String(value).replaceAll(" ", "_")}`);
  }
}

for (const line of readFileSync(file, "latin1").split(/\r?\n/)) {
  if (!line) continue;
  try {
    const delta = parser.parse(line);
    if (!delta) {
      console.log("NONE");
      continue;
    }
    const out = ["OK"];
    for (const u of delta.updates) for (const v of u.values) flatten(v.path, v.value, out);
    console.log(out.join(" "));
  } catch (e) {
    console.log("ERR", String(e.message).replaceAll("\n", " "));
  }
}
