// Reads {constituents, datum, start, end} as JSON and prints the peer's high
// and low waters, one per line: "H|L <UTC milliseconds> <level>",
// after a line "U <name> <amplitude>" for each constituent it does not know.
// usage: node peer_extremes.mjs NODE_MODULES_DIR INPUT.json
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import path from "node:path";

const [modules, input] = process.argv.slice(2);
const lib = await import(
  pathToFileURL(path.join(modules, "@neaps/tide-predictor/dist/index.js")).href
);
const job = JSON.parse(readFileSync(input, "utf8"));
// Constituents the peer does not know it leaves out silently: say so.
for (const c of job.constituents) {
  if (!lib.constituents[c.name]) console.log(`U ${c.name} ${c.amplitude}`);
}
const predictor = lib.createTidePredictor(job.constituents, { offset: job.datum });
const extremes = predictor.getExtremesPrediction({
  start: new Date(job.start),
  end: new Date(job.end),
});
for (const e of extremes) {
  console.log(`${e.high ? "H" : "L"} ${e.time.getTime()} ${e.level}`);
}
