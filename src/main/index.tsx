import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/global.css";
import { Placeholder } from "./placeholder";
import { revealWhenInsideShell } from "./reveal";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Placeholder />
    </StrictMode>,
  );
}
void revealWhenInsideShell();
