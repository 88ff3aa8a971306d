// The page's lint: `make lint`. Syntax-level rules only (no type information), so that it stays
// quick; `npm run typecheck` does the type checks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  {
    ignores: ["dist/", "build/", "**/node_modules/", "docs/", "native/shell/page/dist/"],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A leading underscore marks a name left unused on purpose: a parameter an interface
      // imposes, a field dropped from an object by a rest pattern.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    // The scripts the shell injects are classic scripts, each declaring the one function the
    // shell calls (named in its `exported` comment).
    files: ["native/shell/scripts/*.js"],
    languageOptions: { sourceType: "script" },
  },
  {
    // The browser suites' `useGalleryPage` is a test fixture that opens a page, not a React hook.
    files: ["tests/browser/**"],
    rules: { "react-hooks/rules-of-hooks": "off" },
  },
);
