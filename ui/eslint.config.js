// Lint rules of the front end: the recommended TypeScript and React hooks sets, run with
// --max-warnings 0 so that a warning fails the check like an error, and the import direction of
// the folders: app/ (the shell) may import views/ (static or lazy); views/ never import app/,
// and api/, state/ and components/ import neither, so no import loop can form between them.
// Among the screens, the library hosts the project menus and the folder search, so projects/ and
// search/ never import library/; what they share with it lives in state/.
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const NOT_THE_SHELL = {
  regex: "^(\\.\\./)+app(/|$)",
  message: "Screens do not import the shell; shared pieces live in src/state.",
};
const NOT_THE_LIBRARY = {
  regex: "^(\\.\\./)+library(/|$)",
  message: "The library builds on the project and search screens; shared pieces live in src/state.",
};

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.{ts,tsx}"],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: reactHooks.configs.recommended.rules,
  },
  {
    files: ["src/views/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [NOT_THE_SHELL] }] },
  },
  {
    files: ["src/views/{projects,search}/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [NOT_THE_SHELL, NOT_THE_LIBRARY] }] },
  },
  {
    files: ["src/{api,state,components}/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(\\.\\./)+(app|views)(/|$)",
              message: "api, state and components sit below the shell and the screens.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["public/**/*.js"],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
);
