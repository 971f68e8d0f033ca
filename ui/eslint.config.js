// Lint of the interface's sources: TypeScript's recommended rules (syntax only, no type
// information, so a run stays within seconds) and the rules of React hooks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// A rule switched off in one place says why, after " -- " in the same comment.
const suppressionsSayWhy = {
  meta: { type: "suggestion", schema: [], messages: { why: "Say why the rule is switched off here, after ' -- '." } },
  create(context) {
    return {
      Program() {
        for (const comment of context.sourceCode.getAllComments()) {
          const text = comment.value.trim();
          if (/^eslint-disable/.test(text) && !/ -- \S/.test(text)) context.report({ loc: comment.loc, messageId: "why" });
        }
      },
    };
  },
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    plugins: { "react-hooks": reactHooks, local: { rules: { "suppressions-say-why": suppressionsSayWhy } } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "local/suppressions-say-why": "error",
    },
  },
);
