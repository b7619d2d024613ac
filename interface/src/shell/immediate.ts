/**
 * A `setImmediate` for the page, installed before React loads.
 *
 * Without one, React's scheduler posts each slice of its work to itself
 * through a `MessageChannel`. In this web view a message between a page's
 * own ports passes through the engine's network process, and one in flight
 * when that process ends is lost: the scheduler waits for it for ever and
 * the interface never renders again (a countdown stops, a sign-in never
 * shows). A message the window posts to itself stays in the page's process,
 * survives that end, and is delivered many times faster.
 */
type Task = () => void;
type Page = Window & { setImmediate?: (task: Task) => void };

export function installImmediate(target: Page): void {
  if (typeof target.setImmediate === "function") return; // Node's, under test
  const token = `kova-immediate:${Math.random().toString(36).slice(2)}`;
  const tasks: Task[] = [];
  target.addEventListener("message", (event) => {
    if (event.data !== token) return; // no other sender knows it
    // The page's other listeners never see these messages.
    event.stopImmediatePropagation();
    tasks.shift()?.();
  });
  target.setImmediate = (task: Task) => {
    tasks.push(task);
    // To this window only, which may have an opaque origin: "*" is safe
    // for a token that carries nothing.
    target.postMessage(token, "*");
  };
}

installImmediate(window);
