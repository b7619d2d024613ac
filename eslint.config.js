// Lint for the interface, its tests, the whole-application and package
// tests, the Node scripts and the benchmarks. Formatting is Prettier's (see
// .prettierrc), not ESLint's.
import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const src = "./interface/src";

// The interface's layers: each may import only from those before it
// (service → session → flows → views → App). The shell's operations and the
// build constants sit outside the order; only App wires the operations in.
const layers = ["service", "session", "flows", "views"];
const layerZones = layers.map((layer, index) => ({
  target: `${src}/${layer}`,
  from: [
    ...layers.slice(index + 1).map((later) => `${src}/${later}`),
    `${src}/App.tsx`,
    `${src}/main.tsx`,
    `${src}/shell`,
  ],
  message: `${layer}/ may import only from the layers before it (service → session → flows → views → App).`,
}));

/** File names under interface/ are camelCase, like most of them. */
const fileNames = {
  rules: {
    "camel-case": {
      meta: { type: "suggestion", schema: [] },
      create(context) {
        const name = context.filename.split(/[\\/]/).pop() ?? "";
        const stem = name.split(".")[0];
        if (!/^[a-z][a-zA-Z0-9]*$/.test(stem) && stem !== "App") {
          context.report({ loc: { line: 1, column: 0 }, message: `File name "${name}" is not camelCase.` });
        }
        return {};
      },
    },
  },
};

export default tseslint.config(
  { ignores: ["build/**", "dist/**", "artifacts/**", "node_modules/**", "interface/.vitest/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      // A leading underscore marks a value taken out on purpose and left unused.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["interface/src/**/*.{ts,tsx}", "interface/screenshots/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: reactHooks.configs.recommended.rules,
  },
  {
    files: ["interface/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { import: importPlugin, files: fileNames },
    settings: { "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } } },
    rules: {
      "import/no-restricted-paths": ["error", { zones: layerZones }],
      "files/camel-case": "error",
    },
  },
  {
    // Views read records and state, never send requests: from the layers
    // below they import types only.
    files: ["interface/src/views/**/*.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["../service/*", "../session/*", "../flows/*"],
              allowTypeImports: true,
              message: "Views import only types from service/, session/ and flows/.",
            },
          ],
        },
      ],
    },
  },
  {
    files: [
      "tests/e2e/**/*.ts",
      "tests/package/**/*.ts",
      "scripts/*.mjs",
      "bench/*.{ts,mjs}",
      "eslint.config.js",
      "interface/vite.config.ts",
    ],
    languageOptions: { globals: globals.node },
  },
  {
    // Its page functions run in the browser.
    files: ["scripts/screenshots.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["interface/tests/**/*.{ts,tsx}", "interface/screenshots/**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
);
