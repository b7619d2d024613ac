// The open-address service's link-click interception, injected after the
// bridge. A click on a link that asks for a new window (target "_blank", or
// Control or Shift held) goes to the system browser through the
// open-address operation instead; the result is neither awaited nor
// reported, so a refused address simply does nothing.
(function () {
  "use strict";
  const bridge = window.__kova;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const apply = Reflect.apply;
  const promiseThen = Promise.prototype.then;
  const URLCtor = URL;
  const NodeCtor = Node;
  const protocols = ["http:", "https:", "mailto:", "tel:"];

  function nearestLink(event) {
    const path = event.composedPath();  // crosses open shadow roots
    for (let i = 0; i < path.length; i++) {
      const node = path[i];
      if (node instanceof NodeCtor && node.nodeName.toUpperCase() === "A") return node;
    }
    return null;
  }

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (link === null) return;
    const href = link.href;
    if (typeof href !== "string" || href === "") return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let protocol;
    try {
      protocol = new URLCtor(href).protocol;
    } catch (error) {
      return;
    }
    if (protocols.indexOf(protocol) < 0) return;
    event.preventDefault();
    apply(promiseThen, invoke("open-address", "open", { url: href }), [undefined, function () {}]);
  });
})();
