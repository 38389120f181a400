// Parses PowerShell scripts with tree-sitter's PowerShell grammar
// (WebAssembly) and prints each syntax error as FILE:LINE:COLUMN: MESSAGE.
// Exit code 1 when a script has one.
// Usage: node parse_powershell.mjs LINT_FOLDER SCRIPT...
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const [lintDir, ...scripts] = process.argv.slice(2);
if (!lintDir || scripts.length === 0) {
  console.error("usage: node parse_powershell.mjs LINT_FOLDER SCRIPT...");
  process.exit(2);
}
const require = createRequire(join(resolve(lintDir), "node_modules", "parse.js"));
const { Parser, Language } = require("web-tree-sitter");
await Parser.init();
const powershell = await Language.load(
  require.resolve("tree-sitter-powershell/tree-sitter-powershell.wasm"));
const parser = new Parser();
parser.setLanguage(powershell);

// The first error or missing node in document order below `node`.
function firstError(node) {
  if (node.isError || node.isMissing) return node;
  for (const child of node.children) {
    if (child.hasError || child.isError || child.isMissing) {
      const found = firstError(child);
      if (found) return found;
    }
  }
  return null;
}

let failed = 0;
for (const script of scripts) {
  const tree = parser.parse(readFileSync(script, "utf8"));
  if (!tree.rootNode.hasError) continue;
  const error = firstError(tree.rootNode) ?? tree.rootNode;
  const { row, column } = error.startPosition;
  const what = error.isMissing ? `missing ${error.type}` : "syntax error";
  console.log(`${script}:${row + 1}:${column + 1}: ${what} at ${JSON.stringify(error.text.slice(0, 40))}`);
  failed++;
}
process.exit(failed ? 1 : 0);
