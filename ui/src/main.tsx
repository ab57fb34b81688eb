// The front end's entry: moves preferences saved under the earlier product's key prefix, then
// renders the application into "root", replacing the static start-up shell in one step.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { migrateLegacyKeys } from "./state/storage";
// The page's typeface ships with the front end: a plain desktop does not have it installed.
import "@fontsource-variable/inter";
import "./styles/app.css";
import "./styles/library.css";

migrateLegacyKeys();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
