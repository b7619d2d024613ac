// Renders one view fixture, chosen by the address's #hash, for the screenshots.
import { createRoot } from "react-dom/client";
import type { Actions } from "../src/views/actions";
import { renderGuarded } from "../src/views/root";
import "../src/styles.css";
import { scenes } from "./scenes";

const inert = new Proxy({} as Actions, { get: () => () => {} });
const root = createRoot(document.getElementById("root")!);

function show() {
  const scene = scenes[location.hash.slice(1)];
  root.render(scene ? renderGuarded(scene.state, inert, scene.env) : <pre>unknown scene {location.hash}</pre>);
  document.body.dataset.scene = scene ? location.hash.slice(1) : "";
}

window.addEventListener("hashchange", show);
show();
